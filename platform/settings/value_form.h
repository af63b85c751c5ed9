// The line form of one settings value, both ways. It needs neither Qt nor the file system, so the
// fuzzer drives it alone. Internal to the settings library.
//
//   sz:TEXT        REG_SZ, the text's bytes alone (no terminating zero)
//   sz(N):TEXT     REG_SZ of N bytes: the text followed by zeros (a zero-filled block)
//   dword:N        REG_DWORD of 4 bytes, decimal
//   hex:HEX        REG_BINARY
//   hex(T):HEX     type T, any bytes (and texts that are not UTF-8 without control codes)
// A value in none of these forms was written by hand; it is read as the type its reader expects.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/types.h"

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

// No value of the program comes near this; it bounds what a hand-edited file can make us allocate.
constexpr uint64_t kMaxValueBytes = 1 << 20;

// The form a writer stores: the typed form above that keeps the type and every byte.
std::string EncodeValue(DWORD type, const BYTE* data, DWORD size);

// The type and bytes of a stored form. A form without a type prefix is taken as expectedType: a
// REG_DWORD reader gets the decimal number it spells (false when it spells none), any other
// reader the text itself as REG_SZ. False for a typed form that is damaged or too large.
bool DecodeValue(const std::string& stored, DWORD expectedType, DWORD& type, std::string& bytes);

// Whether text is what is left of a typed form cut inside its type prefix: a proper beginning of
// "sz:", "sz(", "dword:", "hex:" or "hex(", the empty text included.
bool IsCutTypePrefix(std::string_view text);

// A 32-bit number as people write it: decimal digits only, blanks around them allowed.
bool ParseDecimal32(std::string_view text, uint32_t& out);

// Whether the bytes are well-formed UTF-8 (by their lead and continuation bytes).
bool IsUtf8(const std::string& s);
