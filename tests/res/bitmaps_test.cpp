// The bitmap resources: every id the windows load, at the size their layout needs, with the
// transparency rules the window shapes and sliders rely on, and pictures that tell their states apart.
// Also writes a contact sheet and a mock-up of the main window for people to look at.

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "res/bitmaps.h"

namespace {

// Fully opaque white. QImage::pixel reports alpha 255 for an RGB32 picture, so a plain == against
// this value works there without masking off the alpha byte.
constexpr QRgb kWhite = 0xffffffff;

// Creates the application object on the first call and hands out the same one afterwards. It is
// never deleted. argc, name and argv are static because QGuiApplication keeps references to them
// for as long as it lives, so locals would dangle.
QGuiApplication* App() {
  static int argc = 1;
  static char name[] = "res_bitmaps_test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = [] {
    // Has to be set before the constructor runs, since Qt picks its platform plugin there. The
    // offscreen plugin lets text be drawn without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QGuiApplication(argc, argv);
  }();
  return app;
}

// A run of ids that share one size. Ids inside the run that have no bitmap go into skip, so {383,
// 394, 40, 40, {386, 390, 394}} stands for nine bitmaps, not twelve.
struct Span {
  int first, last;  // inclusive
  int w, h;
  std::vector<int> skip{};
};

// Every bitmap id the windows name, with the size it must have where it is placed.
const std::vector<Span>& Expected() {
  // The one list of ids and sizes. The size test walks it directly, and the white-pixel test and
  // the contact sheet take their ids from it through ExpectedIds(), so a new bitmap entered here
  // is covered by all three.
  static const std::vector<Span> spans = {
      {128, 128, 32, 32},   {129, 129, 1280, 1024}, {507, 507, 142, 70},  {523, 523, 128, 62},
      {489, 489, 975, 80},  {274, 274, 103, 16},    {276, 277, 8, 16},    {451, 460, 10, 17},
      {525, 525, 420, 240}, {514, 514, 176, 96},    {492, 492, 208, 94},  {500, 500, 276, 94},
      {519, 519, 283, 252}, {163, 163, 276, 280},   {504, 505, 16, 16},   {496, 497, 16, 16},
      // Tab headers: five narrow, three wide.
      {130, 144, 100, 25},  {531, 533, 134, 25},    {546, 548, 134, 25},  {576, 578, 134, 25},
      // Channel buttons 319..382 and layout buttons (4x4 is wide).
      {319, 382, 32, 33},   {383, 394, 40, 40, {386, 390, 394}},           {395, 397, 85, 40},
      {399, 413, 40, 40, {402, 406, 410}},
      // Pan/tilt pad: pressed, disabled, enabled per direction.
      {416, 446, 20, 20, {419, 423, 427, 431, 435, 439, 443}},
      // Panel keys.
      {147, 160, 31, 31},   {162, 162, 31, 31},     {171, 174, 31, 31},   {182, 186, 31, 31},
      {508, 513, 31, 31},   {562, 564, 31, 31},     {569, 571, 31, 31},   {252, 266, 31, 31},
      {268, 272, 31, 31},   {549, 556, 31, 31},     {534, 537, 31, 31},   {572, 575, 31, 31},
      {579, 582, 31, 31},   {285, 308, 41, 24},     {309, 316, 25, 25},   {466, 481, 25, 25},
      {281, 283, 23, 20},
      // Dialog buttons.
      {189, 197, 26, 20},   {198, 200, 58, 20},     {201, 203, 39, 20},   {209, 211, 39, 20},
      {165, 170, 39, 20},
  };
  return spans;
}

// Flattens the spans into single ids in table order, not in numeric order: 128 is followed by 129,
// 507, 523. That is also the order of the pictures on the contact sheet.
std::vector<int> ExpectedIds() {
  std::vector<int> ids;
  for (const Span& s : Expected()) {
    for (int id = s.first; id <= s.last; ++id) {
      if (std::find(s.skip.begin(), s.skip.end(), id) == s.skip.end()) ids.push_back(id);
    }
  }
  return ids;
}

// The skin and the 24 tab headers, whose white pixels are cut away. It must stay in step with the
// id list in TabHeaders: an id accepted here but absent there is excused from the no-white test
// and has its white checked nowhere.
bool IsShaped(int id) {
  return id == 129 || (id >= 130 && id <= 144) || (id >= 531 && id <= 533) || (id >= 546 && id <= 548) ||
         (id >= 576 && id <= 578);
}

// Reports a missing bitmap with EXPECT, because gtest's ASSERT macros return without a value and
// do not compile in a function that returns one. The caller therefore carries on with the null
// image.
QImage Load(int id) {
  QImage img = LoadResourceBitmap(id);
  EXPECT_FALSE(img.isNull()) << "bitmap " << id;
  return img;
}

// Weighted brightness from 0 to 255 in whole numbers. The weights add up to 1000, so white gives
// 255; the division drops the fraction, so pure blue gives 255 * 114 / 1000 = 29.
int Luma(QRgb c) { return (qRed(c) * 299 + qGreen(c) * 587 + qBlue(c) * 114) / 1000; }

// Average brightness over the whole picture, ground included, so a small change of the drawn
// symbol moves it only a little. A null image gives 0.0 / 0, a NaN, and a less-than check on that
// fails.
double MeanLuma(const QImage& img) {
  double sum = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) sum += Luma(img.pixel(x, y));
  return sum / (img.width() * img.height());
}

// Average HSV saturation, 0 for pure grey up to 1 for full colour. QColor built from a QRgb
// ignores the alpha, so see-through pixels count by their colour too.
double MeanSaturation(const QImage& img) {
  double sum = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) sum += QColor(img.pixel(x, y)).hsvSaturationF();
  return sum / (img.width() * img.height());
}

