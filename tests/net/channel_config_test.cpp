// The configuration block: its starting values, and the two non-plain fields read whole while
// another thread replaces them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "net/channel_config.h"
#include "platform/core/datetime.h"

namespace {

TEST(ChannelConfig, StartsEmptyWithNoChannel) {
  ChannelConfig c;
  EXPECT_EQ(c.channelIndex, 255);
  EXPECT_TRUE(c.cameraName.Get().IsEmpty());
  EXPECT_EQ(c.loginLevel, 0);
  EXPECT_EQ(c.userCount, 0);
  EXPECT_EQ(c.motionMode, 0);
  EXPECT_EQ(c.rssItems[0].item38, 0);
  EXPECT_EQ(c.rssItems[1].item37, 0);
  MotionMask m = c.motionMask;
  for (BYTE b : m.bytes) EXPECT_EQ(b, 0);
  // Never connected: the date shown would be of the year 1899.
  EXPECT_EQ(COleDateTime(c.serverTime.load()).GetYear(), 1899);
}

TEST(ChannelConfig, NameAndMaskAreReadWholeWhileReplaced) {
  ChannelConfig c;
  std::atomic<bool> stop{false};
  const CString a(std::string(200, 'a').c_str()), b("b");
  std::thread writer([&] {
    for (int i = 0; !stop; ++i) {
      c.cameraName = (i & 1) ? a : b;
      MotionMask m;
      std::memset(m.bytes, (i & 1) ? 0xFF : 0x00, sizeof m.bytes);
      c.motionMask = m;
    }
  });
  for (int i = 0; i < 20000; ++i) {
    CString name = c.cameraName;
    ASSERT_TRUE(name.IsEmpty() || name == a || name == b);
    MotionMask m = c.motionMask;
    for (BYTE x : m.bytes) ASSERT_EQ(x, m.bytes[0]) << "a mask torn between two writes";
  }
  stop = true;
  writer.join();
}

}  // namespace
