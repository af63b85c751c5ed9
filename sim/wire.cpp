/*
 * Builds the framed packets the server sends and cuts the client's byte stream back into frames.
 * In both directions a five-byte start marker and end marker enclose the data, and a hex text
 * length counts the bytes between the length field and the end marker. ClientReader keeps
 * unconsumed input in buf_: Feed appends to it, and Next removes at most one frame or one run of
 * junk from its front. Callers therefore repeat Next after a Feed until it returns false. Removed
 * bytes are handed over in raw, junk included.
 */
#include "sim/wire.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace sim {

namespace {

// Little-endian whatever the host order: 0x1234 is stored as 34 12.
void PutU16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Length text: lower-case hex, at least `digits` digits, in a zero-filled 4-byte field.
void PutLength(uint8_t* p, size_t value, int digits) {
  char text[24];
  // Formatted into a local buffer because snprintf adds a NUL, which after four digits would land
  // on the byte behind the field. With digits = 3, the value 26 becomes "01a" and the fourth byte
  // keeps its zero.
  int len = std::snprintf(text, sizeof text, "%0*zx", digits, value);
  std::memcpy(p, text, size_t(std::min(len, 4)));
}

size_t Find(const Bytes& b, size_t from, const uint8_t* pat, size_t n) {
  // The size test comes first, since b.size() - n would wrap around for a short buffer.
  if (b.size() < n || from > b.size() - n) return std::string::npos;
  auto it = std::search(b.begin() + long(from), b.end(), pat, pat + n);
  return it == b.end() ? std::string::npos : size_t(it - b.begin());
}

// The client writes "%03x" into a zero-filled field: hex digits, then NUL padding.
bool ReadLength(const uint8_t* p, size_t* out) {
  size_t v = 0;
  int digits = 0;
  int i = 0;
  for (; i < 4 && p[i] != 0; ++i) {
    int c = p[i], d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    v = v * 16 + size_t(d);
    ++digits;
  }
  for (; i < 4; ++i)
    if (p[i] != 0) return false;
  // An all-NUL field is no length, not zero. On failure *out is left unwritten.
  if (digits == 0) return false;
  *out = v;
  return true;
}

std::string CodeText(const uint8_t* p) {
  std::string s;
  // Unprintable bytes and spaces become '?', so the result is always three visible characters.
  for (int i = 0; i < 3; ++i) s += (p[i] >= 0x20 && p[i] < 0x7F && p[i] != ' ') ? char(p[i]) : '?';
  return s;
}

}  // namespace

const char* PortName(Port p) {
  switch (p) {
    case Port::Ctrl: return "ctrl";
    case Port::Video: return "video";
    case Port::VcRecv: return "vcrecv";
    case Port::VcSend: return "vcsend";
  }
  return "?";
}

bool ParsePortName(const std::string& s, Port* out) {
  // Relies on the Port values running from 0 to kPortCount - 1 without gaps.
  for (int i = 0; i < kPortCount; ++i) {
    if (s == PortName(Port(i))) {
      *out = Port(i);
      return true;
    }
  }
  return false;
}

// The two Vc ports put the type byte at offset 5, ahead of the length, which moves the length to
// 6. Must agree with the layouts in ServerTextFrame.
size_t ServerLengthOffset(Port p) { return (p == Port::VcRecv || p == Port::VcSend) ? 6 : 5; }

Bytes ServerTextFrame(Port p, const char* code, const uint8_t* body, size_t n) {
  Bytes f;
  switch (p) {
    case Port::Ctrl:  // start, L = n + 4, code, body, end
      // 18 fixed bytes: marker 5, length 4, code 3, one zero byte at offset 12, end marker 5. L
      // counts code, zero byte and body, hence n + 4.
      f.assign(n + 18, 0);
      std::memcpy(&f[0], kStartMarker, 5);
      PutLength(&f[5], n + 4, 3);
      std::memcpy(&f[9], code, 3);
      // An empty body may come with a null pointer, which memcpy must not be given even for zero
      // bytes.
      if (n) std::memcpy(&f[13], body, n);
      std::memcpy(&f[13 + n], kEndMarker, 5);
      break;
    case Port::Video:  // start, L = n + 5, type, code, body, end
      f.assign(n + 19, 0);
      std::memcpy(&f[0], kStartMarker, 5);
      PutLength(&f[5], n + 5, 3);
      f[9] = kFrameText;
      std::memcpy(&f[10], code, 3);
      if (n) std::memcpy(&f[14], body, n);
      std::memcpy(&f[14 + n], kEndMarker, 5);
      break;
    case Port::VcRecv:
    case Port::VcSend:  // start, type, L = n + 4 in four hex characters, code, body, end
      f.assign(n + 19, 0);
      std::memcpy(&f[0], kStartMarker, 5);
      f[5] = kFrameText;
      PutLength(&f[6], n + 4, 4);
      std::memcpy(&f[10], code, 3);
      if (n) std::memcpy(&f[14], body, n);
      std::memcpy(&f[14 + n], kEndMarker, 5);
      break;
  }
  return f;
}