TEST(ResourceBitmaps, EveryNamedIdLoadsAtItsSize) {
  for (const Span& s : Expected()) {
    for (int id = s.first; id <= s.last; ++id) {
      if (std::find(s.skip.begin(), s.skip.end(), id) != s.skip.end()) continue;
      // Asks the loader directly and stops at the first id that is absent or does not load. A
      // wrong size is only an EXPECT, so one run lists each bitmap of the wrong size.
      ASSERT_TRUE(HasResourceBitmap(id)) << "bitmap " << id;
      const QImage img = LoadResourceBitmap(id);
      ASSERT_FALSE(img.isNull()) << "bitmap " << id;
      EXPECT_EQ(img.size(), QSize(s.w, s.h)) << "bitmap " << id;
    }
  }
}

TEST(ResourceBitmaps, UnknownIdsGiveNothing) {
  // Zero and negative ids, among them the negative of a real one (-129); gaps between spans (161,
  // 267); ids on the skip lists (386, 419); and one far above the table. HasResourceBitmap and
  // LoadResourceBitmap have to agree on each.
  for (int id : {0, -1, -129, 161, 267, 386, 419, 100000}) {
    EXPECT_FALSE(HasResourceBitmap(id)) << id;
    EXPECT_TRUE(LoadResourceBitmap(id).isNull()) << id;
  }
}

TEST(ResourceBitmaps, FormatsAreFixed) {
  // Two ways of being see-through exist side by side. The skin and the buttons are RGB32 without
  // alpha, so their shape can only come from a colour, while the icons carry real alpha.
  EXPECT_EQ(Load(129).format(), QImage::Format_RGB32);
  EXPECT_EQ(Load(321).format(), QImage::Format_RGB32);
  for (int id : {128, 496, 497, 504, 505}) {
    const QImage icon = Load(id);
    EXPECT_EQ(icon.format(), QImage::Format_ARGB32) << id;
    EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0) << "icon corner should be see-through: " << id;
    EXPECT_EQ(qAlpha(icon.pixel(icon.width() / 2, icon.height() / 2)), 255) << id;
  }
}

// The main window takes the shape of the skin's non-white pixels: white only outside its rounded
// corners, so the window has no holes.
TEST(SkinShape, WhiteOnlyOutsideTheRoundedCorners) {
  const QImage skin = Load(129);
  // r is the corner radius in pixels. TabHeaders uses the same 14 for the headers 130 to 132, so
  // the two have to change together.
  const int w = skin.width(), h = skin.height(), r = 14;
  for (QPoint corner : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1)}) {
    EXPECT_EQ(skin.pixel(corner), kWhite) << corner.x() << "," << corner.y();
  }
  // Counted to prove that the corners really are cut: a skin with just its four corner pixels
  // white would pass the position checks below. With r = 14 the estimate is 0.215 * 196, about 42
  // pixels per corner or 168 in all, inside the limits of 120 and 240.
  int whites = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (skin.pixel(x, y) != kWhite) continue;
      ++whites;
      // True inside the four 14 by 14 squares at the corners. For a width of 1280 that means x
      // from 0 to 13 or from 1266 to 1279.
      const bool nearCorner = (x < r || x >= w - r) && (y < r || y >= h - r);
      ASSERT_TRUE(nearCorner) << "white pixel in the body at " << x << "," << y;
      // Outside the corner's circle, never inside it.
      const double cx = x < r ? r : w - r, cy = y < r ? r : h - r;
      // Measured from the pixel's middle, hence the 0.5. Pixel (4, 4) lies 9.5 from the centre on
      // both axes: 180.5 is more than 12.5 squared, 156.25, so it may be white. Pixel (5, 5) gives
      // 144.5 and may not. The 1.5 taken off the radius leaves room for a stepped edge.
      const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      ASSERT_GT(dx * dx + dy * dy, (r - 1.5) * (r - 1.5)) << "white inside the rounded edge at " << x << "," << y;
    }
  }
  // About (1 - pi/4) r^2 per corner.
  EXPECT_GT(whites, 4 * 30);
  EXPECT_LT(whites, 4 * 60);
}

TEST(TabHeaders, ShapedOnlyAtTheirLowerCorners) {
  for (int id : {130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143, 144, 531, 532, 533, 546, 547,
                 548, 576, 577, 578}) {
    const QImage tab = Load(id);
    const int w = tab.width(), h = tab.height();
    // Both lower corner pixels must be white; the scan below then confines white to the two lower
    // corner squares. On a 100 by 25 header with r = 6 that is y from 19 and x below 6 or from 94;
    // with r = 14 it is y from 11 and x below 14 or from 86.
    EXPECT_EQ(tab.pixel(0, h - 1), kWhite) << id;
    EXPECT_EQ(tab.pixel(w - 1, h - 1), kWhite) << id;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if (tab.pixel(x, y) != kWhite) continue;
        // The General header follows the window's corner radius; the others are rounded less.
        const int r = (id >= 130 && id <= 132) ? 14 : 6;
        ASSERT_TRUE(y >= h - r && (x < r || x >= w - r)) << "bitmap " << id << " white at " << x << "," << y;
      }
    }
  }
}

// White is the shape colour; a bitmap that is not shaped holds none, so shaping it can never open holes.
TEST(ResourceBitmaps, OnlyShapedBitmapsHoldPureWhite) {
  for (int id : ExpectedIds()) {
    // Skipped here because SkinShape and TabHeaders check where the white of these bitmaps lies.
    if (IsShaped(id)) continue;
    // The comparison below forces the alpha to 255 first, so a white pixel hidden by transparency
    // in an icon is caught as well.
    const QImage img = Load(id);
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        ASSERT_NE(img.pixel(x, y) | 0xff000000, kWhite) << "bitmap " << id << " at " << x << "," << y;
  }
}

