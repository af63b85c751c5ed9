// Server frames built by hand from the layouts, for the tests: independent of the writers in net/.
#pragma once

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "net/protocol.h"

namespace nettest {

using Bytes = std::vector<BYTE>;

inline Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
inline const Bytes kStart = {'S', 'T', 'R', 'T', 0};
inline const Bytes kEnd = {'_', 'E', 'N', 'D', 0};

// Four length characters as the field holds them: the text, NUL-padded.
inline Bytes Field(const std::string& text) {
  Bytes f(4, 0);
  for (size_t i = 0; i < text.size() && i < 4; ++i) f[i] = BYTE(text[i]);
  return f;
}
inline std::string Hex(int v, const char* fmt = "%03x") {
  char t[16];
  std::snprintf(t, sizeof t, fmt, v);
  return t;
}
inline Bytes Code(const std::string& c) { return B(c) + Bytes{0}; }

// Server frames of the three layouts, with the length text given or computed.
inline Bytes TextFrame(const std::string& code, const Bytes& body, std::string len = "") {
  if (len.empty()) len = Hex(int(body.size()) + 4);
  return kStart + Field(len) + Code(code) + body + kEnd;
}
inline Bytes TypedFrame(const std::string& code, const Bytes& body, std::string len = "") {
  if (len.empty()) len = Hex(int(body.size()) + 5);
  return kStart + Field(len) + Bytes{FRAME_TEXT} + Code(code) + body + kEnd;
}
inline Bytes VoiceFrame(const std::string& code, const Bytes& body, std::string len = "") {
  if (len.empty()) len = Hex(int(body.size()) + 4, "%04x");
  return kStart + Bytes{FRAME_TEXT} + Field(len) + Code(code) + body + kEnd;
}
inline Bytes MediaPacket(BYTE fill) {
  Bytes p(MEDIA_PACKET_SIZE, 0);
  std::copy(kStart.begin(), kStart.end(), p.begin());
  p[5] = '5'; p[6] = '9'; p[7] = '0';
  p[9] = FRAME_MEDIA;
  p[15] = 0x40; p[16] = 0x04;  // 1088
  for (int i = 0; i < MEDIA_PAYLOAD_SIZE; ++i) p[size_t(MEDIA_PAYLOAD_OFFSET + i)] = fill;
  std::copy(kEnd.begin(), kEnd.end(), p.begin() + MEDIA_END_OFFSET);
  return p;
}

// A frame as a reader handed it on: its code and body.
struct Frame {
  std::string code;
  Bytes body;
  bool operator==(const Frame& o) const { return code == o.code && body == o.body; }
};
inline std::ostream& operator<<(std::ostream& os, const Frame& f) { return os << f.code << "/" << f.body.size(); }

}  // namespace nettest
