// Media packets into the video connection's reassembly, and every frame it completes through the
// frame header parser (with the MPEG-4 decoder's size query), as the decode thread and the
// recording hook read them.
//
// Input: the first byte chooses the path. Even: a list of 14-byte packet records (payload type,
// total size, chunk index and length, frame sequence and kind, payload seed), so the fuzzer works
// on the fields the reassembly checks. Odd: raw receive-buffer bytes for the frame loop.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "decoder/mpeg4_decoder.h"
#include "net/video_connection.h"
#include "video/frame_header.h"

namespace {

class Window : public ConnectionOwner, public VideoConnectionOwner {
 public:
  BYTE ChannelIndex() const override { return 3; }
  BYTE* FrameBuffer() override { return buffer.data(); }
  void OnVideoFrameComplete(CVideoConnection& c, int, int mpeg4, DWORD) override {
    // The recording hook parses the frame as it lies in the frame buffer.
    Parse(mpeg4 ? FRAME_CODEC_MPEG4 : FRAME_CODEC_JPEG, buffer.data(), c.GatheredBytes());
  }
  static void Parse(int codec, const BYTE* data, size_t size) {
    FrameHeaderInfo info;
    MotionStatusBlock motion;
    ParseFrameHeader(codec, data, size, &info, &motion, [](const BYTE* p, int n, DWORD* out) {
      DecoderSizeQuery q{n, 0};
      int r = Mpeg4DecoderControl(1, DECODER_CMD_QUERY_SIZE, const_cast<BYTE*>(p), &q);
      *out = q.size;
      return r;
    });
  }
  std::vector<BYTE> buffer = std::vector<BYTE>(FRAME_BUFFER_SIZE);
};

void Put(BYTE* p, size_t at, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) p[at + size_t(i)] = BYTE(v >> (8 * i));
}

// Takes every queued frame as the decode thread would: header inspection, then the slot is free.
void Drain(CVideoConnection& c) {
  FrameQueueEntry e;
  while (g_FrameQueue.GetAt(0, &e)) {
    g_FrameQueue.RemoveAt(0);
    if (e.slot >= DWORD(FRAME_SLOT_COUNT)) __builtin_trap();
    FrameSlot& s = c.FrameSlots()[e.slot];
    if (s.size > DWORD(FRAME_BUFFER_SIZE)) __builtin_trap();
    for (int codec : {FRAME_CODEC_JPEG, FRAME_CODEC_MPEG2, FRAME_CODEC_MPEG4}) Window::Parse(codec, s.data, s.size);
    s.inUse = 0;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static Window window;
  CVideoConnection conn;
  conn.SetOwnerWindow(&window);
  g_FrameQueue.RemoveAll();
  const uint8_t* p = data + 1;
  size_t n = size - 1;
  if ((data[0] & 1) == 0) {
    // Slots are released only every other frame when bit 1 is set, so full slots are reached.
    bool hold = data[0] & 2;
    std::vector<BYTE> packet(MEDIA_PACKET_SIZE);
    int count = 0;
    for (; n >= 14; p += 14, n -= 14) {
      std::memset(packet.data(), 0, packet.size());
      std::memcpy(packet.data(), "STRT\0" "590", 8);
      packet[9] = FRAME_MEDIA;
      packet[10] = p[0] % 3 == 2 ? p[0] : p[0] % 3;
      Put(packet.data(), 15, uint32_t(p[1]) | uint32_t(p[2]) << 8 | uint32_t(p[3]) << 16, 4);
      std::memcpy(&packet[19], p + 4, 2);  // chunk index
      std::memcpy(&packet[21], p + 6, 2);  // chunk length
      packet[23] = p[8];                   // stream tag
      std::memcpy(&packet[29], p + 9, 2);  // frame sequence
      std::memcpy(&packet[31], p + 11, 2); // frame kind
      // The payload: a frame header with a short JPEG or MPEG-4 start, shaped by the seed byte.
      BYTE seed = p[13];
      for (int i = 0; i < MEDIA_PAYLOAD_SIZE; ++i) packet[size_t(33 + i)] = BYTE(seed * 31 + i * (seed | 1));
      if (seed & 1) {
        const BYTE head[] = {0, 0, 1, 0xE0, 0, 0, 0x87, 0xC0, BYTE(seed >> 1)};
        std::memcpy(&packet[33], head, sizeof head);
        const BYTE jpeg[] = {0xFF, 0xD8, 0xFF, 0xC0, 0, 17, 8, 2, 0x40, 2, 0xD0};
        const BYTE vo[] = {0, 0, 1, 0, 0, 0, 1, 0x20, 0x08, 0xC8, 0x0D, 0x40};
        if (seed & 2) std::memcpy(&packet[33 + 32], jpeg, sizeof jpeg);
        else std::memcpy(&packet[33 + 32], vo, sizeof vo);
        packet[33 + 20] = seed & 4 ? 0xD3 : 0x0B;
      }
      std::memcpy(&packet[MEDIA_END_OFFSET], "_END", 5);
      conn.HandleMediaPacket(packet.data());
      if (!hold || (++count & 1) == 0) Drain(conn);
    }
  } else {
    std::vector<BYTE> buffer(RECEIVE_BUFFER_SIZE, 0);
    int fill = 0;
    while (n > 0) {
      size_t take = n < 2048 ? n : 2048;
      if (size_t(fill) + take > size_t(RECEIVE_BUFFER_SIZE)) take = size_t(RECEIVE_BUFFER_SIZE - fill);
      if (take == 0) break;
      std::memcpy(buffer.data() + fill, p, take);
      fill += int(take);
      p += take;
      n -= take;
      conn.ReadFrames(buffer.data(), &fill);
      Drain(conn);
    }
  }
  Drain(conn);
  return 0;
}
