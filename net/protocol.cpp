#include "net/protocol.h"

#include <cstdio>

namespace {

// The length field has four characters; a longer text would overwrite the code behind it.
constexpr int kMaxLengthValue = 0xFFFF;

bool HexDigit(BYTE c, int* v) {
  if (c >= '0' && c <= '9') { *v = c - '0'; return true; }
  if (c >= 'a' && c <= 'f') { *v = c - 'a' + 10; return true; }
  if (c >= 'A' && c <= 'F') { *v = c - 'A' + 10; return true; }
  return false;
}

void PutLength(BYTE* at, int value) {
  char text[8];
  std::snprintf(text, sizeof(text), "%03x", unsigned(value));
  std::memcpy(at, text, std::strlen(text) < size_t(LENGTH_FIELD_SIZE) ? std::strlen(text) : size_t(LENGTH_FIELD_SIZE));
}

void PutCode(BYTE* at, const char* code) {
  size_t n = code ? strnlen(code, 3) : 0;
  std::memcpy(at, code, n);
}

int WriteFrame(BYTE* out, int room, const char* code, const BYTE* body, int n, bool typed) {
  int size = typed ? TypedTextFrameSize(n) : TextFrameSize(n);
  if (size == 0 || !out || room < size || (n > 0 && !body)) return 0;
  std::memset(out, 0, size_t(size));
  std::memcpy(out, START_MARKER, MARKER_SIZE);
  int bodyAt;
  if (typed) {
    PutLength(out + TEXT_LENGTH_OFFSET, n + 5);
    out[TYPED_TYPE_OFFSET] = FRAME_TEXT;
    PutCode(out + TYPED_CODE_OFFSET, code);
    bodyAt = TYPED_BODY_OFFSET;
  } else {
    PutLength(out + TEXT_LENGTH_OFFSET, n + 4);
    PutCode(out + TEXT_CODE_OFFSET, code);
    bodyAt = TEXT_BODY_OFFSET;
  }
  if (n > 0) std::memcpy(out + bodyAt, body, size_t(n));
  std::memcpy(out + bodyAt + n, END_MARKER, MARKER_SIZE);
  return size;
}

bool IsMarkerAt(const BYTE* buffer, int fill, int at, const BYTE* marker) {
  return at >= 0 && at + MARKER_SIZE <= fill && std::memcmp(buffer + at, marker, MARKER_SIZE) == 0;
}

// Drops the first n bytes of the buffer.
void Drop(BYTE* buffer, int* fill, int n) {
  if (n <= 0) return;
  if (n > *fill) n = *fill;
  ConsumeBytes(buffer, n);
  *fill -= n;
}

// A buffer without any start marker is emptied, but its last four bytes may be the first part of
// a start marker whose rest is still on the way, so they stay.
void EmptyKeepingTail(BYTE* buffer, int* fill) {
  Drop(buffer, fill, *fill - (MARKER_SIZE - 1));
}

void EmptyBuffer(BYTE* buffer, int* fill) { Drop(buffer, fill, *fill); }

// Common start of every pass: false when the loop must wait. Otherwise the buffer begins with a
// start marker (*found) or holds none at all.
bool BeginPass(BYTE* buffer, int* fill, FrameSink& sink, bool* found) {
  if (*fill <= 0 || !sink.IsReading() || *fill < MARKER_SIZE) return false;
  int s = FindPattern(0, buffer, *fill, START_MARKER, MARKER_SIZE);
  if (s > 0) Drop(buffer, fill, s);
  *found = s >= 0;
  return true;
}

// No start marker: drop through the first end marker, or empty the buffer. True when bytes were
// dropped through an end marker and a new pass should look at the rest.
bool SkipWithoutStart(BYTE* buffer, int* fill) {
  int e = FindPattern(0, buffer, *fill, END_MARKER, MARKER_SIZE);
  if (e >= 0) {
    Drop(buffer, fill, e + MARKER_SIZE);
    return true;
  }
  EmptyKeepingTail(buffer, fill);
  return false;
}

// An incomplete frame is given up as soon as another start marker follows it.
void DropBeforeLaterStart(BYTE* buffer, int* fill) {
  for (;;) {
    int next = FindPattern(1, buffer, *fill, START_MARKER, MARKER_SIZE);
    if (next <= 0) return;
    Drop(buffer, fill, next);
  }
}

// The frame at the buffer's start did not check out against the end marker at e. When another
// frame starts before that marker, the first was cut short and the marker is the other's: only
// the bytes before the other's start go, so that frame is read next. Otherwise the bytes go
// through the marker.
void DropMisplacedFrame(BYTE* buffer, int* fill, int e) {
  int next = FindPattern(1, buffer, e, START_MARKER, MARKER_SIZE);
  Drop(buffer, fill, next > 0 ? next : e + MARKER_SIZE);
}

}  // namespace

