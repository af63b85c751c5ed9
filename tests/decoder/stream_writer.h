// Hand-made MPEG-4 headers and simple pictures for the cases ffmpeg cannot produce.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vuro::decoder::test {

class BitWriter {
 public:
  void Put(uint32_t value, int bits);
  void Append(const BitWriter& other);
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
  // Matrices loaded with quant type 1 (64 weights in zigzag order); empty: none loaded.
  std::vector<int> intraMatrix, nonIntraMatrix;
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

// One coefficient event. escape: written with the escape even where the table has a word for it.
struct CoefficientEvent {
  int last = 0;
  int run = 0;
  int level = 1;  // signed, not 0
  bool escape = false;
};

// Writes one event with the reversible table of intra or inter blocks: its word and the sign bit,
// or, where the table has no word for it or the event asks for it, the escape with the event in
// fixed length (0000 1, last, run, marker, the 11-bit magnitude, marker, 0000, sign).
// What was written of the reversible tables: the uses of each word (by its index in
// kRvlcIntraCodes or kRvlcInterCodes) and of the escape.
struct RvlcWritten {
  std::vector<int> intraWords, interWords;
  int escapes[2] = {};     // escaped events with last 0 and with last 1
  int escapedRuns = 0;     // the OR of the escaped runs
  int escapedLevels = 0;   // and of their magnitudes
};

void PutRvlcEvent(BitWriter& bw, bool intra, const CoefficientEvent& e, RvlcWritten* written = nullptr);

// A motion vector difference code (-32..32) and, for f-codes above 1 and codes other than 0, its
// residual bits.
void PutMvd(BitWriter& bw, int code, int residual, int fcode);

// An intra DC differential with its DC size code (luma for blocks 0..3, chroma for 4 and 5).
void PutIntraDc(BitWriter& bw, int block, int diff);

// One macroblock of a data-partitioned picture.
struct PartitionedMb {
  int type = 3;         // MCBPC type 0..4; -1 not coded (P pictures only)
  int dquant = 0;       // dquant code 0..3 of types 1 and 4
  bool acPred = false;  // intra macroblocks
  // The difference codes and residuals of the vectors: one vector for types 0 and 1, four for 2.
  int mvd[4][2] = {};
  int mvdResidual[4][2] = {};
  // Intra DC differentials, where the picture's DC threshold and quantiser code them with DC sizes.
  int dcDiff[6] = {};
  // Coefficient events of each block, the intra DC first where it is an event; none: not coded.
  std::vector<CoefficientEvent> blocks[6];
};

// Whether intra DCs are coded with DC sizes (else as the first event) at a quantiser.
bool IntraDcWithSizes(int dcThreshold, int quant);

// Writes a data-partitioned picture with reversible VLC texture: the VOP header, video packets
// of the macroblocks in raster order (a new one once a packet holds packetBits bits; 0: one
// packet), each with its three partitions and the DC or motion marker, then next_start_code.
// Packets after the first repeat the picture fields when headerExtension is set.
void WritePartitionedPicture(BitWriter& bw, const VopFields& vop, const std::vector<PartitionedMb>& mbs,
                             int packetBits, bool headerExtension, RvlcWritten* written = nullptr);

// A stream of data-partitioned I and P pictures with reversible VLC texture coding and pseudo-random
// content: macroblock types, vectors, quantiser changes, AC prediction and coefficients. The
// coefficients stay within what real encoders write (dequantised values inside +-2048), so that
// any decoder of the standard reconstructs the same pictures.
struct RvlcStreamOptions {
  int width = 176;
  int height = 144;
  int frames = 6;
  int intraPeriod = 3;       // an I picture every intraPeriod pictures
  int packetBits = 0;        // see WritePartitionedPicture
  bool headerExtension = false;
  bool fourVectors = false;
  bool acPrediction = false;
  int quant = 4;
  bool quantChanges = false;  // dquant in some macroblocks, within 3 of quant
  int dcThreshold = 0;        // intra_dc_vlc_thr
  int fcode = 1;
  int quantType = 0;
  int matrixWeight = 0;       // quant type 1: flat loaded matrices of this weight (0: the defaults)
  // Every word of both tables in some block, and escaped events of every field width.
  bool everyCode = true;
  unsigned seed = 1;
};

std::vector<uint8_t> WriteRvlcStream(const RvlcStreamOptions& o, RvlcWritten* written = nullptr);

}  // namespace vuro::decoder::test
