/*
 * Carries out the longer operations of CString, all on the one std::string member. The slicing
 * calls and Insert clamp positions to the text, while the searches answer -1 for a start outside
 * it and Delete leaves the text alone. Format and AppendFormat both go through FormatV. Edits in
 * place return the string itself for chaining, the number of characters or matches changed, or the
 * new length.
 */
#include "platform/core/cstring.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

int CString::Compare(const char* s) const { return std::strcmp(s_.c_str(), s ? s : ""); }

int CString::CompareNoCase(const char* s) const { return strcasecmp(s_.c_str(), s ? s : ""); }

void CString::FormatV(const char* fmt, va_list ap) {
  va_list copy;
  va_copy(copy, ap);
  // This pass only measures. It uses up its argument list, so it runs on a copy and leaves ap
  // fresh for the pass that writes.
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  if (n < 0) {
    s_.clear();
    return;
  }
  // One byte more than the text, because vsnprintf also writes a closing zero; the resize below
  // drops it. Building apart from s_ lets an argument point into this same string.
  std::string out(size_t(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), fmt, ap);
  out.resize(size_t(n));
  s_ = std::move(out);
}

void CString::Format(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  FormatV(fmt, ap);
  va_end(ap);
}

void CString::AppendFormat(const char* fmt, ...) {
  CString tail;
  va_list ap;
  va_start(ap, fmt);
  tail.FormatV(fmt, ap);
  va_end(ap);
  s_ += tail.s_;
}

CString CString::Left(int n) const {
  n = std::clamp(n, 0, GetLength());
  return CString(s_.substr(0, size_t(n)));
}

CString CString::Right(int n) const {
  n = std::clamp(n, 0, GetLength());
  return CString(s_.substr(s_.size() - size_t(n)));
}

CString CString::Mid(int first) const { return Mid(first, GetLength()); }

CString CString::Mid(int first, int n) const {
  first = std::clamp(first, 0, GetLength());
  // With "hello", Mid(3, 10) keeps first at 3 and cuts n to 5 - 3 = 2, giving "lo".
  n = std::clamp(n, 0, GetLength() - first);
  return CString(s_.substr(size_t(first), size_t(n)));
}

int CString::Find(char c, int start) const {
  if (start < 0 || start >= GetLength()) return -1;
  auto p = s_.find(c, size_t(start));
  return p == std::string::npos ? -1 : int(p);
}

int CString::Find(const char* sub, int start) const {
  // Here start may equal the length, unlike in the search for a character: an empty sub is found
  // at the very end.
  if (!sub || start < 0 || start > GetLength()) return -1;
  auto p = s_.find(sub, size_t(start));
  return p == std::string::npos ? -1 : int(p);
}

int CString::ReverseFind(char c) const {
  auto p = s_.rfind(c);
  return p == std::string::npos ? -1 : int(p);
}

CString& CString::MakeUpper() {
  // The cast matters for bytes above 127: a negative char other than EOF is outside what toupper
  // accepts.
  for (auto& c : s_) c = char(std::toupper(static_cast<unsigned char>(c)));
  return *this;
}

CString& CString::MakeLower() {
  for (auto& c : s_) c = char(std::tolower(static_cast<unsigned char>(c)));
  return *this;
}

CString& CString::TrimLeft() {
  size_t i = 0;
  while (i < s_.size() && std::isspace(static_cast<unsigned char>(s_[i]))) ++i;
  s_.erase(0, i);
  return *this;
}

CString& CString::TrimRight() {
  while (!s_.empty() && std::isspace(static_cast<unsigned char>(s_.back()))) s_.pop_back();
  return *this;
}

CString& CString::Trim() { return TrimLeft().TrimRight(); }

int CString::Replace(const char* from, const char* to) {
  if (!from || !*from) return 0;
  std::string f(from), t(to ? to : "");
  int count = 0;
  size_t pos = 0;
  while ((pos = s_.find(f, pos)) != std::string::npos) {
    s_.replace(pos, f.size(), t);
    // Going on after the inserted text keeps it from being searched again: "a" to "aa" turns "aba"
    // into "aabaa" and returns 2, where a rescan would never end.
    pos += t.size();
    ++count;
  }
  return count;
}

int CString::Replace(char from, char to) {
  int count = 0;
  for (auto& c : s_)
    if (c == from) {
      c = to;
      ++count;
    }
  return count;
}

int CString::Remove(char c) {
  auto before = s_.size();
  s_.erase(std::remove(s_.begin(), s_.end(), c), s_.end());
  return int(before - s_.size());
}

int CString::Insert(int index, const char* s) {
  index = std::clamp(index, 0, GetLength());
  s_.insert(size_t(index), s ? s : "");
  return GetLength();
}

int CString::Delete(int index, int count) {
  // A count reaching past the end is fine, since erase stops at the end of the text.
  if (index >= 0 && index < GetLength() && count > 0) s_.erase(size_t(index), size_t(count));
  return GetLength();
}

char* CString::GetBuffer(int minLength) {
  // Only ever lengthens, so a small minLength leaves the present text whole. The pointer is good
  // until the string next changes.
  if (minLength > GetLength()) s_.resize(size_t(minLength), '\0');
  return s_.data();
}

void CString::ReleaseBuffer(int newLength) {
  if (newLength < 0) {
    s_.resize(std::strlen(s_.c_str()));
  } else {
    // A given length can shorten the text but not extend it beyond what GetBuffer made room for.
    s_.resize(size_t(std::min(newLength, GetLength())));
  }
}
