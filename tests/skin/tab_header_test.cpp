// The tab headers: a row of shaped child windows along the bottom of a host that plays the main
// window (on a panel message it shows the other headers unselected, as the main dialog does).
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include "common/messages.h"
#include "skin/tab_button.h"
#include "skin_support.h"

using namespace skintest;

namespace {

// Header pictures with white corners, so the window's shape can be seen.
QImage HeaderPicture(int id, int w) {
  QImage img = TestBitmap(id);
  img = QImage(w, 25, QImage::Format_RGB32);
  img.fill(ColourOf(id));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3 - y; ++x) {
      img.setPixel(x, y, qRgb(255, 255, 255));
      img.setPixel(w - 1 - x, y, qRgb(255, 255, 255));
    }
  return img;
}

class TabHeaders : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    StartWindowLayerForTest();
    UseTestResources();
    for (const TabHeaderSpec& s : kTabHeaderSpecs) {
      int w = s.offset >= 510 ? 134 : 100;
      for (UINT id : {s.normal, s.hover, s.pressed}) SetBitmap(int(id), HeaderPicture(int(id), w));
    }
  }

  void SetUp() override {
    PointerAway();
    host = std::make_unique<Host>(1000, 300);
    host->onMessage = [this](UINT m, WPARAM, LPARAM) {
      for (int i = 0; i < TAB_HEADER_COUNT; ++i) {
        if (kTabHeaderSpecs[i].message != m) continue;
        for (int j = 0; j < TAB_HEADER_COUNT; ++j)
          if (j != i && headers[j]) headers[j]->ShowUnselected();
        if (i == TAB_AUDIO) headers[i]->ShowSelected();
      }
    };
    CreateTabHeaders(host.get(), headers);
    // The main dialog's first panel message.
    host->SendMessage(UM_SHOW_GENERAL_PANEL);
    host->Take();
  }

  void TearDown() override {
    host->onMessage = nullptr;
    host.reset();  // the headers go with it
  }

  int Shown(int i) { return PictureAt(headers[i], 50, 12); }
  void Expect(int i, UINT picture) {
    EXPECT_TRUE(WaitFor([&] { return Shown(i) == int(picture); })) << "header " << i << " shows " << Shown(i)
                                                                     << ", expected " << picture;
  }
  void HoverOver(int i, int dx = 0) {
    QPoint g(kTabHeaderSpecs[i].offset + 50 + dx, 300 - 25 + 12);
    PointerTo(g.x() + 1, g.y());
    PointerTo(g.x(), g.y());
  }
  void Click(int i) { QTest::mouseClick(headers[i]->Widget(), Qt::LeftButton, {}, QPoint(50, 12)); }

  std::unique_ptr<Host> host;
  CTabButton* headers[TAB_HEADER_COUNT] = {};
};

TEST_F(TabHeaders, StartInTheirFirstPicturesAlongTheBottomEdge) {
  for (int i = 0; i < TAB_HEADER_COUNT; ++i) {
    ASSERT_NE(headers[i], nullptr);
    RECT r;
    headers[i]->GetWindowRect(&r);
    EXPECT_EQ(r.left, kTabHeaderSpecs[i].offset) << i;
    EXPECT_EQ(r.top, 300 - 25) << i;
    Expect(i, i == TAB_GENERAL ? kTabHeaderSpecs[i].pressed : kTabHeaderSpecs[i].normal);
  }
  EXPECT_TRUE(headers[TAB_GENERAL]->IsSelected());
  // Shaped by the picture: the white corner is not part of the window.
  QRegion shape = headers[TAB_RECORD]->Widget()->mask();
  EXPECT_FALSE(shape.contains(QPoint(0, 0)));
  EXPECT_FALSE(shape.contains(QPoint(99, 1)));
  EXPECT_TRUE(shape.contains(QPoint(3, 0)));
  EXPECT_TRUE(shape.contains(QPoint(50, 12)));
  EXPECT_FALSE(shape.contains(QPoint(100, 12)));  // beyond the picture
}

