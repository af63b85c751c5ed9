// The bitmap slider: value-to-pixel mapping, dragging, keys and what it paints.
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include "platform/ui/dialog.h"
#include "common/messages.h"
#include "skin/bitmap_slider.h"
#include "skin_support.h"

using namespace skintest;

namespace {

constexpr UINT kChannel = 2001, kActive = 2002, kThumb = 2003, kPressed = 2004, kWideThumb = 2005, kMissing = 2006;
constexpr UINT kSliderId = 1025;
constexpr QRgb kKey = 0xffff00ff;

class Slider : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    StartWindowLayerForTest();
    UseTestResources();
    SetBitmapSize(int(kChannel), 110, 16);
    SetBitmapSize(int(kActive), 110, 16);
    SetBitmapSize(int(kThumb), 10, 16);
    SetBitmapSize(int(kPressed), 10, 16);
    SetBitmapSize(int(kWideThumb), 110, 16);
    SetMissing(int(kMissing), true);
  }

  // A slider of control id 1025 on the host, channel 110 px and thumb 10 px: span 100.
  void Make(int lo, int hi, int pos, UINT thumb = kThumb) {
    ASSERT_TRUE(slider.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(20, 30, 40, 40), &host, kSliderId));
    ASSERT_TRUE(slider.SetChannelBitmaps(kChannel, 0, FALSE, 0, 0, 0));
    ASSERT_TRUE(slider.SetThumbBitmaps(thumb, kPressed, FALSE, 0, 0, 0));
    slider.SetRange(lo, hi);
    slider.SetPos(pos);
    host.Take();
  }
  void Down(int x) { slider.WindowProc(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(unsigned(x), 5)); }
  void Move(int x) { slider.WindowProc(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(unsigned(x) & 0xFFFF, 5)); }
  void Up(int x) { slider.WindowProc(WM_LBUTTONUP, 0, MAKELPARAM(unsigned(x) & 0xFFFF, 5)); }
  void Key(int vk) { slider.WindowProc(WM_KEYDOWN, WPARAM(vk), 1); }
  Msg Tracking(int pos) { return Msg{UM_SLIDER_TRACKING, kSliderId, pos}; }
  Msg Changed(int pos) { return Msg{UM_SLIDER_CHANGED, kSliderId, pos}; }

  Host host;
  CBitmapSlider slider;
};

TEST_F(Slider, MapsValuesToPixelsAndBack) {
  struct Row {
    int lo, hi;
    UINT thumb;
    int value, pixel;        // ValueToPixel(value) == pixel
    int atPixel, valueThere;  // PixelToValue(atPixel) == valueThere
  };
  const Row rows[] = {
      {0, 1000, kThumb, 0, 5, 5, 0},
      {0, 1000, kThumb, 1000, 105, 105, 1000},
      {0, 1000, kThumb, 500, 55, 55, 500},
      {0, 1000, kThumb, 333, 38, 38, 330},      // truncation both ways
      {0, 1000, kThumb, 999, 104, 104, 990},
      {0, 10, kThumb, 3, 35, 44, 3},            // coarse range: pixels between steps fall back
      {-50, 50, kThumb, 0, 55, 5, -50},
      {-50, 50, kThumb, -25, 30, 30, -25},
      {0, 1000, kThumb, 1500, 155, 0, -50},     // outside the channel: the formula runs on
      {7, 7, kThumb, 7, 5, 60, 7},              // an empty range has one place and one value
      {0, 100, kWideThumb, 50, 55, 80, 0},      // a thumb as wide as the channel: no span
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.lo << ".." << r.hi << " value " << r.value);
    CBitmapSlider s;
    ASSERT_TRUE(s.SetChannelBitmaps(kChannel, 0, FALSE, 0, 0, 0));
    ASSERT_TRUE(s.SetThumbBitmaps(r.thumb, 0, FALSE, 0, 0, 0));
    s.SetRange(r.lo, r.hi);
    EXPECT_EQ(s.ValueToPixel(r.value), r.pixel);
    EXPECT_EQ(s.PixelToValue(r.atPixel), r.valueThere);
  }
}

TEST_F(Slider, SetPosClampsAndSetRangeDoesNot) {
  struct Row {
    int lo, hi, set, pos;
  } rows[] = {{0, 1000, 1500, 1000}, {0, 1000, -3, 0}, {0, 1000, 640, 640}, {10, 0, 5, 10}};
  for (const Row& r : rows) {
    CBitmapSlider s;
    s.SetRange(r.lo, r.hi);
    s.SetPos(r.set);
    EXPECT_EQ(s.GetPos(), r.pos) << r.set;
  }
  CBitmapSlider s;
  s.SetPos(90);
  s.SetRange(0, 50);
  EXPECT_EQ(s.GetPos(), 90);
}

