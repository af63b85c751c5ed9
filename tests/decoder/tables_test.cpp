// The constant tables as typed from the standards: every code table prefix-free and complete (up
// to the all-zero words the standards leave out against start-code emulation), the lookups decode
// every listed word, the two coefficient tables share one code set, the escape offsets agree with
// the code lists, the scans are permutations; the reversible tables read from both ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>

#include "decoder/bits.h"
#include "decoder/coefficients.h"
#include "decoder/picture.h"
#include "decoder/tables.h"

namespace vuro::decoder {
namespace {

// Checks the decoder's constant tables from two sides: as lists, by comparing and counting the
// words as strings, and through the lookups, by decoding words laid into a small buffer. The list
// tests walk the code lists alone. Most lookup tests take the tables of BuiltinVlcTables, let
// ReaderOf put a word and random bits into a buffer, and compare the decoded event and the
// reader's position with the list entry. The random generators have fixed seeds, so a failure
// repeats with the same bits. The scans and the DC scaler are checked at chosen points at the end.
struct Table {
  const char* name;
  const VlcList* list;
  int missingZeros;  // the all-zero word of this length is the only one not covered
};

const Table kTables[] = {
    {"mcbpc_intra", &kMcbpcIntraCodes, 0},  // holes checked below
    {"mcbpc_inter", &kMcbpcInterCodes, 9},
    {"cbpy", &kCbpyCodes, 5},
    {"mvd", &kMvdCodes, 11},
    {"dc_size_luma", &kDcSizeLumaCodes, 11},
    {"dc_size_chroma", &kDcSizeChromaCodes, 12},
    {"tcoef_intra", &kTcoefIntraCodes, 9},
    {"tcoef_inter", &kTcoefInterCodes, 9},
};

// Sum of 2^-len in units of 2^-16.
uint64_t Kraft(const VlcList& l) {
  // A word of n bits covers 2^(16-n) of the 65536 windows of 16 bits, so a 9-bit word adds 128.
  // Words that are prefix-free cover separate windows, and a complete table therefore adds up to
  // 65536. No word may be longer than 16 bits, or the shift count would wrap.
  uint64_t sum = 0;
  for (int i = 0; i < l.count; ++i) sum += uint64_t{1} << (16 - std::string(l.codes[i].bits).size());
  return sum;
}

TEST(CodeTables, PrefixFreeAndCompleteUpToTheZeroWord) {
  for (const Table& t : kTables) {
    SCOPED_TRACE(t.name);
    const VlcList& l = *t.list;
    for (int i = 0; i < l.count; ++i) {
      const std::string a = l.codes[i].bits;
      ASSERT_FALSE(a.empty());
      ASSERT_EQ(a.find_first_not_of("01"), std::string::npos);
      for (int j = 0; j < l.count; ++j) {
        if (i == j) continue;
        const std::string b = l.codes[j].bits;
        // The comparison looks at no more than the first a.size() characters of b, so 0 means that
        // b begins with a. Both orders of a pair come up in the two loops, and a word listed twice
        // fails too.
        EXPECT_NE(b.compare(0, a.size(), a), 0) << a << " is a prefix of " << b;
      }
    }
    // 0 skips this check, for the one table whose gaps are more than a single word. Elsewhere the
    // missing word of n zeros costs 2^(16-n) windows: with 11, as for mvd, the sum must be 65536 -
    // 32 = 65504.
    if (t.missingZeros) {
      // Everything is covered except the words that begin with missingZeros zeros.
      EXPECT_EQ(Kraft(l), (uint64_t{1} << 16) - (uint64_t{1} << (16 - t.missingZeros)));
    }
  }
  // Table B-6 leaves out the words that begin 0000 001, 0000 0001 or 0000 0000 0.
  EXPECT_EQ(Kraft(kMcbpcIntraCodes),
            (uint64_t{1} << 16) - (uint64_t{1} << 9) - (uint64_t{1} << 8) - (uint64_t{1} << 7));
}

TEST(CodeTables, IntraAndInterCoefficientsShareTheirCodeWords) {
  std::set<std::string> intra, inter;
  for (int i = 0; i < kTcoefIntraCodes.count; ++i) intra.insert(kTcoefIntraCodes.codes[i].bits);
  for (int i = 0; i < kTcoefInterCodes.count; ++i) inter.insert(kTcoefInterCodes.codes[i].bits);
  EXPECT_EQ(intra.size(), 103u);
  EXPECT_EQ(intra, inter);
}

TEST(CodeTables, EscapeOffsetsAgreeWithTheCodeLists) {
  struct Lists {
    const VlcList* list;
    // lmax is asked with (last, run) for the highest level in the table, rmax with (last, level)
    // for the longest run. Both must give 0 where the list has no such event.
    int (*lmax)(int, int);
    int (*rmax)(int, int);
  } both[] = {{&kTcoefIntraCodes, IntraLmax, IntraRmax}, {&kTcoefInterCodes, InterLmax, InterRmax}};
  for (const Lists& l : both) {
    std::map<std::pair<int, int>, int> maxLevel, maxRun;  // (last, run) -> level, (last, level) -> run
    std::set<int> values;
    for (int i = 0; i < l.list->count; ++i) {
      const int v = l.list->codes[i].value;
      if (v == kTcoefEscape) continue;
      EXPECT_TRUE(values.insert(v).second) << "duplicate event " << v;
      // A value packs last from bit 16 up, run in bits 8 to 15 and level in bits 0 to 7: 0x010203
      // is last 1, run 2, level 3. The escape is skipped above because its value is not an event.
      const int last = v >> 16, run = (v >> 8) & 0xFF, level = v & 0xFF;
      maxLevel[{last, run}] = std::max(maxLevel[{last, run}], level);
      // An event also counts for the levels below its own: run 2 with level 3 raises the entries
      // of levels 1, 2 and 3 to at least 2. The map's operator[] starts a new entry at 0, which
      // makes std::max work the first time.
      for (int lv = 1; lv <= level; ++lv) maxRun[{last, lv}] = std::max(maxRun[{last, lv}], run);
    }
    for (int last = 0; last < 2; ++last) {
      for (int run = 0; run < 64; ++run) {
        const auto it = maxLevel.find({last, run});
        EXPECT_EQ(l.lmax(last, run), it == maxLevel.end() ? 0 : it->second) << last << "," << run;
      }
      for (int level = 1; level < 40; ++level) {
        const auto it = maxRun.find({last, level});
        EXPECT_EQ(l.rmax(last, level), it == maxRun.end() ? 0 : it->second) << last << "," << level;
      }
    }
  }
}

// Reads `code` followed by random bits through the decoder's own lookup.
BitReader ReaderOf(const std::string& code, std::vector<uint8_t>& storage, std::mt19937& rng) {
  // The buffer belongs to the caller because the reader is set up on its data. A later call with
  // the same buffer overwrites the bits, so a reader is used up before the next one is made.
  // Characters of the code past the 64th would be dropped.
  std::string bits = code;
  while (bits.size() < 64) bits += "01"[rng() & 1];
  storage.assign(8, 0);
  // Bits go in most significant first: character 0 becomes 0x80 of byte 0, character 8 becomes
  // 0x80 of byte 1.
  for (size_t i = 0; i < 64; ++i) storage[i / 8] |= static_cast<uint8_t>((bits[i] == '1') << (7 - i % 8));
  BitReader br;
  BitReaderInit(br, storage.data(), storage.size());
  return br;
}

TEST(CodeTables, LookupsDecodeEveryListedWord) {
  const VlcTables& vlc = BuiltinVlcTables();
  std::mt19937 rng(5);
  std::vector<uint8_t> buf;
  // The rounds repeat the same words with other random tails and signs, so that a lookup swayed by
  // the bits behind a word is likely to show.
  for (int rep = 0; rep < 8; ++rep) {
    // The inter count serves for both lists. That holds because both are prefix-free, hence
    // without duplicates, and share one set of words.
    for (int i = 0; i < kTcoefInterCodes.count; ++i) {
      for (int intra = 0; intra < 2; ++intra) {
        const VlcCode& c = (intra ? kTcoefIntraCodes : kTcoefInterCodes).codes[i];
        if (c.value == kTcoefEscape) continue;
        const int sign = static_cast<int>(rng() & 1);
        BitReader br = ReaderOf(std::string(c.bits) + "01"[sign], buf, rng);
        TcoefEvent ev;
        ASSERT_TRUE(intra ? DecodeIntraTcoef(br, vlc, &ev) : DecodeInterTcoef(br, vlc, &ev)) << c.bits;
        EXPECT_EQ(TcoefValue(ev.last, ev.run, std::abs(ev.level)), c.value) << c.bits;
        EXPECT_EQ(ev.level < 0, sign == 1);
        // The position counts bits and must stop right behind the word and its sign bit: 8 for a
        // word of 7 bits. Reading further would lose the start of the next event.
        EXPECT_EQ(br.pos, std::string(c.bits).size() + 1);
      }
    }
    for (int i = 0; i < kMvdCodes.count; ++i) {
      const VlcCode& c = kMvdCodes.codes[i];
      // The zero difference has no sign bit, so none is drawn or appended for it.
      const bool negative = c.value != 0 && (rng() & 1);
      BitReader br = ReaderOf(std::string(c.bits) + (c.value ? (negative ? "1" : "0") : ""), buf, rng);
      // 99 lies outside the codes -32..32, so a lookup that reports success without storing a code
      // fails the comparison.
      int code = 99;
      ASSERT_TRUE(DecodeMvdCode(br, vlc, &code)) << c.bits;
      EXPECT_EQ(code, negative ? -c.value : c.value) << c.bits;
    }
    for (int chroma = 0; chroma < 2; ++chroma) {
      const VlcList& l = chroma ? kDcSizeChromaCodes : kDcSizeLumaCodes;
      for (int i = 0; i < l.count; ++i) {
        BitReader br = ReaderOf(l.codes[i].bits, buf, rng);
        EXPECT_EQ(chroma ? DecodeDcSizeChroma(br, vlc) : DecodeDcSizeLuma(br, vlc), l.codes[i].value);
        EXPECT_EQ(br.pos, std::string(l.codes[i].bits).size());
      }
    }
  }
  // Words the tables do not hold are refused, not read past.
  BitReader br = ReaderOf("0000000000001", buf, rng);
  int code;
  // The refused words here and below begin with at least as many zeros as the missing word of
  // their table in kTables: 11 for mvd, 9 for inter coefficients, 11 and 12 for the DC sizes.
  EXPECT_FALSE(DecodeMvdCode(br, vlc, &code));
  br = ReaderOf("0000000001", buf, rng);
  TcoefEvent ev;
  EXPECT_FALSE(DecodeInterTcoef(br, vlc, &ev));
  br = ReaderOf("000000000001", buf, rng);
  EXPECT_EQ(DecodeDcSizeLuma(br, vlc), -1);
  br = ReaderOf("0000000000001", buf, rng);
  EXPECT_EQ(DecodeDcSizeChroma(br, vlc), -1);
}

// The reversible tables: every word reads the same from the other end (prefix-free both ways),
// the two share one set of 169 words and the escape, no event twice.
TEST(ReversibleTables, PrefixFreeFromBothEndsWithOneCodeSet) {
  std::set<std::string> words[2];
  for (int intra = 0; intra < 2; ++intra) {
    const VlcList& l = intra ? kRvlcIntraCodes : kRvlcInterCodes;
    std::set<int> values;
    for (int i = 0; i < l.count; ++i) {
      const std::string a = l.codes[i].bits;
      ASSERT_LE(a.size(), 15u);
      words[intra].insert(a);
      EXPECT_TRUE(values.insert(l.codes[i].value).second) << a;
      // Reversing both words turns the suffix test into a prefix test: 011 ends 1011 just as 110
      // begins 1101. A decoder that reads backwards from the end of a packet needs this property.
      const std::string ra(a.rbegin(), a.rend());
      for (int j = 0; j < l.count; ++j) {
        if (i == j) continue;
        const std::string b = l.codes[j].bits;
        const std::string rb(b.rbegin(), b.rend());
        EXPECT_NE(b.compare(0, a.size(), a), 0) << a << " is a prefix of " << b;
        EXPECT_NE(rb.compare(0, ra.size(), ra), 0) << a << " is a suffix of " << b;
      }
    }
    EXPECT_EQ(l.count, 170);
  }
  EXPECT_EQ(words[0], words[1]);
}

TEST(ReversibleTables, LookupDecodesEveryWordAndTheEscape) {
  const VlcTables& vlc = BuiltinVlcTables();
  std::mt19937 rng(9);
  std::vector<uint8_t> buf;
  for (int intra = 0; intra < 2; ++intra) {
    const VlcList& l = intra ? kRvlcIntraCodes : kRvlcInterCodes;
    const RvlcTable& t = intra ? vlc.rvlcIntra : vlc.rvlcInter;
    for (int i = 0; i < l.count; ++i) {
      const VlcCode& c = l.codes[i];
      if (c.value == kTcoefEscape) continue;
      for (int sign = 0; sign < 2; ++sign) {
        BitReader br = ReaderOf(std::string(c.bits) + "01"[sign], buf, rng);
        TcoefEvent ev;
        ASSERT_TRUE(DecodeRvlcTcoef(br, t, &ev)) << c.bits;
        EXPECT_EQ(TcoefValue(ev.last, ev.run, std::abs(ev.level)), c.value) << c.bits;
        EXPECT_EQ(ev.level < 0, sign == 1);
        EXPECT_EQ(br.pos, std::string(c.bits).size() + 1);
      }
    }
    // Escape: 0000 1, last 1, run 45, marker, magnitude 1234, marker, 0000, sign 1.
    BitReader br = ReaderOf("00001" "1" "101101" "1" "10011010010" "1" "0000" "1", buf, rng);
    TcoefEvent ev;
    ASSERT_TRUE(DecodeRvlcTcoef(br, t, &ev));
    EXPECT_EQ(ev.last, 1);
    EXPECT_EQ(ev.run, 45);
    EXPECT_EQ(ev.level, -1234);
    // The fields add up to 5 + 1 + 6 + 1 + 11 + 1 + 4 + 1 = 30 bits, so the sign is the last bit
    // taken.
    EXPECT_EQ(br.pos, 30u);
    // Words of the reversible form that the table leaves unused, and words longer than 15 bits.
    for (const char* none : {"1000000000000101", "1000000000000001", "0111111101111001", "0111111111111100",
                             "1000000000000000", "0101111111111110"}) {
      br = ReaderOf(none, buf, rng);
      EXPECT_FALSE(DecodeRvlcTcoef(br, t, &ev)) << none;
    }
  }
}

TEST(CodeTables, MacroblockLookupsCoverEveryNineBitWindow) {
  const VlcTables& vlc = BuiltinVlcTables();
  for (int intra = 0; intra < 2; ++intra) {
    const VlcList& l = intra ? kMcbpcIntraCodes : kMcbpcInterCodes;
    const VlcEntry* t = intra ? vlc.mcbpcIntra : vlc.mcbpcInter;
    // Tries each index of the table against the list by plain string comparison. A word of n bits
    // must fill 2^(9-n) entries, 256 for a single bit, and at most one word can match since the
    // lists are prefix-free.
    for (int b = 0; b < 512; ++b) {
      int match = -1;
      for (int i = 0; i < l.count; ++i) {
        const std::string c = l.codes[i].bits;
        std::string w;
        for (int k = 8; k >= 0; --k) w += "01"[(b >> k) & 1];
        if (w.compare(0, c.size(), c) == 0) match = i;
      }
      if (match < 0) {
        // Length 0 marks a window that begins with no listed word.
        EXPECT_EQ(t[b].len, 0) << b;
      } else {
        EXPECT_EQ(t[b].value, l.codes[match].value);
        EXPECT_EQ(t[b].len, std::string(l.codes[match].bits).size());
      }
    }
  }
}

TEST(Scans, ArePermutationsStartingAtTheDc) {
  for (const uint8_t* scan : {kZigzagScan, kAlternateVerticalScan, kAlternateHorizontalScan}) {
    std::set<int> seen(scan, scan + 64);
    // 64 different unsigned values with 63 as the greatest can only be 0 to 63, each once.
    EXPECT_EQ(seen.size(), 64u);
    EXPECT_EQ(*seen.rbegin(), 63);
    EXPECT_EQ(scan[0], 0);
    EXPECT_EQ(scan[63], 63);
  }
  // The first steps tell the three scans apart.
  EXPECT_EQ(kZigzagScan[2], 8);
  EXPECT_EQ(kAlternateHorizontalScan[3], 3);
  EXPECT_EQ(kAlternateVerticalScan[3], 24);
}

TEST(DcScaler, ByQuantiser) {
  struct {
    int q, luma, chroma;
  } cases[] = {{1, 8, 8}, {4, 8, 8}, {5, 10, 9}, {8, 16, 10}, {9, 17, 11}, {24, 32, 18}, {25, 34, 19}, {31, 46, 25}};
  // The quantisers sit at both ends of the range and on either side of the steps 4/5, 8/9 and
  // 24/25, where the rule changes. Block 0 stands for luma and block 4 for chroma: quantiser 9
  // gives 17 and 11.
  for (const auto& c : cases) {
    EXPECT_EQ(ComputeDcScaler(0, c.q), c.luma) << c.q;
    EXPECT_EQ(ComputeDcScaler(4, c.q), c.chroma) << c.q;
  }
}

}  // namespace
}  // namespace vuro::decoder
