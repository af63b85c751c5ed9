// The control connection against the simulated server: it logs in, and every frame the server
// says it sent arrives in the control reply queue, in the same order. The server's own log (hex of
// every frame it wrote and read) is the oracle.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "net/control_connection.h"
#include "tests/net/frames.h"
#include "tests/net/sim_child.h"
#include "tests/net/support.h"

namespace {

using namespace nettest;

// The text frames the server logged on its control port in one direction ('>' sent, '<' read).
std::vector<Frame> LoggedFrames(const std::string& path, char direction) {
  std::vector<Frame> out;
  std::ifstream f(path);
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream in(line);
    std::string ticks, channel, port, dir, code, hex;
    if (!(in >> ticks >> channel >> port >> dir >> code >> hex)) continue;
    if (channel != "0" || port != "ctrl" || dir.size() != 1 || dir[0] != direction) continue;
    // Fault lines ("garbage", "bad-length", ...) are not frames.
    if (code.size() != 3 || !std::isupper(static_cast<unsigned char>(code[0]))) continue;
    Bytes raw = FromHex(hex);
    if (raw.size() < 18) continue;
    out.push_back({std::string(reinterpret_cast<char*>(raw.data() + 9), 3), Bytes(raw.begin() + 13, raw.end() - 5)});
  }
  return out;
}

std::vector<Frame> Drain(CLockedReplyList& q, std::vector<Frame>* all) {
  std::vector<Frame> got;
  ReplyMessage m;
  while (q.GetAt(0, &m)) {
    EXPECT_EQ(m.channel, kChannel);
    got.push_back({std::string(reinterpret_cast<char*>(m.code), 3), m.length ? Bytes(m.body, m.body + m.length) : Bytes()});
    FreeReplyMessage(&m);
    q.RemoveAt(0);
  }
  all->insert(all->end(), got.begin(), got.end());
  return got;
}

TEST(SimControl, LogsInAndQueuesEveryReplyInOrder) {
  MessageLog::Get().Install();
  MessageLog::Get().Clear();
  const char* root = std::getenv("VURO_TEST_ROOT");
  std::string log = std::string(root ? root : "/tmp") + "/sim-control.log";
  std::remove(log.c_str());
  Sim sim(log, "ctrl=0,video=0,vcrecv=0,vcsend=0,user=operator,password=pw1234,camera=Yard");
  ASSERT_GT(sim.ctrlPort(), 0);

  FakeHost host;
  FakeOwner owner;
  std::vector<Frame> replies;
  {
    CControlConnection conn;
    conn.SetOwnerWindow(&owner);
    conn.SetOwnerDialog(&host);
    ASSERT_EQ(conn.Connect("127.0.0.1", sim.ctrlPort(), SOCKET_TYPE_STREAM, kWindow), 1);
    // Play the control dispatcher: answer the greeting, then gather until the first server time.
    bool loggedIn = false, gotTime = false;
    ASSERT_TRUE(Eventually(
        [&] {
          for (const Frame& f : Drain(host.queues[KIND_CONTROL], &replies)) {
            if (f.code == "CNS" && f.body.size() == 4) conn.SendLogin("operator", "pw1234", f.body.data());
            if (f.code == "LGS") loggedIn = true;
            if (f.code == "RST") gotTime = true;
          }
          return loggedIn && gotTime;
        },
        10000));
    conn.SendLogoff();
    conn.Close();
    ASSERT_TRUE(Eventually([&] { return !conn.IsActive(); }, 5000));
    Drain(host.queues[KIND_CONTROL], &replies);
  }
  EXPECT_EQ(int(replies.size()), MessageLog::Get().Count(UM_CONTROL_REPLY, 0)) << "one wake-up per reply";
  sim.Stop();

  std::vector<Frame> sent = LoggedFrames(log, '>');
  ASSERT_GE(sent.size(), replies.size());
  // Everything up to the close arrived, in the server's order; frames still on the way when the
  // connection stopped may be lost, never reordered.
  std::vector<Frame> prefix(sent.begin(), sent.begin() + long(replies.size()));
  EXPECT_EQ(replies, prefix);
  ASSERT_GE(replies.size(), 3u);
  EXPECT_EQ(replies[0].code, "CNS");
  EXPECT_EQ(replies[1].code, "LGS");
  bool named = false;
  for (const Frame& f : replies)
    if (f.code == "RSC" && !f.body.empty() && f.body[0] == 25) named = (f.body == B("\x19Yard") + Bytes{0});
  EXPECT_TRUE(named) << "the camera name item";

  // What the server read: the login with its own key, then the two logoffs of a disconnect.
  std::vector<Frame> read = LoggedFrames(log, '<');
  ASSERT_EQ(read.size(), 3u);
  Bytes login = replies[0].body + B("operator") + Bytes(12, 0) + B("pw1234") + Bytes(14, 0);
  EXPECT_EQ(read[0], (Frame{"LGN", login}));
  EXPECT_EQ(read[1], (Frame{"LGF", {}}));
  EXPECT_EQ(read[2], (Frame{"LGF", {}}));
}

