// Shared by the panel tests: the window layer with the real artwork and templates, the real pointer
// driven by xdotool (every call bounded in time), what a window shows compared with the artwork,
// and fakes for what a panel asks of the main dialog.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "panels/panel_buttons.h"
#include "panels/volumes.h"
#include "tests/skin/skin_support.h"

namespace paneltest {

using skintest::Host;
using skintest::Msg;
using skintest::Pump;
using skintest::WaitFor;

void InitPanels();

// Runs xdotool with the arguments; false when it failed or took more than 5 s.
bool Xdo(const std::string& args);
// The pointer onto a point of a window (client coordinates), and the left button there.
void PointerAt(CWnd* w, int x, int y);
void PointerToCentre(CWnd* w);
// One move straight there (a drag that must not pass another pixel on its way).
void MoveStraightTo(CWnd* w, int x, int y);
void ClickAt(CWnd* w, int x, int y);
void ClickCentre(CWnd* w);
// A click where the pointer is.
void ClickHere();
void DownAt(CWnd* w, int x, int y);
void Up();
// The pointer far from every window of the tests.
void PointerAway();

// True when the window shows the picture of the resource (its whole picture, from its corner).
bool Shows(CWnd* w, UINT id);
// Waits (at most the time) until the window shows the picture.
bool WaitShows(CWnd* w, UINT id, int timeoutMs = 2000);
// Which of the ids the window shows now (0: none of them).
UINT ShownOf(CWnd* w, const std::vector<UINT>& ids);

// Waits until the host has got at least n messages (at most the time), then takes them all.
std::vector<Msg> TakeMessages(Host& host, size_t n, int timeoutMs = 2000);
std::string Describe(const std::vector<Msg>& v);

// A panel of the class on the host, which plays the main dialog (its notify window), shown.
// `before` runs before the panel is created (a setting the main dialog gives first).
template <class P>
std::unique_ptr<P> MakePanel(Host& host, const std::function<void(P&)>& before = nullptr) {
  auto p = std::make_unique<P>();
  p->SetNotifyWindow(host.GetSafeHwnd());
  if (before) before(*p);
  if (!p->CreatePanel(&host)) return nullptr;
  p->ShowWindow(SW_SHOW);
  Pump(30);
  return p;
}

// Two streams that keep what is set on them; each call is recorded.
class FakeVolumes : public CStreamVolumes {
 public:
  bool SetVolume(SoundStream s, DWORD v) override;
  bool GetVolume(SoundStream s, DWORD* v) override;
  DWORD volume[2] = {0, 0};  // playback, capture
  bool reachable = true;
  struct Call {
    bool set;
    SoundStream stream;
    DWORD volume;
  };
  std::vector<Call> calls;
};

}  // namespace paneltest
