// The timed pause of the program's poll and retry loops, and the wait for a worker thread's end.
#pragma once

#include <cstddef>

#include "platform/core/sync.h"

// Waits the given milliseconds on a private event that nothing signals; 0 when the event could not
// be made (no wait then). A negative time waits not at all.
int WaitMilliseconds(int milliseconds);

// Waits in 50 ms steps, without limit, until the variable holds INVALID_HANDLE_VALUE (the thread has
// ended); returns at once when it already does or holds null. Returns 1.
int WaitForThreadExit(ThreadHandleVar* handle);

// A zero-filled heap block of n bytes (at least one), retried every 50 ms until the allocation
// succeeds; released with delete[].
unsigned char* AllocateRetrying(size_t n);
