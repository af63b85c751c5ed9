// Feeds arbitrary bytes, in arbitrary reads, to one of the frame reader loops and checks that every
// frame it hands on lies inside the bytes held, framed by its markers, and that the buffer stays
// within its bounds with a zero tail. The first input byte seeds the read sizes (and, for the
// voice reader, picks voice receive or voice send).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "net/protocol.h"

namespace {

BYTE g_buffer[RECEIVE_BUFFER_SIZE];
int g_fill = 0;

void Check(bool ok) {
  if (!ok) std::abort();
}

class Sink : public FrameSink {
 public:
  void OnTextFrame(const BYTE* code, const BYTE* body, int length) override {
    Check(code >= g_buffer && code + 4 <= g_buffer + g_fill);
    Check(length >= 0);
    const BYTE* end = code + 4;
    if (length > 0) {
      Check(body == code + 4);
      end = body + length;
    } else {
      Check(body == nullptr);
    }
    Check(end + MARKER_SIZE <= g_buffer + g_fill);
    Check(std::memcmp(end, END_MARKER, MARKER_SIZE) == 0);
    Check(std::memcmp(g_buffer, START_MARKER, MARKER_SIZE) == 0);
  }
  void OnMediaPacket(const BYTE* packet) override {
    Check(packet == g_buffer && g_fill >= MEDIA_PACKET_SIZE);
    Check(std::memcmp(packet, START_MARKER, MARKER_SIZE) == 0);
    Check(std::memcmp(packet + MEDIA_END_OFFSET, END_MARKER, MARKER_SIZE) == 0);
  }
};

void RunReader(bool takesMedia, Sink& sink) {
#if defined(FUZZ_CONTROL)
  (void)takesMedia;
  ReadControlFrames(g_buffer, &g_fill, sink);
#elif defined(FUZZ_VIDEO)
  (void)takesMedia;
  ReadVideoFrames(g_buffer, &g_fill, sink);
#else
  ReadVoiceFrames(g_buffer, &g_fill, sink, takesMedia);
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint32_t seed = data[0] | 1u;
  bool takesMedia = (data[0] & 0x80) != 0;
  ++data;
  --size;
  std::memset(g_buffer, 0, sizeof g_buffer);
  g_fill = 0;
  Sink sink;
  while (size > 0) {
    seed = seed * 1103515245u + 12345u;
    size_t want = 1 + (seed >> 16) % 1500;
    size_t room = size_t(RECEIVE_BUFFER_SIZE - g_fill);
    if (room == 0) {
      // A full buffer closes the connection; the next one starts empty.
      std::memset(g_buffer, 0, sizeof g_buffer);
      g_fill = 0;
      room = RECEIVE_BUFFER_SIZE;
    }
    size_t n = want < size ? want : size;
    if (n > room) n = room;
    std::memcpy(g_buffer + g_fill, data, n);
    g_fill += int(n);
    data += n;
    size -= n;
    RunReader(takesMedia, sink);
    Check(g_fill >= 0 && g_fill <= RECEIVE_BUFFER_SIZE);
    for (int i = g_fill; i < RECEIVE_BUFFER_SIZE; ++i) Check(g_buffer[i] == 0);
  }
  return 0;
}