bool BuildLoginBody(const char* userId, const char* password, const BYTE* key, LoginBody* out) {
  if (!userId) userId = "";
  if (!password) password = "";
  size_t u = strnlen(userId, LOGIN_TEXT_SIZE);
  size_t p = strnlen(password, LOGIN_TEXT_SIZE);
  if (u >= size_t(LOGIN_TEXT_SIZE) || p >= size_t(LOGIN_TEXT_SIZE)) return false;
  std::memset(out, 0, sizeof(*out));
  if (key) std::memcpy(out->key, key, 4);
  std::memcpy(out->userId, userId, u);
  std::memcpy(out->password, password, p);
  return true;
}

int TextFrameSize(int n) {
  if (n < 0 || n + 4 > kMaxLengthValue) return 0;
  return n + TEXT_FRAME_OVERHEAD;
}

int TypedTextFrameSize(int n) {
  if (n < 0 || n + 5 > kMaxLengthValue) return 0;
  return n + TYPED_FRAME_OVERHEAD;
}

int WriteTextFrame(BYTE* out, int room, const char* code, const BYTE* body, int n) {
  return WriteFrame(out, room, code, body, n, false);
}

int WriteTypedTextFrame(BYTE* out, int room, const char* code, const BYTE* body, int n) {
  return WriteFrame(out, room, code, body, n, true);
}

bool WriteVoiceMediaPacket(BYTE* out, const BYTE* voicePacket, int length) {
  if (!out || length < 0 || length > MEDIA_PAYLOAD_SIZE || (length > 0 && !voicePacket)) return false;
  std::memset(out, 0, MEDIA_PACKET_SIZE);
  std::memcpy(out, START_MARKER, MARKER_SIZE);
  PutLength(out + TEXT_LENGTH_OFFSET, MEDIA_LENGTH_VALUE);
  out[MEDIA_TYPE_OFFSET] = FRAME_MEDIA;
  DWORD len = DWORD(length);
  for (int i = 0; i < 4; ++i) out[MEDIA_TOTAL_SIZE_OFFSET + i] = BYTE(len >> (8 * i));
  if (length > 0) std::memcpy(out + MEDIA_PAYLOAD_OFFSET, voicePacket, size_t(length));
  std::memcpy(out + MEDIA_END_OFFSET, END_MARKER, MARKER_SIZE);
  return true;
}

int FindPattern(int start, const BYTE* bytes, int length, const BYTE* pattern, int patternLength) {
  if (start < 0 || patternLength <= 0 || start > length || patternLength > length) return -1;
  for (int i = start; i + patternLength <= length; ++i) {
    if (bytes[i] == pattern[0] && std::memcmp(bytes + i, pattern, size_t(patternLength)) == 0) return i;
  }
  return -1;
}

void ConsumeBytes(BYTE* buffer, int n) {
  if (n <= 0) return;
  if (n >= RECEIVE_BUFFER_SIZE) {
    std::memset(buffer, 0, RECEIVE_BUFFER_SIZE);
    return;
  }
  std::memmove(buffer, buffer + n, size_t(RECEIVE_BUFFER_SIZE - n));
  std::memset(buffer + RECEIVE_BUFFER_SIZE - n, 0, size_t(n));
}

int ParseHexLength(const BYTE* text, int count, int* result) {
  for (int i = 0; i < count; ++i) {
    int v;
    BYTE c = text[i];
    if (!HexDigit(c, &v) && c != '-' && c != 0) return 0;
  }
  int i = 0;
  bool negative = false;
  if (i < count && text[i] == '-') {
    negative = true;
    ++i;
  }
  long value = 0;
  for (int v; i < count && HexDigit(text[i], &v); ++i) value = value * 16 + v;
  *result = int(negative ? -value : value);
  return 1;
}

namespace {

// A text frame at the buffer's start whose length field is at lengthOffset and its code at
// codeOffset, the body behind the code and the end marker behind the body: handed to the sink
// and dropped, or dropped as DropMisplacedFrame says when malformed. False while the end marker
// has not arrived (the bytes before a later start marker are dropped then). After a drop the
// loop reads on at once, as after a frame taken: a good frame behind a bad one is not left for
// bytes that may never come.
bool TakeTextFrame(BYTE* buffer, int* fill, FrameSink& sink, int lengthOffset, int codeOffset) {
  int e = FindPattern(0, buffer, *fill, END_MARKER, MARKER_SIZE);
  if (e < 0) {
    DropBeforeLaterStart(buffer, fill);
    return false;
  }
  int length;
  // The code is the fixed part behind the length; a shorter length is as malformed as a
  // misplaced end marker.
  if (ParseHexLength(buffer + lengthOffset, LENGTH_FIELD_SIZE, &length) && length >= 4 && e == codeOffset + length) {
    int n = length - 4;
    sink.OnTextFrame(buffer + codeOffset, n > 0 ? buffer + codeOffset + 4 : nullptr, n);
    Drop(buffer, fill, e + MARKER_SIZE);
  } else {
    DropMisplacedFrame(buffer, fill, e);
  }
  return true;
}

}  // namespace

