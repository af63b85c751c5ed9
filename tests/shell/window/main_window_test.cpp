// The main window as a window: its system menu, its icon (the window's, the drag icon, the picture
// it paints while minimised), the window commands of its system menu, and how it is held at the
// centre of the screen and repainted while it moves. On a screen larger than the window, so that
// the centre is not the top-left corner.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "common/globals.h"
#include "platform/ui/app.h"
#include "res/bitmaps.h"
#include "res/strings/strings.h"
#include "res/templates/templates.h"
#include "tests/shell/dispatch/support.h"
#include "tests/tools/test_files.h"

namespace {

void Pump(int ms) { PumpUntil([] { return false; }, ms); }

QImage ApplicationIcon() { return LoadResourceBitmap(128).convertToFormat(QImage::Format_ARGB32); }

// The largest difference of one colour channel between the two images (of one size), alpha included.
int MaxDifference(const QImage& a, const QImage& b) {
  int worst = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q), qAlpha(p) - qAlpha(q)})
        worst = std::max(worst, std::abs(d));
    }
  return worst;
}

// The main dialog; the first paint's work (the start-up password) is only counted.
class Dlg : public CViewerDlg {
 public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == UM_FIRST_PAINT_WORK) {
      ++firstPaintWork;
      return 0;
    }
    return CViewerDlg::WindowProc(message, wParam, lParam);
  }
  int firstPaintWork = 0;
};

class MainWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dispatchtest::InitUi();
    SetResourceHooks([](int id) { return LoadResourceBitmap(id); }, FindDialogTemplate, FindResourceString);
    ASSERT_EQ(chdir(testfiles::FreshFolder("main-window-data").c_str()), 0);
    dlg = new Dlg();
    ASSERT_TRUE(dlg->Create(IDD_VIEWER_DIALOG, nullptr));
    g_UiReady = 0;
    dlg->m_firstPaint = FALSE;  // no start-up password here
    dlg->ShowWindow(SW_SHOW);
    ASSERT_TRUE(PumpUntil([] { return dlg->Widget()->isVisible(); }, 3000));
    Pump(300);
  }
  static void TearDownTestSuite() {
    dlg->DestroyWindow();
    delete dlg;
    dlg = nullptr;
  }
  void SetUp() override {
    dlg->m_recentre = TRUE;
    if (dlg->IsIconic()) dlg->ShowWindow(SW_RESTORE);
    Pump(100);
  }
  static CPoint Centre() {
    const QRect s = QGuiApplication::primaryScreen()->geometry();
    return CPoint((s.width() - 1280) / 2, (s.height() - 1024) / 2);
  }
  static CPoint Place() {
    RECT r;
    dlg->GetWindowRect(&r);
    return CPoint(r.left, r.top);
  }
  // The windows a move repaints, and the panels it leaves alone.
  static std::vector<CWnd*> Repainted() {
    return {dlg, &dlg->m_generalPanel, &dlg->m_recordPanel, &dlg->m_imagePanel, &dlg->m_ptzPanel,
            &dlg->m_motionDetectionPanel};
  }
  static std::vector<CWnd*> LeftAlone() {
    return {&dlg->m_audioPanel, &dlg->m_ioPanel, &dlg->m_motionTrackingPanel};
  }
  static void ValidateAll() {
    for (CWnd* w : Repainted()) w->ValidateRect(nullptr);
    for (CWnd* w : LeftAlone()) w->ValidateRect(nullptr);
  }
  static Dlg* dlg;
};
Dlg* MainWindow::dlg = nullptr;

TEST_F(MainWindow, TheSystemMenuHoldsTheAboutBoxAndTheWindowCommandsUnderTheirLabels) {
  struct Item {
    UINT flags, id;
    std::string text;
    bool operator==(const Item& o) const { return flags == o.flags && id == o.id && text == o.text; }
  };
  std::vector<Item> got;
  for (const CMenu::Item& it : dlg->GetSystemMenu(FALSE)->Items())
    got.push_back({it.flags & MF_SEPARATOR, it.flags & MF_SEPARATOR ? 0 : it.id, it.text.GetString()});
  const std::vector<Item> want = {
      {0, UINT(SC_MOVE), "Move...(M)"},
      {0, UINT(SC_MINIMIZE), "Minimize"},
      {0, UINT(SC_MAXIMIZE), "Maximize"},
      {MF_SEPARATOR, 0, ""},
      {0, UINT(SC_CLOSE), "Close...(ALT + F4)"},
      {MF_SEPARATOR, 0, ""},
      {0, 0x0010, "Vuro II Viewer Information (&A)..."},
      {MF_SEPARATOR, 0, ""},
      {0, 32792, "Maximize Window..."},
      {0, 32793, "Minimize Window..."},
  };
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(got[i] == want[i]) << "item " << i << ": " << got[i].text;
}

TEST_F(MainWindow, TheWindowAndTheDragIconQueryGiveTheApplicationIcon) {
  const HICON icon = dlg->GetIcon(TRUE);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(dlg->GetIcon(FALSE), icon) << "the small icon is the same icon";
  EXPECT_EQ(IconImage(icon), ApplicationIcon());
  EXPECT_EQ(reinterpret_cast<HICON>(dlg->SendMessage(WM_QUERYDRAGICON)), icon);
  // What the window system gets: the icon at the big and the small size.
  const QIcon shown = dlg->Widget()->windowIcon();
  const QList<QSize> sizes = shown.availableSizes();
  EXPECT_TRUE(sizes.contains(QSize(32, 32)) && sizes.contains(QSize(16, 16)));
  EXPECT_LE(MaxDifference(shown.pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32), ApplicationIcon()),
            1);
}

