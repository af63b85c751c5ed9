/*
 * Drives panel windows with real pointer input through xdotool and compares what they paint with
 * the bitmap resources. Client coordinates are turned into screen coordinates, the pointer is
 * moved and polled for its arrival, and then the button acts, with messages pumped after each step
 * so that the window can handle the input before the caller looks. A click, press or release
 * without coordinates acts wherever the last move left the pointer.
 */
#include "tests/panels/panel_support.h"

#include <QImage>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

#include "platform/ui/app.h"
#include "res/bitmaps.h"

namespace paneltest {

void InitPanels() {
  StartWindowLayerForTest();
  skintest::UseRealResources();
}

bool Xdo(const std::string& args) {
  std::string cmd = "timeout 5 xdotool " + args + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

namespace {

POINT OnScreen(CWnd* w, int x, int y) {
  POINT p{x, y};
  w->ClientToScreen(&p);
  return p;
}

void PointerToScreen(POINT p) {
  Xdo("mousemove " + std::to_string(p.x) + " " + std::to_string(p.y));
  // The motion reaches the window on the X server's time.
  WaitFor(
      [&] {
        POINT c;
        GetCursorPos(&c);
        return c.x == p.x && c.y == p.y;
      },
      1000);
  Pump(40);
}

}  // namespace

void PointerAt(CWnd* w, int x, int y) {
  // Two moves, so the window sees a motion even when the pointer was there already.
  PointerToScreen(OnScreen(w, x + 1, y + 1));
  PointerToScreen(OnScreen(w, x, y));
}

void MoveStraightTo(CWnd* w, int x, int y) { PointerToScreen(OnScreen(w, x, y)); }

void PointerToCentre(CWnd* w) {
  RECT r;
  w->GetClientRect(&r);
  PointerAt(w, r.right / 2, r.bottom / 2);
}

void ClickAt(CWnd* w, int x, int y) {
  PointerAt(w, x, y);
  ClickHere();
}

void ClickCentre(CWnd* w) {
  RECT r;
  w->GetClientRect(&r);
  ClickAt(w, r.right / 2, r.bottom / 2);
}

void ClickHere() {
  Xdo("click 1");
  Pump(40);
}

void DownAt(CWnd* w, int x, int y) {
  PointerAt(w, x, y);
  Xdo("mousedown 1");
  Pump(40);
}

void Up() {
  Xdo("mouseup 1");
  Pump(40);
}

void PointerAway() { PointerToScreen(POINT{1275, 5}); }

bool Shows(CWnd* w, UINT id) {
  // QImage equality also compares the pixel format, so the picture is brought to RGB32 before it
  // is compared.
  QImage want = LoadResourceBitmap(int(id)).convertToFormat(QImage::Format_RGB32);
  QImage got = skintest::Grab(w);
  // A window larger than the picture can still match, since only its top left part is compared; a
  // smaller one cannot.
  if (want.isNull() || got.width() < want.width() || got.height() < want.height()) return false;
  return got.copy(0, 0, want.width(), want.height()) == want;
}

bool WaitShows(CWnd* w, UINT id, int timeoutMs) { return WaitFor([&] { return Shows(w, id); }, timeoutMs); }

UINT ShownOf(CWnd* w, const std::vector<UINT>& ids) {
  for (UINT id : ids)
    if (Shows(w, id)) return id;
  return 0;
}

std::vector<Msg> TakeMessages(Host& host, size_t n, int timeoutMs) {
  WaitFor([&] { return host.got.size() >= n; }, timeoutMs);
  // Taken after a timeout too, so the result may hold fewer than n messages, or more when others
  // came along.
  return host.Take();
}

std::string Describe(const std::vector<Msg>& v) {
  std::string s = "[";
  for (const Msg& m : v)
    s += " WM_USER+" + std::to_string(m.message - WM_USER) + "(" + std::to_string(m.wParam) + "," +
         std::to_string(m.lParam) + ")";
  return s + " ]";
}

bool FakeVolumes::SetVolume(SoundStream s, DWORD v) {
  // Recorded before the reachable check, so refused calls are in the list as well.
  calls.push_back({true, s, v});
  if (!reachable) return false;
  // The comparison serves as the index: 1 for capture, 0 for playback.
  volume[s == SoundStream::Capture] = v;
  return true;
}

bool FakeVolumes::GetVolume(SoundStream s, DWORD* v) {
  calls.push_back({false, s, 0});
  if (!reachable) return false;
  *v = volume[s == SoundStream::Capture];
  return true;
}

}  // namespace paneltest
