// Hand-made MPEG-4 headers and simple pictures for the cases ffmpeg cannot produce.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vuro::decoder::test {

class BitWriter {
 public:
  void Put(uint32_t value, int bits);
  void PutBits(const char* bits);  // '0'/'1' characters
  void PutStartCode(uint32_t code);  // byte-aligns with zeros first
  // next_start_code(): a zero bit, then ones up to the byte boundary (a whole 0x7F when aligned).
  void Stuff();
  bool Aligned() const { return bits_ == 0; }
  size_t BitCount() const { return bytes_.size() * 8 + bits_; }
  std::vector<uint8_t> Bytes() const;

 private:
  std::vector<uint8_t> bytes_;
  uint32_t acc_ = 0;
  int bits_ = 0;
};

// The fields of a video object layer header; the defaults make a plain rectangular
// progressive layer with H.263 quantisation.
struct VolFields {
  int width = 176;
  int height = 144;
  bool layerIdentifier = false;
  int verid = 1;
  int aspect = 1;
  int parWidth = 12, parHeight = 11;  // extended aspect ratio (aspect 15)
  bool volControl = false;
  bool vbv = false;
  int shape = 0;
  int shapeExtension = 0;             // grayscale with verid != 1
  int resolution = 25;
  bool fixedRate = false;
  int fixedIncrement = 1;
  bool interlaced = false;
  bool obmcDisable = true;
  int spriteEnable = 0;
  bool not8Bit = false;
  int quantPrecision = 5;
  int bitsPerPixel = 8;
  int quantType = 0;
  bool quarterSample = false;
  bool complexityDisable = true;
  bool resyncDisable = true;
  bool dataPartitioned = false;
  bool reversibleVlc = false;
  bool newpred = false;
  bool reducedResolution = false;
  bool scalability = false;
};

// Writes a video object start code, the layer header and its stuffing (nothing of the sprite,
// complexity or scalability headers that a set flag would announce: those layers are refused).
void WriteVol(BitWriter& bw, const VolFields& f);

struct VopFields {
  int codingType = 0;  // 0 I, 1 P, 2 B, 3 S
  int timeBits = 5;    // width of vop_time_increment
  int timeIncrement = 0;
  bool coded = true;
  int rounding = 0;
  int dcThreshold = 0;  // intra_dc_vlc_thr
  bool interlaced = false;
  int quant = 4;
  int quantBits = 5;
  int fcode = 1;
};

void WriteVopHeader(BitWriter& bw, const VopFields& f);

// An I picture of intra macroblocks whose blocks carry only a DC differential (in quantised
// units, 0 for an uncoded block): coded with DC sizes (dcAsCoefficient false) or as the first
// coefficient event (for intra_dc_vlc_thr 7).
// Stuffing codes go before the macroblocks listed in stuffBefore.
void WriteDcOnlyIntraPicture(BitWriter& bw, int mbCount, const std::vector<int>& dcDiffs,
                             bool dcAsCoefficient, const std::vector<int>& stuffBefore = {});

// A P picture whose macroblocks are all not coded; stuffing codes go before the macroblocks
// listed in stuffBefore.
void WriteNotCodedPicture(BitWriter& bw, int mbCount, const std::vector<int>& stuffBefore);

}  // namespace vuro::decoder::test
