// The simulated server's own framing: what it writes on each port and how it reads what the
// client writes. Deliberately separate from the client's code in net/, so that a misreading of
// the protocol cannot hide on both sides at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

using Bytes = std::vector<uint8_t>;

// The four listening ports of one simulated server, named from the server's side.
enum class Port : int { Ctrl = 0, Video = 1, VcRecv = 2, VcSend = 3 };
constexpr int kPortCount = 4;

const char* PortName(Port p);
bool ParsePortName(const std::string& s, Port* out);

inline constexpr uint8_t kStartMarker[5] = {'S', 'T', 'R', 'T', 0};
inline constexpr uint8_t kEndMarker[5] = {'_', 'E', 'N', 'D', 0};
constexpr uint8_t kFrameText = 0x30;
constexpr uint8_t kFrameMedia = 0x31;
constexpr uint8_t kMediaJpeg = 0;
constexpr uint8_t kMediaMpeg4 = 1;
constexpr size_t kMediaPacketSize = 1438;
constexpr size_t kChunkMax = 1400;
constexpr size_t kLoginBodySize = 44;

// Text frame in the layout the server uses on port p: plain on the control port, typed (type
// byte before the code) on the video port, voice layout (type byte before the length) on both
// voice ports. code is three letters.
Bytes ServerTextFrame(Port p, const char* code, const uint8_t* body, size_t n);

// Offset and width of the length field in the server's layout for port p.
size_t ServerLengthOffset(Port p);

struct PacketFields {
  uint8_t payloadType = 0;
  uint32_t stamp = 0;
  uint32_t totalSize = 0;
  uint16_t chunkIndex = 0;
  uint16_t chunkLength = 0;
  uint16_t streamTag = 0;
  uint16_t sequence = 0;
  uint16_t kind = 0;
};

// Writes one 1438-byte media packet at out; chunk (n <= 1400 bytes) goes to the payload and the
// rest of the payload stays zero.
void PutMediaPacket(uint8_t* out, const PacketFields& f, const uint8_t* chunk, size_t n);

// One unit read from a client's byte stream.
struct ClientFrame {
  enum Type { Text, Media, Bad } type = Bad;
  std::string code;  // three letters for text frames, "MED" for media, "BAD" for junk
  Bytes raw;         // every byte of the frame (or of the junk)
  size_t bodyOffset = 0;
  size_t bodyLength = 0;
  const uint8_t* body() const { return raw.data() + bodyOffset; }
};

// Reads what the client writes: plain text frames on the control, video and voice-send ports;
// typed text frames and media packets on the voice-receive port. Strict on purpose: anything
// that is not a well-formed frame comes out as Bad, so the tests see the client's mistakes.
class ClientReader {
 public:
  explicit ClientReader(bool typed) : typed_(typed) {}
  void Feed(const uint8_t* p, size_t n);
  // Takes the next complete frame or span of junk; false while more bytes are needed.
  bool Next(ClientFrame* out);
  size_t Held() const { return buf_.size(); }

 private:
  void TakeBad(size_t n, ClientFrame* out);
  size_t BadSpanBeforeNextStart(size_t from) const;

  bool typed_;
  Bytes buf_;
};

// Hex text of bytes, lower case, no separators.
std::string Hex(const uint8_t* p, size_t n);
bool ParseHex(const std::string& s, Bytes* out);

}  // namespace sim
