/*
 * Forwards window messages through three function pointers that InstallMessageDelivery sets; until
 * then the calls return FALSE or 0.
 */
#include "platform/core/window_messages.h"

#include <atomic>

namespace {
std::atomic<BOOL (*)(HWND, UINT, WPARAM, LPARAM)> g_post{nullptr};
std::atomic<LRESULT (*)(HWND, UINT, WPARAM, LPARAM, UINT, UINT, uintptr_t*)> g_send{nullptr};
std::atomic<BOOL (*)(HWND)> g_isWindow{nullptr};
}  // namespace

// The pointers are stored one after another, so a call on another thread during installation can
// meet the new post beside the old isWindow.
void InstallMessageDelivery(const MessageDelivery& d) {
  g_post.store(d.post);
  g_send.store(d.sendTimeout);
  g_isWindow.store(d.isWindow);
}

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto f = g_post.load();
  return f ? f(hwnd, message, wParam, lParam) : FALSE;
}

LRESULT SendMessageTimeout(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                           uintptr_t* result) {
  auto f = g_send.load();
  return f ? f(hwnd, message, wParam, lParam, flags, timeoutMs, result) : 0;
}

BOOL IsWindow(HWND hwnd) {
  auto f = g_isWindow.load();
  return f ? f(hwnd) : FALSE;
}
