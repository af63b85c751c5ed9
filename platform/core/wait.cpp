#include "platform/core/wait.h"

#include <cstring>
#include <new>

int WaitMilliseconds(int milliseconds) {
  HANDLE e = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  if (!e) return 0;
  // INFINITE is DWORD(-1): a negative time must not turn into a wait without end.
  WaitForSingleObject(e, milliseconds > 0 ? DWORD(milliseconds) : 0);
  return CloseHandle(e);
}

int WaitForThreadExit(ThreadHandleVar* handle) {
  for (;;) {
    HANDLE h = handle->load();
    if (h == INVALID_HANDLE_VALUE || h == nullptr) return 1;
    // Steps of 50 ms, each ended as soon as the thread makes its last step.
    WaitForEndOfThread(*handle, 50);
  }
}

unsigned char* AllocateRetrying(size_t n) {
  if (n == 0) n = 1;
  for (;;) {
    unsigned char* p = new (std::nothrow) unsigned char[n];
    if (p) {
      std::memset(p, 0, n);
      return p;
    }
    WaitMilliseconds(50);
  }
}