// While minimised the paint draws the icon in the middle of a plain background and nothing else:
// not the skin, and not the first paint's work (that waits for the window to come back).
TEST_F(MainWindow, WhileMinimisedThePaintDrawsOnlyTheIconCentred) {
  dlg->ShowWindow(SW_MINIMIZE);
  ASSERT_TRUE(PumpUntil([] { return dlg->IsIconic(); }, 2000));
  dlg->m_firstPaint = TRUE;
  dlg->firstPaintWork = 0;
  QImage shot(1280, 1024, QImage::Format_ARGB32);
  shot.fill(Qt::transparent);
  dlg->Widget()->render(&shot, QPoint(), QRegion(), QWidget::DrawWindowBackground);
  Pump(200);
  EXPECT_TRUE(dlg->m_firstPaint) << "the first paint was taken while minimised";
  EXPECT_EQ(dlg->firstPaintWork, 0) << "the first paint's work ran while minimised";
  dlg->m_firstPaint = FALSE;

  const QRgb plain = shot.pixel(40, 40);  // inside the shape: the corners are cut off
  for (CPoint p : {CPoint(200, 200), CPoint(1200, 60), CPoint(640, 1000), CPoint(1260, 1010)})
    EXPECT_EQ(shot.pixel(p.x, p.y), plain) << "not the plain background at " << p.x << "," << p.y;
  const int x = (1280 - 32 + 1) / 2, y = (1024 - 32 + 1) / 2;
  QImage want(32, 32, QImage::Format_ARGB32);
  want.fill(plain);
  {
    QPainter p(&want);
    p.drawImage(0, 0, ApplicationIcon());
  }
  EXPECT_LE(MaxDifference(shot.copy(x, y, 32, 32), want), 2) << "no icon at " << x << "," << y;
  EXPECT_EQ(shot.pixel(x - 1, y + 16), plain);
  EXPECT_EQ(shot.pixel(x + 32, y + 16), plain);
}

// "Minimize Window..." lets the window go from the centre and hides the tab headers; "Maximize
// Window..." shows the window in the middle of the screen at its fixed size, holds it there again
// and shows the headers.
TEST_F(MainWindow, TheMinimizeAndMaximizeWindowCommands) {
  dlg->SendMessage(WM_SYSCOMMAND, 32793, 0);
  Pump(300);
  EXPECT_FALSE(dlg->m_recentre);
  EXPECT_TRUE(dlg->IsIconic());
  for (CTabButton* h : dlg->m_tabHeaders) {
    ASSERT_NE(h, nullptr);
    EXPECT_FALSE(h->IsWindowVisible());
  }
  dlg->Widget()->move(10, 10);
  Pump(200);
  dlg->SendMessage(WM_SYSCOMMAND, 32792, 0);
  EXPECT_TRUE(PumpUntil([] { return Place() == Centre(); }, 3000)) << "at " << Place().x << "," << Place().y;
  EXPECT_TRUE(dlg->m_recentre);
  EXPECT_FALSE(dlg->IsIconic());
  for (CTabButton* h : dlg->m_tabHeaders) EXPECT_TRUE(h->IsWindowVisible());
  RECT r;
  dlg->GetWindowRect(&r);
  EXPECT_EQ(r.right - r.left, 1280);
  EXPECT_EQ(r.bottom - r.top, 1024);
}

// Back from a minimise that hid them (as the window manager brings it back), the tab headers are
// there again.
TEST_F(MainWindow, TheTabHeadersComeBackWithTheWindow) {
  dlg->SendMessage(WM_SYSCOMMAND, 32793, 0);
  Pump(200);
  dlg->ShowWindow(SW_RESTORE);
  EXPECT_TRUE(PumpUntil(
      [] {
        for (CTabButton* h : dlg->m_tabHeaders)
          if (!h->IsWindowVisible()) return false;
        return true;
      },
      2000));
}

TEST_F(MainWindow, AMoveIsUndoneWhileTheFlagHoldsTheWindowAtTheCentre) {
  struct Case {
    const char* what;
    BOOL recentre;
    CPoint to;
    bool back;  // back at the centre
  } cases[] = {
      {"held", TRUE, CPoint(10, 10), true},
      {"held, further", TRUE, CPoint(300, 150), true},
      {"let go", FALSE, CPoint(10, 10), false},
      {"let go, further", FALSE, CPoint(300, 150), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dlg->m_recentre = TRUE;
    dlg->CenterWindow();
    Pump(200);
    ASSERT_EQ(Place(), Centre());
    dlg->m_recentre = c.recentre;
    ValidateAll();
    dlg->Widget()->move(c.to.x, c.to.y);
    // The handlers' invalidations, before any paint clears them.
    for (CWnd* w : Repainted()) EXPECT_EQ(w->GetUpdateRect(nullptr), c.back ? TRUE : FALSE);
    for (CWnd* w : LeftAlone()) EXPECT_FALSE(w->GetUpdateRect(nullptr));
    Pump(300);
    EXPECT_EQ(Place(), c.back ? Centre() : c.to) << "at " << Place().x << "," << Place().y;
  }
  dlg->m_recentre = TRUE;
  dlg->CenterWindow();
  Pump(200);
}

TEST_F(MainWindow, AMoveInProgressRepaintsTheMainWindowAndFivePanels) {
  ValidateAll();
  RECT r{40, 30, 1320, 1054};
  dlg->SendMessage(WM_MOVING, 0, LPARAM(&r));
  for (CWnd* w : Repainted()) EXPECT_TRUE(w->GetUpdateRect(nullptr));
  for (CWnd* w : LeftAlone()) EXPECT_FALSE(w->GetUpdateRect(nullptr));
  Pump(200);
}

}  // namespace