TEST(SliderParts, SeeThroughColourIsTheTopLeftPixel) {
  const QImage groove = Load(274), grey = Load(276), blue = Load(277);
  for (const QImage* img : {&groove, &grey, &blue}) {
    // The same key colour that Keyed() removes for the mock-up. The upper right corner must match
    // it too, or a speck would stay visible there.
    const QRgb key = img->pixel(0, 0);
    EXPECT_EQ(img->pixel(img->width() - 1, 0), key);
    EXPECT_NE(img->pixel(img->width() / 2, img->height() / 2), key) << "the middle must be drawn";
  }
  // The groove is drawn across its whole length, and is see-through above and below.
  for (int x = 4; x < groove.width() - 4; ++x) EXPECT_NE(groove.pixel(x, 8), groove.pixel(0, 0)) << x;
  // Rows 0 and 15 are the first and last of the 16-row groove, while the loop above looks at its
  // middle row, 8.
  EXPECT_EQ(groove.pixel(50, 0), groove.pixel(0, 0));
  EXPECT_EQ(groove.pixel(50, 15), groove.pixel(0, 0));
  // Grey for disabled, blue for enabled.
  const QRgb g = grey.pixel(3, 3), b = blue.pixel(3, 3);
  // The two thumbs are judged differently: the disabled one by low saturation, the enabled one by
  // blue exceeding red by more than 60, so a merely bluish grey does not pass for enabled.
  EXPECT_LT(QColor(g).hsvSaturationF(), 0.25);
  EXPECT_GT(qBlue(b), qRed(b) + 60);
}

// Digit d is bitmap 452 + d, except 9, which is 451. Each is read back by its seven segments.
TEST(ClockDigits, ReadAsTheirDigitsOnThePanelsFace) {
  // Indexed by the digit. Bit s of an entry belongs to probe point s below, so the table and the
  // probe list must keep the same order.
  static const unsigned char kSegments[10] = {0x3f, 0x06, 0x5b, 0x4f, 0x66, 0x6d, 0x7d, 0x07, 0x7f, 0x6f};
  const QImage skin = Load(129);
  for (int d = 0; d <= 9; ++d) {
    // The ids run 452 for 0 up to 460 for 8, and 451 for 9. The mock-up's digit helper uses the
    // same mapping.
    const int id = d == 9 ? 451 : 452 + d;
    const QImage img = Load(id);
    // For a 10 by 17 digit the probes work out, with whole-number division, as (5, 1), (8, 4), (8,
    // 12), (5, 15), (1, 12), (1, 4) and (5, 8).
    const int w = img.width(), h = img.height();
    // Probe points of segments a..g.
    const QPoint probe[7] = {{w / 2, 1}, {w - 2, h / 4}, {w - 2, 3 * h / 4}, {w / 2, h - 2},
                             {1, 3 * h / 4}, {1, h / 4}, {w / 2, h / 2}};
    // A segment counts as lit when its probe is brighter than 60. The whole mask is compared, so
    // an extra lit segment fails just as a missing one does.
    int mask = 0;
    for (int s = 0; s < 7; ++s)
      if (Luma(img.pixel(probe[s])) > 60) mask |= 1 << s;
    EXPECT_EQ(mask, kSegments[d]) << "bitmap " << id << " should read " << d;
    // The digits are drawn straight onto the status panel: their ground is the panel's.
    EXPECT_EQ(img.pixel(0, 0), skin.pixel(1130 + 5, 895 + 4)) << id;
    // The first point is where the year's first digit starts. This one is the bottom left of the
    // first seconds digit as the panel shows it: 20 rows tall after stretching, hence row 19.
    EXPECT_EQ(img.pixel(0, h - 1), skin.pixel(1130 + 96, 895 + 29 + 19)) << id;
  }
}

// Normal, hover, pressed (and disabled, connected) pictures of one button are told apart.
TEST(ButtonPictures, StatesOfOneButtonDiffer) {
  // The pictures within a group must differ pair by pair. Ids that share a picture with another
  // state, such as 149, 151, 173 and 184, are therefore left out here and checked for equality in
  // SharedAndDerivedPictures.
  std::vector<std::vector<int>> groups = {
      // Panel keys: normal, pressed, hover, disabled.
      {150, 148, 147}, {153, 152, 154}, {158, 157, 155, 156}, {174, 172, 171}, {563, 564, 562}, {513, 512, 511},
      {510, 509, 508}, {570, 569, 571}, {186, 183, 182, 185}, {162, 160, 159}, {266, 264, 252, 265},
      {256, 255, 257, 253}, {259, 258, 260, 254}, {271, 270, 268, 269}, {263, 261, 272, 262}, {555, 553, 549, 554},
      {551, 556, 552, 550}, {537, 535, 534, 536}, {574, 575, 572, 573}, {581, 582, 579, 580},
      {288, 286, 285, 287}, {292, 290, 289, 291}, {296, 294, 293, 295}, {299, 297, 300, 298},
      {303, 301, 304, 302}, {308, 306, 305, 307}, {316, 314, 309, 315}, {312, 310, 313, 311},
      {469, 467, 470, 468}, {473, 471, 466, 472}, {477, 475, 478, 476}, {481, 479, 474, 480}, {283, 281, 282},
      // Dialog buttons and tab headers.
      {191, 190, 189}, {194, 193, 192}, {197, 196, 195}, {200, 199, 198}, {203, 202, 201}, {211, 210, 209},
      {167, 166, 165}, {170, 169, 168}, {132, 131, 130}, {135, 134, 133}, {138, 137, 136}, {141, 140, 139},
      {144, 143, 142}, {547, 546, 548}, {533, 532, 531}, {577, 578, 576},
      // Slider thumbs.
      {276, 277},
  };
  // Channel buttons take four ids each: n = 0 has 320 to 323. The last would run on to 383, which
  // belongs to the first layout button, so its fourth picture is 319 instead.
  for (int n = 0; n < 16; ++n) groups.push_back({321 + 4 * n, 320 + 4 * n, 322 + 4 * n, n == 15 ? 319 : 323 + 4 * n});
  // Layout and pad buttons have three pictures but still step by four, which is why every fourth
  // id is unused: k = 0 covers 383 to 385 and k = 1 covers 387 to 389.
  for (int k = 0; k < 8; ++k) groups.push_back({385 + 4 * k, 384 + 4 * k, 383 + 4 * k});
  for (int k = 0; k < 8; ++k) groups.push_back({416 + 4 * k, 417 + 4 * k, 418 + 4 * k});
  for (const auto& g : groups) {
    // j starts behind i, so a pair is compared once and a picture is never compared with itself.
    // Four pictures make six comparisons.
    for (size_t i = 0; i < g.size(); ++i)
      for (size_t j = i + 1; j < g.size(); ++j) EXPECT_NE(Load(g[i]), Load(g[j])) << g[i] << " vs " << g[j];
  }
}

