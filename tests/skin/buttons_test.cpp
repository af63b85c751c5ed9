// The skinned buttons' state machines, driven with mouse events: the real pointer for hovering
// (the hover timer reads it), synthetic presses and releases for clicks.
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "common/messages.h"
#include "skin/skinned_buttons.h"
#include "skin_support.h"

using namespace skintest;

namespace {

// The test's switch has one branch for each of these. Hover, HoverElsewhere and Leave move the
// real pointer, the clicks and presses are sent straight to the widget, and the rest call the
// button or its host directly. Connect and Disconnect are only valid in cases that make a
// CChannelButton.
enum class Act {
  Hover,          // pointer onto the button's centre
  HoverElsewhere, // pointer to another spot of the button
  Leave,          // pointer far away
  Click,
  Press,
  Release,
  ReleaseOutside,
  ShowPressed,
  ShowReleased,
  Connect,
  Disconnect,
  Disable,
  Hide,
  CaptureTaken,   // another window takes the mouse capture
  Wait,           // let the press flash run out
};

struct Step {
  Act act;
  UINT picture;              // shown afterwards; 0: not checked
  std::vector<Msg> posted;   // exactly these messages reach the notify window
  int settleMs = 0;          // let the hover timer run before checking that nothing changed
};

struct Case {
  std::string name;
  // A factory, because googletest builds the parameter list before the suite's set-up has started
  // the window layer, and because a parameter has to be copyable.
  std::function<CVuroButtons*()> make;  // not yet created
  UINT normal;                          // normal and selected pictures given at creation
  UINT selected;
  std::vector<Step> steps;
  bool notify = true;  // the host is the notify window
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

template <class B>
std::function<CVuroButtons*()> Make(int indexOrKind) {
  // The capture is by value because the closure is stored in a Case and runs long after Make has
  // returned.
  return [=]() -> CVuroButtons* {
    auto* b = new B();
    // The branches are resolved at compile time, since the button classes don't share one setter.
    // CSiteCancelButton gets neither call, so its argument is ignored.
    if constexpr (std::is_same_v<B, CChannelButton>)
      b->SetIndex(BYTE(indexOrKind));
    else if constexpr (!std::is_same_v<B, CSiteCancelButton>)
      b->SetKind(decltype(b->m_kind)(indexOrKind));
    // The caller takes ownership; the test puts the pointer into a unique_ptr at once.
    return b;
  };
}

Msg M(UINT m, WPARAM w = 0) { return Msg{m, w, 0}; }

// Gives failure output such as "[ WM_USER+5(20) ]" for message WM_USER+5 with wParam 20, and "[ ]"
// when nothing was posted.
std::string Describe(const std::vector<Msg>& v) {
  std::string s = "[";
  for (const Msg& m : v) s += " WM_USER+" + std::to_string(m.message - WM_USER) + "(" + std::to_string(m.wParam) + ")";
  return s + " ]";
}

class Buttons : public ::testing::TestWithParam<Case> {
 protected:
  static void SetUpTestSuite() {
    StartWindowLayerForTest();
    UseTestResources();
  }
};

TEST_P(Buttons, FollowTheirStateMachine) {
  const Case& c = GetParam();
  // The previous case may have left the pointer where the new button will appear, which would
  // start it in its hover state.
  PointerAway();
  Host host;
  // Declared after the host, so the button is destroyed before its parent window.
  std::unique_ptr<CVuroButtons> b(c.make());
  b->m_hNotifyWnd = c.notify ? host.GetSafeHwnd() : nullptr;
  ASSERT_TRUE(b->CreateAt(&host, 100, 80, c.normal, c.selected));
  QWidget* w = b->Widget();
  // Each case starts from the normal picture, so a wrong picture later can be blamed on a step.
  ASSERT_TRUE(WaitFor([&] { return PictureAt(b.get()) == int(c.normal); }));
  QPoint centre(w->width() / 2, w->height() / 2);

  int i = 0;
  for (const Step& s : c.steps) {
    SCOPED_TRACE("step " + std::to_string(i++));
    switch (s.act) {
      case Act::Hover:
        // Two warps, so that the button sees a motion even when the pointer was there already.
        PointerTo(100 + centre.x() + 1, 80 + centre.y() + 1);
        PointerTo(100 + centre.x(), 80 + centre.y());
        break;
      case Act::HoverElsewhere: PointerTo(100 + centre.x() + 3, 80 + centre.y() - 2); break;
      case Act::Leave: PointerAway(); break;
      case Act::Click: QTest::mouseClick(w, Qt::LeftButton, {}, centre); break;
      case Act::Press: QTest::mousePress(w, Qt::LeftButton, {}, centre); break;
      case Act::Release: QTest::mouseRelease(w, Qt::LeftButton, {}, centre); break;
      // The point is relative to the widget, so negative coordinates lie outside it whatever its
      // size.
      case Act::ReleaseOutside: QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(-60, -40)); break;
      case Act::ShowPressed: b->ShowPressed(); break;
      case Act::ShowReleased: b->ShowReleased(); break;
      // The cast is unchecked; the case's factory must have made a CChannelButton.
      case Act::Connect: static_cast<CChannelButton*>(b.get())->ShowConnected(); break;
      case Act::Disconnect: static_cast<CChannelButton*>(b.get())->ShowDisconnected(); break;
      case Act::Disable: b->EnableWindow(FALSE); break;
      case Act::Hide: b->ShowWindow(SW_HIDE); break;
      // Taking the capture for the host takes it from the pressed button. It is released right
      // away so that later steps don't run with the host holding it.
      case Act::CaptureTaken:
        host.SetCapture();
        CWnd::ReleaseCapture();
        break;
      case Act::Wait: Pump(700); break;
    }
    // This has to come before the picture check. WaitFor is content as soon as the picture
    // matches, so an unwanted change by the hover timer a moment later would go unnoticed.
    if (s.settleMs) Pump(s.settleMs);
    if (s.picture) {
      if (b->IsWindowVisible()) {
        EXPECT_TRUE(WaitFor([&] { return PictureAt(b.get()) == int(s.picture); }))
            << "shows " << PictureAt(b.get()) << ", expected " << s.picture;
      }
    }
    // Every step takes what has arrived, so its list names only its own messages. An empty list is
    // a real check too: the step must post nothing.
    std::vector<Msg> got = host.Take();
    EXPECT_EQ(got, s.posted) << "got " << Describe(got) << " expected " << Describe(s.posted);
  }
  // A stray hover tick after the steps must find nothing to do.
  PointerAway();
}

const int kHoverSettle = 350;

std::vector<Case> Cases() {
  std::vector<Case> v;
  // Channel buttons.
  v.push_back({"ChannelHoverAndLeave", Make<CChannelButton>(0), 321, 320,
               {{Act::Hover, 323, {}},
                {Act::HoverElsewhere, 323, {}, kHoverSettle},
                {Act::Leave, 321, {}}}});
  // Channel n has normal picture 321 + 4n, here 381, and channel 0 hovers with normal + 2. Channel
  // 15 breaks that pattern: its hover picture is 319, not 383.
  v.push_back({"Channel15HoverPicture", Make<CChannelButton>(15), 381, 380,
               {{Act::Hover, 319, {}}, {Act::Leave, 381, {}}}});
  // A selected channel ignores hovering but posts its index again on every click. ShowReleased
  // must bring back 341 although the pointer is still on the button.
  v.push_back({"ChannelClickSelectsAndRepeats", Make<CChannelButton>(5), 341, 340,
               {{Act::Click, 340, {M(UM_SELECT_CHANNEL, 5)}},
                {Act::Hover, 340, {}, kHoverSettle},
                {Act::Click, 340, {M(UM_SELECT_CHANNEL, 5)}},
                {Act::ShowReleased, 341, {}},
                {Act::Leave, 341, {}}}});
  // A connected channel shows its connected picture again after a hover, not the disconnected one.
  v.push_back({"ChannelConnectedHoverReturnsToConnected", Make<CChannelButton>(2), 329, 328,
               {{Act::Connect, 330, {}},
                {Act::Hover, 331, {}},
                {Act::Leave, 330, {}},
                {Act::ShowPressed, 328, {}},
                {Act::Disconnect, 328, {}},
                {Act::Connect, 328, {}},
                {Act::ShowReleased, 330, {}},
                {Act::Disconnect, 329, {}}}});
  // Layout buttons.
  v.push_back({"LayoutHover", Make<CLayoutButton>(1), 389, 388, {{Act::Hover, 387, {}}, {Act::Leave, 389, {}}}});
  // A second click during the flash posts nothing. Once the flash has run out, clicks post again,
  // but the picture stays down until ShowReleased.
  v.push_back({"LayoutFlashIgnoresSecondClick", Make<CLayoutButton>(0), 385, 384,
               {{Act::Click, 384, {M(UM_LAYOUT_1X1)}},
                {Act::Click, 384, {}},
                {Act::Wait, 384, {}},
                {Act::Click, 384, {M(UM_LAYOUT_1X1)}},
                {Act::Wait, 384, {}},
                {Act::ShowReleased, 385, {}}}});
  v.push_back({"LayoutFullScreenStaysDown", Make<CLayoutButton>(4), 401, 400,
               {{Act::Click, 400, {M(UM_FULL_SCREEN)}}, {Act::Wait, 400, {}}, {Act::Hover, 400, {}, kHoverSettle}}});
  // Unlike kinds 0 and 4, this one returns to its normal picture by itself when the flash ends.
  v.push_back({"LayoutPreviousSpringsBack", Make<CLayoutButton>(5), 405, 404,
               {{Act::Click, 404, {M(UM_PREVIOUS_PAGE)}}, {Act::Wait, 405, {}}}});
  v.push_back({"LayoutNextSpringsBack", Make<CLayoutButton>(7), 413, 412,
               {{Act::Click, 412, {M(UM_NEXT_PAGE, 0)}}, {Act::Wait, 413, {}}}});
  // wParam carries the new state, 1 for down and 0 for up. There is no Wait between the clicks, so
  // this kind must not swallow a quick second click as kind 0 does.
  v.push_back({"AutoScanToggles", Make<CLayoutButton>(6), 409, 408,
               {{Act::Click, 408, {M(UM_AUTO_SCAN, 1)}},
                {Act::Click, 409, {M(UM_AUTO_SCAN, 0)}},
                {Act::Click, 408, {M(UM_AUTO_SCAN, 1)}}}});
  // ShowPressed and ShowReleased change the picture without posting. The second Hover targets the
  // spot where the pointer already rests, and works because Hover warps twice.
  v.push_back({"LayoutShowPressedAndReleased", Make<CLayoutButton>(3), 397, 396,
               {{Act::ShowPressed, 396, {}},
                {Act::Hover, 396, {}, kHoverSettle},
                {Act::ShowReleased, 397, {}},
                {Act::Hover, 395, {}},
                {Act::Leave, 397, {}}}});
  v.push_back({"DisabledLayoutIgnoresTheMouse", Make<CLayoutButton>(5), 405, 404,
               {{Act::Disable, 405, {}},
                {Act::Hover, 405, {}, kHoverSettle},
                {Act::Click, 405, {}},
                {Act::Wait, 405, {}}}});
  // The password dialog's buttons.
  v.push_back({"PasswordOkSecondClickTakesItBack", Make<CPasswordDlgButton>(0), 211, 210,
               {{Act::Hover, 209, {}},
                {Act::Click, 210, {M(UM_PASSWORD_OK)}},
                {Act::Click, 211, {}},
                {Act::Hover, 209, {}},
                {Act::Leave, 211, {}}}});
  v.push_back({"PasswordCancel", Make<CPasswordDlgButton>(1), 203, 202,
               {{Act::Hover, 201, {}}, {Act::Click, 202, {M(UM_PASSWORD_CANCEL)}}, {Act::Leave, 202, {}}}});
  // The picture still goes down to 210; only the message is dropped.
  v.push_back({"PasswordButtonWithoutNotifyWindowPostsNothing", Make<CPasswordDlgButton>(0), 211, 210,
               {{Act::Click, 210, {}}}, false});
  // The PTZ pad: a direction while pressed, the stop code whenever the press ends.
  v.push_back({"PadPressAndRelease", Make<CPTZPadButton>(0), 418, 416,
               {{Act::Hover, 418, {}, kHoverSettle},
                {Act::Press, 416, {M(UM_PTZ_PAD, 20)}},
                {Act::Release, 418, {M(UM_PTZ_PAD, 41)}},
                {Act::Release, 418, {}}}});
  v.push_back({"PadReleasedOutside", Make<CPTZPadButton>(2), 426, 424,
               {{Act::Press, 424, {M(UM_PTZ_PAD, 23)}}, {Act::ReleaseOutside, 426, {M(UM_PTZ_PAD, 41)}}}});
  // Disabling posts the stop code at once while the picture stays pressed. The later release must
  // not post a second stop.
  v.push_back({"PadDisabledWhilePressed", Make<CPTZPadButton>(4), 434, 432,
               {{Act::Press, 432, {M(UM_PTZ_PAD, 21)}}, {Act::Disable, 432, {M(UM_PTZ_PAD, 41)}}, {Act::Release, 0, {}}}});
  v.push_back({"PadHiddenWhilePressed", Make<CPTZPadButton>(6), 442, 440,
               {{Act::Press, 440, {M(UM_PTZ_PAD, 22)}}, {Act::Hide, 0, {M(UM_PTZ_PAD, 41)}}}});
  // Losing the capture ends the press just as a release does, so the release that follows finds
  // nothing left to stop.
  v.push_back({"PadCaptureLost", Make<CPTZPadButton>(1), 422, 420,
               {{Act::Press, 420, {M(UM_PTZ_PAD, 33)}}, {Act::CaptureTaken, 422, {M(UM_PTZ_PAD, 41)}}, {Act::Release, 422, {}}}});
  v.push_back({"PadDiagonalCodes", Make<CPTZPadButton>(7), 446, 444,
               {{Act::Press, 444, {M(UM_PTZ_PAD, 36)}}, {Act::Release, 446, {M(UM_PTZ_PAD, 41)}}}});
  // The site dialog's Cancel.
  v.push_back({"SiteCancel", Make<CSiteCancelButton>(0), 170, 169,
               {{Act::Hover, 168, {}}, {Act::Leave, 170, {}}, {Act::Click, 169, {M(UM_SITE_DIALOG_CANCEL)}}}});
  return v;
}

// The case name becomes the last part of the test's name, so it must be unique and may hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Skin, Buttons, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return i.param.name; });

// Repeats the set-up of Buttons because a filter can run this suite alone. In a full run both
// calls are made twice in one process.
class PadButtons : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    StartWindowLayerForTest();
    UseTestResources();
  }
};

// Every pad direction posts its own code, then the stop code.
TEST_F(PadButtons, EachDirectionPostsItsCodeThenStop) {
  Host host;
  // Indexed by kind: the even kinds post 20 to 23, though not in ascending order, and the odd
  // kinds post 33 to 36 in order.
  const WPARAM codes[8] = {20, 33, 23, 34, 21, 35, 22, 36};
  for (int k = 0; k < 8; ++k) {
    CPTZPadButton b;
    b.SetKind(k);
    b.m_hNotifyWnd = host.GetSafeHwnd();
    ASSERT_TRUE(b.CreateAt(&host, 10 + 30 * k, 10, CPTZPadButton::ReleasedPicture(k), CPTZPadButton::PressedPicture(k)));
    // The messages go directly into the window procedure, so neither the pointer nor Qt's event
    // delivery plays a part here.
    b.WindowProc(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    b.WindowProc(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    // The order counts as well: kind 2 must give 23 and then 41, with nothing before, between or
    // after.
    EXPECT_EQ(host.Take(), (std::vector<Msg>{M(UM_PTZ_PAD, codes[k]), M(UM_PTZ_PAD, 41)})) << "kind " << k;
  }
}

}  // namespace
