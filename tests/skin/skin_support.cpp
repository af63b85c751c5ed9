/*
 * Feeds the skin code flat pictures whose colour encodes their resource id, so a test can tell
 * from a grabbed pixel which picture was painted there. The resource hook calls TestBitmap, which
 * consults process-wide tables; what one test sets there stays for later tests until it is changed
 * back. Host collects the private messages it receives, and the pumping helpers run the event loop
 * so that posted messages and pointer moves can arrive before a test looks.
 */
#include "skin_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWidget>

#include "res/bitmaps.h"
#include "res/strings/strings.h"
#include "res/templates/templates.h"
#include "tests/tools/window_layer.h"

namespace skintest {

namespace {
std::map<int, QSize>& Sizes() {
  static std::map<int, QSize> m;
  return m;
}
std::map<int, QImage>& Pictures() {
  static std::map<int, QImage> m;
  return m;
}
std::set<int>& Missing() {
  static std::set<int> m;
  return m;
}
}  // namespace

// Only the low 12 bits fit: id 451 (0x1C3) becomes red 0xC3, green 0x41, blue 0x99, and ids 4096
// apart share a colour.
QRgb ColourOf(int id) { return qRgb(id & 0xFF, 0x40 + ((id >> 8) & 0x0F), 0x99); }

int IdOf(QRgb p) {
  if (qBlue(p) != 0x99 || qGreen(p) < 0x40 || qGreen(p) > 0x4F) return 0;
  return qRed(p) | ((qGreen(p) - 0x40) << 8);
}

QImage TestBitmap(int id) {
  // The missing set wins over a picture or size set for the same id.
  if (Missing().count(id)) return QImage();
  auto p = Pictures().find(id);
  if (p != Pictures().end()) return p->second;
  QSize s(40, 24);
  auto it = Sizes().find(id);
  if (it != Sizes().end()) s = it->second;
  QImage img(s, QImage::Format_RGB32);
  img.fill(ColourOf(id));
  return img;
}

void SetBitmapSize(int id, int w, int h) { Sizes()[id] = QSize(w, h); }
void SetBitmap(int id, const QImage& image) { Pictures()[id] = image; }
void ClearBitmap(int id) { Pictures().erase(id); }
void SetMissing(int id, bool missing) {
  if (missing)
    Missing().insert(id);
  else
    Missing().erase(id);
}

void UseTestResources() {
  SetResourceHooks([](int id) { return TestBitmap(id); }, FindDialogTemplate, FindResourceString);
}

void UseRealResources() {
  SetResourceHooks([](int id) { return LoadResourceBitmap(id); }, FindDialogTemplate, FindResourceString);
}

void Pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

bool WaitFor(const std::function<bool()>& cond, int timeoutMs) { return PumpUntil(cond, timeoutMs); }

QImage Grab(CWnd* w) {
  if (!w || !w->Widget()) return QImage();
  return w->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

int PictureAt(CWnd* w, int x, int y) {
  QImage img = Grab(w);
  if (img.isNull()) return 0;
  if (x < 0) x = img.width() / 2;
  if (y < 0) y = img.height() / 2;
  return img.valid(x, y) ? IdOf(img.pixel(x, y)) : 0;
}

Host::Host(int w, int h) {
  Create(nullptr, "host", WS_VISIBLE, CRect(0, 0, w, h), nullptr, 0);
  QPalette pal = Widget()->palette();
  pal.setColor(QPalette::Window, QColor(10, 200, 10));
  Widget()->setPalette(pal);
  Widget()->show();
  WaitFor([this] { return Widget()->isVisible(); }, 2000);
  Pump(50);
}

LRESULT Host::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message >= WM_USER) {
    // Recorded before the callback runs, so onMessage already finds the message in got.
    got.push_back({message, wParam, lParam});
    if (onMessage) onMessage(message, wParam, lParam);
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

std::vector<Msg> Host::Take() {
  Pump(30);
  std::vector<Msg> out;
  // Leaves got empty, so the next call returns only later messages.
  out.swap(got);
  return out;
}

void PointerTo(int x, int y) {
  SetCursorPos(x, y);
  // The X server sends the motion on its own time.
  WaitFor(
      [&] {
        POINT p;
        GetCursorPos(&p);
        return p.x == x && p.y == y;
      },
      1000);
  Pump(40);
}

// Near the bottom right corner of a 1280 x 1024 screen, clear of a default 640 x 480 host.
void PointerAway() { PointerTo(1270, 1015); }

}  // namespace skintest