TEST(ButtonPictures, DifferentButtonsDiffer) {
  // Channel numbers, pad directions, layouts and panel pictures each show their own thing.
  std::vector<int> ids;
  // One picture per button, taken from the same place in each button's run of ids, so that a
  // difference comes from the symbol and not from the state.
  for (int n = 0; n < 16; ++n) ids.push_back(321 + 4 * n);
  for (int k = 0; k < 8; ++k) ids.push_back(385 + 4 * k);
  for (int k = 0; k < 8; ++k) ids.push_back(418 + 4 * k);
  for (int d = 451; d <= 460; ++d) ids.push_back(d);
  for (int id : {150, 153, 158, 174, 563, 513, 510, 570, 186, 162, 266, 256, 259, 271, 263, 555, 551, 537, 574, 581})
    ids.push_back(id);
  for (int id : ids) {
    const QImage img = Load(id);
    for (int other : ids) {
      // Drops the picture itself and the mirrored half of the pairs. This works on the id values,
      // so the list need not be sorted.
      if (other >= id) continue;
      const QImage o = Load(other);
      // Pictures of different sizes are unequal anyway; comparing them would prove nothing.
      if (o.size() == img.size()) {
        EXPECT_NE(img, o) << id << " looks like " << other;
      }
    }
  }
}

TEST(ButtonPictures, SharedAndDerivedPictures) {
  // Released pictures that show the same as the normal one.
  EXPECT_EQ(Load(149), Load(150));
  // Equality here is by pixels, so redrawing one picture of such a pair means redrawing the other.
  EXPECT_EQ(Load(151), Load(153));
  EXPECT_EQ(Load(173), Load(174));
  EXPECT_EQ(Load(184), Load(185));
  // 156 is the disconnect-all picture darkened; 184/185 the setup picture greyed.
  EXPECT_LT(MeanLuma(Load(156)), MeanLuma(Load(158)) - 3);
  // 184 needs no check of its own, being equal to 185 above. In the pairs below, the 1e-9 lets
  // equal averages pass: a button that is already grey when enabled cannot get any duller.
  EXPECT_LT(MeanSaturation(Load(185)), MeanSaturation(Load(186)));
  // Disabled pictures are the dullest of their button.
  for (auto [normal, disabled] : std::vector<std::pair<int, int>>{{266, 265}, {555, 554}, {537, 536}, {581, 580},
                                                                  {288, 287}, {469, 468}, {418, 417}})
    EXPECT_LT(MeanSaturation(Load(disabled)), MeanSaturation(Load(normal)) + 1e-9) << disabled;
}

// A button covers the skin or panel exactly where it stands; its edge pixels are that ground, so
// no box shows around it.
TEST(ButtonPictures, SitSeamlesslyWhereTheyArePlaced) {
  // The last check of this test wants bitmap 489 to be identical to the 975 by 80 piece of the
  // skin at (10, 920), so neither can be redrawn there alone.
  const QImage skin = Load(129), panel = Load(489);
  struct Placed {
    int id;
    QPoint at;
  };
  std::vector<Placed> onSkin = {{507, {1125, 30}}, {523, {985, 926}}};
  // Columns and rows of the channel grid: n = 6 is column 2, row 1, so bitmaps 344 to 347 stand at
  // (1197, 163). MainWindowMockup repeats these coordinates, as it does the layout and pad
  // positions.
  const int cx[4] = {1129, 1163, 1197, 1231}, cy[4] = {128, 163, 200, 235};
  for (int n = 0; n < 16; ++n)
    for (int id : {320 + 4 * n, 321 + 4 * n, 322 + 4 * n, n == 15 ? 319 : 323 + 4 * n})
      onSkin.push_back({id, {cx[n % 4], cy[n / 4]}});
  // Three buttons, then two, then three. The middle row has just two because the one for k = 3 is
  // 85 wide, as much as two 40-pixel buttons and the gap of 5 between them.
  const QPoint layout[8] = {{1130, 325}, {1175, 325}, {1220, 325}, {1130, 370},
                            {1220, 370}, {1130, 415}, {1175, 415}, {1220, 415}};
  for (int k = 0; k < 8; ++k)
    for (int id : {383 + 4 * k, 384 + 4 * k, 385 + 4 * k}) onSkin.push_back({id, layout[k]});
  // Clockwise, starting at the top of the pad.
  const QPoint pad[8] = {{1187, 595}, {1209, 605}, {1222, 630}, {1208, 651},
                         {1187, 663}, {1163, 653}, {1153, 630}, {1164, 605}};
  for (int k = 0; k < 8; ++k)
    for (int id : {416 + 4 * k, 417 + 4 * k, 418 + 4 * k}) onSkin.push_back({id, pad[k]});
  for (const Placed& b : onSkin) {
    // Compares the two upper corners, at the button's position plus the corner's offset, for each
    // state of the button.
    const QImage img = Load(b.id);
    for (QPoint c : {QPoint(0, 0), QPoint(img.width() - 1, 0)})
      EXPECT_EQ(img.pixel(c), skin.pixel(b.at + c)) << "bitmap " << b.id << " corner " << c.x() << "," << c.y();
  }
  // Panel keys: the panel shows its background shifted five pixels right.
  const std::vector<Placed> onPanel = {{150, {20, 16}},  {162, {348, 16}}, {266, {20, 16}}, {263, {158, 16}},
                                       {551, {210, 16}}, {574, {110, 16}}, {288, {10, 38}}, {308, {340, 38}},
                                       {316, {490, 33}}, {481, {880, 33}}, {283, {115, 16}}};
  // One picture per key and its upper left corner only; the next test takes the remaining states
  // and corners. Key 150 at x = 20 lies over panel column 15.
  for (const Placed& b : onPanel) {
    const QImage img = Load(b.id);
    EXPECT_EQ(img.pixel(0, 0), panel.pixel(b.at.x() - 5, b.at.y())) << "bitmap " << b.id;
  }
  // The panel's face is the console strip of the skin it lies on.
  EXPECT_EQ(panel, skin.copy(10, 920, 975, 80));
}

