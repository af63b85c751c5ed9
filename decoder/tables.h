// Constant tables of ISO/IEC 14496-2 (Annex B) and ITU-T H.263: scans, default matrices and the
// variable-length codes, plus the lookup tables built from the code lists.
#pragma once

#include <cstdint>

namespace vuro::decoder {

// One code word of a variable-length table, as the standard lists it ('0'/'1' characters, the
// sign bit of signed codes not included).
struct VlcCode {
  const char* bits;
  int value;
};

struct VlcList {
  const VlcCode* codes;
  int count;
};

// Values of the code lists.
inline constexpr int kMcbpcStuffing = 7;  // MCBPC: type | cbpc << 4; stuffing has type 7
inline constexpr int kTcoefEscape = -1;   // TCOEF: last << 16 | run << 8 | level; escape -1

inline constexpr int TcoefValue(int last, int run, int level) { return last << 16 | run << 8 | level; }

extern const VlcList kMcbpcIntraCodes;   // Table B-6
extern const VlcList kMcbpcInterCodes;   // Table B-7
extern const VlcList kCbpyCodes;         // Table B-8, value in the intra sense
extern const VlcList kMvdCodes;          // Table B-12, value = magnitude 0..32, sign bit follows
extern const VlcList kDcSizeLumaCodes;   // Table B-13
extern const VlcList kDcSizeChromaCodes; // Table B-14
extern const VlcList kTcoefIntraCodes;   // Table B-16
extern const VlcList kTcoefInterCodes;   // Table B-17
extern const VlcList kRvlcIntraCodes;    // reversible TCOEF, events of intra blocks
extern const VlcList kRvlcInterCodes;    // the same code words, events of inter blocks

extern const uint8_t kZigzagScan[64];               // raster position of each scan position
extern const uint8_t kAlternateVerticalScan[64];
extern const uint8_t kAlternateHorizontalScan[64];
extern const uint8_t kDefaultIntraMatrix[64];       // raster order
extern const uint8_t kDefaultNonIntraMatrix[64];
extern const uint8_t kChromaRoundingTable[16];

// Escape offsets of the TCOEF tables.
int IntraLmax(int last, int run);
int IntraRmax(int last, int level);
int InterLmax(int last, int run);
int InterRmax(int last, int level);

// A decoded table entry: value and code length (0: no code starts with these bits).
struct VlcEntry {
  int8_t value;
  uint8_t len;
};

// TCOEF entry: len 0 is no code, level 0 the escape; len kTcoefSecondLevel sends the lookup on
// to block `run` of the second level.
struct TcoefEntry {
  uint8_t len;
  uint8_t run;
  uint8_t level;
  uint8_t last;
};
inline constexpr uint8_t kTcoefSecondLevel = 0xFF;

// A coefficient table in two levels: the next 9 bits, then for the codes of 10 to 12 bits the 3
// bits after them. Most events are short, so the lookup rarely takes the second step.
struct TcoefTable {
  TcoefEntry first[512];
  TcoefEntry second[16][8];
};

// A reversible coefficient table by the form of its code words: 1 0^k 1 or 0 1^a 0 1^b 0, then
// one bit x and the sign. The form is found by counting bits, and the entry is
// ones[k][x] or zeros[n (n + 1) / 2 + b][x] with n = a + b. Codes are at most 15 bits long.
inline constexpr int kRvlcMaxZeros = 12;  // k
inline constexpr int kRvlcMaxOnes = 11;   // a + b
struct RvlcTable {
  TcoefEntry ones[kRvlcMaxZeros + 1][2];
  TcoefEntry zeros[(kRvlcMaxOnes + 1) * (kRvlcMaxOnes + 2) / 2][2];
};

// The lookup tables, indexed by the bits ahead:
// - MCBPC by the next 9 bits, CBPY by the next 6.
// - MVD (after a leading 0) by the next 12 bits b: [0] by b >> 8 when b >= 512, [1] by b >> 2
//   when 128 <= b < 512, [2] by b when 4 <= b < 128; below 4 no code.
// - DC sizes by the next 12 bits b: [0] by b >> 9 when b >= 512, [1] by b >> 7 when
//   128 <= b < 512, [2] by b when b < 128.
struct VlcTables {
  VlcEntry mcbpcIntra[512];
  VlcEntry mcbpcInter[512];
  VlcEntry cbpy[64];
  VlcEntry mvd[3][128];
  VlcEntry dcSizeLuma[3][128];
  VlcEntry dcSizeChroma[3][128];
  TcoefTable tcoefIntra;
  TcoefTable tcoefInter;
  RvlcTable rvlcIntra;
  RvlcTable rvlcInter;
};

// Built once from the code lists; the same for every instance.
const VlcTables& BuiltinVlcTables();

}  // namespace vuro::decoder
