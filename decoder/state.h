// The three records of an instance (state, tables, bitstream) and the per-call context that
// points into them. Everything here lives in the caller's buffers: the decoder allocates nothing.
#pragma once

#include <cstdint>

#include "decoder/bits.h"
#include "decoder/dsp/dsp.h"
#include "decoder/tables.h"

namespace vuro::decoder {

inline constexpr int kMaxMbWidth = 45;   // 720 pixels
inline constexpr int kMaxMbHeight = 36;  // 576 pixels
inline constexpr int kMaxWidth = kMaxMbWidth * 16;
inline constexpr int kMaxHeight = kMaxMbHeight * 16;

// Per-macroblock arrays with a border: one row above, one column on each side.
inline constexpr int kMbArrayStride = kMaxMbWidth + 2;  // 47
inline constexpr int kMbArrayRows = kMaxMbHeight + 1;   // 37
// The quantiser array has no border.
inline constexpr int kQuantStride = kMaxMbWidth + 1;    // 46

// Prediction stores of intra blocks: a border row above and a border column on the left.
inline constexpr int kLumaStoreStride = 2 * kMaxMbWidth + 1;  // 91
inline constexpr int kLumaStoreRows = 2 * kMaxMbHeight + 1;   // 73
inline constexpr int kChromaStoreStride = kMaxMbWidth + 1;    // 46
inline constexpr int kChromaStoreRows = kMaxMbHeight + 1;     // 37

inline constexpr uint32_t kStateMagic = 0x4D503456;  // set by a successful open

// Macroblock types (low three bits of MCBPC).
enum : int32_t {
  MB_INTER = 0,
  MB_INTER_Q = 1,
  MB_INTER4V = 2,
  MB_INTRA = 3,
  MB_INTRA_Q = 4,
  MB_NOT_CODED = -1,  // in the mode array
};

// Picture coding types.
enum : int32_t { VOP_I = 0, VOP_P = 1, VOP_B = 2, VOP_S = 3 };

// What an intra block offers its neighbours: the reconstructed DC and the quantised first row
// (positions 1..7) and first column (positions 8..56) after AC prediction.
struct AcDcStore {
  int32_t dc;
  int16_t row[7];
  int16_t col[7];
};

// What the first two partitions of a data-partitioned video packet tell of one macroblock, kept
// until its blocks are read from the third.
struct PartitionedMacroblock {
  int8_t type;       // macroblock type, MB_NOT_CODED for a not-coded one
  uint8_t cbp;
  uint8_t quant;
  uint8_t acPred;
  uint8_t dcVlc;     // the intra DCs were read as DC sizes and differentials
  int16_t dc[6];     // those differentials
};

struct BlockVectors {
  int32_t x[4];
  int32_t y[4];
};

struct DecoderState {
  uint32_t magic;

  // Geometry, fixed at open.
  int32_t width;
  int32_t height;
  int32_t mbWidth;
  int32_t mbHeight;
  int32_t mbCount;
  int32_t edgedWidth;   // luma pitch
  int32_t edgedHeight;  // luma rows
  int32_t chromaPitch;
  int32_t chromaRows;

  // Video object layer.
  int32_t video_object_layer_id;
  int32_t random_accessible_vol;
  int32_t video_object_type_indication;
  int32_t is_object_layer_identifier;
  int32_t video_object_layer_verid;
  int32_t video_object_layer_priority;
  int32_t aspect_ratio_info;
  int32_t par_width;
  int32_t par_height;
  int32_t vol_control_parameters;
  int32_t chroma_format;
  int32_t low_delay;
  int32_t vbv_parameters;
  int32_t first_half_bit_rate;
  int32_t latter_half_bit_rate;
  int32_t first_half_vbv_buffer_size;
  int32_t latter_half_vbv_buffer_size;
  int32_t first_half_vbv_occupancy;
  int32_t latter_half_vbv_occupancy;
  int32_t video_object_layer_shape;
  int32_t vop_time_increment_resolution;
  int32_t fixed_vop_rate;
  int32_t fixed_vop_time_increment;
  int32_t video_object_layer_width;
  int32_t video_object_layer_height;
  int32_t interlaced;
  int32_t obmc_disable;
  int32_t sprite_enable;
  int32_t not_8_bit;
  int32_t quant_precision;
  int32_t bits_per_pixel;
  int32_t quant_type;
  int32_t load_intra_quant_mat;
  int32_t load_nonintra_quant_mat;
  int32_t quarter_sample;
  int32_t complexity_estimation_disable;
  int32_t resync_marker_disable;
  int32_t data_partitioned;
  int32_t reversible_vlc;
  int32_t newpred_enable;
  int32_t reduced_resolution_vop_enable;
  int32_t scalability;
  // The refusal of the last layer header (0 when it was read in full): pictures of a layer the
  // decoder cannot decode are refused with it rather than decoded with half its fields.
  int32_t layerRefusal;

