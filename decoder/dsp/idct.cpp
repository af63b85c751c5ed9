/*
 * Computes the 8x8 inverse DCT in two passes and registers it in the kernel table. The row pass
 * reads the block and writes a scratch array with 32-bit sums; the column pass reads the scratch
 * array and writes back over the block with saturating 16-bit steps. The result must be bit-exact,
 * so the order of the saturating and truncating operations matters even where plain algebra would
 * allow another.
 */
#include <cstdint>

#include "decoder/dsp/dsp.h"
#include "decoder/dsp/idct_tables.h"
#include "decoder/x86/x86_init.h"

namespace vuro::decoder {

namespace {

inline int16_t Sat16(int32_t v) {
  return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

// Row sums wrap modulo 2^32 like the vector adds, so compute them unsigned.
inline int32_t Wrap(uint32_t v) { return static_cast<int32_t>(v); }

// Unsigned arithmetic makes overflow wrap; the same overflow in signed arithmetic would be
// undefined.
inline uint32_t Mul(int32_t x, int32_t c) {
  return static_cast<uint32_t>(x) * static_cast<uint32_t>(c);
}

inline int16_t AddS(int16_t a, int16_t b) { return Sat16(int32_t{a} + b); }
inline int16_t SubS(int16_t a, int16_t b) { return Sat16(int32_t{a} - b); }
// With a signed 16-bit constant the factor c / 65536 stays below one half, which is why the column
// pass adds an operand back or doubles a product to reach larger factors.
inline int16_t MulHi(int16_t v, int16_t c) {
  return static_cast<int16_t>((int32_t{v} * c) >> 16);
}

}  // namespace

void InverseDctC(int16_t* block) {
  int16_t scratch[64];

  for (int row = 0; row < 8; ++row) {
    const int16_t* x = block + 8 * row;
    const int32_t* w = kIdctRowWeights[row];
    const int32_t c4 = w[0], c2 = w[1], c6 = w[2], c1 = w[3], c3 = w[4], c5 = w[5], c7 = w[6];
    const uint32_t rnd = static_cast<uint32_t>(kIdctRowRounders[row]);

    // The a terms hold the even coefficients and the b terms the odd ones. The rounder sits in a,
    // so it enters both the sum and the difference of each mirrored output pair.
    const uint32_t a0 = Mul(x[0], c4) + Mul(x[4], c4) + Mul(x[2], c2) + Mul(x[6], c6) + rnd;
    const uint32_t a1 = Mul(x[0], c4) - Mul(x[4], c4) + Mul(x[2], c6) - Mul(x[6], c2) + rnd;
    const uint32_t a2 = Mul(x[0], c4) - Mul(x[4], c4) - Mul(x[2], c6) + Mul(x[6], c2) + rnd;
    const uint32_t a3 = Mul(x[0], c4) + Mul(x[4], c4) - Mul(x[2], c2) - Mul(x[6], c6) + rnd;
    const uint32_t b0 = Mul(x[1], c1) + Mul(x[3], c3) + Mul(x[5], c5) + Mul(x[7], c7);
    const uint32_t b1 = Mul(x[1], c3) - Mul(x[3], c7) - Mul(x[5], c1) - Mul(x[7], c5);
    const uint32_t b2 = Mul(x[1], c5) - Mul(x[3], c1) + Mul(x[5], c7) + Mul(x[7], c3);
    const uint32_t b3 = Mul(x[1], c7) - Mul(x[3], c5) + Mul(x[5], c3) - Mul(x[7], c1);

    int16_t* y = scratch + 8 * row;
    // The conversion to signed comes before the shift so that the sign is carried down.
    y[0] = Sat16(Wrap(a0 + b0) >> 11);
    y[1] = Sat16(Wrap(a1 + b1) >> 11);
    y[2] = Sat16(Wrap(a2 + b2) >> 11);
    y[3] = Sat16(Wrap(a3 + b3) >> 11);
    y[4] = Sat16(Wrap(a3 - b3) >> 11);
    y[5] = Sat16(Wrap(a2 - b2) >> 11);
    y[6] = Sat16(Wrap(a1 - b1) >> 11);
    y[7] = Sat16(Wrap(a0 - b0) >> 11);
  }

  for (int col = 0; col < 8; ++col) {
    const int16_t* s = scratch + col;
    const int16_t y0 = s[0], y1 = s[8], y2 = s[16], y3 = s[24];
    const int16_t y4 = s[32], y5 = s[40], y6 = s[48], y7 = s[56];

    // Adding y3 to its own product gives an effective factor of 1 + kIdctT3 / 65536.
    const int16_t p = SubS(AddS(MulHi(y3, kIdctT3), y3), y5);
    const int16_t q = AddS(AddS(MulHi(y5, kIdctT3), y3), y5);
    const int16_t r = AddS(MulHi(y7, kIdctT1), y1);
    const int16_t t = SubS(MulHi(y1, kIdctT1), y7);

    const int16_t b0 = AddS(r, q);
    const int16_t b3 = SubS(t, p);
    const int16_t t1 = SubS(r, q);
    const int16_t t2 = AddS(t, p);
    const int16_t m = MulHi(AddS(t1, t2), kIdctK);
    const int16_t n = MulHi(SubS(t1, t2), kIdctK);
    // Doubling after the multiply makes the factor 2 * kIdctK / 65536, but the low bit is already
    // lost; a single wider multiply would give different results.
    const int16_t b1 = AddS(m, m);
    const int16_t b2 = AddS(n, n);

    const int16_t e2 = SubS(MulHi(y2, kIdctT2), y6);
    const int16_t e6 = AddS(MulHi(y6, kIdctT2), y2);
    const int16_t sum = AddS(y0, y4);
    const int16_t dif = SubS(y0, y4);
    const int16_t a0 = AddS(sum, e6);
    const int16_t a3 = SubS(sum, e6);
    const int16_t a1 = AddS(dif, e2);
    const int16_t a2 = SubS(dif, e2);

    int16_t* o = block + col;
    // No rounding term is added here, so the shift rounds down: 63 becomes 0 and -1 stays -1.
    o[0] = static_cast<int16_t>(AddS(a0, b0) >> 6);
    o[8] = static_cast<int16_t>(AddS(a1, b1) >> 6);
    o[16] = static_cast<int16_t>(AddS(a2, b2) >> 6);
    o[24] = static_cast<int16_t>(AddS(a3, b3) >> 6);
    o[32] = static_cast<int16_t>(SubS(a3, b3) >> 6);
    o[40] = static_cast<int16_t>(SubS(a2, b2) >> 6);
    o[48] = static_cast<int16_t>(SubS(a1, b1) >> 6);
    o[56] = static_cast<int16_t>(SubS(a0, b0) >> 6);
  }
}

// The plain transform is the default, set before the x86 step so that it cannot undo a
// replacement.
void InitIdctKernels(IdctKernels& k, int level) {
  k.inverse = InverseDctC;
  InitIdctKernelsX86(k, level);
}

}  // namespace vuro::decoder
