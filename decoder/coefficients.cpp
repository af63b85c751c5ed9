#include "decoder/coefficients.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#include "decoder/dsp/dsp.h"

#if VURO_DSP_SSE2
#include <emmintrin.h>
#endif

namespace vuro::decoder {

namespace {

constexpr AcDcStore kNoPredictor = {1024, {0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}};

inline bool IsIntraMode(int32_t mode) { return mode == MB_INTRA || mode == MB_INTRA_Q; }

// The entry for the 13 bits w ahead (12 for the code, one more for a sign after the longest).
inline TcoefEntry LookupTcoef(const TcoefTable& t, uint32_t w) {
  TcoefEntry e = t.first[w >> 4];
  if (e.len == kTcoefSecondLevel) [[unlikely]] e = t.second[e.run][(w >> 1) & 7];
  return e;
}

// A non-escape code and its sign bit.
[[gnu::always_inline]] inline bool ReadPlainEvent(BitReader& br, const TcoefTable& t, TcoefEvent* ev) {
  const uint32_t w = ShowBits(br, 13);
  const TcoefEntry e = LookupTcoef(t, w);
  if (e.level == 0) return false;  // no code, or an escape where none may stand
  const int sign = static_cast<int>((w >> (12 - e.len)) & 1);
  FlushBits(br, e.len + 1);
  ev->last = e.last;
  ev->run = e.run;
  ev->level = sign ? -static_cast<int>(e.level) : e.level;
  return true;
}

// The three escape modes, after the escape code. Inlined: a call in the event loop would cost
// the loop its registers.
template <bool Intra>
[[gnu::always_inline]] inline bool ReadEscape(BitReader& br, const TcoefTable& t, TcoefEvent* ev) {
  const uint32_t mode = ShowBits(br, 2);
  if (mode < 2) {
    FlushBits(br, 1);
    if (!ReadPlainEvent(br, t, ev)) return false;
    const int lmax = Intra ? IntraLmax(ev->last, ev->run) : InterLmax(ev->last, ev->run);
    ev->level = ev->level < 0 ? ev->level - lmax : ev->level + lmax;
    return true;
  }
  FlushBits(br, 2);
  if (mode == 2) {
    if (!ReadPlainEvent(br, t, ev)) return false;
    const int magnitude = std::abs(ev->level);
    ev->run += (Intra ? IntraRmax(ev->last, magnitude) : InterRmax(ev->last, magnitude)) + 1;
    return true;
  }
  ev->last = static_cast<int>(GetBit(br));
  ev->run = static_cast<int>(GetBits(br, 6));
  FlushBits(br, 1);  // marker
  const int v = static_cast<int>(GetBits(br, 12));
  FlushBits(br, 1);  // marker
  ev->level = v >= 2048 ? v - 4096 : v;
  return true;
}

// One event as magnitude and sign mask (0 or -1), so that the block loops need no branch on
// the sign.
struct RawEvent {
  int last;
  int run;
  int magnitude;
  int negative;
};

inline int Signed(int magnitude, int negative) { return (magnitude ^ negative) - negative; }

// Eight aligned stores rather than a string instruction: this runs for every coded block.
inline void ClearBlock(int16_t* blk) {
#if VURO_DSP_SSE2
  const __m128i zero = _mm_setzero_si128();
  __m128i* p = reinterpret_cast<__m128i*>(blk);
  _mm_store_si128(p + 0, zero);
  _mm_store_si128(p + 1, zero);
  _mm_store_si128(p + 2, zero);
  _mm_store_si128(p + 3, zero);
  _mm_store_si128(p + 4, zero);
  _mm_store_si128(p + 5, zero);
  _mm_store_si128(p + 6, zero);
  _mm_store_si128(p + 7, zero);
#else
  std::memset(blk, 0, 64 * sizeof(int16_t));
#endif
}

// The bits ahead held in a register: a lookup needs a shift, not a load, and the window is
// refilled every few events. Written back to the instance's reader when the block ends, however it
// ends.
class BitWindow {
 protected:
  explicit BitWindow(BitReader& home) : home_(home), pos_(home.pos) { Refill(); }
  ~BitWindow() { home_.pos = pos_ + used_; }

