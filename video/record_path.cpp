/*
 * Builds and reads back the paths of the record tree: root, channel folder, camera folder, day
 * folder, hour file. ParseRecordFolder turns the user's setting into roots, and SafePathComponent
 * and the name functions supply the parts below them. In the other direction, ScanCameraFolder is
 * the one walk over day folders and hour files, shared by the search for the oldest file and both
 * ForEach functions; names that do not have the expected shape are passed over. A visitor ends a
 * walk by returning false, which travels up through the go flag.
 */
#include "video/record_path.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "platform/core/datetime.h"
#include "platform/core/utf8.h"
#include "platform/disk/disk.h"

namespace {

constexpr char kUnnamed[] = "Unnamed";
constexpr char kHddRootFolder[] = "Record";

std::string Trim(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return std::string(s.substr(a, b - a));
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
bool IsLetter(char c) { return Upper(c) >= 'A' && Upper(c) <= 'Z'; }

// Trailing slashes off (the root "/" stays); doubled slashes into one.
std::string CleanPath(std::string p) {
  std::string out;
  for (char c : p) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// The doubled slash of a directory that already ends in one is cleaned away: /mnt/d/ and Record
// give /mnt/d/Record.
std::string JoinRoot(const std::string& dir, const std::string& rest) {
  if (rest.empty()) return CleanPath(dir);
  return CleanPath(dir + "/" + rest);
}

bool AllDigits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return !s.empty();
}

// Expects digits and does not check for overflow; ParseHourFileName hands it ten at most, which
// fit easily.
uint64_t Number(std::string_view s) {
  uint64_t v = 0;
  for (char c : s) v = v * 10 + uint64_t(c - '0');
  return v;
}

struct Candidate {
  RecordFileRef ref;
  uint64_t key = 0, counter = 0;
  int64_t modified = 0;
  // Files equal in all three are not older than one another, so the one found first stays the
  // best.
  bool Older(const Candidate& o) const {
    if (key != o.key) return key < o.key;
    if (counter != o.counter) return counter < o.counter;
    return modified < o.modified;
  }
};

// The day folders of one camera folder and their hour files.
void ScanCameraFolder(const std::string& root, const std::string& channel, const std::string& camera,
                      const std::function<bool(const RecordFileRef&, uint64_t, uint64_t, const FolderEntry&)>& visit,
                      bool* go) {
  std::vector<FolderEntry> days;
  // A folder that cannot be listed counts as empty and does not end the walk, so a root without
  // this camera is passed over.
  if (!ListFolderNoFollow(root, {channel, camera}, &days)) return;
  for (const FolderEntry& d : days) {
    if (!*go) return;
    if (!d.folder || !IsDayFolderName(d.name)) continue;
    std::vector<FolderEntry> files;
    if (!ListFolderNoFollow(root, {channel, camera, d.name}, &files)) continue;
    for (const FolderEntry& f : files) {
      uint64_t key, counter;
      if (!f.file || !ParseHourFileName(f.name, &key, &counter)) continue;
      RecordFileRef ref{root, {channel, camera, d.name}, f.name};
      if (!visit(ref, key, counter, f)) {
        *go = false;
        return;
      }
    }
  }
}

}  // namespace

RecordDriveResolver RecordDriveResolver::System() {
  return RecordDriveResolver{[](char letter) { return DriveDirectory(letter); },
                             [](const std::string& path) { return DriveLetterOfPath(path); }};
}

// Takes three forms: HDD: with a list of letters, a drive path, or an absolute path. A letter
// without a directory still yields a drive, with an empty root, and the walks below skip such
// roots; true therefore does not mean there is somewhere to record.
bool ParseRecordFolder(std::string_view setting, const RecordDriveResolver& resolver, std::vector<RecordDrive>* drives) {
  drives->clear();
  std::string s = Trim(setting);
  if (s.empty()) return false;
  auto directory = [&](char letter) { return resolver.directory ? resolver.directory(letter) : std::string(); };

  if (s.size() >= 3 && Upper(s[0]) == 'H' && Upper(s[1]) == 'D' && Upper(s[2]) == 'D') {
    if (s.size() < 5 || s[3] != ':') return false;
    // A letter counts when a comma or the end follows it. HDD:C,D gives C and D; in HDD:CD the C
    // is followed by D and is passed over, so only D is taken. A letter listed twice gives two
    // drives.
    for (size_t i = 4; i < s.size(); ++i) {
      if (!IsLetter(s[i]) || !(i + 1 == s.size() || s[i + 1] == ',')) continue;
      char letter = Upper(s[i]);
      std::string dir = directory(letter);
      drives->push_back({letter, dir.empty() ? std::string() : JoinRoot(dir, kHddRootFolder)});
    }
    return !drives->empty();
  }

  if (s.size() >= 2 && IsLetter(s[0]) && s[1] == ':' && (s.size() == 2 || s[2] == '\\' || s[2] == '/')) {
    char letter = Upper(s[0]);
    std::string rest = s.size() > 3 ? s.substr(3) : std::string();
    for (char& c : rest)
      if (c == '\\') c = '/';
    std::string dir = directory(letter);
    drives->push_back({letter, dir.empty() ? std::string() : JoinRoot(dir, rest)});
    return true;
  }

  if (s[0] != '/') return false;  // a bare or relative name
  std::string root = CleanPath(s);
  char letter = resolver.letterOf ? resolver.letterOf(root) : 0;
  drives->push_back({letter ? letter : '?', root});
  return true;
}

namespace {

// The character at name[*at] and the bytes it takes: a well-formed UTF-8 sequence (no overlong
// form, no surrogate, nothing above U+10FFFF), or else the one byte read as Latin-1.
char32_t NextCharacter(std::string_view name, size_t* at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(name[i]); };
  const unsigned char lead = byte(*at);
  size_t extra = 0;
  char32_t cp = lead;
  // Narrowing this range for four leads shuts out what the lead alone cannot: overlong forms after
  // E0 and F0, surrogates after ED, and values above U+10FFFF after F4.
  unsigned char low = 0x80, high = 0xBF;  // the range of the byte after the lead
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, cp = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, cp = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  bool whole = extra > 0 && *at + extra < name.size() && byte(*at + 1) >= low && byte(*at + 1) <= high;
  for (size_t i = 2; whole && i <= extra; ++i) whole = (byte(*at + i) & 0xC0) == 0x80;
  if (!whole) {
    *at += 1;
    return lead;
  }
  // Each further byte adds six bits: E2 82 AC starts as 2, becomes 0x82, then 0x20AC.
  for (size_t i = 1; i <= extra; ++i) cp = cp << 6 | (byte(*at + i) & 0x3F);
  *at += extra + 1;
  return cp;
}

// Characters no folder name should hold: controls (C0, DEL, C1), the separators and the
// characters no file system of the drive kinds takes, and the marks that turn text around, which
// would make a listing show another name than the folder has.
bool UnsafeCharacter(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  // The range test must come before the cast to char, which would turn U+012F into a slash.
  if (c < 0x80) return std::string_view("/\\:*?\"<>|").find(char(c)) != std::string_view::npos;
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

// Different names may share a folder: a/b and a:b both become a_b. OpenOwnRecordFile puts the
// camera name from a file's header through this same function, so a changed rule would make it
// refuse recordings in folders named by the old one.
std::string SafePathComponent(std::string_view name) {
  // Valid UTF-8 whatever the server's encoding, so that the desktop can be handed the path.
  std::string out, one;
  for (size_t at = 0; at < name.size();) {
    const char32_t c = NextCharacter(name, &at);
    one.clear();
    AppendUtf8(one, UnsafeCharacter(c) ? U'_' : c);
    // Cut at the limit, never inside a character.
    if (out.size() + one.size() > kMaxComponentBytes) break;
    out += one;
  }
  // This also disarms the names . and .. which would otherwise lead out of the camera's place in
  // the tree.
  if (!out.empty() && out[0] == '.') out[0] = '_';
  bool blank = true;
  for (char c : out) blank &= c == ' ';
  return blank ? std::string(kUnnamed) : out;
}

bool RecordHourOf(double serverTime, RecordHour* h) {
  COleDateTime t(serverTime);
  h->year = t.GetYear();
  h->month = t.GetMonth();
  h->day = t.GetDay();
  h->hour = t.GetHour();
  // The fields are filled in even when the answer is false. A five-digit year would give a day
  // folder that IsDayFolderName does not recognise.
  return h->year > 0 && h->year <= 9999 && h->month >= 1 && h->day >= 1 && h->hour >= 0;
}

std::string ChannelFolderName(int channelNumber) { return "Channel-" + std::to_string(channelNumber); }

std::string DayFolderName(const RecordHour& h) {
  char b[32];
  std::snprintf(b, sizeof b, "%d%02d%02d", h.year, h.month, h.day);
  return b;
}

// The zero padding matters, as ParseHourFileName reads by position: 9 March 2024, 8 o'clock,
// counter 0 gives 2024030908_0.avi.
std::string HourFileName(const RecordHour& h, int counter) {
  char b[64];
  std::snprintf(b, sizeof b, "%d%02d%02d%02d_%d.avi", h.year, h.month, h.day, h.hour, counter);
  return b;
}

std::string RecordFileRef::FolderPath() const {
  std::string p = root;
  for (const std::string& f : folders) p += "/" + f;
  return p;
}

std::string RecordFileRef::Path() const { return FolderPath() + "/" + name; }

// Tests the shape and not the calendar, so 99999999 passes.
bool IsDayFolderName(std::string_view name) { return name.size() == 8 && AllDigits(name); }

bool ParseHourFileName(std::string_view name, uint64_t* key, uint64_t* counter) {
  // Sixteen is the shortest form: ten digits, the underscore, one counter digit and the extension.
  // 2024030908_12.avi has 17 characters, so the counter is 17 - 15 = 2 long, giving key 2024030908
  // and counter 12. On false, key and counter are left unset.
  if (name.size() < 16 || name[10] != '_') return false;
  std::string_view ext = name.substr(name.size() - 4);
  if (ext[0] != '.' || Upper(ext[1]) != 'A' || Upper(ext[2]) != 'V' || Upper(ext[3]) != 'I') return false;
  std::string_view date = name.substr(0, 10), k = name.substr(11, name.size() - 15);
  if (!AllDigits(date) || !AllDigits(k) || k.size() > 9) return false;
  *key = Number(date);
  *counter = Number(k);
  return true;
}

bool IsPathBelow(const std::string& root, const std::string& path) {
  if (root.empty() || path.size() <= root.size() + 1 || path.compare(0, root.size(), root) != 0) return false;
  size_t i = root.size();
  // Without this test /recx/a would pass as lying below /rec. A root that ends in a slash has
  // already matched its separator.
  if (root.back() != '/') {
    if (path[i] != '/') return false;
    ++i;
  }
  // Running up to i equal to the size catches a trailing slash: /rec/a/ leaves an empty last part
  // and is refused.
  while (i <= path.size()) {
    size_t slash = path.find('/', i);
    if (slash == std::string::npos) slash = path.size();
    std::string_view c(path.data() + i, slash - i);
    if (c.empty() || c == "." || c == "..") return false;
    i = slash + 1;
  }
  return true;
}

bool FindOldestRecordFile(const std::vector<std::string>& roots, const std::string& channelFolder,
                          const std::string& cameraFolder, RecordFileRef* oldest) {
  Candidate best;
  bool found = false;
  bool go = true;
  for (const std::string& root : roots) {
    if (root.empty()) continue;
    ScanCameraFolder(root, channelFolder, cameraFolder,
                     [&](const RecordFileRef& ref, uint64_t key, uint64_t counter, const FolderEntry& f) {
                       Candidate c{ref, key, counter, f.modifiedNs};
                       // One best is kept across the roots, so the result is the oldest of them
                       // all, judged by name and listed time without opening a file.
                       if (!found || c.Older(best)) best = c;
                       found = true;
                       return true;
                     },
                     &go);
  }
  if (found) *oldest = best.ref;
  return found;
}

bool DeleteRecordFile(const RecordFileRef& file) {
  uint64_t key, counter;
  if (file.folders.size() != 3 || !IsDayFolderName(file.folders[2]) || !ParseHourFileName(file.name, &key, &counter))
    return false;
  return RemoveFileNoFollow(file.root, file.folders, file.name);
}

void ForEachRecordFile(const std::vector<std::string>& roots, const std::function<bool(const RecordFileRef&)>& visit) {
  bool go = true;
  for (const std::string& root : roots) {
    if (root.empty()) continue;
    std::vector<FolderEntry> channels;
    if (!ListFolderNoFollow(root, {}, &channels)) continue;
    for (const FolderEntry& ch : channels) {
      if (!go) return;
      // The prefix test has to come first: substr(8) throws on a name shorter than eight
      // characters. A bare Channel- fails because AllDigits refuses an empty text.
      if (!ch.folder || ch.name.compare(0, 8, "Channel-") != 0 || !AllDigits(std::string_view(ch.name).substr(8)))
        continue;
      std::vector<FolderEntry> cameras;
      if (!ListFolderNoFollow(root, {ch.name}, &cameras)) continue;
      for (const FolderEntry& cam : cameras) {
        if (!go) return;
        if (!cam.folder) continue;
        ScanCameraFolder(root, ch.name, cam.name,
                         [&](const RecordFileRef& ref, uint64_t, uint64_t, const FolderEntry&) { return visit(ref); },
                         &go);
      }
    }
  }
}

void ForEachCameraRecordFile(const std::string& root, const std::string& channelFolder,
                             const std::string& cameraFolder, const CameraRecordVisit& visit) {
  // The flag lasts for this call alone, so a caller looping over roots has to stop by itself or,
  // like RecordFileIndex::Read, return false again on the next root.
  bool go = true;
  if (!root.empty()) ScanCameraFolder(root, channelFolder, cameraFolder, visit, &go);
}