TEST(SimControl, GoodFramesSurviveTheServersFaults) {
  MessageLog::Get().Install();
  MessageLog::Get().Clear();
  const char* root = std::getenv("VURO_TEST_ROOT");
  std::string log = std::string(root ? root : "/tmp") + "/sim-faults.log";
  std::remove(log.c_str());
  Sim sim(log, "ctrl=0,video=0,vcrecv=0,vcsend=0,user=operator,password=pw", true);
  ASSERT_GT(sim.ctrlPort(), 0);

  FakeHost host;
  FakeOwner owner;
  std::vector<Frame> replies;
  auto has = [&](const Frame& f) { return std::find(replies.begin(), replies.end(), f) != replies.end(); };
  {
    CControlConnection conn;
    conn.SetOwnerWindow(&owner);
    conn.SetOwnerDialog(&host);
    ASSERT_EQ(conn.Connect("127.0.0.1", sim.ctrlPort(), SOCKET_TYPE_STREAM, kWindow), 1);
    bool loggedIn = false;
    auto pump = [&] {
      for (const Frame& f : Drain(host.queues[KIND_CONTROL], &replies)) {
        if (f.code == "CNS" && f.body.size() == 4) conn.SendLogin("operator", "pw", f.body.data());
        if (f.code == "LGS") loggedIn = true;
      }
    };
    ASSERT_TRUE(Eventually([&] { pump(); return loggedIn; }, 10000));
    // Each fault is followed by a good frame that must still arrive.
    const char* commands[] = {
        "split 0 on",          "text 0 ctrl RUC 07",    "garbage 0 ctrl 700",     "text 0 ctrl NVS 04",
        "bad-length 0 ctrl hex", "text 0 ctrl RUC 08",  "end-marker-body 0 ctrl", "text 0 ctrl RUC 09",
        "bad-length 0 ctrl value", "split 0 off",       "text 0 ctrl RUC 0a",
    };
    for (const char* c : commands) ASSERT_TRUE(sim.Admin(c)) << c;
    ASSERT_TRUE(Eventually([&] { pump(); return has({"RUC", {0x0a}}); }, 10000));
    conn.Close();
    ASSERT_TRUE(Eventually([&] { return !conn.IsActive(); }, 5000));
    Drain(host.queues[KIND_CONTROL], &replies);
  }
  sim.Stop();
  for (BYTE v : {0x07, 0x08, 0x09, 0x0a}) EXPECT_TRUE(has({"RUC", {v}})) << int(v);
  EXPECT_TRUE(has({"NVS", {0x04}}));
  for (const Frame& f : replies) EXPECT_NE(f.code, "RSN") << "the frame with an end marker in its body is dropped";
  std::vector<Frame> sent = LoggedFrames(log, '>');
  ASSERT_GE(sent.size(), replies.size());
  EXPECT_EQ(replies, std::vector<Frame>(sent.begin(), sent.begin() + long(replies.size())));
}

}  // namespace
