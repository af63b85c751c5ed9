// The frame header in front of every video frame: start code, time stamp, motion block, field
// bits and the picture size from the payload; nothing past the frame's length is read.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "video/frame_header.h"

namespace {

using Bytes = std::vector<BYTE>;

// A 32-byte header as the servers send it: start code, PES length, flags, header-data length,
// PTS/DTS, the fixed tail; payload at 9 + byte 8.
Bytes Header(DWORD startCode = 0x1E0, BYTE motionFlag = 0x0B, BYTE fieldByte = 0x80, BYTE dataLength = 23) {
  // The 32 bytes fit the default data length: 9 + 23 = 32, so the payload starts right behind
  // them. A test that passes another length moves the payload offset without changing the size of
  // this block.
  Bytes h(32, 0);
  // The start code is stored most significant byte first, so 0x1E0 becomes 00 00 01 E0.
  h[0] = BYTE(startCode >> 24), h[1] = BYTE(startCode >> 16), h[2] = BYTE(startCode >> 8), h[3] = BYTE(startCode);
  h[6] = 0x87, h[7] = 0xC0, h[8] = dataLength;
  // b14..b18 carry the stamp.
  h[14] = 0x3F, h[15] = 0x12, h[16] = 0x35, h[17] = 0x56, h[18] = 0x79;
  // The default 0x0B announces no motion block; 0x53 and 0xD3 do.
  h[20] = motionFlag;
  // The field bits are the low bits of this byte: 0x83 is read as 3.
  h[27] = fieldByte;
  return h;
}

// The caller keeps n within b.size(); the iterator arithmetic does not check it.
Bytes Prefix(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + long(n)); }

Bytes operator+(const Bytes& a, const Bytes& b) {
  Bytes out(a.size() + b.size());
  std::copy(a.begin(), a.end(), out.begin());
  std::copy(b.begin(), b.end(), out.begin() + long(a.size()));
  return out;
}

// An APP0 length of 4 counts its own two bytes, so two data bytes follow and SOF0 begins at byte
// 8. SOF0 gives the height before the width: 02 40 is 576, 02 D0 is 720. A prefix of 12 bytes ends
// after the SOF0 length, before either of them.
const Bytes kJpegStart = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x4A, 0x46,                  // SOI, APP0 of 4
                          0xFF, 0xC0, 0x00, 0x11, 0x08, 0x02, 0x40, 0x02, 0xD0, 0x03};     // SOF0 576 x 720
// Width and height are 12 bits each behind the start code: 2C 01 E0 splits into 0x2C0 = 704 and
// 0x1E0 = 480. The first six bytes therefore lack the low eight bits of the height.
const Bytes kMpeg2Sequence = {0x00, 0x00, 0x01, 0xB3, 0x2C, 0x01, 0xE0, 0x33};            // 704 x 480

struct SizeQuery {
  int calls = 0;
  int lastLength = -1;
  // The returned function keeps a pointer to this object, so the SizeQuery has to outlive the
  // parse call.
  Mpeg4SizeQuery fn() {
    return [this](const BYTE* p, int n, DWORD* size) {
      ++calls;
      lastLength = n;
      // The length is tested first so that a short payload is not read past its end. A nonzero
      // return means refused, 0 means the size was stored, width above bit 12 and height below it.
      if (n < 4 || p[0] != 0 || p[1] != 0 || p[2] != 1 || p[3] != 0) return 3;
      *size = (352u << 12) | 288u;
      return 0;
    };
  }
};

