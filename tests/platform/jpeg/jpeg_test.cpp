// JPEG frames against ImageMagick's decode of the same files, made here with ImageMagick.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/jpeg/jpeg.h"

namespace {

// The static's initialiser runs once per process, so all callers share one folder and a test can
// read back a file made earlier. mkdtemp replaces the X's of tmpl in place; if it fails, /tmp
// itself is used.
std::string TestDir() {
  static std::string dir = [] {
    const char* root = std::getenv("VURO_TEST_ROOT");
    std::string tmpl = std::string(root ? root : "/tmp") + "/jpeg.XXXXXX";
    return std::string(mkdtemp(tmpl.data()) ? tmpl : "/tmp");
  }();
  return dir;
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// Collects the raw bytes a shell command prints. A non-zero exit status discards what was read, so
// the caller's size check fails instead of comparing half a picture.
std::vector<uint8_t> RunForOutput(const std::string& cmd) {
  std::vector<uint8_t> out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.insert(out.end(), buf, buf + n);
  return pclose(p) == 0 ? out : std::vector<uint8_t>{};
}

// Makes a JPEG with ImageMagick; returns its path.
std::string MakeJpeg(const std::string& name, const std::string& args) {
  const std::string path = TestDir() + "/" + name + ".jpg";
  const std::string cmd = "convert " + args + " '" + path + "'";
  // A failed conversion is recorded, but the path is returned all the same; the caller then goes
  // on and fails on the unusable file too.
  EXPECT_EQ(system(cmd.c_str()), 0) << cmd;
  return path;
}

// args is pasted into a shell command, so special characters need quotes there, and width and
// height have to repeat the -size given in it.
struct Case {
  const char* name;
  const char* args;
  int width, height;
};

// Colour and grey pictures, odd sizes and every chroma sampling the cameras might use.
const Case kCases[] = {
    {"colour_420_odd", "-size 33x17 -seed 3 plasma: -sampling-factor 4:2:0 -quality 85", 33, 17},
    {"colour_422", "-size 64x48 -seed 5 plasma: -sampling-factor 4:2:2 -quality 75", 64, 48},
    {"colour_444_odd", "-size 35x9 -seed 9 plasma: -sampling-factor 4:4:4 -quality 95", 35, 9},
    {"grey_odd", "-size 33x17 gradient:white-black -type Grayscale -quality 90", 33, 17},
    {"colour_progressive", "-size 45x31 -seed 2 plasma: -interlace JPEG -quality 80", 45, 31},
    {"colour_d1", "-size 720x576 -seed 4 plasma: -quality 70", 720, 576},
    {"one_pixel", "-size 1x1 xc:'#336699'", 1, 1},
};

// Both decoders read the same JPEG, so the loss from compressing cancels out and only differences
// between the decoders remain.
TEST(Jpeg, MatchesImageMagickBottomUp) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = MakeJpeg(c.name, c.args);
    const std::vector<uint8_t> file = ReadFile(path);
    const std::vector<uint8_t> ref =
        RunForOutput("convert '" + path + "' -depth 8 rgb:-");
    ASSERT_EQ(ref.size(), size_t(c.width) * c.height * 3);

    std::vector<uint8_t> pic;
    int w = -1, h = -1, ch = -1;
    ASSERT_EQ(DecodeJpeg(file.data(), file.size(), pic, w, h, ch), 1);
    ASSERT_EQ(w, c.width);
    ASSERT_EQ(h, c.height);
    ASSERT_EQ(ch, 3);
    // Equal sizes also prove that rows carry no padding: 33x17 gives 33 * 17 * 3 = 1683 bytes,
    // where rows aligned to four bytes would take 100 instead of 99 each.
    ASSERT_EQ(pic.size(), ref.size());

    int maxDiff = 0;
    for (int y = 0; y < h; ++y) {
      // For 33x17 the top row, y = 0, is our row 16 and starts at byte 16 * 33 * 3 = 1584. The
      // index 2 - k below swaps blue and red.
      const uint8_t* ours = &pic[size_t(h - 1 - y) * w * 3];  // bottom-up BGR
      const uint8_t* theirs = &ref[size_t(y) * w * 3];         // top-down RGB
      for (int x = 0; x < w; ++x)
        for (int k = 0; k < 3; ++k)
          maxDiff = std::max(maxDiff, std::abs(int(ours[x * 3 + 2 - k]) - int(theirs[x * 3 + k])));
    }
    EXPECT_LE(maxDiff, 1);
  }
}

TEST(Jpeg, RefusesSizesAboveTheLimitBeforeDecoding) {
  const struct {
    int w, h;
    // Serves both as the expected return value and, negated, as whether pic must be empty.
    int ok;
  } sizes[] = {{720, 576, 1}, {768, 576, 0}, {721, 576, 0}, {720, 577, 0}};
  for (const auto& s : sizes) {
    const std::string name = "size_" + std::to_string(s.w) + "x" + std::to_string(s.h);
    const std::vector<uint8_t> file =
        ReadFile(MakeJpeg(name, "-size " + std::to_string(s.w) + "x" + std::to_string(s.h) + " xc:gray"));
    std::vector<uint8_t> pic;
    int w, h, ch;
    EXPECT_EQ(DecodeJpeg(file.data(), file.size(), pic, w, h, ch), s.ok) << name;
    EXPECT_EQ(pic.empty(), !s.ok) << name;
  }
  // A caller's own, smaller limit.
  const std::vector<uint8_t> d1 = ReadFile(TestDir() + "/size_720x576.jpg");
  std::vector<uint8_t> pic;
  int w, h, ch;
  // The last two arguments replace the default limit: the 720x576 file the loop left in the folder
  // was accepted there and is refused at 352x288.
  EXPECT_EQ(DecodeJpeg(d1.data(), d1.size(), pic, w, h, ch, 352, 288), 0);
}