TEST_F(Slider, DragsAsTheCursorMoves) {
  struct Row {
    const char* what;
    int pos;                       // before
    std::vector<int> xs;           // down at xs[0], then moves, up at the last
    int posAfter;
    std::vector<Msg> posted;
  };
  // Range 0..1000 on a span of 100 pixels: ten values a pixel. Thumb at 500 is centred at 55.
  std::vector<Row> rows = {
      {"grab the thumb off-centre: no jump", 500, {58, 58}, 500, {Changed(500)}},
      {"grab off-centre, then drag", 500, {58, 68}, 600, {Tracking(600), Changed(600)}},
      {"click far away: thumb jumps to the cursor", 500, {85, 85}, 800, {Tracking(800), Changed(800)}},
      {"drag past the right end pins it", 500, {55, 90, 400, 2000}, 1000,
       {Tracking(850), Tracking(1000), Changed(1000)}},
      {"drag past the left end pins it", 500, {55, 20, -300}, 0, {Tracking(150), Tracking(0), Changed(0)}},
      {"moves on the same pixel post nothing", 500, {55, 65, 65, 65}, 600, {Tracking(600), Changed(600)}},
  };
  Make(0, 1000, 500);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    slider.SetPos(r.pos);
    Down(r.xs.front());
    for (size_t i = 1; i < r.xs.size(); ++i) Move(r.xs[i]);
    Up(r.xs.back());
    EXPECT_EQ(slider.GetPos(), r.posAfter);
    EXPECT_EQ(host.Take(), r.posted);
  }
}

// A range coarser than the channel follows the pointer too: the thumb takes the value whose place is
// nearest the pointer (the lower one where two are as near), so a two-position slider changes over
// at the middle of its track and not only at its last pixel.
TEST_F(Slider, TheThumbTakesTheValueNearestThePointer) {
  struct Row {
    int lo, hi;
    int pos;     // before
    int x;       // clicked there, far from the thumb, and let go
    int posAfter;
  };
  // Span 100 from pixel 5: 0..1 has its places at 5 and 105, 0..10 at 5, 15, ..., 105.
  const Row rows[] = {
      {0, 1, 0, 54, 0},  {0, 1, 0, 55, 0},  {0, 1, 0, 56, 1},   {0, 1, 0, 90, 1},
      {0, 1, 1, 56, 1},  {0, 1, 1, 40, 0},  {0, 10, 0, 44, 4},  {0, 10, 0, 39, 3},
      {0, 10, 10, 40, 3}, {0, 10, 10, 41, 4},
  };
  Make(0, 1, 0);
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.lo << ".." << r.hi << " from " << r.pos << " at " << r.x);
    slider.SetRange(r.lo, r.hi);
    slider.SetPos(r.pos);
    host.Take();
    Down(r.x);
    Up(r.x);
    EXPECT_EQ(slider.GetPos(), r.posAfter);
    std::vector<Msg> want;
    if (r.posAfter != r.pos) want.push_back(Tracking(r.posAfter));
    want.push_back(Changed(r.posAfter));
    EXPECT_EQ(host.Take(), want);
  }
  // Dragged from the thumb, a two-position slider goes over while the button is held, and back.
  slider.SetRange(0, 1);
  slider.SetPos(0);
  Down(5);
  for (int x = 6; x <= 80; x += 2) Move(x);
  EXPECT_EQ(slider.GetPos(), 1);
  for (int x = 80; x >= 30; x -= 2) Move(x);
  Up(30);
  EXPECT_EQ(slider.GetPos(), 0);
  EXPECT_EQ(host.Take(), (std::vector<Msg>{Tracking(1), Tracking(0), Changed(0)}));
}

// Where the range is finer than the channel, the thumb can stay on a pixel while the value steps.
TEST_F(Slider, CoarseChannelReportsOnlyMovesOfTheThumb) {
  Make(0, 7, 0);
  Down(5);  // on the thumb
  for (int x = 6; x <= 20; ++x) Move(x);
  Up(20);
  // Pixel 20 is value trunc(15 / 100 * 7) = 1, drawn at pixel 19; every step in between is one move.
  EXPECT_EQ(slider.GetPos(), 1);
  EXPECT_EQ(host.Take(), (std::vector<Msg>{Tracking(1), Changed(1)}));
}

TEST_F(Slider, KeysStepClampAndReport) {
  struct Row {
    int vk, from, to;
  } rows[] = {{VK_HOME, 500, 0},   {VK_END, 500, 1000},  {VK_PRIOR, 500, 480}, {VK_NEXT, 500, 520},
              {VK_PRIOR, 10, 0},   {VK_NEXT, 990, 1000}, {VK_RIGHT, 500, 501}, {VK_DOWN, 500, 501},
              {VK_LEFT, 500, 499}, {VK_UP, 0, 0}};
  Make(0, 1000, 500);
  for (const Row& r : rows) {
    slider.SetPos(r.from);
    Key(r.vk);
    EXPECT_EQ(slider.GetPos(), r.to) << r.vk;
    EXPECT_EQ(host.Take(), (std::vector<Msg>{Changed(r.to)})) << r.vk;
  }
  Key('A');
  EXPECT_TRUE(host.Take().empty());
}

