#include "tests/decoder/stream_writer.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <random>
#include <stdexcept>

#include "decoder/tables.h"

namespace vuro::decoder::test {

void BitWriter::Put(uint32_t value, int bits) {
  for (int i = bits - 1; i >= 0; --i) {
    acc_ = acc_ << 1 | ((value >> i) & 1);
    if (++bits_ == 8) {
      bytes_.push_back(static_cast<uint8_t>(acc_));
      acc_ = 0;
      bits_ = 0;
    }
  }
}

void BitWriter::Append(const BitWriter& other) {
  for (uint8_t b : other.bytes_) Put(b, 8);
  Put(other.acc_, other.bits_);
}

void BitWriter::PutBits(const char* bits) {
  for (; *bits; ++bits) Put(*bits == '1', 1);
}

void BitWriter::PutStartCode(uint32_t code) {
  while (bits_) Put(0, 1);
  Put(code, 32);
}

void BitWriter::Stuff() {
  Put(0, 1);
  while (bits_) Put(1, 1);
}

std::vector<uint8_t> BitWriter::Bytes() const {
  std::vector<uint8_t> out = bytes_;
  if (bits_) out.push_back(static_cast<uint8_t>(acc_ << (8 - bits_)));
  return out;
}

namespace {

int TimeBits(int resolution) {
  int t = 1;
  while (t < 16 && (1 << t) < resolution) ++t;
  return t;
}

const char* FindCode(const VlcList& list, int value) {
  for (int i = 0; i < list.count; ++i) {
    if (list.codes[i].value == value) return list.codes[i].bits;
  }
  return nullptr;
}

const char* CodeOf(const VlcList& list, int value) {
  if (const char* code = FindCode(list, value)) return code;
  throw std::runtime_error("no such code");
}

int MacroblockNumberBits(int mbCount) {
  int bits = 1;
  while (bits < 16 && (1 << bits) < mbCount) ++bits;
  return bits;
}

void PutMatrix(BitWriter& bw, const std::vector<int>& m) {
  bw.Put(!m.empty(), 1);
  for (int v : m) bw.Put(static_cast<uint32_t>(v), 8);
}

}  // namespace

void WriteVol(BitWriter& bw, const VolFields& f) {
  bw.PutStartCode(0x100);
  bw.PutStartCode(0x120);
  bw.Put(0, 1);     // random_accessible_vol
  bw.Put(1, 8);     // video_object_type_indication: simple object
  const bool identifier = f.layerIdentifier || f.verid != 1;
  bw.Put(identifier, 1);
  if (identifier) {
    bw.Put(static_cast<uint32_t>(f.verid), 4);
    bw.Put(1, 3);
  }
  bw.Put(static_cast<uint32_t>(f.aspect), 4);
  if (f.aspect == 15) {
    bw.Put(static_cast<uint32_t>(f.parWidth), 8);
    bw.Put(static_cast<uint32_t>(f.parHeight), 8);
  }
  bw.Put(f.volControl, 1);
  if (f.volControl) {
    bw.Put(1, 2);  // chroma_format 4:2:0
    bw.Put(1, 1);  // low_delay
    bw.Put(f.vbv, 1);
    if (f.vbv) {
      bw.Put(0x1234, 15), bw.Put(1, 1), bw.Put(0x0567, 15), bw.Put(1, 1);
      bw.Put(0x0111, 15), bw.Put(1, 1), bw.Put(3, 3), bw.Put(0x222, 11), bw.Put(1, 1);
      bw.Put(0x3333, 15), bw.Put(1, 1);
    }
  }
  bw.Put(static_cast<uint32_t>(f.shape), 2);
  if (f.shape == 3 && f.verid != 1) bw.Put(static_cast<uint32_t>(f.shapeExtension), 4);
  bw.Put(1, 1);
  bw.Put(static_cast<uint32_t>(f.resolution), 16);
  bw.Put(1, 1);
  bw.Put(f.fixedRate, 1);
  if (f.fixedRate) bw.Put(static_cast<uint32_t>(f.fixedIncrement), TimeBits(f.resolution));
  if (f.shape != 2) {
    if (f.shape == 0) {
      bw.Put(1, 1);
      bw.Put(static_cast<uint32_t>(f.width), 13);
      bw.Put(1, 1);
      bw.Put(static_cast<uint32_t>(f.height), 13);
      bw.Put(1, 1);
    }
    bw.Put(f.interlaced, 1);
    bw.Put(f.obmcDisable, 1);
    bw.Put(static_cast<uint32_t>(f.spriteEnable), f.verid == 1 ? 1 : 2);
    bw.Put(f.not8Bit, 1);
    if (f.not8Bit) {
      bw.Put(static_cast<uint32_t>(f.quantPrecision), 4);
      bw.Put(static_cast<uint32_t>(f.bitsPerPixel), 4);
    }
    bw.Put(static_cast<uint32_t>(f.quantType), 1);
    if (f.quantType) {
      PutMatrix(bw, f.intraMatrix);
      PutMatrix(bw, f.nonIntraMatrix);
    }
    if (f.verid != 1) bw.Put(f.quarterSample, 1);
    bw.Put(f.complexityDisable, 1);
    bw.Put(f.resyncDisable, 1);
    bw.Put(f.dataPartitioned, 1);
    if (f.dataPartitioned) bw.Put(f.reversibleVlc, 1);
    if (f.verid != 1) {
      bw.Put(f.newpred, 1);
      if (f.newpred) bw.Put(0, 3);
      bw.Put(f.reducedResolution, 1);
    }
    bw.Put(f.scalability, 1);
  }
  bw.Stuff();
}

void WriteVopHeader(BitWriter& bw, const VopFields& f) {
  bw.PutStartCode(0x1B6);
  bw.Put(static_cast<uint32_t>(f.codingType), 2);
  bw.Put(0, 1);  // modulo_time_base
  bw.Put(1, 1);
  bw.Put(static_cast<uint32_t>(f.timeIncrement), f.timeBits);
  bw.Put(1, 1);
  bw.Put(f.coded, 1);
  if (!f.coded) {
    bw.Stuff();
    return;
  }
  if (f.codingType == 1) bw.Put(static_cast<uint32_t>(f.rounding), 1);
  bw.Put(static_cast<uint32_t>(f.dcThreshold), 3);
  if (f.interlaced) bw.Put(2, 2);  // top_field_first 1, alternate_vertical_scan_flag 0
  bw.Put(static_cast<uint32_t>(f.quant), f.quantBits);
  if (f.codingType != 0) bw.Put(static_cast<uint32_t>(f.fcode), 3);
}

void WriteDcOnlyIntraPicture(BitWriter& bw, int mbCount, const std::vector<int>& dcDiffs,
                             bool dcAsCoefficient, const std::vector<int>& stuffBefore) {
  for (int mb = 0; mb < mbCount; ++mb) {
    for (int s : stuffBefore) {
      if (s == mb) bw.PutBits("000000001");
    }
    const int* d = &dcDiffs[static_cast<size_t>(6 * mb)];
    int cbp = 0;
    if (dcAsCoefficient) {
      for (int i = 0; i < 6; ++i) cbp |= (d[i] != 0) << (5 - i);
    }
    bw.PutBits(CodeOf(kMcbpcIntraCodes, 3 | (cbp & 3) << 4));
    bw.Put(0, 1);  // ac_pred_flag
    bw.PutBits(CodeOf(kCbpyCodes, cbp >> 2));
    for (int i = 0; i < 6; ++i) {
      const int v = d[i];
      if (dcAsCoefficient) {
        if (v == 0) continue;
        const int magnitude = std::abs(v);
        if (magnitude <= 8) {
          bw.PutBits(CodeOf(kTcoefIntraCodes, TcoefValue(1, 0, magnitude)));
          bw.Put(v < 0, 1);
        } else {
          bw.PutBits("0000011");
          bw.Put(3, 2);  // escape mode 3: fixed-length event
          bw.Put(1, 1);
          bw.Put(0, 6);
          bw.Put(1, 1);
          bw.Put(static_cast<uint32_t>(v) & 0xFFF, 12);
          bw.Put(1, 1);
        }
        continue;
      }
      PutIntraDc(bw, i, v);
    }
  }
  bw.Stuff();
}

void WriteNotCodedPicture(BitWriter& bw, int mbCount, const std::vector<int>& stuffBefore) {
  for (int mb = 0; mb < mbCount; ++mb) {
    for (int s : stuffBefore) {
      if (s == mb) bw.PutBits("0000000001");  // not_coded 0, then the stuffing code
    }
    bw.Put(1, 1);
  }
  bw.Stuff();
}

void PutIntraDc(BitWriter& bw, int block, int diff) {
  int size = 0;
  while ((1 << size) <= std::abs(diff)) ++size;
  bw.PutBits(CodeOf(block < 4 ? kDcSizeLumaCodes : kDcSizeChromaCodes, size));
  if (size) {
    bw.Put(static_cast<uint32_t>(diff > 0 ? diff : diff + (1 << size) - 1), size);
    if (size > 8) bw.Put(1, 1);
  }
}

void PutRvlcEvent(BitWriter& bw, bool intra, const CoefficientEvent& e, RvlcWritten* written) {
  const int magnitude = std::abs(e.level);
  if (e.run < 0 || e.run > 63 || magnitude < 1 || magnitude > 2047) throw std::runtime_error("no such event");
  const VlcList& list = intra ? kRvlcIntraCodes : kRvlcInterCodes;
  const int value = TcoefValue(e.last, e.run, magnitude);
  int word = -1;
  for (int i = 0; i < list.count && word < 0; ++i) {
    if (list.codes[i].value == value) word = i;
  }
  if (word >= 0 && !e.escape) {
    bw.PutBits(list.codes[word].bits);
    bw.Put(e.level < 0, 1);
    if (written) {
      std::vector<int>& uses = intra ? written->intraWords : written->interWords;
      uses.resize(static_cast<size_t>(list.count));
      ++uses[static_cast<size_t>(word)];
    }
    return;
  }
  if (written) {
    ++written->escapes[e.last];
    written->escapedRuns |= e.run;
    written->escapedLevels |= magnitude;
  }
  bw.PutBits("00001");
  bw.Put(static_cast<uint32_t>(e.last), 1);
  bw.Put(static_cast<uint32_t>(e.run), 6);
  bw.Put(1, 1);
  bw.Put(static_cast<uint32_t>(magnitude), 11);
  bw.Put(1, 1);
  bw.PutBits("0000");
  bw.Put(e.level < 0, 1);
}

void PutMvd(BitWriter& bw, int code, int residual, int fcode) {
  bw.PutBits(CodeOf(kMvdCodes, std::abs(code)));
  if (code == 0) return;
  bw.Put(code < 0, 1);
  if (fcode > 1) bw.Put(static_cast<uint32_t>(residual), fcode - 1);
}

namespace {

constexpr int kDcThresholdQuant[8] = {32, 13, 15, 17, 19, 21, 23, 0};
constexpr int kDquantSteps[4] = {-1, -2, 1, 2};

bool IsIntraType(int type) { return type == 3 || type == 4; }

// The three partitions of one macroblock.
struct MbParts {
  BitWriter motion;   // I: MCBPC, dquant, DCs; P: not_coded, MCBPC, vectors
  BitWriter header;   // I: ac_pred_flag, CBPY; P: also dquant and DCs
  BitWriter texture;  // the coded blocks
  int quantBefore = 0;
};

}  // namespace

bool IntraDcWithSizes(int dcThreshold, int quant) { return quant < kDcThresholdQuant[dcThreshold & 7]; }

void WritePartitionedPicture(BitWriter& bw, const VopFields& vop, const std::vector<PartitionedMb>& mbs,
                             int packetBits, bool headerExtension, RvlcWritten* written) {
  const bool intraPicture = vop.codingType == 0;
  std::vector<MbParts> parts(mbs.size());
  int quant = vop.quant;
  for (size_t n = 0; n < mbs.size(); ++n) {
    const PartitionedMb& m = mbs[n];
    MbParts& p = parts[n];
    p.quantBefore = quant;
    if (m.type < 0) {
      if (intraPicture) throw std::runtime_error("not-coded macroblock in an I picture");
      p.motion.Put(1, 1);
      continue;
    }
    const bool intra = IsIntraType(m.type);
    int cbp = 0;
    for (int i = 0; i < 6; ++i) cbp |= !m.blocks[i].empty() << (5 - i);
    const int mcbpc = m.type | (cbp & 3) << 4;
    const bool dcSizes = intra && IntraDcWithSizes(vop.dcThreshold, quant);
    const bool dquant = m.type == 1 || m.type == 4;
    if (dquant) quant = std::clamp(quant + kDquantSteps[m.dquant], 1, 31);
    BitWriter& dcTo = intraPicture ? p.motion : p.header;
    if (intraPicture) {
      p.motion.PutBits(CodeOf(kMcbpcIntraCodes, mcbpc));
      if (dquant) p.motion.Put(static_cast<uint32_t>(m.dquant), 2);
    } else {
      p.motion.Put(0, 1);
      p.motion.PutBits(CodeOf(kMcbpcInterCodes, mcbpc));
      const int vectors = intra ? 0 : (m.type == 2 ? 4 : 1);
      for (int v = 0; v < vectors; ++v) {
        for (int comp = 0; comp < 2; ++comp) PutMvd(p.motion, m.mvd[v][comp], m.mvdResidual[v][comp], vop.fcode);
      }
    }
    if (intra) p.header.Put(m.acPred, 1);
    p.header.PutBits(CodeOf(kCbpyCodes, intra ? cbp >> 2 : 15 - (cbp >> 2)));
    if (!intraPicture && dquant) p.header.Put(static_cast<uint32_t>(m.dquant), 2);
    if (dcSizes) {
      for (int i = 0; i < 6; ++i) PutIntraDc(dcTo, i, m.dcDiff[i]);
    }
    for (int i = 0; i < 6; ++i) {
      for (const CoefficientEvent& e : m.blocks[i]) PutRvlcEvent(p.texture, intra, e, written);
    }
  }

  WriteVopHeader(bw, vop);
  const int numberBits = MacroblockNumberBits(static_cast<int>(mbs.size()));
  size_t first = 0;
  while (first < mbs.size()) {
    size_t end = first + 1;
    size_t bits = parts[first].motion.BitCount() + parts[first].header.BitCount() + parts[first].texture.BitCount();
    while (end < mbs.size() && (packetBits == 0 || bits < static_cast<size_t>(packetBits))) {
      bits += parts[end].motion.BitCount() + parts[end].header.BitCount() + parts[end].texture.BitCount();
      ++end;
    }
    if (first > 0) {
      bw.Stuff();
      bw.Put(0, intraPicture ? 16 : 15 + vop.fcode);
      bw.Put(1, 1);
      bw.Put(static_cast<uint32_t>(first), numberBits);
      bw.Put(static_cast<uint32_t>(parts[first].quantBefore), vop.quantBits);
      bw.Put(headerExtension, 1);
      if (headerExtension) {
        bw.Put(0, 1);  // modulo_time_base
        bw.Put(1, 1);
        bw.Put(static_cast<uint32_t>(vop.timeIncrement), vop.timeBits);
        bw.Put(1, 1);
        bw.Put(static_cast<uint32_t>(vop.codingType), 2);
        bw.Put(static_cast<uint32_t>(vop.dcThreshold), 3);
        if (!intraPicture) bw.Put(static_cast<uint32_t>(vop.fcode), 3);
      }
    }
    for (size_t n = first; n < end; ++n) bw.Append(parts[n].motion);
    if (intraPicture) {
      bw.Put(0x6B001, 19);  // DC marker
    } else {
      bw.Put(0x1F001, 17);  // motion marker
    }
    for (size_t n = first; n < end; ++n) bw.Append(parts[n].header);
    for (size_t n = first; n < end; ++n) bw.Append(parts[n].texture);
    first = end;
  }
  bw.Stuff();
}

namespace {

struct Entry {
  int last, run, level;
};

// The words of a reversible table not yet written, last = 0 and last = 1 apart, in random order.
struct Unwritten {
  std::deque<Entry> notLast, last;
  Unwritten(const VlcList& list, std::mt19937& rng) {
    std::vector<Entry> all;
    for (int i = 0; i < list.count; ++i) {
      const int v = list.codes[i].value;
      if (v == kTcoefEscape) continue;
      all.push_back({v >> 16, (v >> 8) & 0xFF, v & 0xFF});
    }
    std::shuffle(all.begin(), all.end(), rng);
    for (const Entry& e : all) (e.last ? last : notLast).push_back(e);
  }
};

class RvlcContent {
 public:
  RvlcContent(const RvlcStreamOptions& o)
      : o_(o), rng_(o.seed), intra_(kRvlcIntraCodes, rng_), inter_(kRvlcInterCodes, rng_) {}