// Step by step: what the operator does, what each header then shows, what the host is told.
TEST_F(TabHeaders, FollowTheirStateMachine) {
  struct Step {
    const char* what;
    std::function<void()> act;
    std::vector<std::pair<int, UINT>> shows;
    std::vector<UINT> sent;
    int settleMs = 0;
  };
  const auto& S = kTabHeaderSpecs;
  std::vector<Step> steps = {
      {"hover Record", [&] { HoverOver(TAB_RECORD); }, {{TAB_RECORD, S[TAB_RECORD].hover}}, {}},
      {"move within Record", [&] { HoverOver(TAB_RECORD, 20); }, {{TAB_RECORD, S[TAB_RECORD].hover}}, {}, 350},
      {"leave", [&] { PointerAway(); }, {{TAB_RECORD, S[TAB_RECORD].normal}}, {}},
      {"hover the selected General", [&] { HoverOver(TAB_GENERAL); }, {{TAB_GENERAL, S[TAB_GENERAL].pressed}}, {}, 350},
      {"click Record",
       [&] { Click(TAB_RECORD); },
       {{TAB_RECORD, S[TAB_RECORD].pressed}, {TAB_GENERAL, S[TAB_GENERAL].normal}},
       {UM_SHOW_RECORD_PANEL}},
      {"hover the selected Record", [&] { HoverOver(TAB_RECORD, 5); }, {{TAB_RECORD, S[TAB_RECORD].pressed}}, {}, 350},
      {"click Record again", [&] { Click(TAB_RECORD); }, {{TAB_RECORD, S[TAB_RECORD].pressed}}, {UM_SHOW_RECORD_PANEL}},
      {"click Audio",
       [&] { Click(TAB_AUDIO); },
       {{TAB_AUDIO, S[TAB_AUDIO].pressed}, {TAB_RECORD, S[TAB_RECORD].normal}},
       {UM_SHOW_AUDIO_PANEL}},
      {"hover Record again", [&] { HoverOver(TAB_RECORD); }, {{TAB_RECORD, S[TAB_RECORD].hover}}, {}},
      {"click Motion Tracking",
       [&] { Click(TAB_MOTION_TRACKING); },
       {{TAB_MOTION_TRACKING, S[TAB_MOTION_TRACKING].pressed}, {TAB_AUDIO, S[TAB_AUDIO].normal}},
       {UM_SHOW_MOTION_TRACKING_PANEL}},
      {"hover Audio", [&] { HoverOver(TAB_AUDIO); }, {{TAB_AUDIO, S[TAB_AUDIO].hover}}, {}},
      {"leave Audio", [&] { PointerAway(); }, {{TAB_AUDIO, S[TAB_AUDIO].normal}, {TAB_RECORD, S[TAB_RECORD].normal}}, {}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    if (s.settleMs) Pump(s.settleMs);
    for (auto [i, pic] : s.shows) Expect(i, pic);
    std::vector<UINT> sent;
    for (const Msg& m : host->Take()) sent.push_back(m.message);
    EXPECT_EQ(sent, s.sent);
  }
}

TEST_F(TabHeaders, HeaderWithoutNotifyWindowChangesPictureButSendsNothing) {
  auto* h = new CImageTabHeader();
  ASSERT_TRUE(h->Create(IDD_TAB_HEADER, host.get()));
  h->SetWindowPos(nullptr, 0, 100, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
  QTest::mouseClick(h->Widget(), Qt::LeftButton, {}, QPoint(50, 12));
  EXPECT_TRUE(WaitFor([&] { return PictureAt(h, 50, 12) == int(kTabHeaderSpecs[TAB_IMAGE].pressed); }));
  EXPECT_TRUE(host->Take().empty());
}

// A header that cannot load its hover picture keeps what it shows.
TEST_F(TabHeaders, MissingHoverPictureLeavesTheHeaderAsItIs) {
  SetMissing(int(kTabHeaderSpecs[TAB_IO].hover), true);
  HoverOver(TAB_IO);
  Pump(300);
  Expect(TAB_IO, kTabHeaderSpecs[TAB_IO].normal);
  SetMissing(int(kTabHeaderSpecs[TAB_IO].hover), false);
}

// Made again where one is missing; the first call's General header is the selected one.
TEST_F(TabHeaders, CreatingAgainOnlyFillsGaps) {
  CTabButton* before[TAB_HEADER_COUNT];
  std::copy(std::begin(headers), std::end(headers), before);
  headers[TAB_PTZ]->DestroyWindow();  // deletes itself
  headers[TAB_PTZ] = nullptr;
  CreateTabHeaders(host.get(), headers);
  for (int i = 0; i < TAB_HEADER_COUNT; ++i) {
    if (i != TAB_PTZ) {
      EXPECT_EQ(headers[i], before[i]);
    }
  }
  ASSERT_NE(headers[TAB_PTZ], nullptr);
  EXPECT_FALSE(headers[TAB_PTZ]->IsSelected());
}

// Headers live as long as their window: destroying the main window deletes them.
class CountedHeader : public CRecordTabHeader {
 public:
  explicit CountedHeader(int* alive) : alive_(alive) { ++*alive_; }
  ~CountedHeader() override { --*alive_; }

 private:
  int* alive_;
};

TEST_F(TabHeaders, GoWithTheirWindow) {
  int alive = 0;
  auto* h = new CountedHeader(&alive);
  ASSERT_TRUE(h->Create(IDD_TAB_HEADER, host.get()));
  HWND hh = h->GetSafeHwnd();
  EXPECT_EQ(alive, 1);
  host->DestroyWindow();
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(CWnd::FromHandle(hh), nullptr);
  for (auto& p : headers) p = nullptr;
}

}  // namespace