// Every panel key in every place its panel puts it (the zoom, focus and iris keys share two pictures,
// the two drop-down keys one): its corners are the panel's face there, so no box shows around it.
TEST(ButtonPictures, PanelKeysSitSeamlesslyInEveryPlace) {
  const QImage panel = Load(489);
  struct Key {
    std::vector<int> ids;
    std::vector<QPoint> at;
  };
  // Positions are relative to the key's own panel, so keys of different panels may share one.
  // Unlike the groups in StatesOfOneButtonDiffer, these lists include the shared pictures 149,
  // 151, 173 and 184, since those are placed as well.
  const std::vector<Key> keys = {
      // General panel.
      {{150, 148, 147, 149}, {{20, 16}}},  {{153, 152, 154, 151}, {{61, 16}}}, {{158, 157, 155, 156}, {{94, 16}}},
      {{174, 172, 171, 173}, {{133, 16}}}, {{563, 564, 562}, {{173, 16}}},     {{513, 512, 511}, {{206, 16}}},
      {{510, 509, 508}, {{239, 16}}},      {{570, 569, 571}, {{272, 16}}},     {{186, 183, 182, 185, 184}, {{310, 16}}},
      {{162, 160, 159}, {{348, 16}}},
      // Record panel.
      {{266, 264, 252, 265}, {{20, 16}}},  {{256, 255, 257, 253}, {{53, 16}}}, {{259, 258, 260, 254}, {{86, 16}}},
      {{271, 270, 268, 269}, {{125, 16}}}, {{263, 261, 272, 262}, {{158, 16}}},
      // Audio and motion panels.
      {{555, 553, 549, 554}, {{20, 16}}},  {{551, 556, 552, 550}, {{210, 16}}}, {{537, 535, 534, 536}, {{20, 16}}},
      {{574, 575, 572, 573}, {{110, 16}}}, {{581, 582, 579, 580}, {{20, 16}}},
      // PTZ panel.
      {{288, 286, 285, 287}, {{10, 38}}},  {{292, 290, 289, 291}, {{50, 38}}}, {{296, 294, 293, 295}, {{90, 38}}},
      {{299, 297, 300, 298}, {{250, 38}}}, {{303, 301, 304, 302}, {{298, 38}}}, {{308, 306, 305, 307}, {{340, 38}}},
      {{316, 314, 309, 315}, {{490, 33}, {590, 33}, {690, 33}}},
      {{312, 310, 313, 311}, {{520, 33}, {620, 33}, {720, 33}}},
      {{469, 467, 470, 468}, {{790, 33}}}, {{473, 471, 466, 472}, {{820, 33}}}, {{477, 475, 478, 476}, {{850, 33}}},
      {{481, 479, 474, 480}, {{880, 33}}}, {{283, 281, 282}, {{115, 16}, {355, 16}}},
  };
  for (const Key& k : keys) {
    for (int id : k.ids) {
      const QImage img = Load(id);
      const int w = img.width(), h = img.height();
      for (QPoint at : k.at) {
        // For the 31 by 31 key 150 at (20, 16) the corners fall on panel columns 15 and 45 and
        // rows 16 and 46.
        for (QPoint c : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1)}) {
          // The panel shows its face five pixels in from its left edge.
          EXPECT_EQ(img.pixel(c), panel.pixel(at.x() - 5 + c.x(), at.y() + c.y()))
              << "bitmap " << id << " at " << at.x() << "," << at.y() << " corner " << c.x() << "," << c.y();
        }
      }
    }
  }
}

// ---- For people: every bitmap on one sheet, and the main window put together as the program does.

QImage Keyed(const QImage& img) {
  QImage out = img.convertToFormat(QImage::Format_ARGB32);
  // Read before the loop, because the loop clears pixel (0, 0) first. The match goes by colour
  // alone, so a pixel of this colour inside the drawing turns see-through too.
  const QRgb key = out.pixel(0, 0);
  for (int y = 0; y < out.height(); ++y)
    for (int x = 0; x < out.width(); ++x)
      if (out.pixel(x, y) == key) out.setPixel(x, y, 0);
  return out;
}

