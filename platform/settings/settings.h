// The reading pattern of the program's settings: read a value; when the read fails, write its
// default and use it. Values live under the program's key (registry.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/protect/protect.h"

// Every text reader reads into a buffer that holds the largest text any writer stores: the
// setup pages write 260-byte blocks, the address book and the shut-down write texts of up to
// 259 characters. A smaller buffer would turn a value that is merely long into a failed read
// and so replace it with the default.
inline constexpr size_t kTextSettingBytes = 260;
inline constexpr size_t kTextSettingMaxChars = kTextSettingBytes - 1;

// Password values are stored protected, which makes them longer than their text.
inline constexpr size_t kPasswordSettingBytes =
    ProtectedSize(kTextSettingMaxChars) > kTextSettingBytes ? ProtectedSize(kTextSettingMaxChars)
                                                            : kTextSettingBytes;

// How a text default is written when the read fails: as the whole zero-filled buffer, or as
// the default's characters alone.
enum class TextDefaultForm { Block, Characters };

// Each reader returns the stored value, or the default when the read fails. *inStore (when
// given) tells whether the settings now hold what was returned: false when the default could
// not be written. A value of another type than the reader's fails the read; a value written by
// hand without a type prefix is read as the reader's type (registry.h).
uint32_t ReadNumberSetting(const char* name, uint32_t def, bool* inStore = nullptr);
// The stored number, when there is one; nothing is written. For settings with no default to store.
bool FindNumberSetting(const char* name, uint32_t* value);

// A text is taken up to its first zero byte and at most bufferBytes - 1 bytes.
std::string ReadTextSetting(const char* name, size_t bufferBytes, const std::string& def,
                            TextDefaultForm form = TextDefaultForm::Block,
                            bool* inStore = nullptr);

enum class PasswordState {
  Stored,      // read back: unprotected, or a plain value (now protected in the settings)
  Defaulted,   // none was ever stored: the default, written protected when the settings allow
  Unreadable,  // one is stored but cannot be read: left as it is, and nothing matches it
};

struct PasswordSetting {
  PasswordState state = PasswordState::Unreadable;
  std::string text;  // empty when Unreadable
  // The settings hold this value (false: a default that could not be written).
  bool inStore = false;
  // Unreadable because the settings file itself cannot be read (rather than the value or its key).
  bool settingsUnreadable = false;

  // An entry matches exactly (case and blanks count); nothing matches a password that cannot be read.
  bool Accepts(const std::string& entered) const {
    return state != PasswordState::Unreadable && entered == text;
  }
  ~PasswordSetting();
};

// The reading pattern for a password value, except that the default applies only where no value
// was ever stored: a value that the settings, the key or its own form keep from being read (its
// key deleted or damaged, the file unreadable, a form that does not decode) is never written
// over, since that would lose it for good. A value still in plain text is protected in place; what
// is left of a cut value (an empty text, or one that spells a cut type prefix, "h" of "hex:...")
// is no plain text but a value that cannot be read.
//
// The start-up password guards the program, so its default stands in only on a first start: while
// passwords have been protected here (PasswordsProtectedBefore), a start-up password that is not
// stored at all was lost, and reads as one that cannot be read.
PasswordSetting ReadPasswordSetting(const char* name, const std::string& def);

// The values that guard the program.
inline constexpr const char* kGuardedPasswords[] = {"Password"};
bool IsGuardedPassword(const char* name);

// Called at the start of a run, before anything is protected: notes whether passwords have been
// protected here before, which is whether the key file exists. A run that does not call it is
// taken to start at its first password read.
void NoteProtectedPasswordsAtStart();

// Whether the start-up password was stored protected before: the key file exists, and it existed
// at the start of the run or this run has stored the start-up password under it since. (On a
// first start the server slots' defaults make the key before the start-up password is read.)
bool PasswordsProtectedBefore();

// How a stored password value reads, from its type and bytes as the settings give them.
enum class StoredPassword {
  Protected,  // the protected form, unprotected into *plain
  Plain,      // plain text, taken as it is into *plain
  Locked,     // the protected form, but it does not unprotect: its key is missing or another, or it is damaged
  Unreadable  // of another type, not the protected form, or what is left of a cut value
};
StoredPassword ReadStoredPassword(uint32_t type, const uint8_t* data, size_t size, std::string* plain);

bool WriteNumberSetting(const char* name, uint32_t value);

// blockBytes 0 writes the text's characters alone; otherwise a zero-filled block of that size
// (at most kTextSettingBytes). Texts are cut to what the readers take back.
bool WriteTextSetting(const char* name, const std::string& text, size_t blockBytes = 0);

// Stores the text (cut to kTextSettingMaxChars) protected, as binary data.
bool WritePasswordSetting(const char* name, const std::string& text);

// The built-in defaults of the build, installed with the program as a defaults file: the start-up
// password, and the user id and password of every server slot.
struct BuiltInDefaults {
  std::string password;      // "Password"
  std::string userId;        // "UserID"
  std::string userPassword;  // "UserPassword"
};

enum class DefaultsFile { Ok, Missing, Damaged };

// Reads one defaults file. Damaged when it cannot be read, is not in the settings form, or does not
// give all three values under [Defaults] as non-empty texts that the readers take whole.
DefaultsFile ReadDefaultsFile(const std::string& path, BuiltInDefaults* out);

// The installed defaults file, found, read and checked once per run (later calls give the first
// answer). *path receives the file read, or where the installation puts it when none is found.
// A program that finds none, or a damaged one, is not installed completely and must not start.
DefaultsFile LoadBuiltInDefaults(std::string* path = nullptr);

// One built-in default ("Password", "UserID", "UserPassword") as LoadBuiltInDefaults found it;
// empty when it found no usable file or the key is unknown.
std::string DefaultSetting(const char* key);

// The defaults file in use, empty when none is found. It is looked for, in this order, as
// <program folder>/defaults.ini, <program folder>/../share/vuro/defaults.ini and, for programs run
// from the build tree, the copy in the build tree.
std::string DefaultsFilePath();
