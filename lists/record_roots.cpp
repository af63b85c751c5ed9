/*
 * Turns a folder setting into root paths, either by looking up drive letters through the caller's
 * function or by taking the trimmed path as written.
 */
#include "lists/record_roots.h"

#include <cctype>

namespace {

std::string Trimmed(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

char Upper(char c) { return char(std::toupper(static_cast<unsigned char>(c))); }

}  // namespace

std::vector<std::string> RecordRootsOfFolderSetting(const std::string& folder, const DriveFolder& driveFolder) {
  const std::string f = Trimmed(folder);
  std::vector<std::string> roots;
  if (f.size() >= 3 && Upper(f[0]) == 'H' && Upper(f[1]) == 'D' && Upper(f[2]) == 'D') {
    if (f.size() < 5 || f[3] != ':') return roots;
    for (size_t i = 4; i < f.size(); ++i) {
      const char c = Upper(f[i]);
      // With "HDD:C,DE", C and E count; D is skipped because E, not a comma, follows it.
      if (c < 'A' || c > 'Z' || (i + 1 < f.size() && f[i + 1] != ',')) continue;
      std::string drive = driveFolder ? driveFolder(c) : std::string();
      if (drive.empty()) continue;
      // A drive folder of "/mnt/c" or "/mnt/c/" gives "/mnt/c/Record" either way.
      if (drive.back() != '/') drive += '/';
      roots.push_back(drive + "Record");
    }
    return roots;
  }
  if (f.find('/') == std::string::npos) return roots;
  roots.push_back(f);
  return roots;
}
