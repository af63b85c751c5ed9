// A channel's faults from the connect on, against a fake server: what the operator is told, and
// whether the channel gives up or comes back, through the dialog's own messages and timers.
#include <functional>
#include <memory>

#include "common/globals.h"
#include "tests/shell/dispatch/fake_channel.h"

namespace {

using namespace dispatchtest;

constexpr int C = 8;

struct Case {
  const char* name;
  std::function<void(FakeChannel&)> server;  // how the server answers, before the connect
  std::function<void(FakeChannel&)> fault;   // once logged in (null: the connect itself fails)
  // Until when the event loop runs after the fault (a box, or the channel back).
  std::function<bool(CViewerDlg&, FakeChannel&)> settled;
  const char* box;    // the one box the operator sees; null: none
  bool wanted;        // the channel is still wanted
  bool retried;       // its control connection was connected again
  bool loggedIn;      // its control and video connections are logged in at the end
  int videoConnects;  // at least
  bool idle;          // its pane ends idle: nothing of it shown live, wanted open or coming back
};

bool Back(CViewerDlg& d, FakeChannel& f) {
  return f.connects[KIND_CONTROL] >= 2 && d.ChannelAt(C).IsLoggedIn(KIND_CONTROL) &&
         d.ChannelAt(C).IsLoggedIn(KIND_VIDEO);
}

std::vector<Case> Cases() {
  return {
      {"no server at the address: told, and not retried", [](FakeChannel& f) { f.refuseConnect[KIND_CONTROL] = true; },
       nullptr, nullptr, "Can not find the network video server\nCH 9", true, false, false, 0, true},
      {"the control login refused: told, and given up",
       [](FakeChannel& f) { f.loginAnswer[KIND_CONTROL] = FakeChannel::Login::Refuse; }, nullptr, nullptr,
       "Fail to control log in\nCH 9", false, false, false, 0, true},
      {"the control login refused after a loss: told, given up, and the pane idle as after a disconnect", nullptr,
       [](FakeChannel& f) {
         f.loginAnswer[KIND_CONTROL] = FakeChannel::Login::Refuse;
         f.Drop(KIND_CONTROL);
       },
       [](CViewerDlg& d, FakeChannel&) { return !d.ChannelAt(C).IsWanted(KIND_CONTROL); },
       "Fail to control log in\nCH 9", false, true, false, 1, true},
      {"the video login refused: not told; the channel goes down and tries again",
       [](FakeChannel& f) { f.loginAnswer[KIND_VIDEO] = FakeChannel::Login::Refuse; }, nullptr,
       [](CViewerDlg&, FakeChannel& f) { return f.connects[KIND_CONTROL] >= 2; }, nullptr, true, true, false, 2,
       false},
      {"the control connection lost: the channel comes back with its video", nullptr,
       [](FakeChannel& f) { f.Drop(KIND_CONTROL); }, Back, nullptr, true, true, true, 2, false},
      {"the video connection lost: the channel comes back as a whole", nullptr,
       [](FakeChannel& f) { f.Drop(KIND_VIDEO); }, Back, nullptr, true, true, true, 2, false},
  };
}

class FaultPaths : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitUi(); }
  void SetUp() override { NetTiming().reconnectMs = 100; }
  void TearDown() override {
    NetTiming().reconnectMs = 3000;
    g_UiReady = 0;
  }
};

TEST_F(FaultPaths, WhatTheOperatorIsToldAndWhetherTheChannelComesBack) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CViewerDlg> dlg = MakeFakeDialog();
    ASSERT_TRUE(dlg);
    FakeChannel& server = FakeAt(*dlg, C);
    if (c.server) c.server(server);
    g_UiReady = 1;
    BoxWatcher boxes;
    if (c.fault) {
      ASSERT_TRUE(LogInThroughFake(*dlg, C));
      c.fault(server);
    } else {
      AskConnect(*dlg, C);
    }
    if (c.settled) {
      EXPECT_TRUE(PumpUntil([&] { return c.settled(*dlg, server); }, 5000));
    }
    // Long enough for a failure box to gather, and for a retry that should not come.
    PumpUntil([] { return false; }, 700);
    g_UiReady = 0;
    const CChannel& ch = dlg->ChannelAt(C);
    std::vector<std::string> want;
    if (c.box) want.push_back(std::string(kFailureCaption) + ": " + c.box);
    EXPECT_EQ(boxes.seen, want);
    EXPECT_EQ(bool(ch.IsWanted(KIND_CONTROL)), c.wanted);
    EXPECT_EQ(server.connects[KIND_CONTROL] >= 2, c.retried) << server.connects[KIND_CONTROL];
    EXPECT_EQ(ch.IsLoggedIn(KIND_CONTROL) && ch.IsLoggedIn(KIND_VIDEO), c.loggedIn);
    EXPECT_GE(server.connects[KIND_VIDEO], c.videoConnects);
    const CMPEG4Wnd& w = dlg->m_channelWnds[C];
    std::string pane = std::to_string(w.m_osdState.load());
    for (const auto& e : w.m_connectionStates) pane += std::to_string(e.load());
    for (ConnectionKind k : {KIND_CONTROL, KIND_VIDEO}) pane += ch.IsReconnecting(k) ? "r" : "-";
    pane += ch.IsWanted(KIND_VIDEO) ? "v" : "-";
    // Idle: the pane and every connection idle, nothing coming back, no video wanted.
    EXPECT_EQ(pane == "22222---", c.idle) << "pane and entries, marks of control and video, video wanted: " << pane;
  }
}

}  // namespace
