// The main dialog's connect and disconnect cases against loopback peers, simulated servers and a
// loopback HTTP server for the dynamic-DNS lookup: where a group's sites go, what a busy channel
// stops, what connect all skips, what the disconnects send, and every way a lookup can fail.
#include <gtest/gtest.h>

#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "common/globals.h"
#include "common/messages.h"
#include "panels/address_book/ddns.h"
#include "panels/address_book/group_connect.h"
#include "platform/ui/app.h"
#include "shell/viewer_dlg.h"
#include "tests/panels/address_book/support.h"
#include "tests/platform/net/http_server.h"
#include "tests/shell/dispatch/support.h"
#include "tests/shell/e2e/sim_logins.h"

namespace {

using dispatchtest::Peer;
using dispatchtest::SimProcess;

// Each test that looks something up stores its own server's port here before it connects;
// ToLoopback reads it anew for every request.
int g_httpPort = 0;

// The lookup's request, sent to the test's HTTP server in place of the domain's web server.
HttpGetReply ToLoopback(const std::string& url, const HttpGetLimits& limits) {
  const std::string from = "http://www.example-dyn.net/";
  if (url.rfind(from, 0) != 0) return {};
  // The caller's limits are handed on unchanged, so the time-out and oversize cases test the
  // lookup's own bounds.
  return HttpGet("http://127.0.0.1:" + std::to_string(g_httpPort) + "/" + url.substr(from.size()), limits);
}

SiteRecord Site(const char* group, const char* name, int controlPort, const char* user = "op", const char* pw = "pw") {
  SiteRecord s;
  SetTextField(s.group, group);
  SetTextField(s.siteName, name);
  SetTextField(s.address, "127.0.0.1");
  // The four ports follow one another so that a test can tell which field ended up where: control
  // port 5000 gives video 5001, audio receive 5002 and audio transmit 5003.
  s.controlPort = WORD(controlPort);
  s.videoPort = WORD(controlPort + 1);
  s.audioReceivePort = WORD(controlPort + 2);
  s.audioTransmitPort = WORD(controlPort + 3);
  SetTextField(s.userId, user);
  SetTextField(s.password, pw);
  return s;
}

SiteRecord DdnsSite(const char* group, const char* name, const char* address) {
  SiteRecord s = Site(group, name, 0);
  SetTextField(s.address, address);
  // Site() called with port 0 has left 0, 1, 2 and 3 here. All four are cleared, so a port found
  // in a channel's slot afterwards came from the lookup's answer and not from the record.
  s.controlPort = s.videoPort = s.audioReceivePort = s.audioTransmitPort = 0;
  s.dynamicDns = 1;
  return s;
}

using simlogins::Logins;

// The box a lookup shows while it waits, when it is on the screen.
QProgressDialog* LookupBox() {
  // The list of top-level widgets also holds hidden ones, so a box counts only while it is
  // visible.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<QProgressDialog*>(w); d && d->isVisible()) return d;
  return nullptr;
}

// A complete answer with an empty body: the zero length and the close let the client finish with
// it without waiting for more.
httptest::Response Redirect(const std::string& to) {
  return {"HTTP/1.1 302 Found\r\nLocation: " + to + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"};
}

std::string SimChannel(const std::string& user, const std::string& password) { return simlogins::Channel(user, password); }

// Gives the frames with this code that the simulated server read on the port, in log order. The
// log is read from its start at each call, so frames of earlier steps in the same test are
// included.
std::vector<dispatchtest::LogLine> Received(const std::string& log, const std::string& port, const std::string& code,
                                            int channel = 0) {
  std::vector<dispatchtest::LogLine> out;
  for (const auto& l : dispatchtest::ReadSimLog(log))
    if (l.channel == channel && l.port == port && l.dir == "<" && l.code == code) out.push_back(l);
  return out;
}

// Counts the connections the server has seen opened on the port since the log began. A channel
// that connected once and stayed off gives 1; a reconnect would make it 2.
size_t Opens(const std::string& log, const std::string& port, int channel = 0) {
  size_t n = 0;
  for (const auto& l : dispatchtest::ReadSimLog(log))
    if (l.channel == channel && l.port == port && l.dir == "!" && l.code == "open") ++n;
  return n;
}

// Every case gets a new dialog, folder and lookup transport. A typical case fills the book with
// SetBook, picks an entry with ChooseGroup or ChooseSite, sets m_currentChannel and calls
// ConnectFromAddressBook, then checks the channel slots, the wanted flags and what the peers or
// the simulator received.
class ConnectCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { abtest::InitUi(); }
  void SetUp() override {
    const std::string dir = abtest::EnterFreshFolder(std::string("connect-") +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Settings of its own too: a case's dialog writes its server slots back as it goes.
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    // The dialog is made only after the folder and XDG_CONFIG_HOME are in place, so that it finds
    // this case's settings and not those of the case before.
    dlg = std::make_unique<CViewerDlg>();
    ASSERT_TRUE(dlg->Create(IDD_VIEWER_DIALOG, nullptr));
    g_UiReady = 0;  // no failure box may stop a test
    SetDdnsTransport(ToLoopback);
  }
  // The collector of boxes is declared before the dialog is destroyed and outlives it, because a
  // case that called ShowBoxes leaves g_UiReady at 1 and a box may still open while the dialog
  // goes.
  void TearDown() override {
    SetDdnsTransport(nullptr);
    abtest::Modals boxes;
    dlg.reset();
  }

  CServerTreeCtrl& tree() { return dlg->m_serverManager.m_tree; }
  CTabGeneralButtons& connectKey() { return dlg->m_generalPanel.Key(CTabGeneralButtons::kConnect); }
  // Failure boxes are shown (and read by `boxes`) from here on.
  void ShowBoxes() { g_UiReady = 1; }
  // The boxes told within the time, once the queue has nothing more to show.
  std::vector<std::string> Told(abtest::Modals& boxes, size_t expected, int timeoutMs = 3000) {
    // The first wait ends as soon as enough boxes were told and none is pending. The second always
    // runs its full 300 ms to catch a box too many, which is also what makes an expected count of
    // 0 meaningful.
    PumpUntil([&] { return boxes.boxes.size() >= expected && !dlg->FailureBoxesPending(); }, timeoutMs);
    PumpUntil([] { return false; }, 300);
    return boxes.boxes;
  }
  CControlConnection& control(int c) { return dlg->m_channelWnds[size_t(c)].m_controlConnection; }

  // A channel whose control connection is in use: it waits for a greeting that never comes.
  void MakeBusy(int c, Peer& silent) {
    // The channel is marked wanted before it connects, the same order as in LogIn. The slots are
    // left alone, so an address found later in a busy channel's slot can only have been written by
    // the command under test.
    dlg->ChannelAt(c).Want(KIND_CONTROL);
    ASSERT_TRUE(control(c).Connect("127.0.0.1", silent.port(), SOCKET_TYPE_STREAM, dlg->GetSafeHwnd()));
    ASSERT_TRUE(control(c).IsActive());
  }

  // The book as the manager leaves it after Connect: the lists, and a group or a site chosen.
  void SetBook(const std::vector<std::string>& groups, const std::vector<SiteRecord>& sites) {
    // The lists are replaced directly and the tree control gets no items, so the records' handles
    // have to be made up below.
    tree().m_groups.RemoveAll();
    tree().m_sites.RemoveAll();
    // Each record gets a handle of its own, groups first: with two groups they are 0x7F000004 and
    // 0x7F000008, and the first site gets 0x7F00000C. They must differ, since the chosen handle is
    // what tells one record from another.
    uintptr_t item = 0x7F000000;
    for (const auto& name : groups) {
      GroupRecord g;
      SetTextField(g.name, name);
      g.treeItem = reinterpret_cast<HTREEITEM>(item += 4);
      tree().m_groups.AddTail(g);
    }
    for (SiteRecord s : sites) {
      s.treeItem = reinterpret_cast<HTREEITEM>(item += 4);
      tree().m_sites.AddTail(s);
    }
  }
  // Selects as the tree would: the flag says whether m_currentItem is a group's handle or a
  // site's, so both must be set together. The name must be in the book already, so SetBook comes
  // first.
  void ChooseGroup(const std::string& name) {
    GroupRecord g;
    ASSERT_GE(tree().FindGroup(name.c_str(), &g), 0);
    tree().m_groupSelected = 1;
    tree().m_currentItem = g.treeItem;
  }
  void ChooseSite(const std::string& group, const std::string& name) {
    SiteRecord s;
    ASSERT_GE(tree().FindSite(group.c_str(), name.c_str(), &s), 0);
    tree().m_groupSelected = 0;
    tree().m_currentItem = s.treeItem;
  }
  // Connects channel c to a server and waits for its video login.
  void LogIn(int c, const SimProcess& sim, int simChannel, const std::string& log, const char* user, const char* pw) {
    // The slots are filled by hand since no address book takes part. The voice ports are not set,
    // so a test that needs voice has to add them.
    dlg->m_slots.address[c] = "127.0.0.1";
    dlg->m_slots.controlPort[c] = DWORD(sim.PortsOf(simChannel).ctrl);
    dlg->m_slots.videoPort[c] = DWORD(sim.PortsOf(simChannel).video);
    dlg->m_slots.userId[c] = user;
    dlg->m_slots.password[c] = pw;
    dlg->ChannelAt(c).Want(KIND_CONTROL);
    control(c).Connect("127.0.0.1", sim.PortsOf(simChannel).ctrl, SOCKET_TYPE_STREAM, dlg->GetSafeHwnd());
    // Both ends are checked: the log shows that the server read the login, the flag that the
    // dialog has handled the reply. Any earlier video login on the same simulated channel
    // satisfies the log's half, so this suits a channel's first login.
    ASSERT_TRUE(PumpUntil([&] { return !Logins(log, "video", simChannel).empty() && dlg->ChannelAt(c).IsLoggedIn(KIND_VIDEO); }, 15000));
  }

  std::unique_ptr<CViewerDlg> dlg;
};

// Expects a group to be laid out from the current channel upwards, going on at channel 0 after 15,
// with busy channels stepped over and sites of other groups using up no channel.
TEST_F(ConnectCommands, AGroupFillsTheFreeChannelsFromTheCurrentOne) {
  Peer busy15, busy0;
  MakeBusy(15, busy15);
  MakeBusy(0, busy0);
  std::vector<Peer> peers(5);
  std::vector<SiteRecord> sites;
  for (int i = 0; i < 5; ++i)
    sites.push_back(Site("Yard", ("s" + std::to_string(i)).c_str(), peers[size_t(i)].port(), ("op" + std::to_string(i)).c_str()));
  // Placed between s1 and s2, so the group's sites are not neighbours in the list and a foreign
  // site in the middle must be passed over.
  sites.insert(sites.begin() + 2, Site("Other", "elsewhere", 1));
  SetBook({"Other", "Yard"}, sites);
  ChooseGroup("Yard");
  dlg->m_currentChannel = 14;
  dlg->ConnectFromAddressBook();

  // From 14: s0 takes 14, 15 is busy, the count wraps to 0, which is busy too, and s1 to s4 take 1
  // to 4.
  const int expected[5] = {14, 1, 2, 3, 4};
  for (int i = 0; i < 5; ++i) {
    const int c = expected[i];
    EXPECT_EQ(dlg->m_slots.controlPort[c], DWORD(peers[size_t(i)].port())) << "channel " << c;
    EXPECT_EQ(dlg->m_slots.videoPort[c], DWORD(peers[size_t(i)].port() + 1)) << "channel " << c;
    EXPECT_EQ(dlg->m_slots.voiceRecvPort[c], DWORD(peers[size_t(i)].port() + 2)) << "channel " << c;
    EXPECT_EQ(dlg->m_slots.voiceSendPort[c], DWORD(peers[size_t(i)].port() + 3)) << "channel " << c;
    EXPECT_EQ(dlg->m_slots.userId[c], ("op" + std::to_string(i)).c_str());
    EXPECT_EQ(dlg->ChannelAt(c).IsWanted(KIND_CONTROL), 1);
    EXPECT_TRUE(peers[size_t(i)].Accept(3000, false)) << "site " << i << " was not connected";
  }
  // The neighbours of the range that was filled: 5 and 6 lie just after the last site, 13 just
  // before the current channel.
  for (int c : {5, 6, 13}) EXPECT_TRUE(dlg->m_slots.address[c].IsEmpty()) << "channel " << c;
}

TEST_F(ConnectCommands, ASiteGoesToTheCurrentChannelOnlyWhenItIsFree) {
  Peer site, busy;
  SetBook({"Yard"}, {Site("Yard", "Cam", site.port())});
  ChooseSite("Yard", "Cam");
  dlg->m_currentChannel = 6;
  MakeBusy(6, busy);
  dlg->ConnectFromAddressBook();
  EXPECT_TRUE(dlg->m_slots.address[6].IsEmpty());
  EXPECT_FALSE(site.Accept(1500, false)) << "the busy current channel was connected again";
  // A single site does not move on to the next free channel as a group's sites do.
  for (int c = 0; c < kChannels; ++c) {
    if (c != 6) {
      EXPECT_FALSE(control(c).IsActive()) << "channel " << c;
    }
  }

  // The site is still chosen from above; only the current channel changes, so being free is the
  // one difference between the two attempts.
  dlg->m_currentChannel = 7;
  dlg->ConnectFromAddressBook();
  EXPECT_EQ(dlg->m_slots.controlPort[7], DWORD(site.port()));
  EXPECT_TRUE(site.Accept(3000, false));
}

TEST_F(ConnectCommands, ConnectAllSkipsEmptyAddressesAndChannelsInUse) {
  Peer a, b, c, d, busy;
  dlg->m_slots.address[0] = "127.0.0.1";
  dlg->m_slots.controlPort[0] = DWORD(a.port());
  dlg->m_slots.address[1] = "";  // ports but no address
  dlg->m_slots.controlPort[1] = DWORD(b.port());
  dlg->m_slots.address[2] = "127.0.0.1";
  // Channel 2 has a usable address and port, so being in use is the only reason to skip it.
  dlg->m_slots.controlPort[2] = DWORD(c.port());
  MakeBusy(2, busy);
  dlg->m_slots.address[9] = "127.0.0.1";
  dlg->m_slots.controlPort[9] = DWORD(d.port());
  dlg->PostMessage(UM_CONNECT_ALL);
  // The command was posted, not sent, so the event loop has to run before the peers can see a
  // connection.
  PumpUntil([] { return false; }, 100);
  EXPECT_TRUE(a.Accept(3000, false));
  EXPECT_TRUE(d.Accept(3000, false));
  EXPECT_FALSE(b.Accept(500, false));
  EXPECT_FALSE(c.Accept(500, false));
  // MakeBusy's connection has waited in the listener's queue until now, since nobody accepted it.
  EXPECT_TRUE(busy.Accept(500, false)) << "the busy channel's own connection";
  EXPECT_EQ(dlg->ChannelAt(0).IsWanted(KIND_CONTROL), 1);
  EXPECT_EQ(dlg->ChannelAt(9).IsWanted(KIND_CONTROL), 1);
  EXPECT_EQ(dlg->ChannelAt(1).IsWanted(KIND_CONTROL), 0);
}

TEST_F(ConnectCommands, DisconnectChannelLogsOffAndStaysOff) {
  const std::string log = dispatchtest::ScratchPath("disconnect.log");
  SimProcess sim({SimChannel("op", "pw-d")}, log);
  ASSERT_TRUE(sim.Ready());
  dlg->m_currentChannel = 3;
  LogIn(3, sim, 0, log, "op", "pw-d");
  // The sensor alarm's relay 3 (bit 2) goes off with the channel.
  dlg->m_sensorAlarmSwitch = 1;
  dlg->m_sensorList[3].setup = 1;
  dlg->m_sensorList[3].output = 2;
  // All four low bits are on. Output 2 stands for bit 1 << 2 = 0x04, and 0x0F without it is 0x0B,
  // the value expected in the frame below; the other three relays must stay as they were.
  dlg->m_relayOutputs[3] = 0x0F;
  dlg->PostMessage(UM_DISCONNECT_CHANNEL);
  ASSERT_TRUE(PumpUntil([&] { return !control(3).IsActive() && !dlg->m_channelWnds[3].m_videoConnection.IsActive(); }, 5000));
  for (int k = 0; k < kConnectionKinds; ++k) EXPECT_EQ(dlg->ChannelAt(3).IsWanted(ConnectionKind(k)), 0);
  PumpUntil([] { return false; }, 4000);  // longer than a reconnect period
  EXPECT_EQ(Opens(log, "ctrl"), 1u) << "the channel came back";
  auto ptz = Received(log, "ctrl", "PTZ");
  ASSERT_EQ(ptz.size(), 1u);
  dispatchtest::Bytes body = dispatchtest::LoggedBody(ptz[0]);
  EXPECT_EQ(body, (dispatchtest::Bytes{'j', 0x0B}));
  EXPECT_FALSE(Received(log, "ctrl", "LGF").empty());
  auto videoLogoff = Received(log, "video", "LGF");
  ASSERT_FALSE(videoLogoff.empty());
  dispatchtest::Bytes key = dispatchtest::LoggedBody(videoLogoff[0]);
  ASSERT_EQ(key.size(), 4u);
  // The key is read from the channel after the disconnect, so the comparison needs m_loginKey to
  // keep its value past the logoff.
  EXPECT_EQ(0, std::memcmp(key.data(), &dlg->ChannelAt(3).m_loginKey, 4)) << "the video logoff carries the login key";
  // Both frames use the control connection, so the relay has to be switched before the logoff ends
  // the session.
  EXPECT_LT(ptz[0].micros, Received(log, "ctrl", "LGF")[0].micros);
}

TEST_F(ConnectCommands, DisconnectAllEndsEveryChannel) {
  const std::string log = dispatchtest::ScratchPath("disconnect-all.log");
  SimProcess sim({SimChannel("op", "pw-a"), SimChannel("op", "pw-a")}, log);
  ASSERT_TRUE(sim.Ready());
  LogIn(0, sim, 0, log, "op", "pw-a");
  LogIn(11, sim, 1, log, "op", "pw-a");
  dlg->PostMessage(UM_DISCONNECT_ALL);
  // Channels 0 and 11 must both be down, control and video, before the flags are looked at; a
  // close is handled through the event loop and not within the command.
  ASSERT_TRUE(PumpUntil([&] {
    for (int c : {0, 11})
      if (control(c).IsActive() || dlg->m_channelWnds[size_t(c)].m_videoConnection.IsActive()) return false;
    return true;
  }, 5000));
  for (int c : {0, 11})
    for (int k = 0; k < kConnectionKinds; ++k) {
      EXPECT_EQ(dlg->ChannelAt(c).IsWanted(ConnectionKind(k)), 0);
      EXPECT_EQ(dlg->ChannelAt(c).IsLoggedIn(ConnectionKind(k)), 0);
    }
  PumpUntil([] { return false; }, 4000);
  EXPECT_EQ(Opens(log, "ctrl", 0), 1u);
  EXPECT_EQ(Opens(log, "ctrl", 1), 1u);
  EXPECT_FALSE(Received(log, "ctrl", "LGF", 0).empty());
  EXPECT_FALSE(Received(log, "ctrl", "LGF", 1).empty());
}

TEST_F(ConnectCommands, ADynamicDnsSiteIsLookedUpThenLogsIn) {
  const std::string log = dispatchtest::ScratchPath("ddns.log");
  SimProcess sim({SimChannel("cam-op", "cam-pw")}, log);
  ASSERT_TRUE(sim.Ready());
  const auto& p = sim.PortsOf(0);
  // The answer is read by position, each field ended by a colon: address, a field whose content
  // does not matter here, video, control, vcsend, vcrecv. Video comes before control, the reverse
  // of the order in a site record.
  const std::string answer = "127.0.0.1:x:" + std::to_string(p.video) + ":" + std::to_string(p.ctrl) + ":" +
                             std::to_string(p.vcsend) + ":" + std::to_string(p.vcrecv) + ":\r\n";
  httptest::Server http([&](const std::string&) { return httptest::Response{httptest::Ok(answer)}; });
  g_httpPort = http.port();
  // The part before the domain is the id and the part after the "/" the nic. The blank and the "#"
  // have to be escaped as %20 and %23: a bare "#" would start a fragment and never reach the
  // server.
  SiteRecord s = DdnsSite("Far", "Roof", "cam 7.example-dyn.net/eth#0");
  SetTextField(s.userId, "cam-op");
  SetTextField(s.password, "cam-pw");
  SetBook({"Far"}, {s});
  ChooseSite("Far", "Roof");
  dlg->m_currentChannel = 5;
  dlg->ConnectFromAddressBook();
  // No pumping is needed before this check, because ConnectFromAddressBook returns only when the
  // lookup is over.
  ASSERT_EQ(http.Requests().size(), 1u);
  EXPECT_EQ(http.Requests()[0].rfind("GET /http/ip_return.php?id=cam%207&nic=eth%230 HTTP/1.1\r\n", 0), 0u)
      << http.Requests()[0];
  EXPECT_EQ(dlg->m_slots.address[5], "127.0.0.1");
  EXPECT_EQ(dlg->m_slots.controlPort[5], DWORD(p.ctrl));
  EXPECT_EQ(dlg->m_slots.videoPort[5], DWORD(p.video));
  EXPECT_EQ(dlg->m_slots.voiceSendPort[5], DWORD(p.vcsend));
  EXPECT_EQ(dlg->m_slots.voiceRecvPort[5], DWORD(p.vcrecv));
  ASSERT_TRUE(PumpUntil([&] { return !Logins(log, "video").empty(); }, 15000));
  // The answer carries no login, so user and password must have come from the book's record.
  EXPECT_EQ(Logins(log, "ctrl")[0], (std::pair<std::string, std::string>{"cam-op", "cam-pw"}));
}

// Whatever the lookup gets back that cannot be used, nothing is connected, no login goes anywhere,
// the window keeps going meanwhile, the operator is told which site could not be looked up, and
// the connect key shows released again.
TEST_F(ConnectCommands, LookupsThatFailConnectNothing) {
  Peer server;
  httptest::Server elsewhere([](const std::string&) { return httptest::Response{httptest::Ok("127.0.0.1:x:1:2:")}; });
  const std::string good = "127.0.0.1:x:" + std::to_string(server.port() + 1) + ":" + std::to_string(server.port()) + ":";
  struct Row {
    const char* name;
    httptest::Response response;
  };
  // The oversized row has valid fields and fails by length alone; 70000 is above 65535, the
  // highest port; the row without a control port stops after the video field. The redirects point
  // to a server that would give a usable answer, so following one would be noticed.
  const Row rows[] = {
      {"empty answer", {httptest::Ok("")}},
      {"garbage", {httptest::Ok("\x01\x02 not an answer at all")}},
      {"HTML error page", {httptest::Ok("<html>nope</html>", "404 Not Found")}},
      {"not HTTP", {"garbage\r\n\r\n"}},
      {"oversized", {httptest::Ok(good + "5004:5003:" + std::string(8000, ' '))}},
      {"a port out of range", {httptest::Ok(good + "70000:5003:")}},
      {"no control port", {httptest::Ok("127.0.0.1:x:" + std::to_string(server.port() + 1) + ":")}},
      {"a host that is no host name", {httptest::Ok("127.0.0.1/evil:x:1:2:3:4:")}},
      {"a redirect to another port", Redirect("http://127.0.0.1:" + std::to_string(elsewhere.port()) + "/x")},
      {"a redirect to another host", Redirect("http://localhost:" + std::to_string(elsewhere.port()) + "/x")},
      {"a redirect to https", Redirect("https://127.0.0.1:" + std::to_string(elsewhere.port()) + "/x")},
      {"no answer in time", {"", 0, true}},
  };
  ShowBoxes();
  for (const Row& r : rows) {
    abtest::Modals boxes;
    httptest::Server http([&](const std::string&) { return r.response; });
    g_httpPort = http.port();
    SetBook({"Far"}, {DdnsSite("Far", "Roof", "roof.example-dyn.net/eth0")});
    ChooseSite("Far", "Roof");
    dlg->m_currentChannel = 2;
    connectKey().ShowPressed();  // as the operator's click left it
    int ticks = 0;
    QTimer tick;
    // The timer fires only while the event loop runs, so its count shows whether the window was
    // served during the lookup.
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(100);
    auto start = std::chrono::steady_clock::now();
    dlg->ConnectFromAddressBook();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(took, kDdnsTimeoutMs + 2000) << r.name;
    if (took > 1000) {
      // A lookup of 5000 ms must have let at least 50 - 5 = 45 ticks through. Shorter ones are not
      // judged, as they give too few ticks to tell.
      EXPECT_GE(ticks, int(took / 100) - 5) << r.name << ": the window stood still";
    }
    // (The toolkit sends the request again, within the time-out, to a server that answered with
    // something that is not HTTP.)
    EXPECT_GE(http.Requests().size(), 1u) << r.name;
    EXPECT_TRUE(dlg->m_slots.address[2].IsEmpty()) << r.name;
    EXPECT_EQ(dlg->ChannelAt(2).IsWanted(KIND_CONTROL), 0) << r.name;
    EXPECT_FALSE(control(2).IsActive()) << r.name;
    EXPECT_TRUE(connectKey().IsResting()) << r.name << ": the connect key stays pressed";
    EXPECT_EQ(Told(boxes, 1), std::vector<std::string>{std::string(kDdnsLookupFailedMessage) + "\nRoof"}) << r.name;
  }
  // The peer listened through all the rows and a connection from any of them would still be
  // queued, so a short wait is enough.
  EXPECT_FALSE(server.Accept(200, false)) << "a login went to an answer that was refused";
  EXPECT_TRUE(elsewhere.Requests().empty()) << "a redirect left the lookup's own host and port";
}

// A lookup that takes long shows a box after a second; its Cancel, clicked for real, ends the
// lookup at once and connects nothing. The window goes on meanwhile.
TEST_F(ConnectCommands, ASlowLookupCanBeCancelled) {
  ShowBoxes();
  abtest::Modals boxes;
  httptest::Server http([](const std::string&) { return httptest::Response{"", 0, true}; });
  g_httpPort = http.port();
  SetBook({"Far"}, {DdnsSite("Far", "Roof", "roof.example-dyn.net/eth0")});
  ChooseSite("Far", "Roof");
  dlg->m_currentChannel = 4;
  connectKey().ShowPressed();
  const auto start = std::chrono::steady_clock::now();
  auto since = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  };
  // Negative until the box is first seen. It then also keeps later ticks from clicking a second
  // time.
  long long shownAt = -1;
  std::string label;
  int ticks = 0;
  QTimer tick;
  // Runs inside ConnectFromAddressBook while that waits, which is the only time the box can be
  // found and clicked.
  QObject::connect(&tick, &QTimer::timeout, [&] {
    ++ticks;
    QProgressDialog* box = LookupBox();
    if (!box || shownAt >= 0) return;
    shownAt = since();
    label = box->labelText().toStdString();
    QPushButton* cancel = box->findChild<QPushButton*>();
    if (!cancel) return;
    // The click is made on the screen and not through the toolkit, so the button's centre is
    // needed in screen coordinates.
    const QPoint at = cancel->mapToGlobal(cancel->rect().center());
    const std::string move = "mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y());
    // Done in the background because waiting here would hold up the very event loop that has to
    // receive the click. The 0.3 s gives the box time to settle on the screen.
    abtest::InBackground([move] { abtest::Xdotool("sleep 0.3 " + move + " click 1"); }, [] {});
  });
  tick.start(50);
  dlg->ConnectFromAddressBook();
  const long long took = since();
  tick.stop();
  ASSERT_GE(shownAt, 0) << "no box to cancel the lookup with";
  EXPECT_GE(shownAt, 900) << "the box came before a second was over";
  EXPECT_LT(shownAt, 2000);
  EXPECT_NE(label.find("Roof"), std::string::npos) << label;
  // The allowance covers the 0.3 s pause, starting the click tool and closing the box.
  EXPECT_LT(took, shownAt + 2500) << "Cancel did not end the lookup";
  EXPECT_GE(ticks, int(took / 50) - 10) << "the window stood still";
  EXPECT_EQ(LookupBox(), nullptr);
  EXPECT_TRUE(dlg->m_slots.address[4].IsEmpty());
  EXPECT_EQ(dlg->ChannelAt(4).IsWanted(KIND_CONTROL), 0);
  EXPECT_FALSE(control(4).IsActive());
  EXPECT_TRUE(connectKey().IsResting());
  EXPECT_TRUE(Told(boxes, 0).empty()) << "a cancelled lookup is no failure";
}

// An answer without the voice ports connects control and video; the channel has no voice, and
// listening and talking on it connect nothing.
TEST_F(ConnectCommands, AnAnswerWithoutVoicePortsConnectsWithoutVoice) {
  const std::string log = dispatchtest::ScratchPath("no-voice.log");
  SimProcess sim({SimChannel("op", "pw")}, log);
  ASSERT_TRUE(sim.Ready());
  const auto& p = sim.PortsOf(0);
  struct Row {
    const char* name;
    std::string tail;  // after the control port's field
    DWORD voiceSend, voiceRecv;
  };
  // A field counts only when a colon ends it: a tail of "5004:5003" gives a send port of 5004 and
  // leaves the receive port at 0.
  const Row rows[] = {
      {"no voice fields", "", 0, 0},
      {"the last field without its colon", std::to_string(p.vcsend) + ":" + std::to_string(p.vcrecv), DWORD(p.vcsend), 0},
  };
  for (const Row& r : rows) {
    const std::string answer = "127.0.0.1:x:" + std::to_string(p.video) + ":" + std::to_string(p.ctrl) + ":" + r.tail;
    httptest::Server http([&](const std::string&) { return httptest::Response{httptest::Ok(answer)}; });
    g_httpPort = http.port();
    SetBook({"Far"}, {DdnsSite("Far", "Roof", "roof.example-dyn.net/eth0")});
    ChooseSite("Far", "Roof");
    dlg->m_currentChannel = 6;
    // All rows share one simulator and one log, so a new login is told from the previous row's by
    // the count growing.
    const size_t before = Logins(log, "video").size();
    dlg->ConnectFromAddressBook();
    EXPECT_EQ(dlg->m_slots.controlPort[6], DWORD(p.ctrl)) << r.name;
    EXPECT_EQ(dlg->m_slots.videoPort[6], DWORD(p.video)) << r.name;
    EXPECT_EQ(dlg->m_slots.voiceSendPort[6], r.voiceSend) << r.name;
    EXPECT_EQ(dlg->m_slots.voiceRecvPort[6], r.voiceRecv) << r.name;
    ASSERT_TRUE(PumpUntil([&] { return Logins(log, "video").size() > before && dlg->ChannelAt(6).IsLoggedIn(KIND_VIDEO); }, 15000))
        << r.name;
    // Talking needs the server's voice-receive port, which the answer did not give.
    dlg->WindowProc(UM_VOICE_SEND_ON, 0, 0);
    EXPECT_FALSE(dlg->m_channelWnds[6].m_voiceSendConnection.IsActive()) << r.name;
    EXPECT_EQ(dlg->ChannelAt(6).IsWanted(KIND_VOICE_SEND), 0) << r.name;
    // In the second row the send port is known, so listening could connect there; it is tried only
    // where that port is missing.
    if (r.voiceSend == 0) {
      dlg->WindowProc(UM_VOICE_RECV_ON, 0, 0);
      EXPECT_FALSE(dlg->m_channelWnds[6].m_voiceRecvConnection.IsActive()) << r.name;
      EXPECT_EQ(dlg->ChannelAt(6).IsWanted(KIND_VOICE_RECV), 0) << r.name;
    }
    // The next row uses channel 6 again, and a channel still in use would not be connected, so
    // both connections must be down first.
    dlg->WindowProc(UM_DISCONNECT_CHANNEL, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return !control(6).IsActive() && !dlg->m_channelWnds[6].m_videoConnection.IsActive(); },
                          5000));
  }
  PumpUntil([] { return false; }, 500);
  EXPECT_EQ(Opens(log, "vcsend"), 0u);
  EXPECT_EQ(Opens(log, "vcrecv"), 0u);
}

