// The start-up and ending screens, the password prompt and the about box with the real artwork, as
// a newcomer sees them: screenshots of the X screen (ImageMagick's import) are kept in the build
// tree's screenshots folder, and the checks read what is on the screen.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <functional>

#include "shell/dialogs/about_dlg.h"
#include "shell/dialogs/password_dlg.h"
#include "shell/dialogs/screen_dlg.h"
#include "common/messages.h"
#include "shell/viewer_skin.h"
#include "skin_support.h"

using namespace skintest;

namespace {

class Dialogs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    StartWindowLayerForTest();
    UseRealResources();
    QDir().mkpath(VURO_SCREENSHOT_DIR);
  }
};

// The whole X screen as ImageMagick sees it, kept under the given name.
QImage Screenshot(const char* name) {
  Pump(250);
  // Taken in the run's own folder, then kept.
  const char* root = std::getenv("VURO_TEST_ROOT");
  QString path = QString(root ? root : "/tmp") + "/" + name + ".png";
  std::string cmd = "import -window root " + path.toStdString();
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  QImage img(path);
  EXPECT_FALSE(img.isNull()) << path.toStdString();
  QString kept = QString(VURO_SCREENSHOT_DIR) + "/" + name + ".png";
  QFile::remove(kept);
  QFile::copy(path, kept);
  return img.convertToFormat(QImage::Format_RGB32);
}

// The bounding box of light pixels (white text, smoothed at its edges) in a rectangle.
QRect LightBox(const QImage& img, const QRect& area) {
  QRect box;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      QRgb p = img.pixel(x, y);
      if (qMin(qRed(p), qMin(qGreen(p), qBlue(p))) >= 150) box |= QRect(x, y, 1, 1);
    }
  return box;
}

// Runs a modal dialog, doing `drive` once it is on the screen.
intptr_t RunModal(CDialog& dlg, std::function<void()> drive) {
  QTimer::singleShot(0, [&] {
    ASSERT_TRUE(WaitFor([&] { return dlg.Widget() && dlg.Widget()->isVisible(); }));
    Pump(100);
    drive();
  });
  return dlg.DoModal();
}

template <class Screen>
void CheckScreen(Screen& screen, UINT templateId, const char* shot) {
  ASSERT_TRUE(screen.Create(templateId, nullptr));
  screen.ShowWindow(SW_SHOWNORMAL);
  screen.CenterWindow();
  ASSERT_TRUE(WaitFor([&] { return screen.Widget()->isVisible(); }));
  RECT r;
  screen.GetWindowRect(&r);
  EXPECT_EQ(r.right - r.left, 420);  // the splash picture's size
  EXPECT_EQ(r.bottom - r.top, 240);
  EXPECT_EQ(r.left, (1280 - 420) / 2);
  EXPECT_EQ(r.top, (1024 - 240) / 2);
  // Enter and Esc leave it up.
  QTest::keyClick(screen.Widget(), Qt::Key_Return);
  QTest::keyClick(screen.Widget(), Qt::Key_Escape);
  Pump(100);
  EXPECT_TRUE(screen.IsWindowVisible());
  QImage img = Screenshot(shot);
  // One line of white text, centred both ways (the band around the middle, clear of the artwork's own texts).
  bool white = false;
  for (int y = r.top + 90; y < r.top + 150 && !white; ++y)
    for (int x = r.left; x < r.left + 420 && !white; ++x) white = img.pixel(x, y) == qRgb(255, 255, 255);
  EXPECT_TRUE(white);
  QRect text = LightBox(img, QRect(r.left, r.top + 90, 420, 60));
  ASSERT_FALSE(text.isEmpty());
  EXPECT_NEAR(text.center().x(), r.left + 210, 3);
  EXPECT_NEAR(text.center().y(), r.top + 120, 4);
  EXPECT_LT(text.height(), 20);
  EXPECT_GT(text.width(), 150);
  screen.DestroyWindow();
}

TEST_F(Dialogs, StartupScreen) { CheckScreen(g_StartupScreen, IDD_STARTUP_SCREEN, "startup_screen"); }

TEST_F(Dialogs, EndingScreen) { CheckScreen(g_EndingScreen, IDD_ENDING_SCREEN, "ending_screen"); }