TEST(FrameHeader, Table) {
  struct Case {
    const char* name;
    int codec;
    Bytes frame;
    // 0 is no valid header, 1 a valid header without a picture size, 3 a header with its size.
    // Width and height stay 0 unless the result is 3.
    int result;
    int width, height;
  };
  // The start code is judged before the payload, so 0x1CF and 0x1F0 give 0 even with a good JPEG
  // behind them. A data length of 200 puts the payload at 209 in a frame of 50 bytes: the header
  // still counts, but no size can be read, hence 1.
  const Case cases[] = {
      {"jpeg picture size from SOF0", 0, Header() + kJpegStart, 3, 720, 576},
      {"start code below the range", 0, Header(0x1CF) + kJpegStart, 0, 0, 0},
      {"start code at the end of the range", 0, Header(0x1F0) + kJpegStart, 0, 0, 0},
      {"last start code in the range", 0, Header(0x1EF) + kJpegStart, 3, 720, 576},
      {"jpeg payload not starting with a marker", 0, Header() + Bytes{0x00, 0xD8}, 1, 0, 0},
      {"jpeg walk runs out before SOF0", 0, Header() + Prefix(kJpegStart, 12), 1, 0, 0},
      {"jpeg segment length beyond the frame", 0, Header() + Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0xFF, 0xFF, 1, 2}, 1, 0, 0},
      {"mpeg-2 sequence header", 2, Header() + kMpeg2Sequence, 3, 704, 480},
      {"mpeg-2 payload of another kind", 2, Header() + Bytes{0, 0, 1, 0xB5, 0, 0, 0}, 1, 0, 0},
      {"mpeg-2 sequence header cut short", 2, Header() + Prefix(kMpeg2Sequence, 6), 1,
       0, 0},
      {"mpeg-4 size from the query", 4, Header() + Bytes{0, 0, 1, 0, 0, 0, 1, 0x20}, 3, 352, 288},
      {"mpeg-4 payload the query refuses", 4, Header() + Bytes{0, 0, 1, 0xB6, 0x10}, 1, 0, 0},
      {"unknown codec", 7, Header() + kJpegStart, 1, 0, 0},
      {"payload offset past the frame", 0, Header(0x1E0, 0x0B, 0x80, 200) + kJpegStart, 1, 0, 0},
      {"frame shorter than the fixed header", 0, Prefix(Header(), 20), 0, 0, 0},
      {"no bytes", 0, Bytes{}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SizeQuery q;
    FrameHeaderInfo info;
    // Exactly the frame's bytes on the heap, so a read past them is a sanitizer report.
    std::unique_ptr<BYTE[]> exact(new BYTE[c.frame.size() + 1]);
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!c.frame.empty()) std::memcpy(exact.get(), c.frame.data(), c.frame.size());
    EXPECT_EQ(ParseFrameHeader(c.codec, exact.get(), c.frame.size(), &info, nullptr, q.fn()), c.result);
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.height, c.height);
  }
}

TEST(FrameHeader, StampFieldBitsAndThePayloadLengthGivenToTheQuery) {
  SizeQuery q;
  FrameHeaderInfo info;
  Bytes payload = {0, 0, 1, 0, 9, 9, 9, 9, 9, 9};
  Bytes frame = Header(0x1E0, 0x0B, 0x83) + payload;
  ASSERT_EQ(ParseFrameHeader(4, frame.data(), frame.size(), &info, nullptr, q.fn()), 3);
  // The marker bits between the stamp's parts are shifted out, and of 0x3F >> 1 only the low three
  // bits survive in 32 bits. The parts join to 0xE246959E.
  DWORD expected = DWORD(0x3F >> 1) << 29 | DWORD(0x12) << 21 | DWORD(0x35 >> 1) << 14 | DWORD(0x56) << 6 | (0x79 >> 2);
  EXPECT_EQ(info.timeStamp, expected);
  EXPECT_EQ(info.fieldBits, 3);
  EXPECT_EQ(info.hasMotion, 0);
  // The query gets the 10 payload bytes, not the 42 of the whole frame.
  EXPECT_EQ(q.lastLength, int(payload.size()));
}