TEST_F(Slider, TabMovesTheFocusOnAndRealKeysArrive) {
  Make(0, 1000, 500);
  CEdit edit;
  ASSERT_TRUE(edit.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(200, 30, 300, 50), &host, 77));
  host.Widget()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(host.Widget()));
  QTest::mouseClick(slider.Widget(), Qt::LeftButton, {}, QPoint(55, 5));
  ASSERT_TRUE(WaitFor([&] { return slider.Widget()->hasFocus(); }));
  EXPECT_EQ(host.Take(), (std::vector<Msg>{Changed(500)}));
  QTest::keyClick(slider.Widget(), Qt::Key_End);
  EXPECT_EQ(slider.GetPos(), 1000);
  QTest::keyClick(slider.Widget(), Qt::Key_Tab);
  EXPECT_TRUE(WaitFor([&] { return edit.Widget()->hasFocus(); }));
  EXPECT_EQ(host.Take(), (std::vector<Msg>{Changed(1000)}));
}

TEST_F(Slider, ModifierAndFunctionKeysLeaveIt) {
  Make(0, 1000, 500);
  host.Widget()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(host.Widget()));
  QTest::mouseClick(slider.Widget(), Qt::LeftButton, {}, QPoint(55, 5));
  ASSERT_TRUE(WaitFor([&] { return slider.Widget()->hasFocus(); }));
  host.Take();
  for (Qt::Key key : {Qt::Key_Alt, Qt::Key_Control, Qt::Key_CapsLock, Qt::Key_Shift, Qt::Key_Meta, Qt::Key_F1,
                      Qt::Key_F5, Qt::Key_F10}) {
    QTest::keyClick(slider.Widget(), key);
    EXPECT_EQ(slider.GetPos(), 500) << "Qt key 0x" << std::hex << key;
    EXPECT_TRUE(host.Take().empty()) << "Qt key 0x" << std::hex << key;
  }
}

TEST_F(Slider, MissingThumbPictureFailsAndDrawsNoThumb) {
  Make(0, 1000, 500);
  EXPECT_EQ(slider.SetThumbBitmaps(kMissing, 0, FALSE, 0, 0, 0), FALSE);
  QImage img = Grab(&slider);
  for (int x = 0; x < img.width(); ++x) EXPECT_EQ(IdOf(img.pixel(x, 8)), int(kChannel)) << x;
  EXPECT_EQ(slider.SetChannelBitmaps(kChannel, kMissing, FALSE, 0, 0, 0), FALSE);
}

TEST_F(Slider, PaintsActivePartThumbAndLetsTheKeyColourThrough) {
  // A channel with a see-through top row in the key colour (named by its top-left pixel), the active
  // part the same shape, a thumb with one see-through corner.
  for (UINT id : {kChannel, kActive}) {
    QImage c(110, 16, QImage::Format_RGB32);
    c.fill(ColourOf(int(id)));
    for (int x = 0; x < 110; ++x) c.setPixel(x, 0, kKey);
    SetBitmap(int(id), c);
  }
  QImage t(10, 16, QImage::Format_RGB32);
  t.fill(ColourOf(int(kThumb)));
  t.setPixel(0, 15, kKey);
  SetBitmap(int(kThumb), t);

  ASSERT_TRUE(slider.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(20, 30, 40, 40), &host, kSliderId));
  ASSERT_TRUE(slider.SetChannelBitmaps(kChannel, kActive, TRUE, 0xFF000000, 0, 0));
  ASSERT_TRUE(slider.SetThumbBitmaps(kThumb, 0, TRUE, RGB(255, 0, 255), 0, 0));  // the key named
  slider.SetRange(0, 100);
  slider.SetPos(30);  // thumb centre at 35: x 30..39

  RECT r;
  slider.GetClientRect(&r);
  EXPECT_EQ(r.right, 110);  // the control takes the channel's size
  EXPECT_EQ(r.bottom, 16);

  QImage shown = host.Widget()->grab(QRect(20, 30, 110, 16)).toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(IdOf(shown.pixel(10, 8)), int(kActive));    // left of the thumb: active channel
  EXPECT_EQ(IdOf(shown.pixel(80, 8)), int(kChannel));   // right of it: the channel
  EXPECT_EQ(IdOf(shown.pixel(34, 8)), int(kThumb));
  EXPECT_EQ(shown.pixel(80, 0), qRgb(10, 200, 10));     // key colour: the host shows through
  EXPECT_EQ(IdOf(shown.pixel(30, 15)), int(kActive));   // the thumb's key pixel shows the channel beneath
  for (UINT id : {kChannel, kActive, kThumb}) ClearBitmap(int(id));
}

}  // namespace
