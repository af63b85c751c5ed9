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
// not be written.
uint32_t ReadNumberSetting(const char* name, uint32_t def, bool* inStore = nullptr);

// A text is taken up to its first zero byte and at most bufferBytes - 1 bytes.
std::string ReadTextSetting(const char* name, size_t bufferBytes, const std::string& def,
                            TextDefaultForm form = TextDefaultForm::Block,
                            bool* inStore = nullptr);

// A protected value is unprotected; a value still in plain text is taken as it stands (the next
// write protects it). A protected value that does not unprotect counts as a failed read.
std::string ReadPasswordSetting(const char* name, const std::string& def,
                                bool* inStore = nullptr);

bool WriteNumberSetting(const char* name, uint32_t value);

// blockBytes 0 writes the text's characters alone; otherwise a zero-filled block of that size
// (at most kTextSettingBytes). Texts are cut to what the readers take back.
bool WriteTextSetting(const char* name, const std::string& text, size_t blockBytes = 0);

// Stores the text (cut to kTextSettingMaxChars) protected, as binary data.
bool WritePasswordSetting(const char* name, const std::string& text);

// The built-in defaults of the build ("Password", "UserID", "UserPassword"), read from the
// defaults file installed with the program; empty when the key or the file is missing.
// The file is looked for, in this order, as <program folder>/defaults.ini,
// <program folder>/../share/vuro/defaults.ini, and the copy in the build tree.
std::string DefaultSetting(const char* key);

// The defaults file in use, empty when none is found.
std::string DefaultsFilePath();