// Like Keyed(), but with white as the fixed key. Meant for the bitmaps that IsShaped() names; the
// others hold no white that could be removed.
QImage WhiteShaped(const QImage& img) {
  QImage out = img.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < out.height(); ++y)
    for (int x = 0; x < out.width(); ++x)
      if (out.pixel(x, y) == kWhite) out.setPixel(x, y, 0);
  return out;
}

// Paints from back to front: skin, video cells, buttons, slider, status panel, console panel, tab
// headers. It draws text, so App() must have been called first.
QImage MainWindowMockup() {
  QImage win(1280, 1024, QImage::Format_ARGB32);
  win.fill(QColor(0x50, 0x70, 0x90));  // a desktop behind the shaped window
  QPainter p(&win);
  p.drawImage(0, 0, WhiteShaped(Load(129)));
  const QImage logo = Load(514);
  for (int n = 0; n < 16; ++n) {
    // Sixteen cells of 273 by 220 from (19, 32): n = 5 is column 1, row 1, and starts at (292,
    // 252).
    const QRect cell(19 + 273 * (n % 4), 32 + 220 * (n / 4), 273, 220);
    p.fillRect(cell, QColor(64, 65, 65));
    // QRect::center() rounds down for an even height, here to 109 of 220. The added (1, 1) makes
    // up for it: 109 - 48 + 1 leaves 62 rows above the 96-row logo and 62 below.
    p.drawImage(cell.center() - QPoint(logo.width() / 2, logo.height() / 2) + QPoint(1, 1), logo);
    if (n == 0) {
      p.setPen(QColor(0x4a, 0x90, 0xc8));
      // drawRect draws its right and bottom lines one pixel beyond the given size, so the
      // rectangle is shrunk by one to keep the frame inside the cell.
      p.drawRect(cell.adjusted(0, 0, -1, -1));
    }
    // The caption is drawn twice, first in black one pixel further right and down, then in
    // near-white, which gives it a shadow. In the other order the shadow would cover the text.
    p.setPen(Qt::black);
    p.setFont(QFont(QStringLiteral("Liberation Sans"), 10));
    p.drawText(cell.adjusted(5, 0, 0, -4), Qt::AlignLeft | Qt::AlignBottom, QStringLiteral("CH %1").arg(n + 1));
    p.setPen(QColor(0xf8, 0xf8, 0xf8));
    p.drawText(cell.adjusted(4, 0, 0, -5), Qt::AlignLeft | Qt::AlignBottom, QStringLiteral("CH %1").arg(n + 1));
  }
  p.drawImage(1125, 30, Load(507));
  p.drawImage(985, 926, Load(523));
  const int cx[4] = {1129, 1163, 1197, 1231}, cy[4] = {128, 163, 200, 235};
  for (int n = 0; n < 16; ++n) {
    // Mixes the states so that all four kinds of channel picture can be seen: 320 for the first,
    // 326 and 342 for the second and sixth, 347 for the seventh, and the 321 + 4n picture for the
    // rest.
    const int id = n == 0 ? 320 : (n == 1 || n == 5) ? 322 + 4 * n : n == 6 ? 323 + 4 * n : 321 + 4 * n;
    p.drawImage(cx[n % 4], cy[n / 4], Load(id));
  }
  const QPoint layout[8] = {{1130, 325}, {1175, 325}, {1220, 325}, {1130, 370},
                            {1220, 370}, {1130, 415}, {1175, 415}, {1220, 415}};
  for (int k = 0; k < 8; ++k) p.drawImage(layout[k], Load(k == 3 ? 396 : k == 4 ? 399 : 385 + 4 * k));
  const QPoint pad[8] = {{1187, 595}, {1209, 605}, {1222, 630}, {1208, 651},
                         {1187, 663}, {1163, 653}, {1153, 630}, {1164, 605}};
  for (int k = 0; k < 8; ++k) p.drawImage(pad[k], Load(k == 2 ? 416 + 4 * k : 418 + 4 * k));
  // The groove goes first and the thumb on top. At 47 the 8-pixel thumb is centred on the
  // 103-pixel groove.
  p.drawImage(1145, 750, Keyed(Load(274)));
  p.drawImage(1145 + 47, 750, Keyed(Load(277)));
  p.setFont(QFont(QStringLiteral("Liberation Sans"), -1));
  QFont label(QStringLiteral("Liberation Sans"));
  label.setPixelSize(14);
  p.setFont(label);
  p.setPen(QColor(150, 150, 150));
  p.drawText(QPoint(1148, 770 + 12), QStringLiteral("1"));
  p.drawText(QPoint(1180, 770 + 12), QStringLiteral("Speed"));
  p.drawText(QPoint(1233, 770 + 12), QStringLiteral("1000"));
  // Status panel: 2025-06-14 09:10:02, drive 60 % free.
  auto digit = [&](int d, int x, int y) {
    // Stretches the 10 by 17 digit to 13 by 20. With the step of 14 used below, one pixel stays
    // free between neighbours.
    const QImage img = Load(d == 9 ? 451 : 452 + d);
    p.drawImage(QRect(x, y, img.width() + 3, img.height() + 3), img);
  };
  const int x0 = 1130, y0 = 895, step = 10 + 4;
  const int date[8] = {2, 0, 2, 5, 0, 6, 1, 4}, time[6] = {0, 9, 1, 0, 0, 2};
  for (int i = 0; i < 4; ++i) digit(date[i], x0 + 5 + i * step, y0 + 4);
  for (int i = 0; i < 2; ++i) digit(date[4 + i], x0 + 65 + i * step, y0 + 4);
  for (int i = 0; i < 2; ++i) digit(date[6 + i], x0 + 95 + i * step, y0 + 4);
  for (int i = 0; i < 2; ++i) digit(time[i], x0 + 33 + i * step, y0 + 29);
  for (int i = 0; i < 2; ++i) digit(time[2 + i], x0 + 65 + i * step, y0 + 29);
  for (int i = 0; i < 2; ++i) digit(time[4 + i], x0 + 96 + i * step, y0 + 29);
  const QColor status(7, 123, 231);
  QFont small(QStringLiteral("Liberation Sans"));
  small.setPixelSize(11);
  p.setFont(small);
  p.setPen(status);
  p.drawText(QRect(1140, 950, 70, 15), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("HDD Free : "));
  p.drawRect(1215, 950, 37, 15);
  // 22 of the 37 pixels are filled, which is the 60 % free of the example.
  p.fillRect(1215, 950, 22, 15, status);
  p.drawText(QRect(1140, 965, 112, 15), Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("Version : 1.0.3.5"));
  // General panel in front, its header selected.
  const QImage panel = Load(489);
  // Leaves out the panel's last five columns and ten rows. Drawn at x = 10 while the keys are
  // placed from x = 5, it gives the five-pixel shift the seam tests assume: key 150 lands at 25,
  // over panel column 15.
  p.drawImage(QPoint(5 + 5, 920), panel, QRect(0, 0, panel.width() - 5, panel.height() - 10));
  const int gx[10] = {20, 61, 94, 133, 173, 206, 239, 272, 310, 348};
  const int gid[10] = {150, 153, 158, 172, 563, 513, 510, 570, 186, 162};
  for (int i = 0; i < 10; ++i) p.drawImage(5 + gx[i], 920 + 16, Load(gid[i]));
  // Each header starts two pixels after the one before it ends: steps of 102 for the 100-wide ones
  // and 136 for the 134-wide ones. At y = 999 their 25 rows reach the window's last row.
  const int tabX[8] = {0, 102, 204, 306, 408, 510, 646, 782};
  const int tabId[8] = {131, 133, 138, 141, 144, 547, 533, 577};
  for (int i = 0; i < 8; ++i) p.drawImage(tabX[i], 999, WhiteShaped(Load(tabId[i])));
  // The painter has to let go of the image before its pixels are written directly below.
  p.end();
  // The window's own shape cuts the headers too.
  const QImage skin = Load(129);
  for (int y = 0; y < 1024; ++y)
    for (int x = 0; x < 1280; ++x)
      if (skin.pixel(x, y) == kWhite) win.setPixel(x, y, qRgb(0x50, 0x70, 0x90));
  return win;
}

