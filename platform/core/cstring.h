// CString: the program's 8-bit string with printf-style formatting.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

#include "platform/core/types.h"

// Owns its text in a std::string and takes int positions and lengths. Null C strings are read as
// empty text by the constructors, assignments and comparisons, so callers need not test for them
// first.
class CString {
 public:
  CString() = default;
  CString(const char* s) : s_(s ? s : "") {}
  // Copies exactly n bytes, zeros among them, so s must have that many to read. A negative n gives
  // an empty string.
  CString(const char* s, int n) : s_(s ? std::string(s, size_t(n < 0 ? 0 : n)) : std::string()) {}
  CString(char c, int n = 1) : s_(size_t(n < 0 ? 0 : n), c) {}
  CString(const std::string& s) : s_(s) {}
  CString(std::string&& s) : s_(std::move(s)) {}
  CString(std::string_view s) : s_(s) {}

  int GetLength() const { return int(s_.size()); }
  bool IsEmpty() const { return s_.empty(); }
  void Empty() { s_.clear(); }
  // An index outside the text reads as a zero character, and SetAt ignores one. GetAt(GetLength())
  // therefore gives the terminator, as with a C string.
  char GetAt(int i) const { return (i >= 0 && i < GetLength()) ? s_[size_t(i)] : '\0'; }
  void SetAt(int i, char c) { if (i >= 0 && i < GetLength()) s_[size_t(i)] = c; }
  char operator[](int i) const { return GetAt(i); }
  // The pointer leads into s_ and holds only until the string is changed or destroyed. Variadic
  // calls do not apply this conversion, so pass GetString() for a %s.
  operator const char*() const { return s_.c_str(); }
  const char* GetString() const { return s_.c_str(); }
  const std::string& str() const { return s_; }

  CString& operator=(const char* s) { s_ = s ? s : ""; return *this; }
  CString& operator=(char c) { s_.assign(1, c); return *this; }
  CString& operator+=(const CString& o) { s_ += o.s_; return *this; }
  CString& operator+=(const char* s) { if (s) s_ += s; return *this; }
  CString& operator+=(char c) { s_ += c; return *this; }

  friend CString operator+(const CString& a, const CString& b) { return CString(a.s_ + b.s_); }
  friend CString operator+(const CString& a, const char* b) { return CString(a.s_ + (b ? b : "")); }
  friend CString operator+(const char* a, const CString& b) { return CString((a ? a : "") + b.s_); }
  friend CString operator+(const CString& a, char c) { return CString(a.s_ + c); }
  friend bool operator==(const CString& a, const CString& b) { return a.s_ == b.s_; }
  // Null equals the empty string here, in step with Compare.
  friend bool operator==(const CString& a, const char* b) { return a.s_ == (b ? b : ""); }
  friend bool operator!=(const CString& a, const CString& b) { return a.s_ != b.s_; }
  friend bool operator!=(const CString& a, const char* b) { return !(a == b); }
  // Orders by unsigned byte values over the full length, with no regard to locale or case.
  friend bool operator<(const CString& a, const CString& b) { return a.s_ < b.s_; }

  int Compare(const char* s) const;
  int CompareNoCase(const char* s) const;

  // The attribute counts the hidden this as argument 1, so the format is 2 and the values start at
  // 3.
  void Format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void FormatV(const char* fmt, va_list ap);
  void AppendFormat(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

  CString Left(int n) const;
  CString Right(int n) const;
  CString Mid(int first) const;
  CString Mid(int first, int n) const;
  int Find(char c, int start = 0) const;
  int Find(const char* sub, int start = 0) const;
  int ReverseFind(char c) const;
  CString& MakeUpper();
  CString& MakeLower();
  CString& Trim();
  CString& TrimLeft();
  CString& TrimRight();
  int Replace(const char* from, const char* to);
  int Replace(char from, char to);
  int Remove(char c);
  int Insert(int index, const char* s);
  int Delete(int index, int count = 1);

  // Raw access for C-style fills: GetBuffer(n) gives room for n characters and a zero;
  // ReleaseBuffer takes the text up to its first zero (or the given length).
  char* GetBuffer(int minLength = 0);
  void ReleaseBuffer(int newLength = -1);

 private:
  // May hold zero bytes inside the text. GetLength and the operators between two CStrings see past
  // them, while Compare and users of the C pointer stop at the first one.
  std::string s_;
};