// A goes to channel 0; NoSlash is passed over without using a channel; B goes to 1; Dead gets an
// empty answer, which ends the group, so C is never tried and channel 2 stays empty.
TEST_F(ConnectCommands, AFailedLookupEndsTheGroupAndABadIdentifierOnlyItsSite) {
  ShowBoxes();
  abtest::Modals boxes;
  Peer a, b, c;
  httptest::Server http([](const std::string&) { return httptest::Response{httptest::Ok("")}; });
  g_httpPort = http.port();
  SetBook({"Mixed"}, {Site("Mixed", "A", a.port()), DdnsSite("Mixed", "NoSlash", "id.example-dyn.net"),
                      Site("Mixed", "B", b.port()), DdnsSite("Mixed", "Dead", "dead.example-dyn.net/eth0"),
                      Site("Mixed", "C", c.port())});
  ChooseGroup("Mixed");
  dlg->m_currentChannel = 0;
  dlg->ConnectFromAddressBook();
  EXPECT_EQ(dlg->m_slots.controlPort[0], DWORD(a.port()));
  EXPECT_EQ(dlg->m_slots.controlPort[1], DWORD(b.port()));
  EXPECT_TRUE(dlg->m_slots.address[2].IsEmpty());
  EXPECT_TRUE(a.Accept(3000, false));
  EXPECT_TRUE(b.Accept(3000, false));
  EXPECT_FALSE(c.Accept(500, false)) << "a site after the failed lookup was connected";
  EXPECT_EQ(http.Requests().size(), 1u) << "the identifier without a \"/\" was looked up";
  // The whole group gives one box: the sites that could not be looked up on one line, then those
  // left unconnected because the group ended early.
  EXPECT_EQ(Told(boxes, 1), std::vector<std::string>{std::string(kDdnsLookupFailedMessage) + "\nNoSlash, Dead\n" +
                                                      kDdnsNotConnectedMessage + "\nC"});
}

