// Window handles and messages as seen by code that has no windows of its own (connections, worker
// threads). Handles are ids in the window layer's table, so a message to a destroyed window is
// dropped. The window layer installs the delivery; without it posts fail and report FALSE.
#pragma once

#include "platform/core/types.h"

struct HWND__;
using HWND = HWND__*;

constexpr UINT WM_USER = 0x0400;

// Messages the framework itself knows.
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_ICONERASEBKGND = 0x0027;
constexpr UINT WM_QUERYDRAGICON = 0x0037;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_HSCROLL = 0x0114;
constexpr UINT WM_VSCROLL = 0x0115;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_MOVING = 0x0216;
constexpr UINT WM_CAPTURECHANGED = 0x0215;
constexpr UINT WM_ENABLE = 0x000A;
constexpr UINT WM_COMMAND = 0x0111;

constexpr WPARAM SC_MOVE = 0xF010;
constexpr WPARAM SC_MINIMIZE = 0xF020;
constexpr WPARAM SC_MAXIMIZE = 0xF030;
constexpr WPARAM SC_CLOSE = 0xF060;
constexpr WPARAM SC_RESTORE = 0xF120;

constexpr UINT SMTO_NORMAL = 0x0000;
constexpr UINT SMTO_BLOCK = 0x0001;
constexpr UINT SMTO_ABORTIFHUNG = 0x0002;

// Queues a message for the window's thread; FALSE when the window does not exist.
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Delivers a message and waits for its result, at most timeoutMs; returns 0 on time-out or when the
// window does not exist (result untouched), non-zero when delivered.
LRESULT SendMessageTimeout(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
                           UINT timeoutMs, uintptr_t* result);
BOOL IsWindow(HWND hwnd);

// The window layer's delivery, installed once at start-up (tests may install their own).
struct MessageDelivery {
  BOOL (*post)(HWND, UINT, WPARAM, LPARAM) = nullptr;
  LRESULT (*sendTimeout)(HWND, UINT, WPARAM, LPARAM, UINT, UINT, uintptr_t*) = nullptr;
  BOOL (*isWindow)(HWND) = nullptr;
};
void InstallMessageDelivery(const MessageDelivery& delivery);