// Other panels over the console, for the sheet.
QImage PanelMockups() {
  const QImage panel = Load(489);
  QImage out(980, 4 * 80, QImage::Format_RGB32);
  out.fill(QColor(0x22, 0x26, 0x2b));
  QPainter p(&out);
  struct K {
    int id, x, y;
  };
  // The first three rows hold the same keys in different states, with several panels side by side:
  // the keys of 555 and 551 are moved right by 400, those of 537 and 574 by 680, and 581 by 860.
  // The fourth row is the PTZ panel at its own positions.
  const std::vector<std::vector<K>> rows = {
      {{266, 20, 16}, {256, 53, 16}, {259, 86, 16}, {271, 125, 16}, {263, 158, 16}, {555, 420, 16}, {551, 610, 16},
       {537, 700, 16}, {574, 790, 16}, {581, 880, 16}},
      {{264, 20, 16}, {255, 53, 16}, {258, 86, 16}, {270, 125, 16}, {261, 158, 16}, {553, 420, 16}, {556, 610, 16},
       {535, 700, 16}, {575, 790, 16}, {582, 880, 16}},
      {{252, 20, 16}, {257, 53, 16}, {260, 86, 16}, {268, 125, 16}, {272, 158, 16}, {549, 420, 16}, {552, 610, 16},
       {534, 700, 16}, {572, 790, 16}, {579, 880, 16}},
      {{283, 115, 16}, {288, 10, 38}, {292, 50, 38}, {296, 90, 38}, {299, 250, 38}, {303, 298, 38}, {308, 340, 38},
       {316, 490, 33}, {312, 520, 33}, {316, 590, 33}, {312, 620, 33}, {469, 790, 33}, {471, 820, 33},
       {477, 850, 33}, {480, 880, 33}},
  };
  for (size_t r = 0; r < rows.size(); ++r) {
    // Rows are 80 apart but 70 are drawn, so a dark band separates the panels. Starting at x = 5
    // keeps each key over the panel column five less than its position.
    p.drawImage(QPoint(5, int(r) * 80), panel, QRect(0, 0, panel.width() - 5, panel.height() - 10));
    for (const K& k : rows[r]) p.drawImage(k.x, int(r) * 80 + k.y, Load(k.id));
  }
  return out;
}

