/*
 * Implements the decoder's one entry point, Mpeg4DecoderControl, which casts two untyped
 * parameters according to a command. A caller asks for the buffer sizes, opens an instance inside
 * buffers it owns, and then decodes one picture per call with the same setup. The instance lives
 * in the state buffer and is checked again at each decode, which finds a start code, reads the
 * headers and hands the picture on. Two frame buffers trade the roles of current and reference
 * picture from call to call. The deblocking and output commands carry no instance and act on
 * g_current.
 */
#include "decoder/mpeg4_decoder.h"

#include <cstring>

#include "decoder/coefficients.h"
#include "decoder/colour/colour.h"
#include "decoder/headers.h"
#include "decoder/picture.h"
#include "decoder/state.h"

using namespace vuro::decoder;

namespace {

// Module-wide: the instance that the last open or decode selected (set-deblocking and set-output
// act on it), and whether an open has happened in this process.
DecoderState* g_current = nullptr;
bool g_firstOpen = true;

// Sizes must be whole macroblocks, since mbWidth and mbHeight come from plain divisions by 16.
bool ValidSize(int32_t w, int32_t h) {
  return w >= 16 && w <= kMaxWidth && h >= 16 && h <= kMaxHeight && w % 16 == 0 && h % 16 == 0;
}

// For 352x288 this is 416 * 352 + 2 * 240 * 208 = 246272 bytes. The chroma share is larger than
// the 208 x 176 per plane that PlanesOf lays out.
uint32_t FrameBufferSize(int32_t w, int32_t h) {
  return static_cast<uint32_t>((w + 64) * (h + 64) + 2 * ((w >> 1) + 64) * ((h >> 1) + 64));
}

bool BuffersPresent(const DecoderBuffers& b) {
  return b.frameA && b.frameB && b.display && b.state && b.tables && b.bitstream;
}

// Deblocking level to filter mask.
int32_t DeblockMask(int32_t level) {
  // Each step keeps the bits of the one below and adds one more: 2, then 16, 4, 8 and 32.
  if (level < 10) return 1;
  if (level < 20) return 3;
  if (level < 30) return 19;
  if (level < 40) return 23;
  if (level < 50) return 31;
  return 63;
}

// Lays out a frame buffer as the padded Y, U and V planes in turn. The pointers skip the top and
// left border and address the first picture pixel, so negative offsets reach into the padding.
PicturePlanes PlanesOf(uint8_t* base, const DecoderState& st) {
  PicturePlanes p;
  p.yPitch = st.edgedWidth;
  p.cPitch = st.chromaPitch;
  p.width = st.width;
  p.height = st.height;
  p.y = base + kLumaBorder * p.yPitch + kLumaBorder;
  uint8_t* u = base + static_cast<size_t>(st.edgedWidth) * st.edgedHeight;
  uint8_t* v = u + static_cast<size_t>(st.chromaPitch) * st.chromaRows;
  p.u = u + kChromaBorder * p.cPitch + kChromaBorder;
  p.v = v + kChromaBorder * p.cPitch + kChromaBorder;
  return p;
}

// The state record of a setup when it holds an opened instance of the setup's size.
DecoderState* OpenedState(const DecoderSetup& setup) {
  if (!BuffersPresent(setup.buffers)) return nullptr;
  DecoderState* st = AlignedRecord<DecoderState>(setup.buffers.state);
  // The derived sizes are compared as well as the magic, because plane offsets and array indices
  // are computed from them; a record that was overwritten is refused here instead of being decoded
  // with.
  if (st->magic != kStateMagic || st->width != setup.width || st->height != setup.height ||
      !ValidSize(st->width, st->height) || st->mbWidth != st->width / 16 ||
      st->mbHeight != st->height / 16 || st->mbCount != st->mbWidth * st->mbHeight ||
      st->edgedWidth != st->width + 64 || st->edgedHeight != st->height + 64 ||
      st->chromaPitch != st->edgedWidth >> 1 || st->chromaRows != st->edgedHeight >> 1) {
    return nullptr;
  }
  return st;
}

DecoderResult QueryBuffers(const DecoderSetup* setup, DecoderBufferSizes* sizes) {
  if (!setup || !sizes || !ValidSize(setup->width, setup->height)) return DECODER_BAD_ARGUMENT;
  const int32_t w = setup->width, h = setup->height;
  sizes->frameA = FrameBufferSize(w, h);
  sizes->frameB = FrameBufferSize(w, h);
  // A 4:2:0 picture without borders: 352x288 takes 101376 + 2 * 25344 = 152064 bytes.
  sizes->display = static_cast<uint32_t>(w * h + 2 * ((w * h) >> 2));
  // The extra kRecordAlign - 1 bytes leave room to align the record inside a buffer that starts at
  // any address.
  sizes->state = static_cast<uint32_t>(sizeof(DecoderState) + kRecordAlign - 1);
  sizes->tables = static_cast<uint32_t>(sizeof(DecoderTables) + kRecordAlign - 1);
  sizes->bitstream = static_cast<uint32_t>(sizeof(DecoderBitstream) + kRecordAlign - 1);
  return DECODER_OK;
}

void InitDecoderInstance(DecoderState& st, DecoderTables& tb) {
  LoadDecoderTables(tb);
  // Stands for neighbours outside the picture in DC and AC prediction: a DC of 1024, which is
  // mid-grey (8 * 128), and AC coefficients of 0. With row 0 and column 0 filled this way, blocks
  // at the edge need no special case.
  const AcDcStore border = {1024, {0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}};
  for (int c = 0; c < kLumaStoreStride; ++c) st.luma[0][c] = border;
  for (int r = 0; r < kLumaStoreRows; ++r) st.luma[r][0] = border;
  for (int c = 0; c < kChromaStoreStride; ++c) st.chromaU[0][c] = st.chromaV[0][c] = border;
  for (int r = 0; r < kChromaStoreRows; ++r) st.chromaU[r][0] = st.chromaV[r][0] = border;
  for (int c = 0; c < kMbArrayStride; ++c) st.mbMode[0][c] = MB_INTRA;
  for (int r = 0; r < kMbArrayRows; ++r) {
    st.mbMode[r][0] = MB_INTRA;
    // The column after the last macroblock is border too, so the picture's own entries run from 1
    // to mbWidth.
    st.mbMode[r][st.mbWidth + 1] = MB_INTRA;
  }
  st.bufferToggle = 1;
}

// Applies an output format; a value that is not one leaves the selection as it was.
void SetOutputFormat(DecoderState& st, int32_t format) {
  ColourConverter convert;
  int direction;
  // The converter and direction found are dropped: the lookup serves only to tell whether the
  // format exists.
  if (LookupOutputFormat(format, Kernels().colour, &convert, &direction)) st.outputFormat = format;
}

DecoderResult Open(const DecoderSetup* setup, const int32_t* iReference) {
  if (!setup || !iReference || !BuffersPresent(setup->buffers)) return DECODER_BAD_ARGUMENT;
  DecoderState* st = AlignedRecord<DecoderState>(setup->buffers.state);
  DecoderTables* tb = AlignedRecord<DecoderTables>(setup->buffers.tables);
  DecoderBitstream* bs = AlignedRecord<DecoderBitstream>(setup->buffers.bitstream);
  // A refused open leaves an instance that decode refuses too.
  st->magic = 0;
  if (!ValidSize(setup->width, setup->height)) return DECODER_BAD_ARGUMENT;

  std::memset(st, 0, sizeof *st);
  std::memset(tb, 0, sizeof *tb);
  std::memset(bs, 0, sizeof *bs);
  st->width = setup->width;
  st->height = setup->height;
  // These defaults hold until a layer header replaces them, so that the picture header's field
  // widths are defined from the start.
  st->quant_precision = 5;
  st->bits_per_pixel = 8;
  st->quant_type = 0;
  st->complexity_estimation_disable = 1;
  st->deblockOn = 0;
  if (g_firstOpen) {
    st->vop_time_increment_resolution = 15;
    g_firstOpen = false;
  }
  st->mbWidth = st->width / 16;
  st->mbHeight = st->height / 16;
  st->mbCount = st->mbWidth * st->mbHeight;
  st->edgedWidth = st->width + 64;
  st->edgedHeight = st->height + 64;
  st->chromaPitch = st->edgedWidth >> 1;
  st->chromaRows = st->edgedHeight >> 1;
  InitDecoderInstance(*st, *tb);

  // The record was zeroed above, so a format that is not known leaves outputFormat at 0.
  SetOutputFormat(*st, setup->outputFormat);
  st->iReference = *iReference;

  // A P picture before the first I picture predicts from black, not from old memory.
  ClearFrame(setup->buffers.frameA, *st);
  ClearFrame(setup->buffers.frameB, *st);

  // Set last, once the record is complete, because OpenedState takes the magic as proof of a
  // finished open.
  st->magic = kStateMagic;
  g_current = st;
  return DECODER_OK;
}

DecoderResult SetDeblocking(const int32_t* level) {
  if (!level || *level < 0 || *level > 100 || !g_current) return DECODER_BAD_ARGUMENT;
  if (*level == 0) {
    // The mask stays as it was; only the switch is cleared.
    g_current->deblockOn = 0;
  } else {
    g_current->deblockOn = 1;
    g_current->deblockMask = DeblockMask(*level);
  }
  return DECODER_OK;
}

DecoderResult SetOutput(const DecoderSetup* setup) {
  if (!setup || !g_current) return DECODER_BAD_ARGUMENT;
  // A format that is not known is not reported: the old one stays and the result is still
  // DECODER_OK.
  SetOutputFormat(*g_current, setup->outputFormat);
  return DECODER_OK;
}

DecoderResult QuerySize(const uint8_t* data, DecoderSizeQuery* query) {
  if (!query || query->length < 0 || (!data && query->length > 0)) return DECODER_BAD_ARGUMENT;
  return static_cast<DecoderResult>(
      QueryStreamSize(data, static_cast<uint64_t>(query->length), &query->size));
}

// 0x00 to 0x1F are the video object start codes and 0xB6 is the picture's.
bool IsSearchedStartCode(uint8_t code) { return code <= 0x1F || code == 0xB6; }

DecoderResult Decode(const DecodeRequest* req, const DecoderSetup* setup) {
  if (!req || !setup) return DECODER_BAD_ARGUMENT;
  DecoderState* st = OpenedState(*setup);
  if (!st) return DECODER_BAD_ARGUMENT;
  if (req->inputLength < 0 || (!req->input && req->inputLength > 0)) return DECODER_BAD_ARGUMENT;
  const bool render = req->render != 0;
  if (render) {
    const int32_t f = st->outputFormat;
    const bool usesStride = f == OUTPUT_YUY2 || f == OUTPUT_UYVY || f == OUTPUT_YV12;
    if (!req->output || (usesStride && req->stride < st->width)) return DECODER_BAD_ARGUMENT;
  }

  DecodeContext c;
  c.k = &Kernels();
  c.st = st;
  c.tb = AlignedRecord<DecoderTables>(setup->buffers.tables);
  c.bs = AlignedRecord<DecoderBitstream>(setup->buffers.bitstream);
  // Selected before the stream is parsed, so even a call that finds no picture makes this instance
  // the current one.
  g_current = st;

  // Buffer roles: after an I picture, or a P picture without the I-reference flag, the picture
  // just decoded becomes the reference.
  const int32_t last = st->lastPictureType;
  const int32_t k = (last == VOP_I || (last == VOP_P && !st->iReference)) ? 1 : 0;
  uint8_t* curBase;
  uint8_t* refBase;
  int32_t toggle;
  // A toggle of 1 means the last picture went to frameA. With k = 1 the roles swap: toggle 1 now
  // writes frameB and refers to frameA, toggle 0 the reverse. With k = 0 they stay, so the last
  // picture is overwritten and its own reference is used again.
  if (k != st->bufferToggle) {
    curBase = setup->buffers.frameA;
    refBase = setup->buffers.frameB;
    toggle = 1;
  } else {
    curBase = setup->buffers.frameB;
    refBase = setup->buffers.frameA;
    toggle = 0;
  }
  c.cur = PlanesOf(curBase, *st);
  c.ref = PlanesOf(refBase, *st);
  // What is known of the frame buffers' contents holds for the ones it was learnt on.
  const uintptr_t frames[2] = {reinterpret_cast<uintptr_t>(setup->buffers.frameA),
                               reinterpret_cast<uintptr_t>(setup->buffers.frameB)};
  // An open zeroes framesOf, so the first decode after it also comes through here.
  if (st->framesOf[0] != frames[0] || st->framesOf[1] != frames[1]) {
    std::memset(st->sameInBoth, 0, sizeof st->sameInBoth);
    st->framesOf[0] = frames[0];
    st->framesOf[1] = frames[1];
  }

  BitReader& br = c.bs->reader;
  const uint8_t* in = req->input;
  const uint64_t len = static_cast<uint64_t>(req->inputLength);
  BitReaderInit(br, in, len);

  // The first video object or picture start code; anything before it is skipped.
  uint64_t at = 0;
  for (;; ++at) {
    // Tested before the four bytes are read; it also ends the search at once for an empty input,
    // whose pointer may be null.
    if (at + 4 > len) return DECODER_NO_PICTURE;
    if (in[at] == 0 && in[at + 1] == 0 && in[at + 2] == 1 && IsSearchedStartCode(in[at + 3])) break;
  }
  br.pos = at * 8;

  const int vol = ReadVolHeader(*st, *c.tb, br);
  // Both 0 (no layer header here) and 1 (one was read) go on; larger values are refusals.
  if (vol > 1) return static_cast<DecoderResult>(vol);
  // Catches pictures that arrive without a layer header of their own after an earlier call's layer
  // was refused.
  if (st->layerRefusal) return static_cast<DecoderResult>(st->layerRefusal);
  ReadGovHeader(*st, br);
  const int vop = ReadVopHeader(*st, br);
  if (vop == 0) return DECODER_NO_PICTURE;
  if (vop > 1) return static_cast<DecoderResult>(vop);

  DecodePicture(c, req->output, req->stride, render, setup->buffers.display);

  // Only a decoded picture changes the buffer roles.
  st->bufferToggle = toggle;
  st->lastPictureType = st->vop_coding_type;
  return DECODER_OK;
}

}  // namespace

