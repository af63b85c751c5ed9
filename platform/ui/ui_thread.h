// Work handed to the UI thread from any thread: the one way a worker thread gets something done
// on a window.
#pragma once

#include <functional>

#include "platform/core/window_messages.h"

// Runs fn on the UI thread, later; safe from any thread. Nothing runs once the application is gone.
void PostToUiThread(std::function<void()> fn);
// As PostToUiThread, ms milliseconds later at the earliest.
void PostToUiThreadAfter(int ms, std::function<void()> fn);
// Repaints a window (with its background) from any thread; nothing when the window is gone.
void InvalidateWindowAsync(HWND window);
