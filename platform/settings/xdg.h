// Folders of the XDG base-directory rules, read from the environment on every call. Internal to
// the settings library.
#pragma once

#include <string>

namespace vuro_xdg {

// $HOME, or the password database's home when HOME is unset.
std::string HomeDir();
// $XDG_CONFIG_HOME, or ~/.config when it is unset or not absolute.
std::string ConfigHome();
// $XDG_DATA_HOME, or ~/.local/share when it is unset or not absolute.
std::string DataHome();
// $XDG_RUNTIME_DIR when set and absolute, else empty.
std::string RuntimeDir();
// mkdir -p; folders made here get mode 0700. True when path is a folder afterwards.
bool MakePrivateDirs(const std::string& path);
// The folder of the running program (from /proc/self/exe), empty when unknown.
std::string ProgramFolder();
// path up to its last '/', empty when it has none.
std::string ParentOf(const std::string& path);

}  // namespace vuro_xdg
