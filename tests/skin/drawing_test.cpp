// Bitmap regions, the off-screen context and the main window's status panel, drawn on bitmaps.
#include <gtest/gtest.h>

#include <QPainter>
#include <random>

#include "skin/bitmap_region.h"
#include "skin/mem_dc.h"
#include "shell/viewer_skin.h"
#include "skin_support.h"

using namespace skintest;

namespace {

class Drawing : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    StartWindowLayerForTest();
    UseTestResources();
    for (int d = 0; d <= 9; ++d) SetBitmapSize(int(ClockDigitBitmap(d)), 10, 17);
  }
};

CBitmap FromImage(const QImage& img) {
  CBitmap b;
  b.CreateFromImage(img);
  return b;
}

int CountIn(const QRegion& r, int w, int h) {
  int n = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) n += r.contains(QPoint(x, y));
  return n;
}

TEST_F(Drawing, BitmapRegionLeavesOutExactlyTheTransparentPixels) {
  // 9 x 6 with a scattered pattern of the key colour, runs touching both edges included.
  const char* rows[] = {
      "##.....##",
      "#.......#",
      "....#....",
      "..##.##..",
      "#########",
      ".#.#.#.#.",
  };
  QImage img(9, 6, QImage::Format_RGB32);
  int keyed = 0;
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 9; ++x) {
      bool key = rows[y][x] == '#';
      keyed += key;
      img.setPixel(x, y, key ? qRgb(255, 255, 255) : qRgb(30, 40, 50 + x));
    }
  CBitmap b = FromImage(img);
  auto rgn = CreateBitmapRegion(&b, RGB(255, 255, 255));
  ASSERT_TRUE(rgn);
  EXPECT_EQ(CountIn(rgn->Region(), 12, 9), 9 * 6 - keyed);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 9; ++x) EXPECT_EQ(rgn->Region().contains(QPoint(x, y)), rows[y][x] != '#') << x << "," << y;
}

TEST_F(Drawing, BitmapRegionEdgeCases) {
  QImage white(7, 4, QImage::Format_RGB32);
  white.fill(qRgb(255, 255, 255));
  CBitmap allKey = FromImage(white);
  EXPECT_TRUE(CreateBitmapRegion(&allKey, RGB(255, 255, 255))->Region().isEmpty());

  QImage grey(7, 4, QImage::Format_RGB32);
  grey.fill(qRgb(90, 90, 90));
  CBitmap none = FromImage(grey);
  QRegion full = CreateBitmapRegion(&none, RGB(255, 255, 255))->Region();
  EXPECT_EQ(full, QRegion(0, 0, 7, 4));

  // "The colour of pixel (0, 0)": here a red corner and a red run.
  grey.setPixel(0, 0, qRgb(255, 0, 0));
  grey.setPixel(3, 2, qRgb(255, 0, 0));
  grey.setPixel(4, 2, qRgb(255, 0, 0));
  CBitmap corner = FromImage(grey);
  EXPECT_EQ(CountIn(CreateBitmapRegion(&corner, kPixelColour)->Region(), 7, 4), 28 - 3);

  CBitmap empty;
  EXPECT_EQ(CreateBitmapRegion(&empty, RGB(255, 255, 255)), nullptr);
}

TEST_F(Drawing, BitmapRegionOfRandomPicturesMatchesAPixelCount) {
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    int w = 1 + int(rng() % 40), h = 1 + int(rng() % 12);
    QImage img(w, h, QImage::Format_RGB32);
    int keyed = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        bool key = rng() % 3 == 0;
        keyed += key;
        img.setPixel(x, y, key ? qRgb(0, 255, 0) : qRgb(0, 254, 0));
      }
    CBitmap b = FromImage(img);
    EXPECT_EQ(CountIn(CreateBitmapRegion(&b, RGB(0, 255, 0))->Region(), w, h), w * h - keyed) << round;
  }
}

TEST_F(Drawing, MemDcCopiesItsPictureIntoTheTargetRectangle) {
  CBitmap target;
  target.CreateCompatibleBitmap(nullptr, 40, 30);
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  dc.SelectObject(&target);
  dc.FillSolidRect(0, 0, 40, 30, RGB(1, 2, 3));
  {
    CRect r(10, 5, 30, 25);
    CMemDC mem(&dc, &r, TRUE);
    mem.FillSolidRect(12, 7, 4, 4, RGB(200, 0, 0));  // logical coordinates of the target
    mem.FillSolidRect(0, 0, 5, 5, RGB(0, 200, 0));   // outside the rectangle: never reaches the target
    EXPECT_EQ(dc.GetPixel(13, 8), RGB(1, 2, 3));      // nothing shows before the end
  }
  EXPECT_EQ(dc.GetPixel(13, 8), RGB(200, 0, 0));
  EXPECT_EQ(dc.GetPixel(20, 20), RGB(1, 2, 3));  // with the copy flag the target shows through
  EXPECT_EQ(dc.GetPixel(2, 2), RGB(1, 2, 3));
  {
    CRect r(0, 0, 10, 10);
    dc.SetBkColor(RGB(9, 9, 9));
    CMemDC mem(&dc, &r, FALSE);
  }
  EXPECT_EQ(dc.GetPixel(5, 5), RGB(9, 9, 9));  // without it, the background colour
  EXPECT_EQ(dc.GetPixel(13, 8), RGB(200, 0, 0));
}