void ReadControlFrames(BYTE* buffer, int* fill, FrameSink& sink) {
  if (*fill > RECEIVE_BUFFER_SIZE) *fill = RECEIVE_BUFFER_SIZE;
  bool found;
  while (BeginPass(buffer, fill, sink, &found)) {
    if (!found) {
      if (SkipWithoutStart(buffer, fill)) continue;
      return;
    }
    if (!TakeTextFrame(buffer, fill, sink, TEXT_LENGTH_OFFSET, TEXT_CODE_OFFSET)) return;
  }
}

void ReadVideoFrames(BYTE* buffer, int* fill, FrameSink& sink) {
  if (*fill > RECEIVE_BUFFER_SIZE) *fill = RECEIVE_BUFFER_SIZE;
  bool found;
  while (BeginPass(buffer, fill, sink, &found)) {
    if (!found) {
      EmptyKeepingTail(buffer, fill);
      return;
    }
    if (*fill < 9) return;
    int length;
    // Type byte and code are the fixed part; a negative or shorter length would place the end
    // marker before the frame.
    if (!ParseHexLength(buffer + TEXT_LENGTH_OFFSET, LENGTH_FIELD_SIZE, &length) || length < 5) {
      int e = FindPattern(0, buffer, *fill, END_MARKER, MARKER_SIZE);
      if (e < 0) return;
      Drop(buffer, fill, e + MARKER_SIZE);
      // Read on at once: a whole frame behind the bad one, perhaps the last the server sends
      // before it waits for an answer, must not wait for bytes that may never come.
      continue;
    }
    if (*fill < length + 14) return;
    if (!IsMarkerAt(buffer, *fill, 9 + length, END_MARKER)) {
      int e = FindPattern(0, buffer, *fill, END_MARKER, MARKER_SIZE);
      if (e < 0) {
        EmptyBuffer(buffer, fill);
        return;
      }
      DropMisplacedFrame(buffer, fill, e);
      continue;
    }
    sink.OnFramePassed();
    BYTE type = buffer[TYPED_TYPE_OFFSET];
    if (type == FRAME_TEXT) {
      int n = length - 5;
      sink.OnTextFrame(buffer + TYPED_CODE_OFFSET, n > 0 ? buffer + TYPED_BODY_OFFSET : nullptr, n);
      Drop(buffer, fill, length + 14);
    } else if (type == FRAME_MEDIA) {
      if (!IsMarkerAt(buffer, *fill, MEDIA_END_OFFSET, END_MARKER)) return;
      sink.OnMediaPacket(buffer);
      Drop(buffer, fill, MEDIA_PACKET_SIZE);
    } else {
      EmptyBuffer(buffer, fill);
      return;
    }
  }
}

void ReadVoiceFrames(BYTE* buffer, int* fill, FrameSink& sink, bool takesMedia) {
  if (*fill > RECEIVE_BUFFER_SIZE) *fill = RECEIVE_BUFFER_SIZE;
  bool found;
  while (BeginPass(buffer, fill, sink, &found)) {
    if (!found) {
      if (SkipWithoutStart(buffer, fill)) continue;
      return;
    }
    if (*fill <= VOICE_TYPE_OFFSET) return;
    if (buffer[VOICE_TYPE_OFFSET] == FRAME_TEXT) {
      if (!TakeTextFrame(buffer, fill, sink, VOICE_LENGTH_OFFSET, VOICE_CODE_OFFSET)) return;
    } else if (takesMedia) {
      if (*fill < MEDIA_PACKET_SIZE || !IsMarkerAt(buffer, *fill, MEDIA_END_OFFSET, END_MARKER)) return;
      sink.OnMediaPacket(buffer);
      Drop(buffer, fill, MEDIA_PACKET_SIZE);
    } else {
      // No media is expected here; skip it through its end marker so the reader does not stall.
      int e = FindPattern(0, buffer, *fill, END_MARKER, MARKER_SIZE);
      if (e < 0) return;
      Drop(buffer, fill, e + MARKER_SIZE);
    }
  }
}
