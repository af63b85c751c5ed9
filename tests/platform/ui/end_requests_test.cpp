// An end asked from outside: every modal loop ends as cancelled and none opens after it; the end
// signals reach the UI thread, except one that was ignored when the program started.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>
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

// An X server of this process's own, to be taken away; its display number is written to DISPLAY.
pid_t StartPrivateXServer() {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp", "-noreset",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (pid < 0 || number.empty()) return -1;
  setenv("DISPLAY", (":" + number).c_str(), 1);
  return pid;
}

// Made after the watch began, as the sound devices are: exit() destroys it before anything that
// was registered earlier.
bool g_lateObjectGone = false;
struct LateObject {
  ~LateObject() { g_lateObjectGone = true; }
};

void LoseTheDisplayWithALateObject() {
  const pid_t x = StartPrivateXServer();
  if (x < 0) std::_Exit(3);
  StartWindowLayerForTest();
  WatchEndRequests({nullptr, [] {
                      std::fprintf(stderr, g_lateObjectGone ? "the end ran after the static objects went\n"
                                                            : "the end ran with every static object in place\n");
                      return true;
                    }});
  static LateObject late;
  (void)late;
  CWnd wnd;
  if (!wnd.Create(nullptr, "shown", WS_POPUP | WS_VISIBLE, CRect(0, 0, 100, 100), nullptr, 0)) std::_Exit(4);
  QTimer::singleShot(500, [x] {
    kill(x, SIGKILL);
    waitpid(x, nullptr, 0);
  });
  QTimer::singleShot(20000, [] { std::_Exit(5); });  // the toolkit never noticed
  QApplication::exec();
  std::_Exit(6);
}

TEST(EndRequests, TheDisplayLostEndRunsBeforeExitDestroysAnyStaticObject) {
  // The program again for this case alone, with no X connection of the test's yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(LoseTheDisplayWithALateObject(), testing::ExitedWithCode(1),
              "the end ran with every static object in place");
}

}  // namespace
