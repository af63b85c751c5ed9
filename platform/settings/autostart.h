// The launch-on-startup entry: an XDG autostart file, $XDG_CONFIG_HOME/autostart/VuroViewer.desktop,
// whose Exec line runs the program.
#pragma once

#include <string>

// The program that the entry starts: the running program's folder and the fixed file name
// "vuro-viewer", whatever the running file is called, so that the same path is built every time.
std::string AutostartProgramPath();

// $XDG_CONFIG_HOME/autostart/VuroViewer.desktop.
std::string AutostartEntryPath();

// True when the entry exists, is not hidden, and its command is programPath alone, compared
// without regard to case.
bool AutostartEntryMatches(const std::string& programPath);

// Writes (replaces) the entry so that it runs programPath. False when the folder cannot be
// written or the path cannot be expressed in a desktop entry (not UTF-8, control codes).
bool WriteAutostartEntry(const std::string& programPath);

// Removes the entry; true when no entry is left (also when there was none).
bool DeleteAutostartEntry();

// The autostart folder exists or could be made, and can be written.
bool AutostartFolderUsable();

// The Exec value for a program path: the path as one quoted argument, with the escapes of the
// Desktop Entry rules (quoting, then %, then the string escapes). Empty when it cannot be done.
std::string DesktopExecValue(const std::string& programPath);
