// The on-screen texts: which of them a pane shows in which state, and where, read off the pixels
// of a picture they were drawn on.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <string>

#include "platform/core/datetime.h"
#include "platform/ui/app.h"
#include "video/mpeg4_wnd.h"
#include "video/osd.h"
#include "tests/tools/window_layer.h"

namespace {

constexpr int W = 720, H = 576;
// The grey differs from the white, red, cyan and black the tests look for, so blended glyph edges
// count as ink too.
const QRgb kBackground = qRgb(90, 90, 90);

class Osd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // This runs before the first fixture object is built, so the window layer is up when the
    // member w is constructed.
    StartWindowLayerForTest();
  }
  void SetUp() override {
    w.m_channelNumber = 7;
    w.m_osdChannel = 1;
    w.m_osdOn = 1;
    w.m_osdState = PANE_RECONNECTING;  // texts 5 to 10 show without a live video connection
    w.m_config.serverTime = COleDateTime(2024, 3, 9, 8, 5, 4).m_dt;
    w.m_config.cameraName = CString("Gate");
    w.m_config.userCount = 3;
    // Level 1 has full rights and shows no letter; level 2 adds the G.
    w.m_config.loginLevel = 1;
  }
  // The texts as the display thread draws them on a picture.
  QImage Draw() {
    // RGB32 pixels read back as opaque, so they compare equal to qRgb values.
    QImage img(W, H, QImage::Format_RGB32);
    img.fill(kBackground);
    QPainter p(&img);
    CDC dc(&p);
    // The margins are 720 / 160 = 4 and 576 / 120 = 4, which leaves 4,4 to 716,572. The height of
    // 568 gives a font height of 37.
    RECT r{W / 160, H / 120, W - W / 160, H - H / 120};
    w.DrawOsd(&dc, r);
    return img;
  }
  // Pixels in the region that differ from the background.
  static int Ink(const QImage& img, int x0, int y0, int x1, int y1) {
    // The region is half open: column x1 and row y1 are not counted.
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += img.pixel(x, y) != kBackground;
    return n;
  }
  // The match is exact, so smoothed glyph edges do not count and the thresholds in the tests stay
  // well below a text's full area.
  static int InkOfColour(const QImage& img, int x0, int y0, int x1, int y1, QRgb c) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += img.pixel(x, y) == c;
    return n;
  }
  // The leftmost column with ink in a band.
  static int LeftmostInk(const QImage& img, int x0, int y0, int x1, int y1) {
    for (int x = x0; x < x1; ++x)
      for (int y = y0; y < y1; ++y)
        if (img.pixel(x, y) != kBackground) return x;
    // A band without ink gives x1, so a caller must check for that before taking the result as a
    // position.
    return x1;
  }
  CMPEG4Wnd w;
};

// The division drops the remainder: 165 / 15 = 11 and 568 / 15 = 37. 120 / 15 = 8 is too small and
// becomes 10.
TEST(OsdFont, HeightIsAFifteenthButNotEightOrLess) {
  EXPECT_EQ(OsdFontHeight(120), 10);
  EXPECT_EQ(OsdFontHeight(150), 10);
  EXPECT_EQ(OsdFontHeight(165), 11);
  EXPECT_EQ(OsdFontHeight(568), 37);
}

TEST(OsdServerText, ControlAndInvisibleCharactersBecomeOnePlaceholderEach) {
  // A valid character that is replaced gives one question mark however many bytes it has: C2 85
  // and E2 80 A8 give one each. Bytes that form no valid UTF-8 are replaced one by one, so the cut
  // E2 80 gives two and the surrogate ED A0 80 three.
  struct Case {
    const char* name;
    const char* in;
    const char* out;
  } cases[] = {
      {"plain", "Gate 2", "Gate 2"},
      {"empty", "", ""},
      {"a second line with a fake time", "Gate\r\n12/31/1999, 23:59:59", "Gate??12/31/1999, 23:59:59"},
      {"terminal escape", "\x1b[31mRed", "?[31mRed"},
      {"tab, bell and delete", "A\tB\aC\x7f", "A?B?C?"},
      {"accented letters stay", "Caf\xC3\xA9", "Caf\xC3\xA9"},
      {"other scripts stay", "\xEC\xB9\xB4\xEB\xA9\x94\xEB\x9D\xBC 1", "\xEC\xB9\xB4\xEB\xA9\x94\xEB\x9D\xBC 1"},
      {"four-byte characters stay", "Cam \xF0\x9F\x93\xB7", "Cam \xF0\x9F\x93\xB7"},
      {"next line (C1)", "A\xC2\x85" "B", "A?B"},
      {"line and paragraph separators", "A\xE2\x80\xA8" "B\xE2\x80\xA9" "C", "A?B?C"},
      {"right-to-left override", "Gate\xE2\x80\xAE" "95:95", "Gate?95:95"},
      {"zero-width space and byte order mark", "A\xE2\x80\x8B" "B\xEF\xBB\xBF" "C", "A?B?C"},
      {"a byte that is not UTF-8", "Caf\xE9", "Caf?"},
      {"a cut sequence", "A\xE2\x80", "A??"},
      {"overlong slash", "A\xC0\xAF" "B", "A??B"},
      {"surrogate", "A\xED\xA0\x80", "A???"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OsdServerText(c.in).str(), std::string(c.out));
  }
  // An embedded NUL from the wire shows as well.
  EXPECT_EQ(OsdServerText(CString("A\0B", 3)).str(), "A?B");
}