// The panel drawn on a bitmap at origin (0, 0), read back pixel by pixel.
class StatusPanel : public Drawing {
 protected:
  void Draw(int y, int mo, int d, int h, int mi, int s, DiskSpace disk) {
    bmp.CreateCompatibleBitmap(nullptr, 140, 100);
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    dc.SelectObject(&bmp);
    dc.FillSolidRect(0, 0, 140, 100, RGB(0, 0, 0));
    DrawStatusPanel(&dc, CPoint(0, 0), y, mo, d, h, mi, s, disk);
    dc.SelectObject(static_cast<CBitmap*>(nullptr));
  }
  // The digit shown in slot i of a group at (gx, gy): digits are 10 x 17, drawn 13 x 20, 14 apart.
  int Digit(int gx, int gy, int i) {
    QRgb p = bmp.Image().pixel(gx + i * 14 + 6, gy + 10);
    for (int d = 0; d <= 9; ++d)
      if (IdOf(p) == int(ClockDigitBitmap(d))) return d;
    return -1;
  }
  std::vector<int> Group(int gx, int gy, int n) {
    std::vector<int> v;
    for (int i = 0; i < n; ++i) v.push_back(Digit(gx, gy, i));
    return v;
  }
  // Filled pixels inside the frame (x 86 to 120): a fill of f pixels from the frame's left edge
  // shows as f - 1 of them, at most 35.
  int GaugeFilled() {
    int n = 0;
    for (int x = 86; x < 85 + 36; ++x) n += bmp.Image().pixel(x, 62) == qRgb(7, 123, 231);
    return n;
  }
  static int Inside(int f) { return std::max(0, std::min(f, 36) - 1); }
  CBitmap bmp;
};

TEST_F(StatusPanel, ClockShowsEachFieldInItsDigitPictures) {
  Draw(2031, 7, 4, 9, 10, 2, {});
  EXPECT_EQ(Group(5, 4, 4), (std::vector<int>{2, 0, 3, 1}));
  EXPECT_EQ(Group(65, 4, 2), (std::vector<int>{0, 7}));
  EXPECT_EQ(Group(95, 4, 2), (std::vector<int>{0, 4}));
  EXPECT_EQ(Group(33, 29, 2), (std::vector<int>{0, 9}));  // ten past nine, 2 seconds
  EXPECT_EQ(Group(65, 29, 2), (std::vector<int>{1, 0}));
  EXPECT_EQ(Group(96, 29, 2), (std::vector<int>{0, 2}));
  EXPECT_EQ(ClockDigitBitmap(9), 451u);
  EXPECT_EQ(ClockDigitBitmap(0), 452u);
  EXPECT_EQ(ClockDigitBitmap(8), 460u);
}

TEST_F(StatusPanel, FieldsThatCouldNotBeConvertedShowAsTheTimerPassesThem) {
  Draw(-1, -1, 99, 23, 59, 59, {});
  EXPECT_EQ(Group(5, 4, 4), (std::vector<int>{5, 5, 3, 5}));  // 65535 mod 10000
  EXPECT_EQ(Group(65, 4, 2), (std::vector<int>{5, 5}));       // 255 mod 100
  EXPECT_EQ(Group(95, 4, 2), (std::vector<int>{9, 9}));
}

TEST_F(StatusPanel, GaugeFillsTheFreeShare) {
  struct Row {
    DiskSpace disk;
    int filled;
  } rows[] = {
      {{true, 25, 100}, 9},  // a quarter: 9 of 37
      {{true, 100, 100}, 37},
      {{true, 0, 100}, 0},
      {{true, 1, 3}, 12},
      {{true, 5, 0}, 0},     // a file system that reports no size
      {{false, 50, 100}, 0}, // unknown: the frame stays empty
      {{true, 120, 100}, 37},
  };
  for (const Row& r : rows) {
    Draw(2024, 1, 1, 0, 0, 0, r.disk);
    EXPECT_EQ(GaugeFilled(), Inside(r.filled)) << r.disk.freeBytes << "/" << r.disk.totalBytes;
    // The frame is always there.
    EXPECT_EQ(bmp.Image().pixel(85, 55), qRgb(7, 123, 231));
    EXPECT_EQ(bmp.Image().pixel(85 + 36, 69), qRgb(7, 123, 231));
  }
  EXPECT_EQ(GaugeFillPixels(1ull << 62, 1ull << 63), 18);
}

TEST_F(StatusPanel, RecordDriveIsItsFirstLetterAsARoot) {
  static std::string asked;
  auto query = [](const char* root, uint64_t* f, uint64_t* t) {
    asked = root;
    *f = 1;
    *t = 4;
    return root[0] == 'D';
  };
  DiskSpace d = RecordDriveSpace("DE", query);
  EXPECT_EQ(asked, "D:\\");
  EXPECT_TRUE(d.known);
  EXPECT_EQ(d.freeBytes, 1u);
  EXPECT_FALSE(RecordDriveSpace("Q", query).known);  // a drive that does not exist
  asked.clear();
  EXPECT_FALSE(RecordDriveSpace("", query).known);
  EXPECT_TRUE(asked.empty());
}

}  // namespace