DecoderResult Mpeg4DecoderControl(intptr_t handle, uint32_t command, void* param1, void* param2) {
  // The handle is only tested for zero; the instance itself is found through the setup's buffers
  // or g_current.
  if (handle == 0) return DECODER_BAD_ARGUMENT;
  switch (command) {
    case DECODER_CMD_QUERY_BUFFERS:
      return QueryBuffers(static_cast<const DecoderSetup*>(param1),
                          static_cast<DecoderBufferSizes*>(param2));
    case DECODER_CMD_OPEN:
      return Open(static_cast<const DecoderSetup*>(param1), static_cast<const int32_t*>(param2));
    case DECODER_CMD_CLOSE:
      // The caller frees the buffers next: nothing may point into them any more.
      g_current = nullptr;
      return DECODER_OK;
    case DECODER_CMD_SET_DEBLOCKING:
      return SetDeblocking(static_cast<const int32_t*>(param1));
    case DECODER_CMD_SET_OUTPUT:
      return SetOutput(static_cast<const DecoderSetup*>(param1));
    case DECODER_CMD_QUERY_SIZE:
      return QuerySize(static_cast<const uint8_t*>(param1), static_cast<DecoderSizeQuery*>(param2));
    default:
      // Decoding has no case of its own: every command value not listed above ends up here.
      return Decode(static_cast<const DecodeRequest*>(param1), static_cast<const DecoderSetup*>(param2));
  }
}
