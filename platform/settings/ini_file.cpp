/*
 * Holds INI text in memory as an ordered list of sections and moves text to and from disk. Read
 * loads a file and hands its text to Parse, which replaces the whole document; Get, GetAll and Set
 * then search it by name, and Serialize turns it back into text. Saving is a separate step, as
 * ReplaceFileContents takes plain text and knows nothing of the class.
 */
#include "platform/settings/ini_file.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/regular_file.h"
#include "platform/settings/xdg.h"

namespace {

// Far beyond any settings file of ours; bounds what a damaged file can make us read.
constexpr off_t kMaxFileBytes = 16 << 20;

bool SameName(const std::string& a, const std::string& b) {
  return strcasecmp(a.c_str(), b.c_str()) == 0;
}

}  // namespace

IniFile::Load IniFile::Read(const std::string& path) {
  // Emptied before the file is opened, so a load that fails leaves an empty document that still
  // counts as complete; the returned Load tells the cases apart.
  sections_.clear();
  complete_ = true;
  int fd = -1;
  bool folder = false;
  switch (OpenRegularFile(path.c_str(), O_RDONLY, &fd, 0, &folder)) {
    case RegularFileOpen::Opened: break;
    // A folder on the way that is a file: no settings can be there.
    case RegularFileOpen::Missing: return Load::Missing;
    case RegularFileOpen::NotRegular: return folder ? Load::Failed : Load::NotAFile;
    case RegularFileOpen::Failed: return Load::Failed;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || st.st_size > kMaxFileBytes) {
    close(fd);
    return Load::Failed;
  }
  std::string text;
  char buf[8192];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return Load::Failed;
    }
    if (n == 0) break;
    text.append(buf, size_t(n));
    // Checked again while reading, because the file can grow after fstat gave its size.
    if (off_t(text.size()) > kMaxFileBytes) {
      close(fd);
      return Load::Failed;
    }
  }
  close(fd);
  Parse(text);
  return Load::Ok;
}

bool IniFile::Parse(const std::string& text) {
  sections_.clear();
  complete_ = text.find('\0') == std::string::npos;
  Section* current = nullptr;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    // Line ends of other systems, however many: a value never ends in one, so the rewrite keeps it.
    while (!line.empty() && line.back() == '\r') line.pop_back();
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == ';' || line[first] == '#') continue;
    if (line[first] == '[') {
      const size_t close = line.find(']', first);
      if (close == std::string::npos) {
        complete_ = false;
        continue;
      }
      const std::string name = line.substr(first + 1, close - first - 1);
      // A header that comes again, in whatever case, goes on filling the first section of that
      // name, so Serialize writes one section.
      current = Find(name);
      if (!current) {
        sections_.push_back({name, {}, {}});
        current = &sections_.back();
      }
      continue;
    }
    const size_t eq = line.find('=');
    if (!current || eq == std::string::npos) {
      complete_ = false;
      continue;
    }
    // "  Port = 80" gives the name Port and the value 80; "Port=" gives an empty value, which Get
    // tells from a missing name by a non-null pointer.
    std::string name = line.substr(first, eq - first);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    const size_t v = line.find_first_not_of(" \t", eq + 1);
    const std::string value = v == std::string::npos ? std::string() : line.substr(v);
    if (name.empty()) {
      complete_ = false;
      continue;
    }
    bool replaced = false;
    for (auto& nv : current->values)
      if (SameName(nv.first, name)) {
        // With a=1, A=2, a=3 the values hold a=3 and overridden holds 1 and 2, so GetAll gives 1,
        // 2, 3. The spelling of the first line stays.
        current->overridden.emplace_back(nv.first, nv.second);
        nv.second = value;
        replaced = true;
      }
    if (!replaced) current->values.emplace_back(name, value);
  }
  return complete_;
}

std::string IniFile::Serialize() const {
  std::string out;
  for (const Section& s : sections_) {
    if (!out.empty()) out += '\n';
    out += '[' + s.name + "]\n";
    for (const auto& nv : s.values) out += nv.first + '=' + nv.second + '\n';
  }
  return out;
}

IniFile::Section* IniFile::Find(const std::string& section) {
  for (Section& s : sections_)
    if (SameName(s.name, section)) return &s;
  return nullptr;
}

const IniFile::Section* IniFile::Find(const std::string& section) const {
  for (const Section& s : sections_)
    if (SameName(s.name, section)) return &s;
  return nullptr;
}

bool IniFile::HasSection(const std::string& section) const { return Find(section) != nullptr; }

// The pointer leads into the document: a later Set, Parse or Read can change or free what it
// points to.
const std::string* IniFile::Get(const std::string& section, const std::string& name) const {
  const Section* s = Find(section);
  if (!s) return nullptr;
  for (const auto& nv : s->values)
    if (SameName(nv.first, name)) return &nv.second;
  return nullptr;
}

std::vector<std::string> IniFile::GetAll(const std::string& section, const std::string& name) const {
  std::vector<std::string> all;
  const Section* s = Find(section);
  if (!s) return all;
  for (const auto& nv : s->overridden)
    if (SameName(nv.first, name)) all.push_back(nv.second);
  if (const std::string* last = Get(section, name)) all.push_back(*last);
  return all;
}

void IniFile::Set(const std::string& section, const std::string& name, const std::string& value) {
  Section* s = Find(section);
  if (!s) {
    sections_.push_back({section, {}, {}});
    s = &sections_.back();
  }
  for (auto& nv : s->values)
    if (SameName(nv.first, name)) {
      // The old value is not added to overridden, which records only what the parsed text
      // repeated.
      nv.second = value;
      return;
    }
  s->values.emplace_back(name, value);
}

bool ReplaceFileContents(const std::string& path, const std::string& text, unsigned mode) {
  // A settings file that is a link (a managed dot-file) is replaced where it really lives.
  std::string target = path;
  // realpath fails when the file does not exist yet, and path is then used as given. Its result
  // comes from malloc, hence the free.
  if (char* real = realpath(path.c_str(), nullptr)) {
    target = real;
    free(real);
  }
  const std::string folder = vuro_xdg::ParentOf(target);
  std::string tmp = folder + "/" + kTemporaryPrefix + "XXXXXX";
  int fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  // The first failure's reason is the one reported.
  int why = 0;
  auto failed = [&why](bool bad) {
    if (bad && !why) why = errno ? errno : EIO;
    return bad;
  };
  // Cleared so that a number left by an earlier call, such as realpath on a new file, is not
  // reported as the reason.
  errno = 0;
  bool ok = !failed(fchmod(fd, mode) != 0);
  for (size_t done = 0; ok && done < text.size();) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = !failed(n <= 0);
    if (ok) done += size_t(n);
  }
  ok = ok && !failed(fsync(fd) != 0);
  ok = !failed(close(fd) != 0) && ok;
  ok = ok && !failed(rename(tmp.c_str(), target.c_str()) != 0);
  if (!ok) {
    unlink(tmp.c_str());
    // Set after unlink, which may change errno itself.
    errno = why;
    return false;
  }
  // Flushing the folder makes the rename itself last through a crash; its result is ignored, as
  // the new file is already in place.
  if (int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}