void PutMediaPacket(uint8_t* out, const PacketFields& f, const uint8_t* chunk, size_t n) {
  std::memset(out, 0, kMediaPacketSize);
  std::memcpy(out, kStartMarker, 5);
  // Hex 590 is 1424, and 9 + 1424 = 1433 is where the end marker goes. The byte at offset 8 stays
  // zero as the field's padding.
  std::memcpy(out + 5, "590", 3);
  out[9] = kFrameMedia;
  out[10] = f.payloadType;
  PutU32(out + 11, f.stamp);
  PutU32(out + 15, f.totalSize);
  PutU16(out + 19, f.chunkIndex);
  PutU16(out + 21, f.chunkLength);
  PutU16(out + 23, f.streamTag);
  PutU16(out + 29, f.sequence);
  PutU16(out + 31, f.kind);
  if (n) std::memcpy(out + 33, chunk, std::min(n, kChunkMax));
  std::memcpy(out + 1433, kEndMarker, 5);
}

void ClientReader::Feed(const uint8_t* p, size_t n) { buf_.insert(buf_.end(), p, p + n); }

void ClientReader::TakeBad(size_t n, ClientFrame* out) {
  out->type = ClientFrame::Bad;
  out->code = "BAD";
  out->raw.assign(buf_.begin(), buf_.begin() + long(n));
  out->bodyOffset = 0;
  out->bodyLength = n;
  buf_.erase(buf_.begin(), buf_.begin() + long(n));
}

// Junk runs up to the next start marker; without one, all but the last four bytes, which may be
// the beginning of a marker still on its way.
size_t ClientReader::BadSpanBeforeNextStart(size_t from) const {
  size_t s = Find(buf_, from, kStartMarker, 5);
  if (s != std::string::npos) return s;
  return buf_.size() > 4 ? buf_.size() - 4 : 0;
}

// Returns false, leaving *out untouched, when more input is needed. Bad input is returned as a Bad
// frame, after which reading resumes at the next possible start marker.
bool ClientReader::Next(ClientFrame* out) {
  if (buf_.empty()) return false;
  size_t s = Find(buf_, 0, kStartMarker, 5);
  if (s != 0) {
    size_t junk = BadSpanBeforeNextStart(0);
    // Four bytes or fewer without a marker may be the start of one, so wait. With ten such bytes,
    // six are handed out and four kept.
    if (junk == 0) return false;
    TakeBad(junk, out);
    return true;
  }
  if (buf_.size() < 9) return false;
  size_t len = 0;
  // A frame never exceeds what the client can send; a huge value is junk, not a long wait.
  if (!ReadLength(&buf_[5], &len) || len < 4 || len > 0x4000) {
    // The search starts at 1 because the marker at offset 0 belongs to the rejected frame and
    // would be found again.
    size_t junk = std::max<size_t>(BadSpanBeforeNextStart(1), 1);
    TakeBad(junk, out);
    return true;
  }
  // Marker 5, length field 4 and end marker 5 surround the counted bytes, so a length of 4 makes
  // an 18-byte frame.
  size_t total = len + 14;
  if (buf_.size() < total) return false;
  if (std::memcmp(&buf_[9 + len], kEndMarker, 5) != 0) {
    size_t junk = std::max<size_t>(BadSpanBeforeNextStart(1), 1);
    TakeBad(junk, out);
    return true;
  }
  if (typed_) {
    if (buf_[9] == kFrameText && len >= 5) {
      out->type = ClientFrame::Text;
      out->code = CodeText(&buf_[10]);
      out->bodyOffset = 14;
      out->bodyLength = len - 5;
    } else if (buf_[9] == kFrameMedia && total == kMediaPacketSize) {
      out->type = ClientFrame::Media;
      out->code = "MED";
      out->bodyOffset = 33;
      out->bodyLength = kChunkMax;
    } else {
      // Both markers matched, so the frame's extent is known and it is dropped whole, without
      // searching inside it.
      TakeBad(total, out);
      return true;
    }
  } else {
    out->type = ClientFrame::Text;
    out->code = CodeText(&buf_[9]);
    out->bodyOffset = 13;
    out->bodyLength = len - 4;
  }
  // Copy before erasing; bodyOffset is an index into raw.
  out->raw.assign(buf_.begin(), buf_.begin() + long(total));
  buf_.erase(buf_.begin(), buf_.begin() + long(total));
  return true;
}

std::string Hex(const uint8_t* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s(n * 2, '0');
  for (size_t i = 0; i < n; ++i) {
    s[2 * i] = d[p[i] >> 4];
    s[2 * i + 1] = d[p[i] & 15];
  }
  return s;
}

bool ParseHex(const std::string& s, Bytes* out) {
  out->clear();
  if (s.size() % 2) return false;
  auto val = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < s.size(); i += 2) {
    int h = val(s[i]), l = val(s[i + 1]);
    // Bytes decoded before the bad digit stay in *out: "12zz" fails with 0x12 already stored.
    if (h < 0 || l < 0) return false;
    out->push_back(uint8_t(h * 16 + l));
  }
  return true;
}

}  // namespace sim
