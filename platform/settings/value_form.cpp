/*
 * Turns a typed settings value into one line of text and back. EncodeValue picks a readable form
 * where that restores the type and all bytes, and falls back to hex otherwise. DecodeValue tries
 * the prefixes in turn and reads a text without one by the type its reader expects. The helpers
 * report a malformed text by returning false, and nothing is kept between calls.
 */
#include "platform/settings/value_form.h"

namespace {

// A text keeps its readable form when it is UTF-8 without control codes.
bool PlainText(const std::string& text) {
  // The cast to unsigned matters: as a signed char, a byte from 0x80 up would be negative and
  // count as a control code.
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return false;
  }
  return IsUtf8(text);
}

std::string Hex(const BYTE* data, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

// Digits only, without sign or blanks. Testing the limit after each digit keeps v from wrapping,
// since with the limits used here v is at most 0xFFFFFFFF before it is multiplied by ten. out
// stays untouched on failure.
bool ParseNumber(std::string_view s, uint64_t limit, uint64_t& out) {
  if (s.empty() || s.size() > 20) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + uint64_t(c - '0');
    if (v > limit) return false;
  }
  out = v;
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ParseHex(std::string_view s, std::string& out) {
  // The length is tested before the reserve, so a long text cannot ask for more than
  // kMaxValueBytes.
  if (s.size() % 2 != 0 || s.size() / 2 > kMaxValueBytes) return false;
  out.clear();
  out.reserve(s.size() / 2);
  for (size_t i = 0; i < s.size(); i += 2) {
    const int hi = HexDigit(s[i]), lo = HexDigit(s[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out += char(hi << 4 | lo);
  }
  return true;
}

// "N):rest" after a form's opening: N and the rest.
bool ParseCounted(std::string_view s, size_t from, uint64_t limit, uint64_t& n, std::string_view& rest) {
  // For "hex(7):0a0b" with from = 4, close is 5, n becomes 7 and rest is "0a0b". An empty count,
  // as in "hex():", fails in ParseNumber.
  const size_t close = s.find("):", from);
  if (close == std::string_view::npos || !ParseNumber(s.substr(from, close - from), limit, n)) return false;
  rest = s.substr(close + 2);
  return true;
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Low byte first, the order EncodeValue reads: 258 becomes 02 01 00 00.
void PutDword(uint64_t n, std::string& bytes) {
  bytes.assign(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[size_t(i)] = char((n >> (8 * i)) & 0xFF);
}

}  // namespace

std::string EncodeValue(DWORD type, const BYTE* data, DWORD size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  if (type == REG_DWORD && size == 4) {
    // Shifts make the result independent of the host's byte order: 14 00 00 00 gives "dword:20".
    const uint32_t v = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                       uint32_t(data[3]) << 24;
    return "dword:" + std::to_string(v);
  }
  if (type == REG_SZ) {
    const size_t zero = bytes.find('\0');
    const std::string text = zero == std::string::npos ? bytes : bytes.substr(0, zero);
    // The counted form can only put zeros back after the text, so everything behind the first zero
    // must be zero too. "ab" in a block of four bytes becomes "sz(4):ab", while a, zero, b goes
    // out as "hex(1):610062".
    const bool zerosOnly =
        zero == std::string::npos || bytes.find_first_not_of('\0', zero) == std::string::npos;
    if (zerosOnly && PlainText(text)) {
      if (zero == std::string::npos) return "sz:" + text;
      return "sz(" + std::to_string(size) + "):" + text;
    }
  }
  if (type == REG_BINARY) return "hex:" + Hex(data, size);
  return "hex(" + std::to_string(type) + "):" + Hex(data, size);
}

bool IsCutTypePrefix(std::string_view text) {
  // Only a strictly shorter text counts: "dwo" and "hex" are cut, but "sz:" is complete and stands
  // for an empty text.
  for (std::string_view prefix : {"sz:", "sz(", "dword:", "hex:", "hex("})
    if (text.size() < prefix.size() && StartsWith(prefix, text)) return true;
  return false;
}

bool ParseDecimal32(std::string_view text, uint32_t& out) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return false;
  const size_t last = text.find_last_not_of(" \t");
  uint64_t n = 0;
  // Blanks inside the number still fail: " 20 " gives 20, "2 0" gives false.
  if (!ParseNumber(text.substr(first, last - first + 1), 0xFFFFFFFFu, n)) return false;
  out = uint32_t(n);
  return true;
}

bool DecodeValue(const std::string& stored, DWORD expectedType, DWORD& type, std::string& bytes) {
  const std::string_view s(stored);
  uint64_t n = 0;
  std::string_view rest;
  if (StartsWith(s, "sz:")) {
    type = REG_SZ;
    bytes.assign(s.substr(3));
  } else if (StartsWith(s, "sz(")) {
    // A text longer than its count is damaged. The count is limited before the resize below, which
    // restores the zeros: "sz(4):ab" gives a, b and two zeros.
    if (!ParseCounted(s, 3, kMaxValueBytes, n, rest) || rest.size() > n) return false;
    type = REG_SZ;
    bytes.assign(rest);
    bytes.resize(size_t(n), '\0');
  } else if (StartsWith(s, "dword:")) {
    if (!ParseNumber(s.substr(6), 0xFFFFFFFFu, n)) return false;
    type = REG_DWORD;
    PutDword(n, bytes);
  } else if (StartsWith(s, "hex:")) {
    if (!ParseHex(s.substr(4), bytes)) return false;
    type = REG_BINARY;
  } else if (StartsWith(s, "hex(")) {
    if (!ParseCounted(s, 4, 0xFFFFFFFFu, n, rest) || !ParseHex(rest, bytes)) return false;
    type = DWORD(n);
  } else if (expectedType == REG_DWORD) {
    // Written by hand for a number reader: "DiskMargin=20" means 20, not the bytes of "20".
    uint32_t v = 0;
    if (!ParseDecimal32(s, v)) return false;
    type = REG_DWORD;
    PutDword(v, bytes);
  } else {
    type = REG_SZ;
    bytes = stored;
  }
  // Bounds the forms whose length was not tested above: "sz:" and a text without a prefix.
  return bytes.size() <= kMaxValueBytes;
}

bool IsUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t extra = 0;
    if (c >= 0x80) {
      // The high bits of the lead byte tell how many bytes follow: 110 one, 1110 two, 11110 three.
      // A continuation byte in the lead position fails.
      if ((c >> 5) == 6) extra = 1;
      else if ((c >> 4) == 14) extra = 2;
      else if ((c >> 3) == 30) extra = 3;
      else return false;
    }
    // A sequence cut off by the end of the text fails, which also keeps s[i + k] in range below.
    if (extra && i + extra >= s.size()) return false;
    for (size_t k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += extra + 1;
  }
  return true;
}