TEST_F(Dialogs, PasswordPromptEnterEndsWithTheTypedText) {
  Host owner(1280, 1024);
  CStartupPasswordDlg dlg(&owner);
  intptr_t r = RunModal(dlg, [&] {
    RECT w;
    dlg.GetWindowRect(&w);
    EXPECT_EQ(w.right - w.left, 208);  // the background picture's size
    EXPECT_EQ(w.bottom - w.top, 94);
    EXPECT_EQ(w.left, (1280 - 208) / 2);  // centred on the screen
    EXPECT_EQ(w.top, (1024 - 94) / 2);
    CWnd* edit = dlg.GetDlgItem(IDC_PASSWORD_EDIT);
    ASSERT_NE(edit, nullptr);
    auto* line = qobject_cast<QLineEdit*>(edit->Widget());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->echoMode(), QLineEdit::Password);  // not shown on the screen
    EXPECT_EQ(line->geometry(), QRect(14, 38, 180, 16));
    QTest::keyClicks(edit->Widget(), "Open Sesame");
    Screenshot("password_prompt");
    QTest::keyClick(edit->Widget(), Qt::Key_Return);
  });
  EXPECT_EQ(r, IDOK);
  EXPECT_EQ(CString(dlg.GetPassword()), CString("Open Sesame"));
}

TEST_F(Dialogs, PasswordPromptButtons) {
  struct Row {
    const char* what;
    std::function<void(CStartupPasswordDlg&)> act;
    intptr_t result;
  };
  auto buttonAt = [](CStartupPasswordDlg& d, int x) {
    QWidget* w = d.Widget()->childAt(x, 70);
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(5, 5));
  };
  Row rows[] = {
      {"OK button", [&](CStartupPasswordDlg& d) { buttonAt(d, 120); }, IDOK},
      {"Cancel button", [&](CStartupPasswordDlg& d) { buttonAt(d, 160); }, IDCANCEL},
      {"Esc", [](CStartupPasswordDlg& d) { QTest::keyClick(d.GetDlgItem(IDC_PASSWORD_EDIT)->Widget(), Qt::Key_Escape); },
       IDCANCEL},
      {"the OK message itself", [](CStartupPasswordDlg& d) { d.PostMessage(UM_PASSWORD_OK); }, IDOK},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CStartupPasswordDlg dlg;
    intptr_t r = RunModal(dlg, [&] {
      QTest::keyClicks(dlg.GetDlgItem(IDC_PASSWORD_EDIT)->Widget(), "abc");
      row.act(dlg);
    });
    EXPECT_EQ(r, row.result);
    if (r == IDOK) {
      EXPECT_EQ(CString(dlg.GetPassword()), CString("abc"));
    }
  }
}

TEST_F(Dialogs, AboutBox) {
  CAboutDlg dlg;
  intptr_t r = RunModal(dlg, [&] {
    EXPECT_EQ(CString(dlg.GetWindowText()), CString("Vuro II Viewer Information"));
    RECT w;
    dlg.GetWindowRect(&w);
    QImage img = Screenshot("about_box");
    // The program's icon in its place: not the dialog's plain face.
    QRgb face = img.pixel(w.left + 5, w.top + 5);
    int iconPixels = 0;
    for (int y = 18; y < 50; ++y)
      for (int x = 16; x < 48; ++x) iconPixels += img.pixel(w.left + x, w.top + y) != face;
    EXPECT_GT(iconPixels, 200);
    QTest::keyClick(dlg.Widget(), Qt::Key_Return);
  });
  EXPECT_EQ(r, IDOK);
}

// The main window's template holds the slider's labels; the skin gives them their texts and look.
TEST_F(Dialogs, SpeedSliderLabels) {
  CDialog main(102);
  ASSERT_TRUE(main.Create(102, nullptr));
  StyleSpeedSliderLabels(&main);
  StyleSpeedSliderLabels(&main);  // again: nothing changes
  struct Row {
    UINT id;
    const char* text;
  } rows[] = {{1073, "1"}, {1074, "1000"}, {1075, "Speed"}};
  for (const Row& r : rows) {
    CWnd* label = main.GetDlgItem(r.id);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(CString(label->GetWindowText()), CString(r.text));
    QWidget* w = label->Widget();
    EXPECT_EQ(w->palette().color(QPalette::WindowText), QColor(150, 150, 150));
    EXPECT_EQ(w->font().family(), QString("Liberation Sans"));
    EXPECT_GE(w->width(), w->fontMetrics().horizontalAdvance(QString(r.text))) << r.text;
  }
  main.DestroyWindow();
}

}  // namespace
