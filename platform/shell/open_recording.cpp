#include "platform/shell/open_recording.h"

#include <QDesktopServices>
#include <QFile>
#include <QUrl>
#include <sys/stat.h>

#include <cstdlib>

namespace {

// The real path, or empty when it cannot be resolved.
std::string RealPath(const std::string& path) {
  if (path.empty()) return std::string();
  char* real = realpath(path.c_str(), nullptr);
  if (!real) return std::string();
  std::string out(real);
  std::free(real);
  return out;
}

bool Inside(const std::string& real, const std::string& root) {
  if (root == "/") return true;
  return real.size() > root.size() && real.compare(0, root.size(), root) == 0 && real[root.size()] == '/';
}

bool HasAviExtension(const std::string& real) {
  const size_t slash = real.rfind('/');
  const std::string name = real.substr(slash == std::string::npos ? 0 : slash + 1);
  // A name that is only the extension names no recording.
  if (name.size() <= 4) return false;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ext == ".avi";
}

}  // namespace

RecordingCheck CheckRecordingPath(std::string_view path, const std::vector<std::string>& roots, std::string* realPath) {
  // A zero byte would cut the name the system sees short of the one checked.
  if (path.find('\0') != std::string_view::npos) return RecordingCheck::Missing;
  const std::string real = RealPath(std::string(path));
  if (real.empty()) return RecordingCheck::Missing;
  bool inside = false;
  for (const std::string& root : roots) {
    const std::string r = RealPath(root);
    if (!r.empty() && Inside(real, r)) {
      inside = true;
      break;
    }
  }
  if (!inside) return RecordingCheck::OutsideRoots;
  struct stat st;
  if (stat(real.c_str(), &st) != 0) return RecordingCheck::Missing;
  if (!S_ISREG(st.st_mode)) return RecordingCheck::NotRegular;
  if (!HasAviExtension(real)) return RecordingCheck::NotAvi;
  if (realPath) *realPath = real;
  return RecordingCheck::Ok;
}

bool OpenWithDesktop(const std::string& realPath) {
  const QByteArray bytes(realPath.data(), qsizetype(realPath.size()));
  const QString name = QFile::decodeName(bytes);
  // A name that does not come back unchanged would open some other file.
  if (QFile::encodeName(name) != bytes) return false;
  return QDesktopServices::openUrl(QUrl::fromLocalFile(name));
}

RecordingCheck OpenRecording(std::string_view path, const std::vector<std::string>& roots,
                             const RecordingOpener& opener, bool* opened) {
  std::string real;
  const RecordingCheck check = CheckRecordingPath(path, roots, &real);
  const bool ok = check == RecordingCheck::Ok && opener && opener(real);
  if (opened) *opened = ok;
  return check;
}
