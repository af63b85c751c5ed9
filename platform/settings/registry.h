// Registry values in an INI file. The program's key "SOFTWARE\Kelvo\Vuro" is the file
// $XDG_CONFIG_HOME/Kelvo/Vuro.ini (organisation "Kelvo", application "Vuro"), its values in the
// section [General]; any other key path is a section of that file named after the path. Key
// paths and value names compare without regard to case, as the registry's do.
//
// Each value keeps its type and its exact bytes:
//   sz:TEXT        REG_SZ, the text's bytes alone (no terminating zero)
//   sz(N):TEXT     REG_SZ of N bytes: the text followed by zeros (a zero-filled block)
//   dword:N        REG_DWORD of 4 bytes, decimal
//   hex:HEX        REG_BINARY
//   hex(T):HEX     type T, any bytes (and texts that are not UTF-8 without control codes)
// A value in none of these forms (written by hand) reads as a REG_SZ text.
//
// A write replaces the whole file through a temporary copy that is flushed before it is renamed
// into place, under a lock shared by all writers, so a failed write (disk full, no rights)
// reports failure and leaves the previous file whole. The file and its folder are private to
// the user (0600 and 0700).
#pragma once

#include <string>

#include "platform/core/types.h"

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

// The program's key.
inline constexpr char kProgramKey[] = "SOFTWARE\\Kelvo\\Vuro";

// Error codes besides those of platform/core/types.h.
constexpr LONG kRegErrorInvalidData = 13;
constexpr LONG kRegErrorInvalidParameter = 87;

// Reads one value. *size gives the buffer size and receives the stored size; *type receives the
// stored type. Returns 1, or 0 with *error set: the key (file or group) does not exist, the value
// is missing (ERROR_FILE_NOT_FOUND), or it is larger than the buffer (ERROR_MORE_DATA, nothing
// copied, *size the size needed). With data null only the size and type are reported.
int ReadRegistryValue(const char* keyPath, const char* valueName, DWORD* type, BYTE* data,
                      DWORD* size, LONG* error);

// Writes one value, creating the file and its folders when missing. Returns 1, or 0 with *error
// set when the settings cannot be written.
int WriteRegistryValue(const char* keyPath, const char* valueName, DWORD type, const BYTE* data,
                       DWORD size, LONG* error);

// The settings file: $XDG_CONFIG_HOME/Kelvo/Vuro.ini, from the environment at every call.
std::string SettingsFilePath();