  std::vector<PartitionedMb> Picture(const VopFields& vop) {
    const int count = (o_.width / 16) * (o_.height / 16);
    std::vector<PartitionedMb> mbs(static_cast<size_t>(count));
    quant_ = vop.quant;
    for (PartitionedMb& m : mbs) Macroblock(vop, m);
    return mbs;
  }

 private:
  int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool Chance(int percent) { return Uniform(0, 99) < percent; }
  int Sign() { return Chance(50) ? -1 : 1; }

  void Macroblock(const VopFields& vop, PartitionedMb& m) {
    const bool intraPicture = vop.codingType == 0;
    if (intraPicture) {
      m.type = o_.quantChanges && Chance(20) ? 4 : 3;
    } else {
      const int r = Uniform(0, 99);
      if (r < 15) {
        m.type = -1;
        return;
      }
      if (r < 27) {
        m.type = o_.quantChanges && Chance(40) ? 4 : 3;
      } else if (o_.fourVectors && r < 55) {
        m.type = 2;
      } else {
        m.type = o_.quantChanges && Chance(25) ? 1 : 0;
      }
    }
    const bool intra = IsIntraType(m.type);
    const bool dcSizes = IntraDcWithSizes(vop.dcThreshold, quant_);
    if (m.type == 1 || m.type == 4) {
      // A step that keeps the quantiser within 3 of the picture's.
      do {
        m.dquant = Uniform(0, 3);
      } while (std::abs(quant_ + kDquantSteps[m.dquant] - o_.quant) > 3 || quant_ + kDquantSteps[m.dquant] < 1);
      quant_ += kDquantSteps[m.dquant];
    }
    if (!intra) {
      for (int v = 0; v < (m.type == 2 ? 4 : 1); ++v) {
        for (int comp = 0; comp < 2; ++comp) {
          m.mvd[v][comp] = Chance(80) ? Uniform(-3, 3) : Uniform(-32, 32);
          m.mvdResidual[v][comp] = Uniform(0, (1 << (vop.fcode - 1)) - 1);
        }
      }
    }
    m.acPred = intra && o_.acPrediction && Chance(50);
    for (int i = 0; i < 6; ++i) {
      if (intra) m.dcDiff[i] = dcSizes ? Uniform(-2, 2) : 0;
      if (!Chance(intra ? 75 : 45)) continue;
      Block(intra, intra && !dcSizes, m.acPred, m.blocks[i]);
    }
  }

