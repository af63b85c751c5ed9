// The main dialog against three simulated servers on channels 0, 3 and 15: each logs in with its
// own key, user id and password, answers keep-alives, and the servers' reports land in each
// channel's configuration and the dialog's tables, never in another channel's.
#include <fstream>
#include <memory>

#include "platform/core/datetime.h"
#include "platform/ui/app.h"
#include "common/globals.h"
#include "tests/shell/dispatch/support.h"

namespace {

using namespace dispatchtest;

struct Server {
  int channel;  // the viewer's channel
  std::string user, password, camera;
};
const Server kServers[] = {{0, "op-zero", "pw-0-secret", "Gate 0"},
                           {3, "op-three", "pw-3-secret", "Yard 3"},
                           {15, "op-fifteen", "pw-15-secret", "Dock 15"}};

std::string Hex2(int v) {
  char t[8];
  std::snprintf(t, sizeof t, "%02x", v & 0xFF);
  return t;
}

TEST(SimConfig, ThreeServersReportIntoTheirOwnChannels) {
  InitUi();
  std::vector<std::string> channels;
  for (const Server& s : kServers) {
    std::string pwFile = ScratchPath("pw-" + std::to_string(s.channel));
    std::ofstream(pwFile) << s.password << "\n";
    channels.push_back("ctrl=0,video=0,vcrecv=0,vcsend=0,keepalive=1,user=" + s.user + ",password-file=" + pwFile +
                       ",camera=" + s.camera);
  }
  std::string log = ScratchPath("sim-config.log");
  SimProcess sim(channels, log);
  ASSERT_TRUE(sim.Ready());

  auto dlg = std::make_unique<CViewerDlg>();
  ASSERT_TRUE(dlg->Create(IDD_VIEWER_DIALOG, nullptr));
  g_UiReady = 0;  // no failure box may stop the test
  for (int i = 0; i < 3; ++i) {
    const Server& s = kServers[i];
    int c = s.channel;
    dlg->m_slots.address[c] = "127.0.0.1";
    dlg->m_slots.controlPort[c] = DWORD(sim.PortsOf(i).ctrl);
    dlg->m_slots.videoPort[c] = DWORD(sim.PortsOf(i).video);
    dlg->m_slots.userId[c] = s.user.c_str();
    dlg->m_slots.password[c] = s.password.c_str();
    dlg->ChannelAt(c).Want(KIND_CONTROL);
    dlg->m_channelWnds[size_t(c)].m_controlConnection.Connect("127.0.0.1", sim.PortsOf(i).ctrl, SOCKET_TYPE_STREAM,
                                                              dlg->GetSafeHwnd());
  }
  auto cfg = [&](int c) -> ChannelConfig& { return dlg->m_channelWnds[size_t(c)].m_config; };
  ASSERT_TRUE(PumpUntil(
      [&] {
        for (const Server& s : kServers)
          if (cfg(s.channel).loginLevel != 1 || cfg(s.channel).cameraName.Get() != s.camera.c_str() ||
              cfg(s.channel).serverTime == 0.0)
            return false;
        return true;
      },
      20000));

  // Reports that differ per server, sent now through the servers' admin port.
  for (int i = 0; i < 3; ++i) {
    int v = 10 * (i + 1);
    ASSERT_TRUE(sim.Admin("text " + std::to_string(i) + " ctrl RSC 1200" + Hex2(v)));         // bit rate
    ASSERT_TRUE(sim.Admin("text " + std::to_string(i) + " ctrl RSS 2600" + Hex2(v) + "01"));  // speed v + 256
    ASSERT_TRUE(sim.Admin("text " + std::to_string(i) + " ctrl RSM 40" + Hex2(i)));          // motion mode
    ASSERT_TRUE(sim.Admin("text " + std::to_string(i) + " ctrl RUC " + Hex2(i + 2)));        // users
    ASSERT_TRUE(sim.Admin("relay " + std::to_string(i) + " " + std::to_string(i + 1)));
    ASSERT_TRUE(sim.Admin("clock " + std::to_string(i) + " 203" + std::to_string(i) + "-01-02 03:04:05"));
  }
  auto settled = [&] {
    for (int i = 0; i < 3; ++i) {
      int c = kServers[i].channel;
      int v = 10 * (i + 1);
      if (cfg(c).bitRate != v || cfg(c).rssItems[0].item38 != v + 256 || cfg(c).motionMode != i ||
          cfg(c).userCount != i + 2 || dlg->m_relayOutputs[c] != i + 1 ||
          COleDateTime(cfg(c).serverTime.load()).GetYear() != 2030 + i)
        return false;
    }
    return true;
  };
  EXPECT_TRUE(PumpUntil(settled, 10000));
  for (int c = 0; c < kChannels; ++c) {
    if (c == 0 || c == 3 || c == 15) continue;
    EXPECT_EQ(cfg(c).loginLevel.load(), 0) << c;
    EXPECT_TRUE(cfg(c).cameraName.Get().IsEmpty()) << c;
    EXPECT_EQ(dlg->ChannelAt(c).IsLoggedIn(KIND_CONTROL), 0) << c;
  }
  for (const Server& s : kServers) EXPECT_EQ(dlg->ChannelAt(s.channel).IsLoggedIn(KIND_CONTROL), 1) << s.channel;
  // Let a couple of keep-alives pass.
  PumpUntil([] { return false; }, 2500);
  dlg->DestroyWindow();
  dlg.reset();

  // What each server read: its login with the key of its own greeting, its user id and password,
  // and answers to its keep-alives.
  std::vector<LogLine> lines = ReadSimLog(log);
  for (int i = 0; i < 3; ++i) {
    const Server& s = kServers[i];
    Bytes key, login;
    int keepAlives = 0;
    for (const LogLine& l : lines) {
      if (l.channel != i || l.port != "ctrl") continue;
      if (l.dir == ">" && l.code == "CNS" && key.empty()) key = LoggedBody(l);
      if (l.dir == "<" && l.code == "LGN" && login.empty()) login = LoggedBody(l);
      if (l.dir == "<" && l.code == "STA") ++keepAlives;
    }
    ASSERT_EQ(key.size(), 4u) << s.channel;
    Bytes want(44, 0);
    std::copy(key.begin(), key.end(), want.begin());
    std::copy(s.user.begin(), s.user.end(), want.begin() + 4);
    std::copy(s.password.begin(), s.password.end(), want.begin() + 24);
    EXPECT_EQ(login, want) << "login of channel " << s.channel;
    EXPECT_GE(keepAlives, 2) << "keep-alives answered on channel " << s.channel;
  }
}

}  // namespace
