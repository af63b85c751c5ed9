/*
 * Builds the motion-compensated prediction of a macroblock by copying or averaging reference
 * pixels at half-pixel vectors. ReconstructMacroblock splits the macroblock into luma and chroma
 * blocks by its motion type and derives the chroma vectors. Each block then goes through Predict,
 * which picks a kernel by width, rounding and vector parity and runs it on the reference plane
 * itself or, at the edge of the padding, on a gathered copy. Plane pointers address the first
 * picture pixel, so coordinates may be negative down to the border.
 */
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "decoder/dsp/dsp.h"
#include "decoder/x86/x86_init.h"

namespace vuro::decoder {

namespace {

// The plain kernels: one template per interpolation, instantiated for both widths.
template <int W>
void Copy(const uint8_t* src, uint8_t* dst, int pitch, int rows) {
  for (int r = 0; r < rows; ++r, src += pitch, dst += pitch) std::memcpy(dst, src, W);
}

// Round takes one off the bias: 3 and 4 average to 4 with Round 0 and to 3 with Round 1. Column W
// of the source is read as well.
template <int W, int Round>
void InterpH(const uint8_t* src, uint8_t* dst, int pitch, int rows) {
  for (int r = 0; r < rows; ++r, src += pitch, dst += pitch) {
    for (int c = 0; c < W; ++c) dst[c] = static_cast<uint8_t>((src[c] + src[c + 1] + 1 - Round) >> 1);
  }
}

template <int W, int Round>
void InterpV(const uint8_t* src, uint8_t* dst, int pitch, int rows) {
  for (int r = 0; r < rows; ++r, src += pitch, dst += pitch) {
    for (int c = 0; c < W; ++c) {
      dst[c] = static_cast<uint8_t>((src[c] + src[c + pitch] + 1 - Round) >> 1);
    }
  }
}

// All four pixels are summed before the one rounding, as two rounded averages in turn could
// differ. A sum of 6 gives 2 with Round 0 and 1 with Round 1.
template <int W, int Round>
void InterpHV(const uint8_t* src, uint8_t* dst, int pitch, int rows) {
  for (int r = 0; r < rows; ++r, src += pitch, dst += pitch) {
    for (int c = 0; c < W; ++c) {
      const int sum = src[c] + src[c + 1] + src[c + pitch] + src[c + pitch + 1];
      dst[c] = static_cast<uint8_t>((sum + 2 - Round) >> 2);
    }
  }
}

// Indexed by sixteenths of a chroma pixel: 0 to 2 go down to the whole pixel, 3 to 13 to the half,
// 14 and 15 up to the next whole one.
constexpr uint8_t kChromaRounding[16] = {0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2};

// The plain kernels by table index.
constexpr McKernel kPlainKernels[16] = {
    Copy<8>,  InterpH<8, 0>,  InterpV<8, 0>,  InterpHV<8, 0>,
    Copy<8>,  InterpH<8, 1>,  InterpV<8, 1>,  InterpHV<8, 1>,
    Copy<16>, InterpH<16, 0>, InterpV<16, 0>, InterpHV<16, 0>,
    Copy<16>, InterpH<16, 1>, InterpV<16, 1>, InterpHV<16, 1>,
};

}  // namespace

void InitMcKernels(McKernels& k, int level) {
  // The plain table goes in first, so an entry without a vector version still has a kernel.
  std::memcpy(k.predict, kPlainKernels, sizeof k.predict);
  InitMcKernelsX86(k, level);
}

namespace {

// Vector points beyond the padding: gather the source with every coordinate held inside the
// padded plane (the border already repeats the nearest picture pixel), then interpolate.
[[gnu::noinline]] void PredictOutside(McKernel kernel, const uint8_t* ref, uint8_t* dst, int pitch,
                                      int width, int rows, int sx, int sy, const PlaneBounds& b) {
  // 16 pixels plus the one extra column that the half-pixel kernels read; the buffer has an extra
  // row for the same reason.
  constexpr int kTmpPitch = 17;
  if (width > 16 || rows > 16 || rows < 1) return;  // larger than any block; the buffers hold 16
  uint8_t src[kTmpPitch * 17] = {};
  uint8_t out[kTmpPitch * 17];
  for (int r = 0; r <= rows; ++r) {
    const int cy = std::clamp(sy + r, -b.borderY, b.height + b.borderY - 1);
    const uint8_t* line = ref + cy * pitch;
    for (int c = 0; c <= width; ++c) {
      // With a border of 32, column -40 reads column -32, which holds the same edge pixel.
      const int cx = std::clamp(sx + c, -b.borderX, b.width + b.borderX - 1);
      src[r * kTmpPitch + c] = line[cx];
    }
  }
  kernel(src, out, kTmpPitch, rows);
  for (int r = 0; r < rows; ++r) std::memcpy(dst + r * pitch, out + r * kTmpPitch, width);
}

inline void Predict(const McKernels& mc, const uint8_t* ref, uint8_t* cur, int pitch, int width, int rows,
                    int x, int y, int vx, int vy, int rounding, const PlaneBounds& b) {
  // The low bit of each component selects the half-pixel kernel: width 16, rounding 1, odd vx and
  // even vy give 8 + 4 + 0 + 1 = 13, the horizontal one.
  const McKernel kernel = mc.predict[8 * (width == 16) + 4 * (rounding & 1) + 2 * (vy & 1) + (vx & 1)];
  // The shift rounds down, which fits the low bit as a half to add: vx = -3 gives -2 pixels plus a
  // half, that is -1.5.
  const int sx = x + (vx >> 1);
  const int sy = y + (vy >> 1);
  uint8_t* dst = cur + y * pitch + x;
  // The kernels read at most one column and one row beyond the block.
  if (sx >= -b.borderX && sx + width + 1 <= b.width + b.borderX && sy >= -b.borderY &&
      sy + rows + 1 <= b.height + b.borderY) [[likely]] {
    // The test above asks for the spare column and row even when the vector is whole, so a copy at
    // the very edge takes the other branch and yields the same pixels.
    kernel(ref + sy * pitch + sx, dst, pitch, rows);
  } else {
    PredictOutside(kernel, ref, dst, pitch, width, rows, sx, sy, b);
  }
}

}  // namespace

void PredictBlock(const McKernels& mc, const uint8_t* ref, uint8_t* cur, int pitch, int width, int rows,
                  int x, int y, int vx, int vy, int rounding, const PlaneBounds& b) {
  Predict(mc, ref, cur, pitch, width, rows, x, y, vx, vy, rounding, b);
}

// Works on the magnitude so that opposite sums give opposite vectors. A sum of 21 gives 2 * 1 from
// the whole part and 1 for the remainder 5, so 3 half pixels.
int ChromaFromFourVectors(int sum) {
  if (sum == 0) return 0;
  const int mag = sum < 0 ? -sum : sum;
  const int c = 2 * (mag >> 4) + kChromaRounding[mag & 15];
  return sum < 0 ? -c : c;
}

// Halves the vector for the half-size plane and moves every quarter position to the half pixel: 4
// gives 2, while 5, 6 and 7 all give 3.
int ChromaFromOneVector(int v) { return (v & 3) ? ((v | 2) >> 1) : (v >> 1); }

void ReconstructMacroblock(const McKernels& mc, const PicturePlanes& ref, const PicturePlanes& cur,
                           int mbx, int mby, int rounding, const MacroblockMotion& m) {
  const int w = cur.width, h = cur.height;
  const PlaneBounds luma{w, h, kLumaBorder, kLumaBorder};
  const PlaneBounds chroma{w / 2, h / 2, kChromaBorder, kChromaBorder};

  if (m.type != 2 && m.fieldPrediction) {
    // Two field predictions through a doubled pitch; bottom field one line down.
    const PlaneBounds lumaField{w, h / 2, kLumaBorder, kLumaBorder / 2};
    const PlaneBounds chromaField{w / 2, h / 4, kChromaBorder, kChromaBorder / 2};
    for (int field = 0; field < 2; ++field) {
      const int blk = field ? 2 : 0;
      const int sel = field ? m.bottomFieldRef : m.topFieldRef;
      const int vx = m.vx[blk];
      // Field prediction takes its vectors from entries 0 and 2. The vertical part is halved
      // because one step through the doubled pitch covers two frame lines.
      const int vy = m.vy[blk] >> 1;
      // The source field (sel) is chosen apart from the field written, so a bottom field may be
      // predicted from a top one. In field lines the macroblock starts at 8 * mby.
      Predict(mc, ref.y + sel * ref.yPitch, cur.y + field * cur.yPitch, 2 * cur.yPitch, 16, 8, 16 * mbx,
              8 * mby, vx, vy, rounding, lumaField);
      const int cvx = ChromaFromOneVector(vx);
      const int cvy = ChromaFromOneVector(vy);
      Predict(mc, ref.u + sel * ref.cPitch, cur.u + field * cur.cPitch, 2 * cur.cPitch, 8, 4, 8 * mbx,
              4 * mby, cvx, cvy, rounding, chromaField);
      Predict(mc, ref.v + sel * ref.cPitch, cur.v + field * cur.cPitch, 2 * cur.cPitch, 8, 4, 8 * mbx,
              4 * mby, cvx, cvy, rounding, chromaField);
    }
    return;
  }

  int cvx, cvy;
  if (m.type == 2) {
    for (int i = 0; i < 4; ++i) {
      Predict(mc, ref.y, cur.y, cur.yPitch, 8, 8, 16 * mbx + 8 * (i & 1), 16 * mby + 8 * (i >> 1),
              m.vx[i], m.vy[i], rounding, luma);
    }
    // Chroma stays one 8x8 block per plane, so the four luma vectors are merged into one; the sum
    // is passed undivided to keep the fraction for the rounding table.
    cvx = ChromaFromFourVectors(m.vx[0] + m.vx[1] + m.vx[2] + m.vx[3]);
    cvy = ChromaFromFourVectors(m.vy[0] + m.vy[1] + m.vy[2] + m.vy[3]);
  } else {
    Predict(mc, ref.y, cur.y, cur.yPitch, 16, 16, 16 * mbx, 16 * mby, m.vx[0], m.vy[0], rounding, luma);
    cvx = ChromaFromOneVector(m.vx[0]);
    cvy = ChromaFromOneVector(m.vy[0]);
  }
  Predict(mc, ref.u, cur.u, cur.cPitch, 8, 8, 8 * mbx, 8 * mby, cvx, cvy, rounding, chroma);
  Predict(mc, ref.v, cur.v, cur.cPitch, 8, 8, 8 * mbx, 8 * mby, cvx, cvy, rounding, chroma);
}

}  // namespace vuro::decoder
