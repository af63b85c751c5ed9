// A channel's link to its server on its own: no window and no Qt in this program. Its connections
// meet loopback peers that play the server; its pane is a recorder of what it is told.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/net/frames.h"
#include "tests/net/support.h"
#include "tests/platform/net/loopback.h"
#include "video/channel.h"

namespace {

using namespace nettest;

class Pane : public ChannelListener {
 public:
  void OnDeviceSettingRefused(const char* text) override { refusals.push_back(text); }
  std::vector<std::string> refusals;
};

// The client's text frames, as code and body.
std::vector<Frame> TextFrames(const Bytes& b) {
  std::vector<Frame> out;
  size_t i = 0;
  while (i + 18 <= b.size()) {
    int len = 0;
    std::sscanf(reinterpret_cast<const char*>(b.data() + i + 5), "%x", &len);
    size_t end = i + 9 + size_t(len);
    if (len < 4 || end + 5 > b.size()) break;
    out.push_back({std::string(reinterpret_cast<const char*>(b.data() + i + 9), 3),
                   Bytes(b.begin() + long(i + 13), b.begin() + long(end))});
    i = end + 5;
  }
  return out;
}

class Channel : public ::testing::Test {
 protected:
  void SetUp() override {
    MessageLog::Get().Install();
    MessageLog::Get().Clear();
    channel.SetListener(&pane);
    for (ConnectionKind k : {KIND_CONTROL, KIND_VIDEO, KIND_VOICE_RECV, KIND_VOICE_SEND})
      channel.ConnectionOf(k).SetOwnerWindow(&owner);
  }
  // Connects the kind to the listener and greets it, so that the connect completes: the peer's
  // socket.
  int Open(ConnectionKind kind, loopback::Listener& server, UINT stateMessage) {
    EXPECT_EQ(channel.Connect(kind, "127.0.0.1", server.port(), kWindow), 1);
    int fd = server.Accept(5000);
    loopback::SendAll(fd, TextFrame("RSN", {}));
    EXPECT_TRUE(MessageLog::Get().WaitState(CONN_CONNECTED, 5000, stateMessage));
    return fd;
  }

  ShortTiming timing;
  FakeOwner owner;
  Pane pane;
  CChannel channel;
};

// Every connection logs in and off with the channel's key; device settings go out as "SDC" on the
// control connection once checked, and a refusal is told to the pane with nothing sent.
TEST_F(Channel, CommandsGoOutOnTheirConnectionsWithTheChannelsKey) {
  loopback::Listener control, video;
  int fdControl = Open(KIND_CONTROL, control, UM_CONTROL_STATE);
  int fdVideo = Open(KIND_VIDEO, video, UM_VIDEO_STATE);
  ASSERT_TRUE(fdControl >= 0 && fdVideo >= 0);
  EXPECT_TRUE(channel.IsActive(KIND_CONTROL));
  EXPECT_FALSE(channel.IsActive(KIND_VOICE_RECV));

  const Bytes key = {0xA1, 0xB2, 0xC3, 0xD4};
  std::memcpy(&channel.m_loginKey, key.data(), 4);
  channel.SendLogin(KIND_CONTROL, "op", "pw");
  channel.m_config.loginLevel = 1;
  channel.m_config.rateControlMode = 1;
  EXPECT_EQ(channel.SetDeviceSetting(SETTING_BIT_RATE, 170), 1);
  EXPECT_EQ(channel.SetDeviceSetting(SETTING_IMAGE_QUALITY, 5), 0);  // quality only in VBR
  EXPECT_EQ(pane.refusals, std::vector<std::string>{kQualityModeMessage});
  channel.SendLogoff(KIND_CONTROL);
  channel.SendLogoff(KIND_VIDEO);

  Bytes login(44, 0);
  std::copy(key.begin(), key.end(), login.begin());
  login[4] = 'o', login[5] = 'p', login[24] = 'p', login[25] = 'w';
  std::vector<Frame> want = {{"LGN", login}, {"SDC", {18, 0, 170}}, {"LGF", {}}};
  EXPECT_EQ(TextFrames(loopback::ReadFor(fdControl, 3000, 3 * 14 + 44 + 3)), want);
  EXPECT_EQ(TextFrames(loopback::ReadFor(fdVideo, 3000, 18)), (std::vector<Frame>{{"LGF", key}}));

  // Closed and waited for: no thread is left when the call returns.
  channel.CloseAndWait(KIND_CONTROL);
  EXPECT_FALSE(channel.IsActive(KIND_CONTROL));
  EXPECT_TRUE(channel.IsActive(KIND_VIDEO));
  channel.CloseAndWait(KIND_VIDEO);
  EXPECT_FALSE(channel.IsActive(KIND_VIDEO));
  close(fdControl);
  close(fdVideo);
}

}  // namespace
