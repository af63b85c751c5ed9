#include "platform/jpeg/jpeg.h"

#include <turbojpeg.h>

namespace {

// One decompressor per thread, reused from frame to frame and made anew after a failure, since
// a failed decompression can leave it unusable for the next frame.
class Decompressor {
 public:
  ~Decompressor() { Reset(); }
  tjhandle Get() {
    if (!handle_) handle_ = tjInitDecompress();
    return handle_;
  }
  void Reset() {
    if (handle_) tjDestroy(handle_);
    handle_ = nullptr;
  }

 private:
  tjhandle handle_ = nullptr;
};

thread_local Decompressor t_decompressor;

}  // namespace

int DecodeJpeg(const uint8_t* data, size_t size, std::vector<uint8_t>& picture, int& width,
               int& height, int& channels, int maxWidth, int maxHeight) {
  picture.clear();
  width = height = channels = 0;
  if (!data || size == 0) return 0;
  tjhandle tj = t_decompressor.Get();
  if (!tj) return 0;

  int w = 0, h = 0, subsamp = 0, colourspace = 0;
  if (tjDecompressHeader3(tj, data, static_cast<unsigned long>(size), &w, &h, &subsamp,
                          &colourspace) != 0) {
    t_decompressor.Reset();
    return 0;
  }
  // Grey and three-component images come out as BGR; four-component (CMYK, YCCK) ones fail.
  const bool usable = colourspace == TJCS_GRAY || colourspace == TJCS_YCbCr || colourspace == TJCS_RGB;
  channels = usable ? 3 : 4;
  if (!usable) return 0;
  if (w <= 0 || h <= 0 || w > maxWidth || h > maxHeight) return 0;

  width = w;
  height = h;
  picture.resize(size_t(w) * size_t(h) * 3);
  // A warning (truncated data, for one) fails the frame as well: half a picture is not shown.
  if (tjDecompress2(tj, data, static_cast<unsigned long>(size), picture.data(), w, w * 3, h, TJPF_BGR,
                    TJFLAG_BOTTOMUP | TJFLAG_STOPONWARNING) != 0) {
    t_decompressor.Reset();
    picture.clear();
    return 0;
  }
  return 1;
}

bool ConvertBgrPicture(const uint8_t* bgr, int width, int height, PixelCode pixelCode, uint8_t* out,
                       size_t outBytes) {
  if (pixelCode != PIXEL_XRGB32 && pixelCode != PIXEL_RGB565) return false;
  const int bpp = PixelCodeBytes(pixelCode);
  if (!bgr || !out || width < 0 || height < 0) return false;
  const size_t pixels = size_t(width) * size_t(height);
  if (outBytes < pixels * size_t(bpp)) return false;
  if (pixelCode == PIXEL_XRGB32) {
    for (size_t i = 0; i < pixels; ++i, bgr += 3, out += 4) {
      out[0] = bgr[0];
      out[1] = bgr[1];
      out[2] = bgr[2];
      out[3] = 0;
    }
  } else {
    for (size_t i = 0; i < pixels; ++i, bgr += 3, out += 2) {
      const uint16_t v = PackRgb565(bgr[2], bgr[1], bgr[0]);
      out[0] = uint8_t(v);
      out[1] = uint8_t(v >> 8);
    }
  }
  return true;
}