TEST_F(Osd, EveryTextInItsPlace) {
  w.m_osdDateTime = 1;
  w.m_osdConnectUser = 1;
  w.m_osdFrameRate = 1;
  w.m_osdStatus = 1;
  // The recording letter needs both this and the status switch above.
  w.m_recording = 1;
  QImage img = Draw();
  const QRgb white = qRgb(255, 255, 255), red = qRgb(255, 0, 0);
  EXPECT_GT(InkOfColour(img, 0, 0, 360, 50, white), 50) << "camera and date, top left";
  EXPECT_GT(InkOfColour(img, 0, H - 50, 150, H, white), 50) << "channel, bottom left";
  EXPECT_GT(InkOfColour(img, W - 150, H - 50, W, H, white), 50) << "users, bottom right";
  EXPECT_GT(InkOfColour(img, 300, H - 50, 420, H, red), 20) << "frame rate, bottom centre";
  EXPECT_GT(InkOfColour(img, 100, 260, 620, 320, red), 50) << "reconnect notice, centre";
  EXPECT_GT(InkOfColour(img, W - 100, 0, W, 50, red), 10) << "recording letter, top right";
  // Every text is outlined in black.
  EXPECT_GT(InkOfColour(img, 0, H - 50, 150, H, qRgb(0, 0, 0)), 20);
}

TEST_F(Osd, ConnectingShowsTheChannelAndTheNoticeOnly) {
  // Date and users are switched on so that their absence below comes from the connecting state and
  // not from their switches.
  w.m_osdDateTime = 1;
  w.m_osdConnectUser = 1;
  w.m_osdState = PANE_CONNECTING;
  QImage img = Draw();
  EXPECT_GT(Ink(img, 0, H - 50, 150, H), 50);
  EXPECT_GT(Ink(img, 200, 260, 520, 320), 50);
  EXPECT_EQ(Ink(img, 0, 0, W, 60), 0);
  EXPECT_EQ(Ink(img, W - 150, H - 50, W, H), 0);
}

TEST_F(Osd, LongFormWinsAndNoDateMeansNoNameButTheRestStays) {
  w.m_osdDateTime = 1;
  // The date switch selects the long form, name and time; the camera name switch alone selects the
  // name without the time.
  w.m_osdCameraName = 1;
  QImage both = Draw();
  w.m_osdCameraName = 0;
  EXPECT_EQ(Draw(), both) << "with both on only the long form is shown";
  w.m_osdDateTime = 0;
  w.m_osdCameraName = 1;
  // The name alone must leave less ink than the name with its time.
  int nameOnly = Ink(Draw(), 0, 0, 360, 50);
  EXPECT_GT(nameOnly, 20);
  EXPECT_LT(nameOnly, Ink(both, 0, 0, 360, 50));

  // The camera name switch is still on from above, so the empty top line shows that the missing
  // date suppresses the name as well. The user count proves that drawing goes on after it.
  w.m_config.serverTime = 0.0;  // 1899: the server has not told its time yet
  w.m_osdDateTime = 1;
  w.m_osdConnectUser = 1;
  QImage early = Draw();
  EXPECT_EQ(Ink(early, 0, 0, 360, 50), 0);
  EXPECT_GT(Ink(early, W - 150, H - 50, W, H), 20);
}

TEST_F(Osd, ACameraNameStaysOnItsLineAndInItsField) {
  const QRgb white = qRgb(255, 255, 255);
  w.m_osdDateTime = 1;
  // Carriage returns and line feeds become placeholders, so the whole name is drawn as one line at
  // the top. A real line break would put white ink into the band checked below.
  w.m_config.cameraName = CString("Gate\r\n12/31/1999, 23:59:59\r\n\r\n\r\nX");
  QImage img = Draw();
  EXPECT_GT(InkOfColour(img, 0, 0, W, 45, white), 100);
  // Below the top line only the red notice in the middle and the bottom line have ink.
  EXPECT_EQ(InkOfColour(img, 0, 45, W, H - 60, white), 0) << "the name started a line of its own";

  // A name too long for the top line is cut before the status letters, and the time still shows.
  w.m_osdStatus = 1;
  // Level 2 brings up the G, which the long name must not reach.
  w.m_config.loginLevel = 2;
  w.m_config.cameraName = CString(std::string(200, 'W'));
  img = Draw();
  EXPECT_GT(InkOfColour(img, 0, 0, W / 2, 45, white), 100);
  EXPECT_EQ(InkOfColour(img, W - 60, 0, W, 45, white), 0) << "the name ran into the status letters";
  EXPECT_GT(InkOfColour(img, W - 60, 0, W, 45, qRgb(0, 255, 255)), 10) << "G";
  // Only the seconds change, from 4 to 9, so the pictures can differ only if the end of the time
  // is still drawn behind the shortened name.
  w.m_config.serverTime = COleDateTime(2024, 3, 9, 8, 5, 9).m_dt;
  EXPECT_NE(Draw(), img) << "the seconds were cut off with the name";
}