// The screens and dialogs with their buttons and the texts the program writes on them.
QImage DialogMockups() {
  QImage out(1000, 560, QImage::Format_RGB32);
  out.fill(QColor(0x50, 0x70, 0x90));
  QPainter p(&out);
  QFont f(QStringLiteral("Liberation Sans"));
  f.setPixelSize(16);
  const QImage splash = Load(525);
  // The same 420-wide splash twice, 20 pixels apart, once with the starting text and once with the
  // closing text.
  for (int i = 0; i < 2; ++i) {
    const QPoint at(10 + i * 440, 10);
    p.drawImage(at, splash);
    p.setFont(f);
    p.setPen(QColor(255, 255, 255));
    p.drawText(QRect(at, splash.size()), Qt::AlignCenter,
               i == 0 ? QStringLiteral("Please wait. Data is loading...")
                      : QStringLiteral("Please wait. Now program is closing..."));
  }
  const QPoint pw(10, 270);
  p.drawImage(pw, Load(492));
  p.drawImage(pw + QPoint(113, 63), Load(211));
  p.drawImage(pw + QPoint(153, 63), Load(203));
  // Stands in for the input field, which is a control and not part of the bitmap. It leaves 14
  // pixels on both sides of the 208-wide picture.
  p.fillRect(QRect(pw + QPoint(14, 38), QSize(180, 16)), QColor(0xf0, 0xf0, 0xf0));
  const QPoint gr(10, 380);
  p.drawImage(gr, Load(500));
  p.drawImage(gr + QPoint(184, 63), Load(209));
  p.drawImage(gr + QPoint(224, 63), Load(202));
  p.fillRect(QRect(gr + QPoint(85, 38), QSize(180, 16)), QColor(0xf0, 0xf0, 0xf0));
  const QPoint sm(310, 270);
  p.drawImage(sm, Load(519));
  p.fillRect(QRect(sm + QPoint(28, 35), QSize(227, 179)), QColor(0xf0, 0xf0, 0xf0));
  // One icon 504 with two 505 below it, indented by 18 pixels and 18 rows apart, as a tree would
  // show them.
  p.drawImage(sm + QPoint(32, 40), Load(504));
  p.drawImage(sm + QPoint(50, 58), Load(505));
  p.drawImage(sm + QPoint(50, 76), Load(505));
  p.drawImage(sm + QPoint(28, 220), Load(191));
  p.drawImage(sm + QPoint(56, 220), Load(192));
  p.drawImage(sm + QPoint(84, 220), Load(197));
  p.drawImage(sm + QPoint(152, 220), Load(200));
  p.drawImage(sm + QPoint(214, 220), Load(203));
  const QPoint st(620, 270);
  p.drawImage(st, Load(163));
  QFont label(QStringLiteral("Liberation Sans"));
  label.setPixelSize(14);
  p.setFont(label);
  p.setPen(QColor(0x96, 0x96, 0x96));
  const char* names[] = {"Name : ", "IP : ", "DDNS : ", "Control Port : ", "Video Port : ", "Audio Transmit Port : ",
                         "Audio Receive Port : ", "ID : ", "Pass : "};
  // One height per entry of names, in the same order; the loop's 9 must match the length of both
  // arrays.
  const int ly[] = {37, 59, 81, 102, 126, 150, 174, 198, 222};
  for (int i = 0; i < 9; ++i)
    p.drawText(QRect(st + QPoint(15, ly[i]), QSize(103, 20)), Qt::AlignRight | Qt::AlignTop,
               QString::fromLatin1(names[i]));
  // The input boxes have heights of their own, a few pixels off the labels' in the upper rows.
  // There are eight for nine labels: the one at 81 has no box.
  for (int y : {33, 57, 100, 124, 148, 172, 198, 222})
    p.fillRect(QRect(st + QPoint(125, y), QSize(130, 20)), QColor(0xf0, 0xf0, 0xf0));
  p.drawImage(st + QPoint(184, 247), Load(165));
  p.drawImage(st + QPoint(224, 247), Load(170));
  p.drawImage(QPoint(10, 480), Load(128));
  return out;
}

TEST(ContactSheet, WritesTheSheetAndTheMockup) {
  // Must come before the mock-ups, because Qt cannot draw text without a QGuiApplication. The
  // tests above only read pixels and do without it.
  App();
  const QByteArray root = qgetenv("VURO_TEST_ROOT");
  // Falls back to the system's temporary directory when the variable is unset or empty. mkpath
  // also succeeds when the directory is already there, so a second run overwrites the files of the
  // first.
  const QString dir = QDir(root.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(root)).filePath("bitmaps");
  ASSERT_TRUE(QDir().mkpath(dir));
  QStringList files;
  for (int id : ExpectedIds()) {
    if (id == 129) continue;  // the skin is shown whole in the mock-up
    // The file name matters beyond storage: montage labels each picture with it, less the
    // extension, so the sheet shows the ids.
    const QString f = QDir(dir).filePath(QStringLiteral("%1.png").arg(id, 3, 10, QLatin1Char('0')));
    ASSERT_TRUE(Load(id).save(f));
    files << f;
  }
  const QString mockup = QDir(dir).filePath("mockup-main-window.png");
  ASSERT_TRUE(MainWindowMockup().save(mockup));
  ASSERT_TRUE(PanelMockups().save(QDir(dir).filePath("mockup-panels.png")));
  ASSERT_TRUE(DialogMockups().save(QDir(dir).filePath("mockup-dialogs.png")));
  const QString sheet = QDir(dir).filePath("contact-sheet.png");
  // These settings stand before the file names because montage applies -label to the images it
  // reads afterwards.
  QStringList args = {"-background", "#6a6f75", "-fill", "#101010", "-font",
                      "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "-pointsize", "9", "-label", "%t"};
  // Sixteen pictures to a row, shrunk to fit 120 by 70; the > keeps smaller ones at their own
  // size. The output file must come last. No shell is involved, so > and # need no quoting.
  args << files << QStringList{"-geometry", "120x70>+4+4", "-tile", "16x", sheet};
  QProcess montage;
  montage.start("montage", args);
  // Also false when montage is not installed and cannot start, so the test needs that tool on the
  // machine. The limit is two minutes.
  ASSERT_TRUE(montage.waitForFinished(120000));
  ASSERT_EQ(montage.exitCode(), 0) << montage.readAllStandardError().toStdString();
  // Reads the sheet back from disk, so that an exit code of 0 without a usable picture still
  // fails. The width check asks for more than 1600 pixels, over 100 for each of the sixteen
  // columns.
  const QImage result(sheet);
  ASSERT_FALSE(result.isNull());
  EXPECT_GT(result.width(), 16 * 100);
  std::printf("contact sheet: %s\nmock-up: %s\n(kept when VURO_KEEP_TEST_ROOT=1)\n", qPrintable(sheet),
              qPrintable(mockup));
}

}  // namespace
