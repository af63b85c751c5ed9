/*
 * Holds the constant code words, scans, matrices and escape limits of the video decoder, and
 * expands the code words into lookup tables that turn the bits ahead into a value and a code
 * length in one or two steps. The '0'/'1' strings are wrapped into lists with their counts, and
 * Build runs these through Fill for the plain tables and through FillTcoef for the coefficient
 * tables. An entry left at zero length means that no code starts with those bits. BuiltinVlcTables
 * builds the set on its first call and then hands out the same object. The limit functions repeat
 * facts of the coefficient lists, so a changed list needs matching limits.
 */
#include "decoder/tables.h"

#include <cstdlib>
#include <cstring>

namespace vuro::decoder {

namespace {

// Shift binds tighter than |, so M(4, 3) is 4 | 48 = 52. The low three bits give back the type and
// bits 4 and 5 the chroma pattern. Types here stop at 4, which keeps 7 free for stuffing.
constexpr int M(int type, int cbpc) { return type | cbpc << 4; }
// Short form that keeps the lists readable. T(1, 2, 1) is 0x10201: last in bit 16, run in bits 8
// to 15, level in bits 0 to 7. MakeTcoef takes it apart again.
constexpr int T(int last, int run, int level) { return TcoefValue(last, run, level); }

// Table B-6: MCBPC of I-VOPs.
constexpr VlcCode kMcbpcIntra[] = {
    {"1", M(3, 0)},      {"001", M(3, 1)},    {"010", M(3, 2)},    {"011", M(3, 3)},
    {"0001", M(4, 0)},   {"000001", M(4, 1)}, {"000010", M(4, 2)}, {"000011", M(4, 3)},
    {"000000001", kMcbpcStuffing},
};

// Table B-7: MCBPC of P-VOPs.
constexpr VlcCode kMcbpcInter[] = {
    {"1", M(0, 0)},         {"0011", M(0, 1)},      {"0010", M(0, 2)},      {"000101", M(0, 3)},
    {"011", M(1, 0)},       {"0000111", M(1, 1)},   {"0000110", M(1, 2)},   {"000000101", M(1, 3)},
    {"010", M(2, 0)},       {"0000101", M(2, 1)},   {"0000100", M(2, 2)},   {"00000101", M(2, 3)},
    {"00011", M(3, 0)},     {"00000100", M(3, 1)},  {"00000011", M(3, 2)},  {"0000011", M(3, 3)},
    {"000100", M(4, 0)},    {"000000100", M(4, 1)}, {"000000011", M(4, 2)}, {"000000010", M(4, 3)},
    {"000000001", kMcbpcStuffing},
};

// Table B-8: CBPY, value for intra macroblocks (inter ones use 15 - value).
constexpr VlcCode kCbpy[] = {
    {"0011", 0},  {"00101", 1}, {"00100", 2}, {"1001", 3},   {"00011", 4}, {"0111", 5},
    {"000010", 6}, {"1011", 7}, {"00010", 8}, {"000011", 9}, {"0101", 10}, {"1010", 11},
    {"0100", 12}, {"1000", 13}, {"0110", 14}, {"11", 15},
};

// Table B-12: motion vector difference codes by magnitude; a sign bit (1 negative) follows every
// code but the one of 0.
constexpr VlcCode kMvd[] = {
    {"1", 0},             {"01", 1},            {"001", 2},           {"0001", 3},
    {"000011", 4},        {"0000101", 5},       {"0000100", 6},       {"0000011", 7},
    {"000001011", 8},     {"000001010", 9},     {"000001001", 10},    {"0000010001", 11},
    {"0000010000", 12},   {"0000001111", 13},   {"0000001110", 14},   {"0000001101", 15},
    {"0000001100", 16},   {"0000001011", 17},   {"0000001010", 18},   {"0000001001", 19},
    {"0000001000", 20},   {"0000000111", 21},   {"0000000110", 22},   {"0000000101", 23},
    {"0000000100", 24},   {"00000000111", 25},  {"00000000110", 26},  {"00000000101", 27},
    {"00000000100", 28},  {"00000000011", 29},  {"00000000010", 30},  {"000000000011", 31},
    {"000000000010", 32},
};

// Table B-13: dct_dc_size_luminance.
constexpr VlcCode kDcSizeLuma[] = {
    {"011", 0},        {"11", 1},          {"10", 2},           {"010", 3},
    {"001", 4},        {"0001", 5},        {"00001", 6},        {"000001", 7},
    {"0000001", 8},    {"00000001", 9},    {"000000001", 10},   {"0000000001", 11},
    {"00000000001", 12},
};

// Table B-14: dct_dc_size_chrominance.
constexpr VlcCode kDcSizeChroma[] = {
    {"11", 0},          {"10", 1},           {"01", 2},            {"001", 3},
    {"0001", 4},        {"00001", 5},        {"000001", 6},        {"0000001", 7},
    {"00000001", 8},    {"000000001", 9},    {"0000000001", 10},   {"00000000001", 11},
    {"000000000001", 12},
};

// Table B-17: TCOEF of inter blocks (ITU-T H.263 Table 16); the sign bit follows each code.
constexpr VlcCode kTcoefInter[] = {
    {"10", T(0, 0, 1)},            {"1111", T(0, 0, 2)},          {"010101", T(0, 0, 3)},
    {"0010111", T(0, 0, 4)},       {"00011111", T(0, 0, 5)},      {"000100101", T(0, 0, 6)},
    {"000100100", T(0, 0, 7)},     {"0000100001", T(0, 0, 8)},    {"0000100000", T(0, 0, 9)},
    {"00000000111", T(0, 0, 10)},  {"00000000110", T(0, 0, 11)},  {"00000100000", T(0, 0, 12)},
    {"110", T(0, 1, 1)},           {"010100", T(0, 1, 2)},        {"00011110", T(0, 1, 3)},
    {"0000001111", T(0, 1, 4)},    {"00000100001", T(0, 1, 5)},   {"000001010000", T(0, 1, 6)},
    {"1110", T(0, 2, 1)},          {"00011101", T(0, 2, 2)},      {"0000001110", T(0, 2, 3)},
    {"000001010001", T(0, 2, 4)},  {"01101", T(0, 3, 1)},         {"000100011", T(0, 3, 2)},
    {"0000001101", T(0, 3, 3)},    {"01100", T(0, 4, 1)},         {"000100010", T(0, 4, 2)},
    {"000001010010", T(0, 4, 3)},  {"01011", T(0, 5, 1)},         {"0000001100", T(0, 5, 2)},
    {"000001010011", T(0, 5, 3)},  {"010011", T(0, 6, 1)},        {"0000001011", T(0, 6, 2)},
    {"000001010100", T(0, 6, 3)},  {"010010", T(0, 7, 1)},        {"0000001010", T(0, 7, 2)},
    {"010001", T(0, 8, 1)},        {"0000001001", T(0, 8, 2)},    {"010000", T(0, 9, 1)},
    {"0000001000", T(0, 9, 2)},    {"0010110", T(0, 10, 1)},      {"000001010101", T(0, 10, 2)},
    {"0010101", T(0, 11, 1)},      {"0010100", T(0, 12, 1)},      {"00011100", T(0, 13, 1)},
    {"00011011", T(0, 14, 1)},     {"000100001", T(0, 15, 1)},    {"000100000", T(0, 16, 1)},
    {"000011111", T(0, 17, 1)},    {"000011110", T(0, 18, 1)},    {"000011101", T(0, 19, 1)},
    {"000011100", T(0, 20, 1)},    {"000011011", T(0, 21, 1)},    {"000011010", T(0, 22, 1)},
    {"00000100010", T(0, 23, 1)},  {"00000100011", T(0, 24, 1)},  {"000001010110", T(0, 25, 1)},
    {"000001010111", T(0, 26, 1)}, {"0111", T(1, 0, 1)},          {"000011001", T(1, 0, 2)},
    {"00000000101", T(1, 0, 3)},   {"001111", T(1, 1, 1)},        {"00000000100", T(1, 1, 2)},
    {"001110", T(1, 2, 1)},        {"001101", T(1, 3, 1)},        {"001100", T(1, 4, 1)},
    {"0010011", T(1, 5, 1)},       {"0010010", T(1, 6, 1)},       {"0010001", T(1, 7, 1)},
    {"0010000", T(1, 8, 1)},       {"00011010", T(1, 9, 1)},      {"00011001", T(1, 10, 1)},
    {"00011000", T(1, 11, 1)},     {"00010111", T(1, 12, 1)},     {"00010110", T(1, 13, 1)},
    {"00010101", T(1, 14, 1)},     {"00010100", T(1, 15, 1)},     {"00010011", T(1, 16, 1)},
    {"000011000", T(1, 17, 1)},    {"000010111", T(1, 18, 1)},    {"000010110", T(1, 19, 1)},
    {"000010101", T(1, 20, 1)},    {"000010100", T(1, 21, 1)},    {"000010011", T(1, 22, 1)},
    {"000010010", T(1, 23, 1)},    {"000010001", T(1, 24, 1)},    {"0000000111", T(1, 25, 1)},
    {"0000000110", T(1, 26, 1)},   {"0000000101", T(1, 27, 1)},   {"0000000100", T(1, 28, 1)},
    {"00000100100", T(1, 29, 1)},  {"00000100101", T(1, 30, 1)},  {"00000100110", T(1, 31, 1)},
    {"00000100111", T(1, 32, 1)},  {"000001011000", T(1, 33, 1)}, {"000001011001", T(1, 34, 1)},
    {"000001011010", T(1, 35, 1)}, {"000001011011", T(1, 36, 1)}, {"000001011100", T(1, 37, 1)},
    {"000001011101", T(1, 38, 1)}, {"000001011110", T(1, 39, 1)}, {"000001011111", T(1, 40, 1)},
    {"0000011", kTcoefEscape},
};

// Table B-16: TCOEF of intra blocks; the same code words as B-17 with the events of intra blocks.
constexpr VlcCode kTcoefIntra[] = {
    {"10", T(0, 0, 1)},            {"110", T(0, 0, 2)},           {"1111", T(0, 0, 3)},
    {"01101", T(0, 0, 4)},         {"01100", T(0, 0, 5)},         {"010101", T(0, 0, 6)},
    {"010011", T(0, 0, 7)},        {"010010", T(0, 0, 8)},        {"0010111", T(0, 0, 9)},
    {"00011111", T(0, 0, 10)},     {"00011110", T(0, 0, 11)},     {"00011101", T(0, 0, 12)},
    {"000100101", T(0, 0, 13)},    {"000100100", T(0, 0, 14)},    {"000100011", T(0, 0, 15)},
    {"000100001", T(0, 0, 16)},    {"0000100001", T(0, 0, 17)},   {"0000100000", T(0, 0, 18)},
    {"0000001111", T(0, 0, 19)},   {"0000001110", T(0, 0, 20)},   {"00000000111", T(0, 0, 21)},
    {"00000000110", T(0, 0, 22)},  {"00000100000", T(0, 0, 23)},  {"00000100001", T(0, 0, 24)},
    {"000001010000", T(0, 0, 25)}, {"000001010001", T(0, 0, 26)}, {"000001010010", T(0, 0, 27)},
    {"1110", T(0, 1, 1)},          {"010100", T(0, 1, 2)},        {"0010110", T(0, 1, 3)},
    {"00011100", T(0, 1, 4)},      {"000100000", T(0, 1, 5)},     {"000011111", T(0, 1, 6)},
    {"0000001101", T(0, 1, 7)},    {"00000100010", T(0, 1, 8)},   {"000001010011", T(0, 1, 9)},
    {"000001010101", T(0, 1, 10)}, {"01011", T(0, 2, 1)},         {"0010101", T(0, 2, 2)},
    {"000011110", T(0, 2, 3)},     {"0000001100", T(0, 2, 4)},    {"000001010110", T(0, 2, 5)},
    {"010001", T(0, 3, 1)},        {"00011011", T(0, 3, 2)},      {"000011101", T(0, 3, 3)},
    {"0000001011", T(0, 3, 4)},    {"010000", T(0, 4, 1)},        {"000100010", T(0, 4, 2)},
    {"0000001010", T(0, 4, 3)},    {"001101", T(0, 5, 1)},        {"000011100", T(0, 5, 2)},
    {"0000001000", T(0, 5, 3)},    {"0010010", T(0, 6, 1)},       {"000011011", T(0, 6, 2)},
    {"000001010100", T(0, 6, 3)},  {"0010100", T(0, 7, 1)},       {"000011010", T(0, 7, 2)},
    {"000001010111", T(0, 7, 3)},  {"00011001", T(0, 8, 1)},      {"0000001001", T(0, 8, 2)},
    {"00011000", T(0, 9, 1)},      {"00000100011", T(0, 9, 2)},   {"00010111", T(0, 10, 1)},
    {"000011001", T(0, 11, 1)},    {"000011000", T(0, 12, 1)},    {"0000000111", T(0, 13, 1)},
    {"000001011000", T(0, 14, 1)}, {"0111", T(1, 0, 1)},          {"001100", T(1, 0, 2)},
    {"00010110", T(1, 0, 3)},      {"000010111", T(1, 0, 4)},     {"0000000110", T(1, 0, 5)},
    {"00000000101", T(1, 0, 6)},   {"00000000100", T(1, 0, 7)},   {"000001011001", T(1, 0, 8)},
    {"001111", T(1, 1, 1)},        {"000010110", T(1, 1, 2)},     {"0000000101", T(1, 1, 3)},
    {"001110", T(1, 2, 1)},        {"0000000100", T(1, 2, 2)},    {"0010001", T(1, 3, 1)},
    {"00000100100", T(1, 3, 2)},   {"0010000", T(1, 4, 1)},       {"00000100101", T(1, 4, 2)},
    {"0010011", T(1, 5, 1)},       {"000001011010", T(1, 5, 2)},  {"00010101", T(1, 6, 1)},
    {"000001011011", T(1, 6, 2)},  {"00010100", T(1, 7, 1)},      {"00010011", T(1, 8, 1)},
    {"00011010", T(1, 9, 1)},      {"000010101", T(1, 10, 1)},    {"000010100", T(1, 11, 1)},
    {"000010011", T(1, 12, 1)},    {"000010010", T(1, 13, 1)},    {"000010001", T(1, 14, 1)},
    {"00000100110", T(1, 15, 1)},  {"00000100111", T(1, 16, 1)},  {"000001011100", T(1, 17, 1)},
    {"000001011101", T(1, 18, 1)}, {"000001011110", T(1, 19, 1)}, {"000001011111", T(1, 20, 1)},
    {"0000011", kTcoefEscape},
};

// Takes the array by reference so that N is deduced and the count follows the initialiser when a
// code is added or removed. The list only points to the array, which has static storage and so
// outlives it.
template <size_t N>
constexpr VlcList List(const VlcCode (&codes)[N]) {
  return VlcList{codes, static_cast<int>(N)};
}

}  // namespace

// The extern declarations in the header give these const objects external linkage; a const at
// namespace scope would otherwise be private to this file. They are constant-initialised, so code
// that runs during static initialisation can already read them.
const VlcList kMcbpcIntraCodes = List(kMcbpcIntra);
const VlcList kMcbpcInterCodes = List(kMcbpcInter);
const VlcList kCbpyCodes = List(kCbpy);
const VlcList kMvdCodes = List(kMvd);
const VlcList kDcSizeLumaCodes = List(kDcSizeLuma);
const VlcList kDcSizeChromaCodes = List(kDcSizeChroma);
const VlcList kTcoefIntraCodes = List(kTcoefIntra);
const VlcList kTcoefInterCodes = List(kTcoefInter);

// Indexed by scan position, giving row * 8 + column. The third coefficient read, index 2, has the
// value 8 and so belongs to row 1, column 0.
const uint8_t kZigzagScan[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// Runs down the columns first: indices 0 to 3 give rows 0 to 3 of column 0, and index 4 moves on
// to column 1. It holds each position from 0 to 63 once, which an edit has to preserve or
// coefficients would overwrite each other.
const uint8_t kAlternateVerticalScan[64] = {
    0,  8,  16, 24, 1,  9,  2,  10, 17, 25, 32, 40, 48, 56, 57, 49,
    41, 33, 26, 18, 3,  11, 4,  12, 19, 27, 34, 42, 50, 58, 35, 43,
    51, 59, 20, 28, 5,  13, 6,  14, 21, 29, 36, 44, 52, 60, 37, 45,
    53, 61, 22, 30, 7,  15, 23, 31, 38, 46, 54, 62, 39, 47, 55, 63,
};

// Runs along the rows first: indices 0 to 3 stay in row 0 and index 4, with the value 8, starts
// row 1.
const uint8_t kAlternateHorizontalScan[64] = {
    0,  1,  2,  3,  8,  9,  16, 17, 10, 11, 4,  5,  6,  7,  15, 14,
    13, 12, 19, 18, 24, 25, 32, 33, 26, 27, 20, 21, 22, 23, 28, 29,
    30, 31, 34, 35, 40, 41, 48, 49, 42, 43, 36, 37, 38, 39, 44, 45,
    46, 47, 50, 51, 56, 57, 58, 59, 52, 53, 54, 55, 60, 61, 62, 63,
};

// Not symmetric, so rows and columns must not be swapped: index 2 (row 0, column 2) is 18, while
// index 16 (row 2, column 0) is 20.
const uint8_t kDefaultIntraMatrix[64] = {
    8,  17, 18, 19, 21, 23, 25, 27,
    17, 18, 19, 21, 23, 25, 27, 28,
    20, 21, 22, 23, 24, 26, 28, 30,
    21, 22, 23, 24, 26, 28, 30, 32,
    22, 23, 24, 26, 28, 30, 32, 35,
    23, 24, 26, 28, 30, 32, 35, 38,
    25, 26, 28, 30, 32, 35, 38, 41,
    27, 28, 30, 32, 35, 38, 41, 45,
};

// Symmetric, unlike the intra matrix, so a mix-up of rows and columns would not show here.
const uint8_t kDefaultNonIntraMatrix[64] = {
    16, 17, 18, 19, 20, 21, 22, 23,
    17, 18, 19, 20, 21, 22, 23, 24,
    18, 19, 20, 21, 22, 23, 24, 25,
    19, 20, 21, 22, 23, 24, 26, 27,
    20, 21, 22, 23, 25, 26, 27, 28,
    21, 22, 23, 24, 26, 27, 28, 30,
    22, 23, 24, 26, 27, 28, 30, 31,
    23, 24, 25, 27, 28, 30, 31, 33,
};

const uint8_t kChromaRoundingTable[16] = {0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2};

// Largest level that kTcoefIntra has for this last flag and run, or 0 when it has no such event.
// For last 0 and run 2 the list holds levels 1 to 5, so the result is 5. The arrays end at the
// longest listed runs, 14 for last 0 and 20 for last 1.
int IntraLmax(int last, int run) {
  static constexpr uint8_t kLast0[15] = {27, 10, 5, 4, 3, 3, 3, 3, 2, 2, 1, 1, 1, 1, 1};
  static constexpr uint8_t kLast1[21] = {8, 3, 2, 2, 2, 2, 2, 1, 1, 1, 1,
                                         1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  // A negative run would index before the arrays; the upper bounds are checked where each array is
  // read.
  if (run < 0) return 0;
  if (last) return run < 21 ? kLast1[run] : 0;
  return run < 15 ? kLast0[run] : 0;
}

// Largest run that kTcoefIntra has for this last flag and level. Level 3 with last 0 occurs up to
// run 7, so the result is 7. A result of 0 has two meanings: the level occurs only with run 0, as
// level 20 does with last 0, or it does not occur at all.
int IntraRmax(int last, int level) {
  // Slot 0 is a filler that lets the level index the array directly; the check below returns
  // before it could be read.
  static constexpr uint8_t kLast0[11] = {0, 14, 9, 7, 3, 2, 1, 1, 1, 1, 1};
  static constexpr uint8_t kLast1[4] = {0, 20, 6, 1};
  if (level < 1) return 0;
  if (last) return level < 4 ? kLast1[level] : 0;
  return level < 11 ? kLast0[level] : 0;
}

// The same limit as IntraLmax, taken from kTcoefInter. Run 2 with last 0 reaches level 4.
int InterLmax(int last, int run) {
  static constexpr uint8_t kLast0[27] = {12, 6, 4, 3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1,
                                         1,  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  if (run < 0) return 0;
  // With last 1 only runs 0 and 1 have levels above 1, and the runs go on to 40, so conditions
  // replace an array of 41 entries.
  if (last) return run == 0 ? 3 : (run == 1 ? 2 : (run <= 40 ? 1 : 0));
  return run < 27 ? kLast0[run] : 0;
}

// The counterpart of IntraRmax for kTcoefInter: level 2 with last 0 occurs up to run 10. Levels
// past the arrays, such as 7 to 12 with last 0, occur only with run 0, so 0 is their true limit.
int InterRmax(int last, int level) {
  static constexpr uint8_t kLast0[7] = {0, 26, 10, 6, 2, 1, 1};
  static constexpr uint8_t kLast1[3] = {0, 40, 1};
  if (level < 1) return 0;
  if (last) return level < 3 ? kLast1[level] : 0;
  return level < 7 ? kLast0[level] : 0;
}

namespace {

// One part of a lookup split by magnitude. A window value v in the range is found at v >> shift,
// with lo not subtracted, so the slots below lo >> shift stay unused. Both lo and hi must be
// multiples of 1 << shift for the steps in Fill to meet whole slots.
struct Range {
  uint32_t lo, hi;  // window values [lo, hi)
  int shift;
};

// Reads the string as a binary number, first character highest. The length has to come back as
// well because leading zeros vanish from the number: "000101" gives 5 with length 6, and "0101"
// would give 5 too.
uint32_t CodeBits(const char* s, int* len) {
  uint32_t v = 0;
  int n = 0;
  for (; s[n]; ++n) v = v << 1 | static_cast<uint32_t>(s[n] == '1');
  *len = n;
  return v;
}

// Fills the range tables of a code list read through a window of `window` bits. A code whose
// length the index cannot resolve is a table error and stops the program at start-up.
template <class Entry, class Make>
void Fill(const VlcList& list, int window, const Range* ranges, int nranges, Entry* const* tables,
          Make make) {
  for (int i = 0; i < list.count; ++i) {
    int len = 0;
    const uint32_t code = CodeBits(list.codes[i].bits, &len);
    // Besides catching a wrong list, this keeps the shift counts below from going negative.
    if (len > window) std::abort();
    // The code sits at the top of the window and whatever follows it is free, so it owns the
    // values from first up to but not including end. In the 12-bit window the luminance DC code
    // "11" owns 3072 to 4095.
    const uint32_t first = code << (window - len);
    const uint32_t end = (code + 1) << (window - len);
    for (int r = 0; r < nranges; ++r) {
      const uint32_t a = first > ranges[r].lo ? first : ranges[r].lo;
      const uint32_t b = end < ranges[r].hi ? end : ranges[r].hi;
      // A code may lie outside the ranges altogether. The motion code "1" covers 4096 to 8191 of
      // its 13-bit window, above the highest range, so it gets no entry and a difference of 0 has
      // to be recognised before the lookup.
      if (a >= b) continue;
      // The index keeps only the top window - shift bits. A longer code would share its slot with
      // another code and one would overwrite the other. The first DC range keeps 12 - 9 = 3 bits,
      // enough for "011" but not for "0001", which falls in the second range.
      if (len > window - ranges[r].shift) std::abort();
      // One step per slot, not per window value. For the DC code "11" this visits 3072 and 3584,
      // which are slots 6 and 7.
      for (uint32_t v = a; v < b; v += 1u << ranges[r].shift) {
        tables[r][v >> ranges[r].shift] = make(list.codes[i].value, len);
      }
    }
  }
}

// The narrow fields suffice for the lists passed here: the largest value is M(4, 3) = 52 and the
// longest code has 12 bits.
VlcEntry MakeVlc(int value, int len) {
  return VlcEntry{static_cast<int8_t>(value), static_cast<uint8_t>(len)};
}

TcoefEntry MakeTcoef(int value, int len) {
  // Must come before the split: -1 has all bits set and would turn into an event with run and
  // level 255. Listed events have a level of at least 1, so level 0 can mark the escape, whose
  // length is still kept so that the reader can skip its code.
  if (value == kTcoefEscape) return TcoefEntry{static_cast<uint8_t>(len), 0, 0, 0};
  return TcoefEntry{static_cast<uint8_t>(len), static_cast<uint8_t>((value >> 8) & 0xFF),
                    static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 16)};
}

// Two-level coefficient table (see TcoefTable).
void FillTcoef(const VlcList& list, TcoefTable& t) {
  int blocks = 0;
  // Second-level block given to each 9-bit prefix, -1 while it has none. Codes with the same first
  // 9 bits must land in the same block.
  int blockOf[512];
  for (int& b : blockOf) b = -1;
  for (int i = 0; i < list.count; ++i) {
    int len = 0;
    const uint32_t code = CodeBits(list.codes[i].bits, &len);
    const TcoefEntry e = MakeTcoef(list.codes[i].value, len);
    // A short code is repeated for each value of the bits after it: "10" fills slots 256 to 383.
    if (len <= 9) {
      const uint32_t first = code << (9 - len), end = (code + 1) << (9 - len);
      for (uint32_t v = first; v < end; ++v) t.first[v] = e;
      continue;
    }
    if (len > 12) std::abort();
    // Example: "0000100001" is 33 with length 10. Its prefix is 33 >> 1 = 16, one bit with the
    // value 1 remains, and that bit fills slots 4 to 7 of the block, since two of the three index
    // bits lie beyond the code.
    const uint32_t prefix = code >> (len - 9);
    if (blockOf[prefix] < 0) {
      // Guards the 16 blocks of TcoefTable::second. The inter list needs 12 of them, for the
      // prefixes 1 to 11 and 16.
      if (blocks == 16) std::abort();
      blockOf[prefix] = blocks++;
      // The first code with a prefix plants the link, and later ones reuse the block. The run
      // field carries the block number, and the length 0xFF cannot be mistaken for a real one,
      // which is at most 12. No short code owns this slot, because no code word is the beginning
      // of another.
      t.first[prefix] = TcoefEntry{kTcoefSecondLevel, static_cast<uint8_t>(blockOf[prefix]), 0, 0};
    }
    const uint32_t rest = code & ((1u << (len - 9)) - 1);
    const uint32_t first = rest << (12 - len), end = (rest + 1) << (12 - len);
    // The entry keeps the length of the whole code, the first 9 bits included, so a reader that
    // has only peeked skips it all at once.
    for (uint32_t v = first; v < end; ++v) t.second[blockOf[prefix]][v] = e;
  }
}

VlcTables Build() {
  VlcTables t;
  // Clearing gives the unfilled slots length 0, the mark for no code. It must come before the
  // fills, which write only the slots that codes own.
  std::memset(&t, 0, sizeof t);
  const Range whole512[] = {{0, 512, 0}};
  const Range whole64[] = {{0, 64, 0}};
  // The window has 13 bits, but values from 4096 up are left out, so the top bit is 0 and the
  // index depends on the 12 bits after it. Entry lengths still count that leading 0. The last
  // range starts at 4 because the lowest code, "000000000010", begins at 2 << 1 = 4.
  const Range mvd[] = {{512, 4096, 8}, {128, 512, 2}, {4, 128, 0}};
  // Each range resolves longer codes than the one before: 3 bits, then 5, then all 12. Shared by
  // both DC lists, whose longest codes have 11 and 12 bits.
  const Range dc[] = {{512, 4096, 9}, {128, 512, 7}, {0, 128, 0}};
  VlcEntry* const mcbpcIntra[] = {t.mcbpcIntra};
  VlcEntry* const mcbpcInter[] = {t.mcbpcInter};
  VlcEntry* const cbpy[] = {t.cbpy};
  VlcEntry* const mvdTables[] = {t.mvd[0], t.mvd[1], t.mvd[2]};
  VlcEntry* const dcLuma[] = {t.dcSizeLuma[0], t.dcSizeLuma[1], t.dcSizeLuma[2]};
  VlcEntry* const dcChroma[] = {t.dcSizeChroma[0], t.dcSizeChroma[1], t.dcSizeChroma[2]};
  // The range count must equal the number of table pointers passed, since Fill uses one index for
  // both. Each window is at least as long as the longest code of its list: 9 bits for MCBPC, 6 for
  // CBPY.
  Fill(kMcbpcIntraCodes, 9, whole512, 1, mcbpcIntra, MakeVlc);
  Fill(kMcbpcInterCodes, 9, whole512, 1, mcbpcInter, MakeVlc);
  Fill(kCbpyCodes, 6, whole64, 1, cbpy, MakeVlc);
  Fill(kMvdCodes, 13, mvd, 3, mvdTables, MakeVlc);
  Fill(kDcSizeLumaCodes, 12, dc, 3, dcLuma, MakeVlc);
  Fill(kDcSizeChromaCodes, 12, dc, 3, dcChroma, MakeVlc);
  FillTcoef(kTcoefIntraCodes, t.tcoefIntra);
  FillTcoef(kTcoefInterCodes, t.tcoefInter);
  return t;
}

}  // namespace

const VlcTables& BuiltinVlcTables() {
  // A function-local static is initialised once, on the first call, even if several threads arrive
  // together. Later calls only return the reference, which stays valid until static objects are
  // destroyed at exit.
  static const VlcTables tables = Build();
  return tables;
}

}  // namespace vuro::decoder
