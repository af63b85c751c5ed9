#include "tests/decoder/stream_writer.h"

#include <cstdlib>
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

const char* CodeOf(const VlcList& list, int value) {
  for (int i = 0; i < list.count; ++i) {
    if (list.codes[i].value == value) return list.codes[i].bits;
  }
  throw std::runtime_error("no such code");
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
      bw.Put(0, 1);  // no intra matrix
      bw.Put(0, 1);  // no non-intra matrix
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
      int size = 0;
      while ((1 << size) <= std::abs(v)) ++size;
      bw.PutBits(CodeOf(i < 4 ? kDcSizeLumaCodes : kDcSizeChromaCodes, size));
      if (size) {
        bw.Put(static_cast<uint32_t>(v > 0 ? v : v + (1 << size) - 1), size);
        if (size > 8) bw.Put(1, 1);
      }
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

}  // namespace vuro::decoder::test