  void Refill() {
    pos_ += static_cast<uint64_t>(used_);
    used_ = 0;
    window_ = LoadWindow(home_, pos_ >> 3) << (pos_ & 7);
  }
  void Skip(int n) {
    window_ <<= n;
    used_ += n;
  }

  BitReader& home_;
  uint64_t pos_;
  uint64_t window_ = 0;
  int used_ = 0;
};

// The events of one block with the standard's VLC tables.
template <bool Intra>
class EventReader : BitWindow {
 public:
  EventReader(BitReader& home, const TcoefTable& table) : BitWindow(home), table_(table) {}

  bool Next(RawEvent* ev) {
    if (used_ > 25) Refill();  // at least 32 valid bits ahead: the longest event is 30
    TcoefEntry e = table_.first[window_ >> 55];
    if (e.len == kTcoefSecondLevel) [[unlikely]] e = table_.second[e.run][(window_ >> 52) & 7];
    if (e.level != 0) [[likely]] {
      Skip(e.len);
      ev->negative = static_cast<int>(static_cast<int64_t>(window_) >> 63);  // the sign bit
      Skip(1);
      ev->last = e.last;
      ev->run = e.run;
      ev->magnitude = e.level;
      return true;
    }
    if (e.len == 0) return false;
    // An escape: read on with the plain reader from here.
    home_.pos = pos_ + used_ + e.len;
    TcoefEvent x{0, 0, 0};
    const bool ok = ReadEscape<Intra>(home_, table_, &x);
    pos_ = home_.pos;
    used_ = 0;
    Refill();
    ev->last = x.last;
    ev->run = x.run;
    ev->magnitude = std::abs(x.level);
    ev->negative = x.level < 0 ? -1 : 0;
    return ok;
  }

 private:
  const TcoefTable& table_;
};

// Reversible VLC events, read forward. The code word's form is found by counting bits (see
// RvlcTable); the escape (0000) carries a fixed-length event: a bit that is 1, last, run (6),
// marker, level (11, a magnitude), marker, 0000 and the sign.
class RvlcEventReader : BitWindow {
 public:
  RvlcEventReader(BitReader& home, const RvlcTable& table) : BitWindow(home), table_(table) {}

  bool Next(RawEvent* ev) {
    if (used_ > 26) Refill();  // at least 31 valid bits ahead: the escaped event is 30
    const uint64_t w = window_;
    const TcoefEntry* e;
    if (w >> 63) {
      const int k = std::countl_zero(w << 1);
      if (k > kRvlcMaxZeros) return false;
      e = &table_.ones[k][(w >> (61 - k)) & 1];
    } else {
      const int a = std::countl_one(w << 1);
      if (a > kRvlcMaxOnes) return false;
      const int b = std::countl_one(w << (a + 2));
      const int n = a + b;
      if (n > kRvlcMaxOnes) return false;
      e = &table_.zeros[n * (n + 1) / 2 + b][(w >> (60 - n)) & 1];
    }
    if (e->len == 0) return false;  // a word of the form that the table does not use
    Skip(e->len);
    if (e->level == 0) {
      const uint64_t x = window_;
      ev->last = static_cast<int>((x >> 62) & 1);
      ev->run = static_cast<int>((x >> 56) & 63);
      ev->magnitude = static_cast<int>((x >> 44) & 0x7FF);
      ev->negative = -static_cast<int>((x >> 38) & 1);
      Skip(26);
      return true;
    }
    ev->negative = static_cast<int>(static_cast<int64_t>(window_) >> 63);
    Skip(1);
    ev->last = e->last;
    ev->run = e->run;
    ev->magnitude = e->level;
    return true;
  }

