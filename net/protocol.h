// The servers' wire protocol: frame layouts, command codes, the login body, the frame writers and
// the three reader loops that find, check, skip and wait for frames in a receive buffer.
// No sockets and no threads here, so the fuzzers link this alone.
#pragma once

#include <cstring>

#include "platform/core/types.h"

// Every connection's receive buffer holds this many bytes; frames are shifted out of it in place.
constexpr int RECEIVE_BUFFER_SIZE = 10240;

constexpr int MARKER_SIZE = 5;
inline constexpr BYTE START_MARKER[MARKER_SIZE] = {'S', 'T', 'R', 'T', 0};
inline constexpr BYTE END_MARKER[MARKER_SIZE] = {'_', 'E', 'N', 'D', 0};

// Frame type byte of TypedTextFrame, VoiceTextFrame and MediaPacket.
constexpr BYTE FRAME_TEXT = 0x30;
constexpr BYTE FRAME_MEDIA = 0x31;

// Payload type byte of a video MediaPacket.
constexpr BYTE MEDIA_JPEG = 0;
constexpr BYTE MEDIA_MPEG4 = 1;

// TextFrame: marker, L (hex text, body + 4), code, body, marker. Total body + 18.
constexpr int TEXT_FRAME_OVERHEAD = 18;
constexpr int TEXT_LENGTH_OFFSET = 5;
constexpr int TEXT_CODE_OFFSET = 9;
constexpr int TEXT_BODY_OFFSET = 13;
// TypedTextFrame: marker, L (body + 5), FRAME_TEXT, code, body, marker. Total body + 19.
constexpr int TYPED_FRAME_OVERHEAD = 19;
constexpr int TYPED_TYPE_OFFSET = 9;
constexpr int TYPED_CODE_OFFSET = 10;
constexpr int TYPED_BODY_OFFSET = 14;
// VoiceTextFrame: marker, FRAME_TEXT, L (body + 4), code, body, marker. Total body + 19.
constexpr int VOICE_TYPE_OFFSET = 5;
constexpr int VOICE_LENGTH_OFFSET = 6;
constexpr int VOICE_CODE_OFFSET = 10;
constexpr int VOICE_BODY_OFFSET = 14;
constexpr int LENGTH_FIELD_SIZE = 4;

// MediaPacket: always 1438 bytes; numeric fields little-endian.
constexpr int MEDIA_PACKET_SIZE = 1438;
constexpr int MEDIA_LENGTH_VALUE = 0x590;  // bytes from offset 9 up to the end marker
constexpr int MEDIA_TYPE_OFFSET = 9;
constexpr int MEDIA_PAYLOAD_TYPE_OFFSET = 10;
constexpr int MEDIA_TIMESTAMP_OFFSET = 11;
constexpr int MEDIA_TOTAL_SIZE_OFFSET = 15;
constexpr int MEDIA_CHUNK_INDEX_OFFSET = 19;
constexpr int MEDIA_CHUNK_LENGTH_OFFSET = 21;
constexpr int MEDIA_STREAM_TAG_OFFSET = 23;
constexpr int MEDIA_SEQUENCE_OFFSET = 29;
constexpr int MEDIA_FRAME_KIND_OFFSET = 31;
constexpr int MEDIA_PAYLOAD_OFFSET = 33;
constexpr int MEDIA_PAYLOAD_SIZE = 1400;
constexpr int MEDIA_END_OFFSET = 1433;
// One encoded audio block as carried in a voice MediaPacket's payload.
constexpr int VOICE_PACKET_SIZE = 1088;

inline DWORD ReadU32LE(const BYTE* p) { return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24; }
inline WORD ReadU16LE(const BYTE* p) { return WORD(p[0] | p[1] << 8); }

// A command code: three upper-case letters and NUL, handled and compared as one 4-byte block.
struct CommandCode {
  char text[4] = {};

  constexpr CommandCode() = default;
  constexpr CommandCode(const char (&s)[4]) : text{s[0], s[1], s[2], 0} {}
  static CommandCode FromBytes(const BYTE* p) {
    CommandCode c;
    std::memcpy(c.text, p, 4);
    return c;
  }
  DWORD Value() const {
    DWORD v;
    std::memcpy(&v, text, 4);
    return v;
  }
  bool operator==(const CommandCode& o) const { return Value() == o.Value(); }
  bool operator!=(const CommandCode& o) const { return !(*this == o); }
};