TEST_F(Osd, StatusLettersAndTheirPlaces) {
  w.m_osdStatus = 1;
  w.m_config.loginLevel = 1;
  EXPECT_EQ(Ink(Draw(), W - 200, 0, W, 50), 0) << "full rights, not recording: no letters";
  w.m_config.loginLevel = 2;
  int guest = LeftmostInk(Draw(), W - 200, 0, W, 50);
  // LeftmostInk returns W when it finds nothing, so this makes sure the G was drawn before its
  // position is compared.
  EXPECT_LT(guest, W);
  w.m_config.loginLevel = 1;
  w.m_recording = 1;
  int recordingAlone = LeftmostInk(Draw(), W - 200, 0, W, 50);
  // A few pixels of play allow for the different left edges of the two glyphs.
  EXPECT_NEAR(recordingAlone, guest, 4) << "R stands where G would";
  w.m_config.loginLevel = 2;
  int both = LeftmostInk(Draw(), W - 200, 0, W, 50);
  EXPECT_LT(both, recordingAlone - 10) << "with G, R moves two characters left";
}

TEST_F(Osd, DiskFullOnlyWhileRecordingAndNotOverTheReconnectNotice) {
  w.m_diskOk = 0;
  w.m_recording = 1;
  // The disk is full here, yet the picture must equal the next one, drawn with the disk in order:
  // the reconnect notice keeps the centre.
  QImage reconnecting = Draw();
  w.m_diskOk = 1;
  EXPECT_EQ(Draw(), reconnecting);
  w.m_osdState = PANE_CONNECTED;
  w.m_diskOk = 0;
  EXPECT_GT(Ink(Draw(), 200, 260, 520, 320), 50);
  // The disk is still marked full, so the notice disappears only because recording has stopped.
  w.m_recording = 0;
  EXPECT_EQ(Ink(Draw(), 200, 260, 520, 320), 0);
}

TEST_F(Osd, ARefusedStreamIsNamedWithItsCodeButNotOverTheConnectionNotices) {
  w.m_osdState = PANE_CONNECTED;
  const QRgb red = qRgb(255, 0, 0);
  QImage none = Draw();
  EXPECT_EQ(InkOfColour(none, 100, 260, 620, 320, red), 0);
  // The refusal is set directly on the video, so no stream or decoder is needed.
  w.m_video.m_decoderRefusal = 106;
  QImage refused = Draw();
  EXPECT_GT(InkOfColour(refused, 100, 260, 620, 320, red), 200);
  w.m_video.m_decoderRefusal = 105;
  EXPECT_NE(Draw(), refused) << "the code is part of the notice";
  // Below "DISK IS FULL" when both stand.
  w.m_diskOk = 0;
  w.m_recording = 1;
  QImage both = Draw();
  // The band reaches down to 345, below the one checked for a single notice, because the refusal
  // moves down a line when the disk notice stands above it.
  EXPECT_GT(InkOfColour(both, 100, 300, 620, 345, red), 100);
  w.m_recording = 0;
  w.m_diskOk = 1;
  // Each state has its own notice, so the picture without a refusal is drawn anew for each before
  // the two are compared.
  for (int state : {PANE_CONNECTING, PANE_RECONNECTING}) {
    w.m_osdState = state;
    w.m_video.m_decoderRefusal = 0;
    QImage without = Draw();
    w.m_video.m_decoderRefusal = 106;
    EXPECT_EQ(Draw(), without) << state;
  }
}

TEST_F(Osd, MasterSwitchOffLeavesTheChannelNumber) {
  w.m_osdDateTime = 1;
  w.m_osdConnectUser = 1;
  // The switches for date and users stay on, so the master switch alone must hide them. The plain
  // channel number does not depend on it.
  w.m_osdOn = 0;
  w.m_osdState = PANE_CONNECTED;
  QImage img = Draw();
  EXPECT_GT(Ink(img, 0, H - 50, 150, H), 50);
  EXPECT_EQ(Ink(img, 0, 0, W, 60), 0);
  EXPECT_EQ(Ink(img, W - 150, H - 50, W, H), 0);
  // This second channel switch is subject to the master switch, which is still off, so the number
  // now disappears too.
  w.m_osdChannel = 0;
  w.m_osdChannelWithTexts = 1;
  EXPECT_EQ(Ink(Draw(), 0, H - 50, 150, H), 0) << "the channel with the texts goes with them";
}

}  // namespace