  // Largest escaped magnitude whose dequantised value stays inside +-2048.
  int EscapeLimit(bool intra) const {
    const int q = quant_;
    int limit;
    if (o_.quantType == 0) {
      limit = (2047 - q) / (2 * q);
    } else {
      const int w = o_.matrixWeight ? o_.matrixWeight : (intra ? 45 : 33);
      limit = intra ? 2047 * 8 / (w * q) : (2047 * 16 / (w * q) - 1) / 2;
    }
    return std::clamp(limit, 1, 2047);
  }

  void Block(bool intra, bool dcEvent, bool acPred, std::vector<CoefficientEvent>& events) {
    Unwritten& words = intra ? intra_ : inter_;
    int pos = intra && !dcEvent ? 1 : 0;
    if (dcEvent) {
      // The DC differential as the first event, small: DCs are predicted from one another.
      if (Chance(70)) {
        events.push_back({0, 0, Uniform(1, 2) * Sign(), Chance(10)});
        pos = 1;
      } else {
        pos = 0;
      }
    }
    // AC prediction adds up the first rows and columns of neighbours: only small levels there.
    const bool bigLevels = !acPred;
    const int more = Uniform(0, 4);
    for (int k = 0; k < more && pos < 62; ++k) {
      CoefficientEvent e;
      if (bigLevels && o_.everyCode && !words.notLast.empty() && pos + words.notLast.front().run + 1 < 64 &&
          !(dcEvent && pos == 0)) {
        const Entry w = words.notLast.front();
        words.notLast.pop_front();
        e = {0, w.run, w.level * Sign(), false};
      } else if (bigLevels && Chance(8)) {
        e = Escaped(intra, 0, 64 - pos - 2);
      } else {
        e = {0, Uniform(0, std::min(3, 62 - pos)), Uniform(1, 2) * Sign(), false};
      }
      if (dcEvent && pos == 0 && e.run == 0) e.run = 1;  // no large DC
      if (pos + e.run + 1 >= 64) break;
      events.push_back(e);
      pos += e.run + 1;
    }
    CoefficientEvent end;
    if (bigLevels && o_.everyCode && !words.last.empty() && pos + words.last.front().run < 64 &&
        !(dcEvent && pos == 0)) {
      const Entry w = words.last.front();
      words.last.pop_front();
      end = {1, w.run, w.level * Sign(), false};
    } else if (bigLevels && Chance(10)) {
      end = Escaped(intra, 1, 63 - pos);
    } else {
      end = {1, Uniform(0, std::min(5, 63 - pos)), Uniform(1, 2) * Sign(), false};
    }
    if (dcEvent && pos == 0 && end.run == 0) end.run = 1;
    events.push_back(end);
  }