  // Group of VOPs.
  int32_t time_code;
  int32_t closed_gov;
  int32_t broken_link;

  // VOP.
  int32_t vop_coding_type;
  int32_t vop_time_increment;
  int32_t vop_coded;
  int32_t vop_rounding_type;
  int32_t intra_dc_vlc_thr;
  int32_t top_field_first;
  int32_t alternate_vertical_scan_flag;
  int32_t vop_quant;
  int32_t vop_fcode_forward;

  // The macroblock at hand.
  int32_t mbx;
  int32_t mby;
  int32_t mbDecoded;
  int32_t notCoded;
  int32_t mcbpc;
  int32_t mbType;
  int32_t cbpc;
  int32_t acPredFlag;
  int32_t cbpy;
  int32_t cbp;
  int32_t dquant;
  int32_t quant;
  int32_t dctType;
  int32_t fieldPrediction;
  int32_t forwardTopFieldReference;
  int32_t forwardBottomFieldReference;
  int32_t predictionVertical;  // DC prediction direction of the block at hand
  // Raster index of the first macroblock of the video packet at hand: nothing before it is
  // predicted from.
  int32_t packetStart;

  // Output and buffer roles.
  int32_t outputFormat;     // 0 until a valid format was applied
  int32_t deblockOn;
  int32_t deblockMask;
  int32_t bufferToggle;
  int32_t iReference;       // every P picture predicts from the last I picture
  int32_t lastPictureType;  // coding type of the last picture decoded

  // Per-macroblock arrays; macroblock (x, y) at [y + 1][x + 1].
  int32_t mbMode[kMbArrayRows][kMbArrayStride];
  int32_t fieldFlag[kMbArrayRows][kMbArrayStride];
  BlockVectors vectors[kMbArrayRows][kMbArrayStride];
  // Quantiser each macroblock ended with; macroblock (x, y) at [y][x].
  int32_t quantiser[kMaxMbHeight][kQuantStride];

  // 1 where both frame buffers hold the same pixels of macroblock (x, y), at [y][x]: it was
  // last taken unchanged from the other buffer, and a not-coded macroblock there needs no copy.
  // Kept for the frame buffers the last decode used (framesOf); others start with none.
  uint8_t sameInBoth[kMaxMbHeight][kMaxMbWidth];
  uintptr_t framesOf[2];

  // The macroblocks of the data-partitioned packet at hand, from its first one on.
  PartitionedMacroblock partitioned[kMaxMbHeight * kMaxMbWidth];

  // Intra prediction stores; luma block (bx, by) at [by + 1][bx + 1], chroma of macroblock (x, y)
  // at [y + 1][x + 1].
  AcDcStore luma[kLumaStoreRows][kLumaStoreStride];
  AcDcStore chromaU[kChromaStoreRows][kChromaStoreStride];
  AcDcStore chromaV[kChromaStoreRows][kChromaStoreStride];
};

struct DecoderTables {
  uint8_t zigzag[64];
  uint8_t alternateVertical[64];
  uint8_t alternateHorizontal[64];
  uint8_t intraMatrix[64];     // raster order
  uint8_t nonIntraMatrix[64];  // raster order
  uint8_t chromaRounding[16];
  uint8_t firstColumn[8];
  VlcTables vlc;
};

struct DecoderBitstream {
  BitReader reader;
  alignas(16) int16_t block[64];
};

// Records are aligned inside the caller's buffers; the sizes reported leave room for it.
inline constexpr uintptr_t kRecordAlign = 16;

template <class T>
T* AlignedRecord(void* p) {
  const uintptr_t a = (reinterpret_cast<uintptr_t>(p) + kRecordAlign - 1) & ~(kRecordAlign - 1);
  return reinterpret_cast<T*>(a);
}

// One decode call's view of an instance.
struct DecodeContext {
  const KernelTables* k;
  DecoderState* st;
  DecoderTables* tb;
  DecoderBitstream* bs;
  PicturePlanes cur;
  PicturePlanes ref;
};

}  // namespace vuro::decoder
