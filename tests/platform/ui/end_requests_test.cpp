// An end asked from outside: every modal loop ends as cancelled and none opens after it; the end
// signals reach the UI thread, except one that was ignored when the program started.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/app.h"
#include "platform/ui/dialog.h"
#include "platform/ui/end_requests.h"
#include "platform/ui/property_sheet.h"
#include "platform/ui/wnd.h"
#include "tests/tools/window_layer.h"

namespace {

constexpr UINT kDialog = 9001;
constexpr UINT kPage = 9002;

const DialogTemplate* FindTestTemplate(UINT id) {
  static const DialogTemplate kTemplates[] = {{kDialog, {0, 0, 240, 120}, "dialog", WS_CAPTION, {}},
                                              {kPage, {0, 0, 200, 100}, "page", WS_CHILD, {}}};
  for (const DialogTemplate& t : kTemplates)
    if (t.id == id) return &t;
  return nullptr;
}

// Once the loop that runs now has taken over.
void Soon(std::function<void()> fn) { QTimer::singleShot(100, std::move(fn)); }

struct Kind {
  const char* name;
  // Opens one; what it answered.
  std::function<std::string(CWnd* owner)> open;
};

std::vector<Kind> Kinds(CPropertySheet& sheet) {
  return {
      {"dialog", [](CWnd*) { return std::to_string(CDialog(kDialog).DoModal()); }},
      {"property sheet", [&sheet](CWnd*) { return std::to_string(sheet.DoModal()); }},
      {"box", [](CWnd* owner) { return std::to_string(ShowMessageBox(owner, "Sure?", "box", MB_YESNO)); }},
      {"prompt",
       [](CWnd* owner) {
         CString text;
         return std::string(PromptText(owner, "prompt", "text", false, &text) ? "given" : "cancelled");
       }},
      {"menu",
       [](CWnd* owner) {
         CMenu menu;
         menu.AppendMenu(MF_STRING, 1, "one");
         return std::string(menu.TrackPopupMenu(TPM_LEFTALIGN, 20, 20, owner) ? "chosen" : "none");
       }},
  };
}

const std::vector<std::string> kCancelAnswers = {std::to_string(IDCANCEL), std::to_string(IDCANCEL),
                                                 std::to_string(IDNO), "cancelled", "none"};

TEST(EndRequests, EveryModalLoopEndsAsCancelledAndNoneOpensAfter) {
  StartWindowLayerForTest();
  SetResourceHooks(nullptr, FindTestTemplate, nullptr);
  CWnd owner;
  ASSERT_TRUE(owner.Create(nullptr, "owner", WS_POPUP | WS_VISIBLE, CRect(0, 0, 300, 200), nullptr, 0));
  CPropertyPage page(kPage);
  CPropertySheet sheet("sheet", &owner);
  sheet.AddPage(&page);
  const std::vector<Kind> kinds = Kinds(sheet);

  // Each opened inside the one before, as a box over a prompt over a dialog would be; inside the
  // innermost, the end.
  std::vector<std::string> answers(kinds.size());
  std::function<void(size_t)> open = [&](size_t k) {
    if (k == kinds.size()) return CancelModalLoops();
    Soon([&, k] { open(k + 1); });
    answers[k] = kinds[k].open(&owner);
  };
  bool unwound = false;
  Soon([&] {
    open(0);
    unwound = true;
  });
  // A loop that the end missed is closed here after a while, so that the test ends.
  bool missed = false;
  QTimer rescue;
  QObject::connect(&rescue, &QTimer::timeout, [&missed] {
    missed = true;
    if (QWidget* w = QApplication::activePopupWidget()) w->close();
    if (QWidget* w = QApplication::activeModalWidget()) w->close();
  });
  rescue.start(10000);
  ASSERT_TRUE(PumpUntil([&] { return unwound; }, 60000));
  rescue.stop();
  EXPECT_FALSE(missed) << "a modal loop did not end";
  for (size_t k = 0; k < kinds.size(); ++k) EXPECT_EQ(kCancelAnswers[k], answers[k]) << kinds[k].name;

  // From now on each returns at once with the same answer, without a loop (a loop would run the
  // timer, which then closes what it opened).
  for (size_t k = 0; k < kinds.size(); ++k) {
    bool looped = false;
    QTimer::singleShot(0, [&looped] {
      looped = true;
      if (QWidget* w = QApplication::activePopupWidget()) w->close();
      if (QWidget* w = QApplication::activeModalWidget()) w->close();
    });
    EXPECT_EQ(kCancelAnswers[k], kinds[k].open(&owner)) << kinds[k].name;
    EXPECT_FALSE(looped) << kinds[k].name << " ran a loop";
    PumpUntil([&looped] { return looped; }, 1000);
  }
}

TEST(EndRequests, ASignalIgnoredAtTheStartStaysIgnoredAndAnotherReachesTheUiThread) {
  StartWindowLayerForTest();
  std::signal(SIGHUP, SIG_IGN);  // as nohup starts a program
  std::vector<int> asked;
  bool onUiThread = false;
  WatchEndRequests({[&](int sig) {
                      asked.push_back(sig);
                      onUiThread = IsUiThread();
                    },
                    nullptr});
  std::raise(SIGHUP);
  PumpUntil([] { return false; }, 300);
  EXPECT_TRUE(asked.empty()) << "an ignored SIGHUP asked for the end";

  std::raise(SIGTERM);
  ASSERT_TRUE(PumpUntil([&] { return !asked.empty(); }, 5000)) << "SIGTERM did not reach the UI thread";
  EXPECT_EQ(std::vector<int>{SIGTERM}, asked);
  EXPECT_TRUE(onUiThread);
  EXPECT_EQ(SIGTERM, EndingSignal());

  StopWatchingEndRequests();
  struct sigaction now = {};
  sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(SIG_DFL, now.sa_handler) << "SIGTERM's own action is not back";
}

}  // namespace