 private:
  const RvlcTable& table_;
};

// The coefficient events of an intra block from scan position pos on, in the quantised domain;
// nonZero collects the raster positions written.
template <class Events>
[[gnu::always_inline]] inline bool ReadIntraEvents(Events& events, const uint8_t* scan, int pos, int16_t* blk,
                                                   uint64_t& nonZero) {
  RawEvent ev;
  do {
    if (!events.Next(&ev)) return false;
    pos += ev.run;
    if (pos > 63) return false;
    const int j = scan[pos];
    blk[j] = static_cast<int16_t>(Signed(ev.magnitude, ev.negative));
    nonZero |= uint64_t{1} << j;
    ++pos;
  } while (!ev.last);
  return true;
}

inline int DecodeDcSize(BitReader& br, const VlcEntry (*tab)[128]) {
  const uint32_t b = ShowBits(br, 12);
  const VlcEntry* e = b >= 512 ? &tab[0][b >> 9] : (b >= 128 ? &tab[1][b >> 7] : &tab[2][b]);
  if (e->len == 0) return -1;
  FlushBits(br, e->len);
  return e->value;
}

// The predictor of the rescaled AC prediction: v * qp / q rounded half away from zero.
inline int Rescale(int v, int qp, int q) {
  if (v == 0) return 0;
  const int p = v * qp;
  return p > 0 ? (p + (q >> 1)) / q : (p - (q >> 1)) / q;
}

inline int16_t H263Dequant(int c, int q2, int r) {
  return static_cast<int16_t>(c > 0 ? c * q2 + r : c * q2 - r);
}

}  // namespace

void LoadDecoderTables(DecoderTables& tb) {
  std::memcpy(tb.zigzag, kZigzagScan, 64);
  std::memcpy(tb.alternateVertical, kAlternateVerticalScan, 64);
  std::memcpy(tb.alternateHorizontal, kAlternateHorizontalScan, 64);
  std::memcpy(tb.intraMatrix, kDefaultIntraMatrix, 64);
  std::memcpy(tb.nonIntraMatrix, kDefaultNonIntraMatrix, 64);
  std::memcpy(tb.chromaRounding, kChromaRoundingTable, 16);
  for (int i = 0; i < 8; ++i) tb.firstColumn[i] = static_cast<uint8_t>(8 * i);
  tb.vlc = BuiltinVlcTables();
}

int ComputeDcScaler(int block, int q) {
  if (q < 5) return 8;
  if (block < 4) {
    if (q < 9) return 2 * q;
    if (q < 25) return q + 8;
    return 2 * q - 16;
  }
  if (q < 25) return (q + 13) / 2;
  return q - 6;
}

bool DecodeIntraTcoef(BitReader& br, const VlcTables& vlc, TcoefEvent* ev) {
  RawEvent e;
  if (!EventReader<true>(br, vlc.tcoefIntra).Next(&e)) return false;
  *ev = TcoefEvent{e.last, e.run, Signed(e.magnitude, e.negative)};
  return true;
}

bool DecodeInterTcoef(BitReader& br, const VlcTables& vlc, TcoefEvent* ev) {
  RawEvent e;
  if (!EventReader<false>(br, vlc.tcoefInter).Next(&e)) return false;
  *ev = TcoefEvent{e.last, e.run, Signed(e.magnitude, e.negative)};
  return true;
}

bool DecodeRvlcTcoef(BitReader& br, const RvlcTable& table, TcoefEvent* ev) {
  RawEvent e;
  if (!RvlcEventReader(br, table).Next(&e)) return false;
  *ev = TcoefEvent{e.last, e.run, Signed(e.magnitude, e.negative)};
  return true;
}

int DecodeDcSizeLuma(BitReader& br, const VlcTables& vlc) { return DecodeDcSize(br, vlc.dcSizeLuma); }

int DecodeDcSizeChroma(BitReader& br, const VlcTables& vlc) {
  return DecodeDcSize(br, vlc.dcSizeChroma);
}

bool ReadIntraDc(BitReader& br, const VlcTables& vlc, int block, int* diff) {
  const int size = block < 4 ? DecodeDcSize(br, vlc.dcSizeLuma) : DecodeDcSize(br, vlc.dcSizeChroma);
  if (size < 0) return false;
  *diff = 0;
  if (size > 0) {
    const int v = static_cast<int>(GetBits(br, size));
    *diff = (v >> (size - 1)) ? v : v - ((1 << size) - 1);
    if (size > 8) FlushBits(br, 1);  // marker
  }
  return true;
}

bool DecodeIntraBlock(DecodeContext& c, int block, bool coded, bool useDcVlc, const int* givenDc) {
  DecoderState& st = *c.st;
  const DecoderTables& tb = *c.tb;
  BitReader& br = c.bs->reader;
  int16_t* blk = c.bs->block;
  ClearBlock(blk);

  const int q = st.quant;
  const int scaler = ComputeDcScaler(block, q);

  int firstEvent = 1;
  int diff = 0;
  uint64_t nonZero = 0;  // positions that may hold a coefficient
  if (givenDc) {
    diff = *givenDc;
  } else if (useDcVlc) {
    if (!ReadIntraDc(br, tb.vlc, block, &diff)) return false;
  } else {
    firstEvent = 0;  // the DC is the first coefficient event
  }

  // Neighbours: A left, B above-left, C above; a block outside an intra macroblock of this
  // picture's video packet offers DC 1024 and no AC. The border columns and row hold the same.
  const int mbx = st.mbx, mby = st.mby;
  const int mbw = st.mbWidth, first = st.packetStart;
  auto usable = [&](int mx, int my) { return IsIntraMode(st.mbMode[my + 1][mx + 1]) && my * mbw + mx >= first; };
  AcDcStore* self;
  const AcDcStore *a, *b, *cc;
  bool aOtherMb, cOtherMb;
  if (block < 4) {
    const int bx = 2 * mbx + (block & 1), by = 2 * mby + (block >> 1);
    AcDcStore(*grid)[kLumaStoreStride] = st.luma;
    self = &grid[by + 1][bx + 1];
    const int amx = (bx - 1) >> 1, amy = by >> 1;
    const int bmx = (bx - 1) >> 1, bmy = (by - 1) >> 1;
    const int cmx = bx >> 1, cmy = (by - 1) >> 1;
    a = usable(amx, amy) ? &grid[by + 1][bx] : &kNoPredictor;
    b = usable(bmx, bmy) ? &grid[by][bx] : &kNoPredictor;
    cc = usable(cmx, cmy) ? &grid[by][bx + 1] : &kNoPredictor;
    aOtherMb = (block & 1) == 0;
    cOtherMb = (block >> 1) == 0;
  } else {
    AcDcStore(*grid)[kChromaStoreStride] = block == 4 ? st.chromaU : st.chromaV;
    self = &grid[mby + 1][mbx + 1];
    a = usable(mbx - 1, mby) ? &grid[mby + 1][mbx] : &kNoPredictor;
    b = usable(mbx - 1, mby - 1) ? &grid[mby][mbx] : &kNoPredictor;
    cc = usable(mbx, mby - 1) ? &grid[mby][mbx + 1] : &kNoPredictor;
    aOtherMb = true;
    cOtherMb = true;
  }

  const bool vertical = std::abs(b->dc - a->dc) < std::abs(b->dc - cc->dc);
  st.predictionVertical = vertical;

  // Coefficient events, in the quantised domain.
  if (coded) {
    const uint8_t* scan;
    if (st.alternate_vertical_scan_flag) {
      scan = tb.alternateVertical;
    } else if (st.acPredFlag) {
      scan = vertical ? tb.alternateHorizontal : tb.alternateVertical;
    } else {
      scan = tb.zigzag;
    }
    bool ok;
    if (st.reversible_vlc) [[unlikely]] {
      RvlcEventReader events(br, tb.vlc.rvlcIntra);
      ok = ReadIntraEvents(events, scan, firstEvent, blk, nonZero);
    } else {
      EventReader<true> events(br, tb.vlc.tcoefIntra);
      ok = ReadIntraEvents(events, scan, firstEvent, blk, nonZero);
    }
    if (!ok) return false;
  }
  if (!useDcVlc) diff = blk[0];

  // DC prediction and reconstruction.
  const int f = vertical ? cc->dc : a->dc;
  const int half = scaler >> 1;
  const int pred = (f + (f > 0 ? half : -half)) / scaler;
  const int16_t dc = static_cast<int16_t>((diff + pred) * scaler);
  blk[0] = dc;
  self->dc = dc;

  // AC prediction from the block above (vertical) or on the left (horizontal).
  if (st.acPredFlag) {
    nonZero |= vertical ? uint64_t{0xFE} : uint64_t{0x0101010101010100};
    if (vertical) {
      const int qp = (cOtherMb && mby > 0) ? st.quantiser[mby - 1][mbx] : q;
      if (qp != q) {
        for (int k = 0; k < 7; ++k) blk[1 + k] = static_cast<int16_t>(blk[1 + k] + Rescale(cc->row[k], qp, q));
      } else {
        for (int k = 0; k < 7; ++k) blk[1 + k] = static_cast<int16_t>(blk[1 + k] + cc->row[k]);
      }
    } else {
      const int qp = (aOtherMb && mbx > 0) ? st.quantiser[mby][mbx - 1] : q;
      if (qp != q) {
        for (int k = 0; k < 7; ++k) {
          blk[8 * (k + 1)] = static_cast<int16_t>(blk[8 * (k + 1)] + Rescale(a->col[k], qp, q));
        }
      } else {
        for (int k = 0; k < 7; ++k) blk[8 * (k + 1)] = static_cast<int16_t>(blk[8 * (k + 1)] + a->col[k]);
      }
    }
  }
  for (int k = 0; k < 7; ++k) {
    self->row[k] = blk[1 + k];
    self->col[k] = blk[8 * (k + 1)];
  }

  // Inverse quantisation of the AC coefficients.
  uint64_t ac = nonZero & ~uint64_t{1};
  if (st.quant_type == 0) {
    const int q2 = 2 * q, r = (q & 1) ? q : q - 1;
    for (; ac; ac &= ac - 1) {
      const int i = __builtin_ctzll(ac);
      if (blk[i]) blk[i] = H263Dequant(blk[i], q2, r);
    }
  } else {
    int sum = blk[0];
    for (; ac; ac &= ac - 1) {
      const int i = __builtin_ctzll(ac);
      if (blk[i]) {
        blk[i] = static_cast<int16_t>((2 * blk[i] * tb.intraMatrix[i] * q) / 16);
        sum ^= blk[i];
      }
    }
    if ((sum & 1) == 0) blk[63] = static_cast<int16_t>(blk[63] ^ 1);
  }
  c.k->idct.inverse(blk);
  return true;
}

namespace {

// The residual of an inter block from its coefficient events.
template <class Events>
[[gnu::always_inline]] inline bool InterResidual(DecodeContext& c, Events& events) {
  const DecoderState& st = *c.st;
  const DecoderTables& tb = *c.tb;
  int16_t* blk = c.bs->block;
  ClearBlock(blk);

  const uint8_t* scan = st.alternate_vertical_scan_flag ? tb.alternateVertical : tb.zigzag;
  const int q = st.quant;
  int pos = 0;
  RawEvent ev;
  if (st.quant_type == 0) {
    const int q2 = 2 * q, r = (q & 1) ? q : q - 1;
    do {
      if (!events.Next(&ev)) return false;
      pos += ev.run;
      if (pos > 63) return false;
      blk[scan[pos]] = static_cast<int16_t>(Signed(ev.magnitude * q2 + r, ev.negative));
      ++pos;
    } while (!ev.last);
  } else {
    int sum = 0;
    do {
      if (!events.Next(&ev)) return false;
      pos += ev.run;
      if (pos > 63) return false;
      const int j = scan[pos];
      const int magnitude = ((2 * ev.magnitude + 1) * tb.nonIntraMatrix[j] * q) >> 4;
      const int16_t v = static_cast<int16_t>(Signed(magnitude, ev.negative));
      blk[j] = v;
      sum ^= v;
      ++pos;
    } while (!ev.last);
    if ((sum & 1) == 0) blk[63] = static_cast<int16_t>(blk[63] ^ 1);
  }
  c.k->idct.inverse(blk);
  return true;
}

}  // namespace

bool DecodeInterBlock(DecodeContext& c, int block) {
  (void)block;
  BitReader& br = c.bs->reader;
  if (c.st->reversible_vlc) [[unlikely]] {
    RvlcEventReader events(br, c.tb->vlc.rvlcInter);
    return InterResidual(c, events);
  }
  EventReader<false> events(br, c.tb->vlc.tcoefInter);
  return InterResidual(c, events);
}

}  // namespace vuro::decoder
