// The display code's diagnostic log. The program opens no log stream, so a call costs nothing and
// has no effect; the format is still checked at compile time.
#pragma once

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
inline void DebugLog(const char* format, ...) {
  (void)format;
}