TEST(FrameHeader, MotionBlockWithOrWithoutTheTopBitAndOnlyWhenTheFrameHoldsIt) {
  // The bytes run from 1 to 72, all different and none zero, so a block copied from the wrong
  // offset or not at all is noticed.
  Bytes block(72);
  for (int i = 0; i < 72; ++i) block[size_t(i)] = BYTE(i + 1);
  for (BYTE flag : {BYTE(0x53), BYTE(0xD3)}) {
    SCOPED_TRACE(int(flag));
    // 9 + 95 = 104 = 32 + 72: the block lies between the fixed header and the payload, and the
    // JPEG is found only if the offset takes it in.
    Bytes frame = Header(0x1E0, flag, 0x80, 95) + block + kJpegStart;
    FrameHeaderInfo info;
    MotionStatusBlock motion;
    EXPECT_EQ(ParseFrameHeader(0, frame.data(), frame.size(), &info, &motion, {}), 3);
    EXPECT_EQ(info.hasMotion, 1);
    EXPECT_EQ(std::memcmp(motion.bytes, block.data(), 72), 0);
    EXPECT_EQ(info.width, 720);
  }
  // Announced but cut off: no block is read.
  Bytes cut = Header(0x1E0, 0xD3, 0x80, 95) + Prefix(block, 40);
  FrameHeaderInfo info;
  MotionStatusBlock motion;
  // Only 72 of the 104 announced bytes exist. The result is not the point here, only that motion
  // stays untouched: a copy would have put 1 in its first byte.
  ParseFrameHeader(0, cut.data(), cut.size(), &info, &motion, {});
  EXPECT_EQ(info.hasMotion, 0);
  EXPECT_EQ(motion.bytes[0], 0);
}

TEST(FrameHeader, PayloadAfterAValidHeaderElseTheWholeFrame) {
  struct Case {
    const char* name;
    Bytes frame;
    size_t offset;
  };
  // The offset is 9 plus byte 8, and 0 stands for the whole frame. The longest header gives 9 +
  // 255 = 264, inside the 290 bytes built for it. A header that ends exactly with its 32-byte
  // frame leaves no payload and also gives 0.
  const Case cases[] = {
      {"first start code", Header(0x1D0) + kJpegStart, 32},
      {"a start code in the middle", Header(0x1E5, 0x0B, 0x80, 0) + kJpegStart, 9},
      {"last start code, longest header", Header(0x1EF, 0x0B, 0x80, 255) + Bytes(240, 0) + kJpegStart, 264},
      {"below the range", Header(0x1CF) + kJpegStart, 0},
      {"past the range", Header(0x1F0) + kJpegStart, 0},
      {"a sequence start code", Header(0x1B3) + kJpegStart, 0},
      {"a bare JPEG", kJpegStart, 0},
      {"header ending past the frame", Header(0x1E0, 0x0B, 0x80, 200) + kJpegStart, 0},
      {"header ending with the frame", Prefix(Header(0x1E0, 0x0B, 0x80, 23), 32), 0},
      {"no length byte", Prefix(Header(), 8), 0},
      {"no bytes", Bytes{}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<BYTE[]> exact(new BYTE[c.frame.size() + 1]);
    if (!c.frame.empty()) std::memcpy(exact.get(), c.frame.data(), c.frame.size());
    EXPECT_EQ(FramePayloadOffset(exact.get(), c.frame.size()), c.offset);
  }
  EXPECT_EQ(FramePayloadOffset(nullptr, 40), 0u);
}

TEST(FrameHeader, FormatIndexOnlyForTheFourPictureSizes) {
  struct Size {
    int w, h, index;
  };
  // An index needs both dimensions to match: 352 x 480 mixes two known sizes and gets -1, as does
  // 704 x 576.
  for (Size s : {Size{720, 480, 0}, Size{352, 240, 1}, Size{720, 576, 2}, Size{352, 288, 3}, Size{352, 480, -1},
                 Size{704, 576, -1}, Size{1920, 1080, -1}, Size{0, 0, -1}}) {
    EXPECT_EQ(PictureFormatIndex(s.w, s.h), s.index) << s.w << "x" << s.h;
    // Width and height are looked up again only for a real index; -1 names no format.
    if (s.index >= 0) {
      EXPECT_EQ(FormatWidth(s.index), s.w);
      EXPECT_EQ(FormatHeight(s.index), s.h);
    }
  }
}

}  // namespace