  // An escaped event: a run up to maxRun and a magnitude of any width the quantiser allows,
  // sometimes one the table has a word for.
  CoefficientEvent Escaped(bool intra, int last, int maxRun) {
    const int limit = EscapeLimit(intra);
    const int bits = Uniform(1, 11);
    const int magnitude = std::clamp(Uniform(1 << (bits - 1), (1 << bits) - 1), 1, limit);
    return {last, Uniform(0, std::max(0, maxRun)), magnitude * Sign(), true};
  }

  const RvlcStreamOptions& o_;
  std::mt19937 rng_;
  Unwritten intra_, inter_;
  int quant_ = 0;
};

}  // namespace

std::vector<uint8_t> WriteRvlcStream(const RvlcStreamOptions& o, RvlcWritten* written) {
  BitWriter bw;
  VolFields vol;
  vol.width = o.width;
  vol.height = o.height;
  vol.resyncDisable = false;
  vol.dataPartitioned = true;
  vol.reversibleVlc = true;
  vol.quantType = o.quantType;
  if (o.quantType && o.matrixWeight) {
    vol.intraMatrix.assign(64, o.matrixWeight);
    vol.nonIntraMatrix.assign(64, o.matrixWeight);
  }
  WriteVol(bw, vol);
  RvlcContent content(o);
  for (int f = 0; f < o.frames; ++f) {
    VopFields vop;
    vop.codingType = f % o.intraPeriod == 0 ? 0 : 1;
    vop.timeIncrement = f % 25;
    vop.rounding = f & 1;
    vop.dcThreshold = o.dcThreshold;
    vop.quant = o.quant;
    vop.fcode = o.fcode;
    WritePartitionedPicture(bw, vop, content.Picture(vop), o.packetBits, o.headerExtension, written);
  }
  return bw.Bytes();
}

}  // namespace vuro::decoder::test