TEST(Jpeg, BadDataIsAnErrorNotAnExit) {
  const std::vector<uint8_t> good = ReadFile(MakeJpeg("good", "-size 64x48 -seed 1 plasma: -quality 90"));
  // With more than 400 bytes, the 200 of the "header only" case lie within the file and reach no
  // further than its middle.
  ASSERT_GT(good.size(), 400u);
  const std::vector<uint8_t> cmyk = ReadFile(MakeJpeg("cmyk", "-size 16x16 xc:red -colorspace CMYK"));

  std::vector<uint8_t> corrupt = good;
  // Every seventh byte of the second half becomes 0xFF, the byte that introduces a JPEG marker.
  // The last two bytes, where the end marker stands, are kept.
  for (size_t i = corrupt.size() / 2; i < corrupt.size() - 2; i += 7) corrupt[i] = 0xFF;
  std::vector<uint8_t> noise(600);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 131 + 7);
  // The start marker in front of the noise gets it past a check of the first two bytes, so the
  // parsing after it is tested.
  noise[0] = 0xFF, noise[1] = 0xD8;

  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"truncated", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2)},
      {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 200)},
      {"scan overwritten", corrupt},
      {"noise after SOI", noise},
      {"SOI alone", {0xFF, 0xD8}},
      {"empty", {}},
      {"four components", cmyk},
  };
  for (const auto& c : cases) {
    // Starts filled, so that the check for empty shows that a refusal clears the caller's old
    // contents.
    std::vector<uint8_t> pic{1, 2, 3};
    int w = -1, h = -1, ch = -1;
    EXPECT_EQ(DecodeJpeg(c.bytes.data(), c.bytes.size(), pic, w, h, ch), 0) << c.what;
    EXPECT_TRUE(pic.empty()) << c.what;
  }
  std::vector<uint8_t> pic;
  int w, h, ch;
  DecodeJpeg(cmyk.data(), cmyk.size(), pic, w, h, ch);
  // The component count is reported even though the picture is refused.
  EXPECT_EQ(ch, 4);
  // The decoder is still usable after all that.
  EXPECT_EQ(DecodeJpeg(good.data(), good.size(), pic, w, h, ch), 1);
}

TEST(Jpeg, ConvertsToTheDisplayPixelCodes) {
  // Pixels as BGR triples.
  const uint8_t bgr[] = {255, 255, 255, 0, 0, 255, 7, 3, 7, 0x18, 0x9C, 0x48};
  uint8_t out32[16];
  ASSERT_TRUE(ConvertBgrPicture(bgr, 4, 1, PIXEL_XRGB32, out32, sizeof out32));
  // Blue, green and red keep their order, and each pixel gains a fourth byte of 0.
  const uint8_t want32[] = {255, 255, 255, 0, 0, 0, 255, 0, 7, 3, 7, 0, 0x18, 0x9C, 0x48, 0};
  EXPECT_EQ(std::vector<uint8_t>(out32, out32 + 16), std::vector<uint8_t>(want32, want32 + 16));

  uint8_t out16[8];
  ASSERT_TRUE(ConvertBgrPicture(bgr, 2, 2, PIXEL_RGB565, out16, sizeof out16));
  // Joins two bytes with the low one first; the shift binds tighter than the or.
  auto px = [&](int i) { return uint16_t(out16[2 * i] | out16[2 * i + 1] << 8); };
  EXPECT_EQ(px(0), 0xFFFF);
  EXPECT_EQ(px(1), 0xF800);  // red only
  EXPECT_EQ(px(2), 0x0000);  // low bits dropped
  // 0x48 >> 3 = 9, 0x9C >> 2 = 39 and 0x18 >> 3 = 3, so 9 << 11 | 39 << 5 | 3 = 0x4CE3.
  EXPECT_EQ(px(3), 0x4CE3);  // r 0x48, g 0x9C, b 0x18

  for (PixelCode other : {PIXEL_NONE, PIXEL_YUY2, PIXEL_RGB24, PIXEL_RGB555})
    EXPECT_FALSE(ConvertBgrPicture(bgr, 4, 1, other, out32, sizeof out32)) << other;
  // Four pixels need 16 bytes here and 8 in the 16-bit format below; one byte less is refused, not
  // partly filled.
  EXPECT_FALSE(ConvertBgrPicture(bgr, 4, 1, PIXEL_XRGB32, out32, sizeof out32 - 1));
  EXPECT_FALSE(ConvertBgrPicture(bgr, 4, 1, PIXEL_RGB565, out16, 7));
}

}  // namespace
