/*
 * Writes, checks and deletes the desktop entry that starts the viewer at login; the file on disk
 * is the only state. Writing turns a program path into an Exec value in two layers, argument
 * quoting first and string escapes on top. Checking reads the file and takes the layers off in the
 * opposite order. The two directions must stay in step, or an entry just written would no longer
 * match its own path.
 */
#include "platform/settings/autostart.h"

#include <cerrno>
#include <cstdio>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/regular_file.h"
#include "platform/settings/value_form.h"
#include "platform/settings/xdg.h"

namespace {

std::string AutostartFolder() { return vuro_xdg::ConfigHome() + "/autostart"; }

// The string escapes of a desktop entry value, undone.
std::string UnescapeString(const std::string& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '\\' || i + 1 == v.size()) {
      out += v[i];
      continue;
    }
    switch (v[++i]) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      // An unknown escape keeps its backslash, so SplitExec can still read it as quoting.
      default: out += '\\'; out += v[i]; break;
    }
  }
  return out;
}

// Splits an Exec command into its arguments: quoting undone, then "%%" made "%".
std::vector<std::string> SplitExec(const std::string& cmd) {
  std::vector<std::string> args;
  size_t i = 0;
  while (i < cmd.size()) {
    while (i < cmd.size() && (cmd[i] == ' ' || cmd[i] == '\t' || cmd[i] == '\n')) ++i;
    if (i == cmd.size()) break;
    std::string arg;
    if (cmd[i] == '"') {
      for (++i; i < cmd.size() && cmd[i] != '"'; ++i) {
        // Inside quotes a backslash makes the next character literal, so an escaped quote does not
        // end the argument.
        if (cmd[i] == '\\' && i + 1 < cmd.size()) ++i;
        arg += cmd[i];
      }
      ++i;  // closing quote
    } else {
      while (i < cmd.size() && cmd[i] != ' ' && cmd[i] != '\t' && cmd[i] != '\n') arg += cmd[i++];
    }
    std::string expanded;
    for (size_t k = 0; k < arg.size(); ++k) {
      expanded += arg[k];
      // Only a doubled percent sign shrinks; a single one stays, so a field code such as %U
      // remains an argument and counts in AutostartEntryMatches.
      if (arg[k] == '%' && k + 1 < arg.size() && arg[k + 1] == '%') ++k;
    }
    args.push_back(expanded);
  }
  return args;
}

}  // namespace

std::string AutostartProgramPath() {
  const std::string folder = vuro_xdg::ProgramFolder();
  return (folder.empty() ? std::string(".") : folder) + "/vuro-viewer";
}

std::string AutostartEntryPath() { return AutostartFolder() + "/VuroViewer.desktop"; }

std::string DesktopExecValue(const std::string& programPath) {
  if (programPath.empty() || !IsUtf8(programPath)) return {};
  std::string quoted = "\"";
  for (char c : programPath) {
    // Unsigned, since a UTF-8 byte above 0x7F can be negative as a plain char and would pass for a
    // control code below 0x20.
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\n' && c != '\t' && c != '\r') || u == 0x7F) return {};
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // The string escapes go over the finished quoting: a dollar sign, quoted as \$, ends up as \\$,
  // and one backslash in the path ends up as four.
  std::string value;
  for (char c : quoted) {
    switch (c) {
      case '\\': value += "\\\\"; break;
      case '\n': value += "\\n"; break;
      case '\t': value += "\\t"; break;
      case '\r': value += "\\r"; break;
      default: value += c; break;
    }
  }
  return value;
}

bool AutostartEntryMatches(const std::string& programPath) {
  // A desktop entry is a few hundred bytes; a FIFO or the like in its place is none.
  std::string text;
  if (!ReadRegularFile(AutostartEntryPath().c_str(), 1 << 20, &text)) return false;
  std::istringstream in(text);
  std::string line, exec;
  bool inEntry = false, haveExec = false, hidden = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    if (!inEntry) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    while (!value.empty() && value.front() == ' ') value.erase(value.begin());
    // The first Exec counts but the last Hidden does, both only inside the [Desktop Entry] group;
    // an Exec of another group is skipped above.
    if (key == "Exec" && !haveExec) {
      exec = value;
      haveExec = true;
    } else if (key == "Hidden") {
      hidden = value == "true";
    }
  }
  // A hidden entry is one the desktop has been told to ignore: the same as none.
  if (!haveExec || hidden) return false;
  const std::vector<std::string> args = SplitExec(UnescapeString(exec));
  return args.size() == 1 && strcasecmp(args[0].c_str(), programPath.c_str()) == 0;
}

bool WriteAutostartEntry(const std::string& programPath) {
  const std::string exec = DesktopExecValue(programPath);
  if (exec.empty() || !vuro_xdg::MakePrivateDirs(AutostartFolder())) return false;
  std::ostringstream text;
  text << "[Desktop Entry]\n"
       << "Type=Application\n"
       << "Name=Vuro II Viewer\n"
       << "Exec=" << exec << "\n"
       << "Icon=" << VURO_DESKTOP_ID << "\n"
       << "Terminal=false\n";
  const std::string body = text.str();

  // Written beside the entry and renamed over it, so a reader never sees half an entry.
  std::string tmp = AutostartFolder() + "/.VuroViewer.desktop.XXXXXX";
  // mkostemp fills in the X characters in tmp itself, so tmp then names the file for rename and
  // unlink.
  int fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  // mkostemp creates the file with mode 0600; fchmod sets the final mode whatever the umask.
  bool ok = fchmod(fd, 0644) == 0;
  for (size_t done = 0; ok && done < body.size();) {
    ssize_t n = write(fd, body.data() + done, body.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += size_t(n);
  }
  ok = ok && fsync(fd) == 0;
  // close stands first so that the descriptor is released after a failure too.
  ok = (close(fd) == 0) && ok;
  if (ok) ok = rename(tmp.c_str(), AutostartEntryPath().c_str()) == 0;
  if (!ok) unlink(tmp.c_str());
  return ok;
}

bool DeleteAutostartEntry() {
  return unlink(AutostartEntryPath().c_str()) == 0 || errno == ENOENT;
}

bool AutostartFolderUsable() {
  const std::string folder = AutostartFolder();
  // Creating or renaming a file in a folder takes both write and search permission on it.
  return vuro_xdg::MakePrivateDirs(folder) && access(folder.c_str(), W_OK | X_OK) == 0;
}
