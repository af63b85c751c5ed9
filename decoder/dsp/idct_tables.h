// Constants of the fixed-point inverse DCT, shared by the plain and the vector versions.
#pragma once

#include <cstdint>

namespace vuro::decoder {

// Per row: C4, C2, C6, C1, C3, C5, C7 = round(16384 * s(row) * s(j)), s(j) = sqrt(2) cos(j pi/16).
inline constexpr int32_t kIdctRowWeights[8][7] = {
    {16384, 21407, 8867, 22725, 19266, 12873, 4520},  {22725, 29692, 12299, 31521, 26722, 17855, 6270},
    {21407, 27969, 11585, 29692, 25172, 16819, 5906}, {19266, 25172, 10426, 26722, 22654, 15137, 5315},
    {16384, 21407, 8867, 22725, 19266, 12873, 4520},  {19266, 25172, 10426, 26722, 22654, 15137, 5315},
    {21407, 27969, 11585, 29692, 25172, 16819, 5906}, {22725, 29692, 12299, 31521, 26722, 17855, 6270},
};

// Row 0's rounder (32 after the row shift) is the half unit of the column pass's final >> 6.
inline constexpr int32_t kIdctRowRounders[8] = {65536, 3597, 2260, 1203, 0, 120, 512, 512};

inline constexpr int16_t kIdctT1 = 13036;   // tan(pi/16) * 65536
inline constexpr int16_t kIdctT2 = 27146;   // tan(2 pi/16) * 65536
inline constexpr int16_t kIdctT3 = -21746;  // (tan(3 pi/16) - 1) * 65536
inline constexpr int16_t kIdctK = 23170;    // cos(pi/4) / 2 * 65536

}  // namespace vuro::decoder
