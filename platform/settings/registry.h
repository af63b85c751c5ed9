// Registry values in an INI file. The program's key "SOFTWARE\Kelvo\Vuro" is the file
// $XDG_CONFIG_HOME/Kelvo/Vuro.ini (organisation "Kelvo", application "Vuro"), its values in the
// section [General]; any other key path is a section of that file named after the path. Key
// paths and value names compare without regard to case, as the registry's do.
//
// Each value keeps its type and its exact bytes, in the line forms of value_form.h. A value written
// by hand without a type prefix is read as the type the caller expects (its *type on entry).
//
// A write replaces the whole file through a temporary copy that is flushed before it is renamed
// into place, under a lock shared by all writers, so a failed write (disk full, no rights)
// reports failure and leaves the previous file whole; the first such failure of a run is kept for
// the operator (settings_file.h). A file that is not wholly in the settings form is not written
// over, since the rewrite would drop what it could not understand. The file and its folder are
// private to the user (0600 and 0700).
#pragma once

#include <string>

#include "platform/core/types.h"
#include "platform/settings/value_form.h"

// The program's key, and the file's section that holds its values.
inline constexpr char kProgramKey[] = "SOFTWARE\\Kelvo\\Vuro";
inline constexpr char kProgramSection[] = "General";

// Error codes besides those of platform/core/types.h.
constexpr LONG kRegErrorInvalidData = 13;
constexpr LONG kRegErrorInvalidParameter = 87;

// Reads one value. *type gives the type the caller expects and receives the stored type; *size
// gives the buffer size and receives the stored size. Returns 1, or 0 with *error set: the key
// (file or group) or the value does not exist (ERROR_FILE_NOT_FOUND), the file cannot be read
// (ERROR_ACCESS_DENIED), the stored form is damaged or a hand-written value is not of the expected
// type (kRegErrorInvalidData), or the value is larger than the buffer (ERROR_MORE_DATA, nothing
// copied, *size the size needed). With data null only the size and type are reported.
int ReadRegistryValue(const char* keyPath, const char* valueName, DWORD* type, BYTE* data,
                      DWORD* size, LONG* error);

// Writes one value, creating the file and its folders when missing. Returns 1, or 0 with *error
// set when the settings cannot be written.
int WriteRegistryValue(const char* keyPath, const char* valueName, DWORD type, const BYTE* data,
                       DWORD size, LONG* error);

// The settings file: $XDG_CONFIG_HOME/Kelvo/Vuro.ini, from the environment at every call.
std::string SettingsFilePath();
