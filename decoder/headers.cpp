/*
 * Parses the MPEG-4 headers ahead of a picture into DecoderState, in stream order: layer, group,
 * picture, then the packet headers inside a picture. The picture and packet readers take field
 * widths from what the layer header stored, such as the time resolution and the quantiser
 * precision, so a layer header has to be read before the pictures it describes. A tool the decoder
 * lacks ends parsing with a result code, and a refusal of the layer's contents is also kept in
 * layerRefusal. QueryStreamSize walks the layer header on its own, without any decoder state.
 */
#include "decoder/headers.h"

#include "decoder/mpeg4_decoder.h"

namespace vuro::decoder {

namespace {

constexpr uint32_t kUserDataStartCode = 0x1B2;
constexpr uint32_t kGovStartCode = 0x1B3;
constexpr uint32_t kVopStartCode = 0x1B6;
constexpr uint32_t kVisualObjectSequenceStartCode = 0x1B0;
constexpr uint32_t kVisualObjectStartCode = 0x1B5;

constexpr int kShapeRectangular = 0;
constexpr int kAspectExtendedPar = 15;

// The marker's value is not checked; only its place in the bit count matters here.
inline void Marker(BitReader& br) { FlushBits(br, 1); }

// The refusal of a layer header: remembered so that its pictures are refused too.
int Refuse(DecoderState& st, int code) {
  st.layerRefusal = code;
  return code;
}

}  // namespace

// A resolution of 15 gives 4 bits and 25 gives 5; 0 and 1 still give 1, and 16 is the cap.
int TimeIncrementBits(int resolution) {
  int t = 1;
  while (t < 16 && (1 << t) < resolution) ++t;
  return t;
}

void SkipUserData(BitReader& br) {
  // Several user data blocks in a row go in one call. The inner scan moves in whole bytes and
  // leaves the next 00 00 01 prefix unread for the caller.
  while (ByteAligned(br) && BitsLeft(br) >= 32 && ShowBits(br, 32) == kUserDataStartCode) {
    FlushBits(br, 32);
    while (BitsLeft(br) >= 24 && ShowBits(br, 24) != 1) FlushBits(br, 8);
    // Fewer than 24 bits cannot hold another prefix, so the reader moves to the end of the data,
    // which also ends the outer loop.
    if (BitsLeft(br) < 24) br.pos = br.length * 8;
  }
}

void LoadQuantMatrix(BitReader& br, uint8_t* matrix) {
  int last = 0;
  for (int i = 0; i < 64; ++i) {
    const int v = static_cast<int>(GetBits(br, 8));
    if (v == 0) {
      // A list that begins with 0 has no meaning; keep the standard's default then.
      if (i == 0) return;
      // The last value fills the rest of the scan: a list of 8, 16, 0 puts 8 in the first place
      // and 16 in the other 63. A full list of 64 values has no closing 0 to consume.
      for (int k = i; k < 64; ++k) matrix[kZigzagScan[k]] = static_cast<uint8_t>(last);
      return;
    }
    matrix[kZigzagScan[i]] = static_cast<uint8_t>(v);
    last = v;
  }
}

int ReadVolHeader(DecoderState& st, DecoderTables& tb, BitReader& br) {
  if (ShowBits(br, 27) != 0x8) return 0;  // 0x000001 followed by 000: a video object start code
  FlushBits(br, 27 + 5);                  // and its video_object_id
  // Nothing of the layer is read yet: the layer header read before still holds.
  if (ShowBits(br, 28) != 0x12) return DECODER_NO_VOL_HEADER;
  // The 28 bits are the 24-bit prefix 0x000001 and the nibble 2 of a layer start code; the code's
  // low nibble, the layer id, is read next.
  FlushBits(br, 28);

  // Cleared before the fields are read, so a good layer header lifts the refusal of an earlier
  // one. From here on fields are overwritten as they come, and a refusal midway leaves a mix of
  // old and new values that layerRefusal keeps from being used.
  st.layerRefusal = 0;
  st.video_object_layer_id = static_cast<int32_t>(GetBits(br, 4));
  st.random_accessible_vol = static_cast<int32_t>(GetBit(br));
  st.video_object_type_indication = static_cast<int32_t>(GetBits(br, 8));
  st.is_object_layer_identifier = static_cast<int32_t>(GetBit(br));
  if (st.is_object_layer_identifier) {
    st.video_object_layer_verid = static_cast<int32_t>(GetBits(br, 4));
    st.video_object_layer_priority = static_cast<int32_t>(GetBits(br, 3));
  } else {
    // The default matters further down: version 1 has a one-bit sprite_enable and no
    // quarter_sample, newpred or reduced resolution bits.
    st.video_object_layer_verid = 1;
    st.video_object_layer_priority = 1;
  }
  st.aspect_ratio_info = static_cast<int32_t>(GetBits(br, 4));
  if (st.aspect_ratio_info == kAspectExtendedPar) {
    st.par_width = static_cast<int32_t>(GetBits(br, 8));
    st.par_height = static_cast<int32_t>(GetBits(br, 8));
  }
  st.vol_control_parameters = static_cast<int32_t>(GetBit(br));
  if (st.vol_control_parameters) {
    st.chroma_format = static_cast<int32_t>(GetBits(br, 2));
    st.low_delay = static_cast<int32_t>(GetBit(br));
    st.vbv_parameters = static_cast<int32_t>(GetBit(br));
    if (st.vbv_parameters) {
      st.first_half_bit_rate = static_cast<int32_t>(GetBits(br, 15));
      Marker(br);
      st.latter_half_bit_rate = static_cast<int32_t>(GetBits(br, 15));
      Marker(br);
      st.first_half_vbv_buffer_size = static_cast<int32_t>(GetBits(br, 15));
      Marker(br);
      st.latter_half_vbv_buffer_size = static_cast<int32_t>(GetBits(br, 3));
      st.first_half_vbv_occupancy = static_cast<int32_t>(GetBits(br, 11));
      Marker(br);
      st.latter_half_vbv_occupancy = static_cast<int32_t>(GetBits(br, 15));
      Marker(br);
    }
  }
  st.video_object_layer_shape = static_cast<int32_t>(GetBits(br, 2));
  // Binary and grayscale shape need shape decoding, which this decoder does not have.
  if (st.video_object_layer_shape != kShapeRectangular) return Refuse(st, DECODER_UNSUPPORTED_SHAPE);
  Marker(br);
  st.vop_time_increment_resolution = static_cast<int32_t>(GetBits(br, 16));
  Marker(br);
  st.fixed_vop_rate = static_cast<int32_t>(GetBit(br));
  if (st.fixed_vop_rate) {
    // The width depends on the resolution just read, so the order of these two fields cannot
    // change.
    st.fixed_vop_time_increment =
        static_cast<int32_t>(GetBits(br, TimeIncrementBits(st.vop_time_increment_resolution)));
  }
  Marker(br);
  st.video_object_layer_width = static_cast<int32_t>(GetBits(br, 13));
  Marker(br);
  st.video_object_layer_height = static_cast<int32_t>(GetBits(br, 13));
  Marker(br);
  st.interlaced = static_cast<int32_t>(GetBit(br));
  st.obmc_disable = static_cast<int32_t>(GetBit(br));
  // The flag is inverted: a 0 bit turns overlapped motion compensation on.
  if (!st.obmc_disable) return Refuse(st, DECODER_UNSUPPORTED_TOOL);
  st.sprite_enable = static_cast<int32_t>(GetBits(br, st.video_object_layer_verid == 1 ? 1 : 2));
  if (st.sprite_enable) return Refuse(st, DECODER_UNSUPPORTED_TOOL);
  st.not_8_bit = static_cast<int32_t>(GetBit(br));
  if (st.not_8_bit) {
    st.quant_precision = static_cast<int32_t>(GetBits(br, 4));
    st.bits_per_pixel = static_cast<int32_t>(GetBits(br, 4));
    // Only 8-bit pixels are reconstructed; the quantiser width must be one the standard allows.
    if (st.bits_per_pixel != 8 || st.quant_precision < 3 || st.quant_precision > 9) {
      return Refuse(st, DECODER_UNSUPPORTED_TOOL);
    }
  } else {
    // Set explicitly, because an earlier layer header may have left another precision here.
    st.quant_precision = 5;
    st.bits_per_pixel = 8;
  }
  st.quant_type = static_cast<int32_t>(GetBit(br));
  if (st.quant_type) {
    st.load_intra_quant_mat = static_cast<int32_t>(GetBit(br));
    if (st.load_intra_quant_mat) LoadQuantMatrix(br, tb.intraMatrix);
    st.load_nonintra_quant_mat = static_cast<int32_t>(GetBit(br));
    if (st.load_nonintra_quant_mat) LoadQuantMatrix(br, tb.nonIntraMatrix);
  }
  // The bit exists only from version 2 on; reading it in a version 1 header would shift every
  // later field by one.
  st.quarter_sample = st.video_object_layer_verid != 1 ? static_cast<int32_t>(GetBit(br)) : 0;
  if (st.quarter_sample) return Refuse(st, DECODER_UNSUPPORTED_TOOL);
  st.complexity_estimation_disable = static_cast<int32_t>(GetBit(br));
  // The estimation header that would follow is not parsed, so nothing after it can be read.
  if (!st.complexity_estimation_disable) return Refuse(st, DECODER_UNSUPPORTED_COMPLEXITY);
  st.resync_marker_disable = static_cast<int32_t>(GetBit(br));
  st.data_partitioned = static_cast<int32_t>(GetBit(br));
  st.reversible_vlc = st.data_partitioned ? static_cast<int32_t>(GetBit(br)) : 0;
  // Partitioned packets are read without the interlaced fields of a macroblock.
  if (st.data_partitioned && st.interlaced) return Refuse(st, DECODER_UNSUPPORTED_TOOL);
  if (st.video_object_layer_verid != 1) {
    st.newpred_enable = static_cast<int32_t>(GetBit(br));
    if (st.newpred_enable) {
      FlushBits(br, 2 + 1);  // requested_upstream_message_type, newpred_segment_type
      return Refuse(st, DECODER_UNSUPPORTED_TOOL);
    }
    st.reduced_resolution_vop_enable = static_cast<int32_t>(GetBit(br));
    if (st.reduced_resolution_vop_enable) return Refuse(st, DECODER_UNSUPPORTED_TOOL);
  } else {
    // Version 1 headers lack these bits, so values from an earlier layer are reset.
    st.newpred_enable = 0;
    st.reduced_resolution_vop_enable = 0;
  }
  st.scalability = static_cast<int32_t>(GetBit(br));
  if (st.scalability) return Refuse(st, DECODER_UNSUPPORTED_SCALABILITY);
  // A header cut short is not a layer to decode with.
  if (PastEnd(br)) return Refuse(st, DECODER_NO_VOL_HEADER);

  // Moves on to the next start code, where the group or picture header is expected.
  NextStartCode(br);
  SkipUserData(br);
  return 1;
}

void ReadGovHeader(DecoderState& st, BitReader& br) {
  NextStartCode(br);
  // The group header is optional: without its start code no field changes, and the code found
  // stays unread for ReadVopHeader.
  if (ShowBits(br, 32) != kGovStartCode) return;
  FlushBits(br, 32);
  // The 18 bits are kept packed as they stand in the stream, not split into hours, minutes and
  // seconds.
  st.time_code = static_cast<int32_t>(GetBits(br, 18));
  st.closed_gov = static_cast<int32_t>(GetBit(br));
  st.broken_link = static_cast<int32_t>(GetBit(br));
  NextStartCode(br);
  SkipUserData(br);
}

int ReadVopHeader(DecoderState& st, BitReader& br) {
  NextStartCode(br);
  if (GetBits(br, 32) != kVopStartCode) return 0;
  const int32_t codingType = static_cast<int32_t>(GetBits(br, 2));
  // B- and S-pictures need tools (backward prediction, sprites) this decoder lacks.
  if (codingType == VOP_B || codingType == VOP_S) return DECODER_UNSUPPORTED_PICTURE_TYPE;
  // Stored only once the type is accepted, so a refused B-picture leaves the type of the picture
  // before it in place.
  st.vop_coding_type = codingType;
  // One 1 bit for each second passed, closed by a 0; the count is not kept.
  while (GetBit(br)) {
  }  // modulo_time_base
  Marker(br);
  st.vop_time_increment =
      static_cast<int32_t>(GetBits(br, TimeIncrementBits(st.vop_time_increment_resolution)));
  Marker(br);
  st.vop_coded = static_cast<int32_t>(GetBit(br));
  // A picture that is not coded ends here, and the fields below keep the values of the picture
  // before. The result is still 1, so vop_coded is what tells the two cases apart.
  if (!st.vop_coded) {
    NextStartCode(br);
    return 1;
  }
  st.vop_rounding_type = st.vop_coding_type == VOP_P ? static_cast<int32_t>(GetBit(br)) : 0;
  if (!st.complexity_estimation_disable) return DECODER_UNSUPPORTED_COMPLEXITY;
  st.intra_dc_vlc_thr = static_cast<int32_t>(GetBits(br, 3));
  if (st.interlaced) {
    st.top_field_first = static_cast<int32_t>(GetBit(br));
    st.alternate_vertical_scan_flag = static_cast<int32_t>(GetBit(br));
  } else {
    st.top_field_first = 1;
    st.alternate_vertical_scan_flag = 0;
  }
  // A precision outside 3 to 9 would read a wrong number of bits, so the usual 5 stands in.
  const int precision = st.quant_precision >= 3 && st.quant_precision <= 9 ? st.quant_precision : 5;
  int32_t quant = static_cast<int32_t>(GetBits(br, precision));
  if (quant == 0) quant = 1;
  // Only a precision above 5 bits can reach this: 6 bits can hold 40, for instance.
  if (quant > 31) return DECODER_BAD_PICTURE_HEADER;
  st.vop_quant = quant;
  if (st.vop_coding_type != VOP_I) {
    st.vop_fcode_forward = static_cast<int32_t>(GetBits(br, 3));
    // An f-code of 0 is not valid, and ResyncMarkerZeros would derive too short a marker from it.
    if (st.vop_fcode_forward == 0) return DECODER_BAD_PICTURE_HEADER;
  }
  return 1;
}

// A 352x288 picture has 22 * 18 = 396 macroblocks and so needs 9 bits, as 256 < 396 <= 512.
int MacroblockNumberBits(int mbCount) {
  int bits = 1;
  while (bits < 16 && (1 << bits) < mbCount) ++bits;
  return bits;
}

int ResyncMarkerZeros(const DecoderState& st) {
  return st.vop_coding_type == VOP_I ? 16 : 15 + st.vop_fcode_forward;
}

bool ReadVideoPacketHeader(DecoderState& st, BitReader& br, int* mbNumber, int* quant) {
  // The zeros and the closing one are skipped unchecked: the caller must already have found the
  // marker at this position.
  FlushBits(br, ResyncMarkerZeros(st) + 1);
  const int number = static_cast<int>(GetBits(br, MacroblockNumberBits(st.mbCount)));
  const int precision = st.quant_precision >= 3 && st.quant_precision <= 9 ? st.quant_precision : 5;
  const int q = static_cast<int>(GetBits(br, precision));
  if (GetBit(br)) {  // header_extension_code: the picture header's fields again
    int ones = 0;
    while (GetBit(br)) {  // modulo_time_base
      // Damaged data can hold a long run of ones; the limit gives up on it early.
      if (++ones > 64) return false;
    }
    Marker(br);
    FlushBits(br, TimeIncrementBits(st.vop_time_increment_resolution));
    Marker(br);
    const int codingType = static_cast<int>(GetBits(br, 2));
    const int dcThreshold = static_cast<int>(GetBits(br, 3));
    const int fcode = codingType != VOP_I ? static_cast<int>(GetBits(br, 3)) : st.vop_fcode_forward;
    // They must repeat the picture header; anything else is damage.
    if (codingType != st.vop_coding_type || dcThreshold != st.intra_dc_vlc_thr ||
        fcode != st.vop_fcode_forward) {
      return false;
    }
  }
  // Macroblock 0 follows the picture header itself, so no packet can start with it. The outputs
  // are written only after every check, so a false result leaves them untouched.
  if (PastEnd(br) || number <= 0 || number >= st.mbCount || q == 0 || q > 31) return false;
  *mbNumber = number;
  *quant = q;
  return true;
}

int QueryStreamSize(const uint8_t* data, uint64_t length, uint32_t* size) {
  BitReader br;
  BitReaderInit(br, data, length);
  // A visual object sequence and visual object header (with their user data) may stand before
  // the video object; they carry nothing the size needs.
  for (;;) {
    const uint32_t code = ShowBits(br, 32);
    if (code != kVisualObjectSequenceStartCode && code != kVisualObjectStartCode &&
        code != kUserDataStartCode) {
      break;
    }
    FlushBits(br, 32);
    while (BitsLeft(br) >= 24 && ShowBits(br, 24) != 1) FlushBits(br, 8);
    // Too little is left for another start code. Leaving here also ends the loop, as each pass
    // that goes on has consumed at least 32 bits.
    if (BitsLeft(br) < 32) return DECODER_NO_PICTURE;
  }
  if (ShowBits(br, 27) != 0x8) return DECODER_NO_PICTURE;
  FlushBits(br, 27 + 5);
  if (ShowBits(br, 28) != 0x12) return DECODER_NO_VOL_HEADER;
  FlushBits(br, 28);
  FlushBits(br, 4 + 1 + 8);  // layer id, random access, type indication
  // From here on the skipped widths mirror ReadVolHeader field by field; a change to one has to be
  // made in both.
  if (GetBit(br)) FlushBits(br, 4 + 3);
  if (GetBits(br, 4) == kAspectExtendedPar) FlushBits(br, 8 + 8);
  if (GetBit(br)) {
    FlushBits(br, 2 + 1);
    // The VBV fields with their markers: 15 + 1 + 15 + 1 + 15 + 1 + 3 + 11 + 1 + 15 + 1 = 79 bits.
    if (GetBit(br)) FlushBits(br, 79);
  }
  const uint32_t shape = GetBits(br, 2);
  Marker(br);
  const int resolution = static_cast<int>(GetBits(br, 16));
  Marker(br);
  if (GetBit(br)) FlushBits(br, TimeIncrementBits(resolution));
  if (shape != kShapeRectangular) return DECODER_NO_PICTURE;
  Marker(br);
  const uint32_t width = GetBits(br, 13);
  Marker(br);
  const uint32_t height = GetBits(br, 13);
  // One check after the last field covers the whole header, and it comes before *size is written.
  // A 720x576 layer gives 720 << 12 | 576 = 0x2D0240.
  if (PastEnd(br)) return DECODER_NO_PICTURE;
  *size = width << 12 | height;
  return DECODER_OK;
}

}  // namespace vuro::decoder