inline constexpr CommandCode CMD_CNS("CNS");  // server greets with the login key
inline constexpr CommandCode CMD_LGN("LGN");  // login
inline constexpr CommandCode CMD_LGS("LGS");  // login accepted
inline constexpr CommandCode CMD_LGW("LGW");  // login refused
inline constexpr CommandCode CMD_LGF("LGF");  // logoff
inline constexpr CommandCode CMD_CLS("CLS");  // the server ends the login
inline constexpr CommandCode CMD_STA("STA");  // keep-alive
inline constexpr CommandCode CMD_NVS("NVS");  // video server status
inline constexpr CommandCode CMD_SCF("SCF");  // sensor inputs and relay outputs
inline constexpr CommandCode CMD_RUC("RUC");  // users on the server
inline constexpr CommandCode CMD_RST("RST");  // server time
inline constexpr CommandCode CMD_RSC("RSC");  // device configuration item
inline constexpr CommandCode CMD_RSS("RSS");  // setting item
inline constexpr CommandCode CMD_RSM("RSM");  // motion settings
inline constexpr CommandCode CMD_RSU("RSU");  // login level
inline constexpr CommandCode CMD_PTZ("PTZ");  // pan/tilt/zoom and relay commands
inline constexpr CommandCode CMD_SMI("SMI");  // motion sensitivity
inline constexpr CommandCode CMD_SDC("SDC");  // device configuration
inline constexpr CommandCode CMD_SDM("SDM");  // motion mode and mask
inline constexpr CommandCode CMD_IMC("IMC");  // channel window visibility

// The body of "LGN".
constexpr int LOGIN_TEXT_SIZE = 20;
#pragma pack(push, 1)
struct LoginBody {
  BYTE key[4];
  char userId[LOGIN_TEXT_SIZE];
  char password[LOGIN_TEXT_SIZE];
};
#pragma pack(pop)
static_assert(sizeof(LoginBody) == 44);

// Fills a zeroed LoginBody; false (nothing to send) when either text has 20 characters or more.
bool BuildLoginBody(const char* userId, const char* password, const BYTE* key, LoginBody* out);

// Frame sizes for a body of n bytes; 0 when the body cannot be framed (negative, or its length
// would not fit the four-character length field).
int TextFrameSize(int n);
int TypedTextFrameSize(int n);

// Write one frame into out (room for the size above, zero-filled by the writer); the result is
// the frame's size, 0 when it was not written. code is a three-letter text.
int WriteTextFrame(BYTE* out, int room, const char* code, const BYTE* body, int n);
int WriteTypedTextFrame(BYTE* out, int room, const char* code, const BYTE* body, int n);
// The client's voice MediaPacket around one encoded audio block (at most the payload's 1400 bytes).
bool WriteVoiceMediaPacket(BYTE* out, const BYTE* voicePacket, int length);

// Index of the first occurrence of pattern at or after start, or -1 (also when start or the
// pattern's length exceed the byte count).
int FindPattern(int start, const BYTE* bytes, int length, const BYTE* pattern, int patternLength);
// Removes the first n bytes of a RECEIVE_BUFFER_SIZE buffer, moving the rest to the front and
// zero-filling the freed tail.
void ConsumeBytes(BYTE* buffer, int n);
// 0 when any of the count characters is not 0-9, A-F, a-f, '-' or NUL; else reads them as a
// base-16 number up to the first byte that is not part of it and returns 1.
int ParseHexLength(const BYTE* text, int count, int* result);

// What a reader loop hands on. Pointers point into the receive buffer and are valid only during
// the call.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // False once the connection has none of its threads left: the loop then waits.
  virtual bool IsReading() { return true; }
  virtual void OnTextFrame(const BYTE* code, const BYTE* body, int length) = 0;
  // A whole MEDIA_PACKET_SIZE packet.
  virtual void OnMediaPacket(const BYTE* packet) { (void)packet; }
  // Video only: a frame has passed the framing checks (the text-frame count's hook).
  virtual void OnFramePassed() {}
};

// The frame loops. buffer holds RECEIVE_BUFFER_SIZE bytes of which *fill are data; they consume
// what they read or skip and return when they must wait for more bytes.
void ReadControlFrames(BYTE* buffer, int* fill, FrameSink& sink);  // TextFrame
void ReadVideoFrames(BYTE* buffer, int* fill, FrameSink& sink);    // TypedTextFrame, MediaPacket
// VoiceTextFrame; takesMedia (voice receive) also reads MediaPackets, else they are skipped.
void ReadVoiceFrames(BYTE* buffer, int* fill, FrameSink& sink, bool takesMedia);