// After a reopening, Connect acts on what the manager shows selected (its first group), not on
// the site selected when it last closed.
TEST_F(ConnectCommands, AReopenedManagerConnectsWhatItShows) {
  Peer door, cam;
  SetBook({"General", "Yard"}, {Site("General", "Door", door.port()), Site("Yard", "Cam", cam.port())});
  abtest::Modals modals;
  // Each step handed to Then acts on one opening of the manager. This one selects Cam and cancels,
  // which leaves a remembered site that differs from what the next opening shows.
  modals.Then([&](CDialog* d) {
    CServerTreeCtrl& t = dlg->m_serverManager.m_tree;
    SiteRecord s;
    t.FindSite("Yard", "Cam", &s);
    t.SelectItem(s.treeItem);
    ::PostMessage(d->GetSafeHwnd(), UM_MANAGER_CANCEL, 0, 0);
  });
  dlg->WindowProc(UM_SERVER_MANAGER_CONNECT, 0, 0);
  EXPECT_EQ(tree().m_selectedSiteName, "Cam");
  // The second opening presses Connect without touching the selection, so the first group,
  // General, is connected and its only site, Door, goes to channel 0.
  modals.Then([](CDialog* d) { ::PostMessage(d->GetSafeHwnd(), UM_MANAGER_CONNECT, 0, 0); });
  dlg->m_currentChannel = 0;
  dlg->WindowProc(UM_SERVER_MANAGER_CONNECT, 0, 0);
  // Both steps have been used up, so the manager really opened twice.
  EXPECT_EQ(modals.StepsLeft(), 0u);
  EXPECT_EQ(dlg->m_slots.controlPort[0], DWORD(door.port()));
  EXPECT_TRUE(door.Accept(3000, false));
  EXPECT_FALSE(cam.Accept(500, false));
}

}  // namespace
