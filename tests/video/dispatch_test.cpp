// The main dialog's video reply dispatch: the login answered with the control connection's key,
// the logged-in and reconnect flags, the frame under way kept at the login, keep-alives answered, a
// refused login closed without a message; other codes change nothing.
#include <cstring>

#include "platform/ui/app.h"
#include "tests/shell/dispatch/support.h"

namespace {

using namespace dispatchtest;

constexpr int C = 6;

class VideoDispatch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitUi(); }

  void Reply(const char* code, const Bytes& body = {}) {
    QueueReply(dlg, KIND_VIDEO, C, code, body);
    dlg.DispatchVideoReplies(0, 0);
  }
  void Connect() {
    dlg.m_slots.userId[C] = "viewer6";
    dlg.m_slots.password[C] = "secret6";
    const BYTE key[4] = {0xC0, 0x01, 0xD0, 0x0D};  // what the control connection's "CNS" carried
    std::memcpy(&dlg.ChannelAt(C).m_loginKey, key, 4);
    CVideoConnection& v = video();
    v.SetOwnerDialog(&dlg);
    ASSERT_EQ(v.Connect("127.0.0.1", peer.port(), SOCKET_TYPE_STREAM, nullptr), 1);
    ASSERT_TRUE(peer.Accept(3000));
    ASSERT_TRUE(PumpUntil([&] { return v.GetState() == CONN_CONNECTED; }, 5000));
  }
  std::vector<Frame> Sent(size_t atLeast) {
    std::vector<Frame> f;
    for (int i = 0; i < 50 && f.size() < atLeast; ++i) f = ParseTextFrames(peer.Read(40));
    return f;
  }
  CVideoConnection& video() { return dlg.m_channelWnds[C].m_videoConnection; }

  CViewerDlg dlg;
  Peer peer;
};

TEST_F(VideoDispatch, GreetingIsAnsweredWithTheControlKeyAndKeepAlivesWithAnEmptyOne) {
  Connect();
  Reply("CNS", {9, 9, 9, 9});  // the video greeting's own key is not the one to send back
  Reply("STA", {1, 2, 3});
  std::vector<Frame> f = Sent(2);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].code, "LGN");
  Bytes login(44, 0);
  const BYTE key[4] = {0xC0, 0x01, 0xD0, 0x0D};
  std::memcpy(login.data(), key, 4);
  std::memcpy(login.data() + 4, "viewer6", 7);
  std::memcpy(login.data() + 24, "secret6", 7);
  EXPECT_EQ(f[0].body, login);
  EXPECT_EQ(f[1].code, "STA");
  EXPECT_TRUE(f[1].body.empty());
}

TEST_F(VideoDispatch, AcceptedLoginSetsTheFlagsAndLeavesTheReassemblyAlone) {
  // Marked for reopening: it failed while wanted.
  dlg.ChannelAt(C).Want(KIND_VIDEO);
  dlg.OnVideoState(CONN_FAILED, C);
  ASSERT_EQ(dlg.ChannelAt(C).IsReconnecting(KIND_VIDEO), 1);
  dlg.m_channelWnds[C].m_config.videoStandard = 1;
  Reply("LGS", {7});  // a body of any length is accepted
  EXPECT_EQ(dlg.ChannelAt(C).IsLoggedIn(KIND_VIDEO), 1);
  EXPECT_EQ(dlg.ChannelAt(C).IsReconnecting(KIND_VIDEO), 0);
  EXPECT_EQ(int(dlg.m_channelWnds[C].m_config.videoStandard), 0);
  // The reassembly started afresh as the acceptance was read, and a frame may be under way
  // since: the dispatcher leaves it alone.
  EXPECT_EQ(video().WaitingForKeyFrame(), 1);
  EXPECT_EQ(dlg.ChannelAt(C).IsLoggedIn(KIND_CONTROL), 0);  // the other kinds are not touched
  Reply("CLS");
  EXPECT_EQ(dlg.ChannelAt(C).IsLoggedIn(KIND_VIDEO), 0);
}

TEST_F(VideoDispatch, RefusedLoginLogsOffAndClosesTheConnection) {
  Connect();
  dlg.ChannelAt(C).Want(KIND_VIDEO);
  dlg.OnLoginResult(C, KIND_VIDEO, LoginResult::kAccepted);
  Reply("LGW");
  EXPECT_TRUE(peer.WaitClosed(5000));
  std::vector<Frame> f = ParseTextFrames(peer.Read(0));
  ASSERT_FALSE(f.empty());
  EXPECT_EQ(f[0].code, "LGF");
  EXPECT_EQ(dlg.ChannelAt(C).IsLoggedIn(KIND_VIDEO), 0);
  // Still wanted: its closing is handled as a loss.
  EXPECT_EQ(dlg.ChannelAt(C).IsWanted(KIND_VIDEO), 1);
}

TEST_F(VideoDispatch, OtherCodesChangeNothingAndEveryQueuedMessageIsTaken) {
  Snapshot before = Take(dlg);
  for (const char* code : {"RSC", "RUC", "NVS", "LGN", "XYZ"}) {
    ReplyMessage m;
    m.channel = C;
    m.code = new BYTE[4]{BYTE(code[0]), BYTE(code[1]), BYTE(code[2]), 0};
    dlg.ReplyQueue(KIND_VIDEO).AddTail(m);
  }
  ReplyMessage bad;
  bad.channel = 40;  // no such channel
  bad.code = new BYTE[4]{'L', 'G', 'S', 0};
  dlg.ReplyQueue(KIND_VIDEO).AddTail(bad);
  dlg.DispatchVideoReplies(0, 0);
  EXPECT_EQ(dlg.ReplyQueue(KIND_VIDEO).m_count.load(), 0u);
  EXPECT_EQ(Diff(before, Take(dlg)), "");
}

}  // namespace
