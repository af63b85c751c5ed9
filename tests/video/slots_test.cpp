// The hand-over of decoded pictures between the decode thread, the display thread and the UI
// thread, which clears a channel's pictures when its video connection goes.
#include <gtest/gtest.h>

#include <cstring>

#include "video/channel_video.h"

namespace {

// The channel's side is not needed for the hand-over itself.
struct NoOwner : VideoDecodeOwner {
  FrameSlot* FrameSlots() override { return nullptr; }
  ChannelConfig& Config() override { return config; }
  bool IsClosing() override { return false; }
  ChannelConfig config;
};

class PictureSlots : public ::testing::Test {
 protected:
  NoOwner owner;
  ChannelVideo w{owner};
};

// The UI thread's clearing takes back the pictures waiting for the display thread; a slot the
// decoder has claimed and is still filling stays the decoder's.
TEST_F(PictureSlots, ClearingGivesBackOnlyThePicturesWaitingToBeDrawn) {
  PictureSlot& waiting = w.m_pictureSlots[0];
  PictureSlot& filling = w.m_pictureSlots[1];
  waiting.ready = 1;
  std::memset(waiting.picture, 0x55, PICTURE_BUFFER_SIZE);
  w.m_readySlots.AddTail(0);
  filling.ready = 1;
  std::memset(filling.picture, 0x66, PICTURE_BUFFER_SIZE);

  w.ClearPictureSlots();
  EXPECT_EQ(w.m_readySlots.m_count.load(), 0u);
  EXPECT_EQ(waiting.ready.load(), 0);
  EXPECT_EQ(waiting.picture[PICTURE_BUFFER_SIZE - 1], 0);
  EXPECT_EQ(filling.ready.load(), 1) << "a slot the decoder is filling was marked free";
  EXPECT_EQ(filling.picture[0], 0x66) << "the picture being decoded was zeroed under the decoder";
  EXPECT_EQ(w.m_pictureSlots[2].ready.load(), 0);

  // The picture in the making belonged to the connection that went: it is dropped as it is
  // handed over, and the next one is shown.
  w.HandOverPicture(1, 3, PIXEL_XRGB32, 0);
  EXPECT_EQ(filling.ready.load(), 0);
  EXPECT_EQ(w.TakeReadyPicture(), -1);
  int next = w.ClaimPictureSlot();
  ASSERT_EQ(next, 0);
  w.HandOverPicture(next, 3, PIXEL_XRGB32, 0);
  EXPECT_EQ(w.TakeReadyPicture(), 0);
  EXPECT_EQ(w.m_pictureSlots[0].ready.load(), 1) << "the display thread owns it until it has drawn it";
}

// Slots are claimed lowest first and drawn in the order they were handed over; a picture taken
// by the display thread is not cleared from under it.
TEST_F(PictureSlots, PicturesAreDrawnInTheOrderHandedOverAndTakenOnce) {
  int a = w.ClaimPictureSlot(), b = w.ClaimPictureSlot(), c = w.ClaimPictureSlot();
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(c, 2);
  EXPECT_EQ(w.ClaimPictureSlot(), -1) << "all three busy: the picture is dropped";
  EXPECT_FALSE(w.AnyPictureSlotFree());
  w.HandOverPicture(c, 3, PIXEL_XRGB32, 30);
  w.HandOverPicture(a, 3, PIXEL_XRGB32, 10);
  w.DropPicture(b);
  EXPECT_TRUE(w.AnyPictureSlotFree());
  int first = w.TakeReadyPicture();
  EXPECT_EQ(first, c);
  EXPECT_EQ(w.m_pictureSlots[first].timeStamp, 30u);
  std::memset(w.m_pictureSlots[first].picture, 0x77, 16);
  w.ClearPictureSlots();
  EXPECT_EQ(w.m_pictureSlots[first].ready.load(), 1);
  EXPECT_EQ(w.m_pictureSlots[first].picture[15], 0x77);
  EXPECT_EQ(w.m_pictureSlots[a].ready.load(), 0);
  EXPECT_EQ(w.TakeReadyPicture(), -1);
}

}  // namespace
