// Shared by the skin tests: the window layer, test pictures whose colour names their resource id,
// a host window that records the messages it gets, and reading back what a window shows.
#pragma once

#include "tests/tools/window_layer.h"

#include <QImage>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "platform/ui/app.h"
#include "platform/ui/wnd.h"

namespace skintest {

// The test picture of an id: a plain colour that encodes the id (never white), 40 x 24 unless a
// size or a whole picture was set for it; ids in the missing set have no picture.
QImage TestBitmap(int id);
void SetBitmapSize(int id, int w, int h);
void SetBitmap(int id, const QImage& image);
void ClearBitmap(int id);
void SetMissing(int id, bool missing);
QRgb ColourOf(int id);
// The id whose colour the pixel has, or 0.
int IdOf(QRgb pixel);

void UseTestResources();
void UseRealResources();

// Runs events for a while, or until the condition holds (false on time-out).
void Pump(int ms);
bool WaitFor(const std::function<bool()>& cond, int timeoutMs = 2000);

// What a window paints, and the id of the picture at a point of it (its centre by default).
QImage Grab(CWnd* w);
int PictureAt(CWnd* w, int x = -1, int y = -1);

struct Msg {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  bool operator==(const Msg& o) const { return message == o.message && wParam == o.wParam && lParam == o.lParam; }
};

// A plain top-level window at (0, 0) that records every private message it gets.
class Host : public CWnd {
 public:
  explicit Host(int w = 640, int h = 480);
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  std::vector<Msg> Take();  // the messages so far, after the posted ones have arrived
  std::vector<Msg> got;
  std::function<void(UINT, WPARAM, LPARAM)> onMessage;
};

// Moves the real pointer (the hover timers read it) and lets the motion arrive.
void PointerTo(int screenX, int screenY);
void PointerAway();

}  // namespace skintest
