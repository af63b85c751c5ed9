// Frame writers and the three reader loops, byte for byte. The frames the server would send are
// built here by hand from the layouts, not with the writers under test.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "net/protocol.h"
#include "tests/net/frames.h"

namespace {

using namespace nettest;

// The two voice values share one loop and one frame layout. They differ in the flag passed to
// ReadVoiceFrames, which decides whether media packets are handed on or skipped.
enum class Reader { Control, Video, VoiceRecv, VoiceSend };
const char* Name(Reader r) {
  switch (r) {
    case Reader::Control: return "control";
    case Reader::Video: return "video";
    case Reader::VoiceRecv: return "voice-recv";
    case Reader::VoiceSend: return "voice-send";
  }
  return "?";
}

// A receive buffer fed read by read, as the receive thread does, recording what the loop hands on
// and checking every pointer lies inside the bytes held.
class Feeder : public FrameSink {
 public:
  explicit Feeder(Reader r) : reader_(r), buffer_(RECEIVE_BUFFER_SIZE, 0) {}

  // Appends the chunk behind the bytes left from earlier reads and runs the loop, which lowers
  // fill_ through the pointer by what it has used up. A frame split over several chunks is
  // therefore completed in place.
  void Feed(const Bytes& chunk) {
    ASSERT_LE(fill_ + int(chunk.size()), RECEIVE_BUFFER_SIZE);
    std::copy(chunk.begin(), chunk.end(), buffer_.begin() + fill_);
    fill_ += int(chunk.size());
    switch (reader_) {
      case Reader::Control: ReadControlFrames(buffer_.data(), &fill_, *this); break;
      case Reader::Video: ReadVideoFrames(buffer_.data(), &fill_, *this); break;
      case Reader::VoiceRecv: ReadVoiceFrames(buffer_.data(), &fill_, *this, true); break;
      case Reader::VoiceSend: ReadVoiceFrames(buffer_.data(), &fill_, *this, false); break;
    }
    ASSERT_GE(fill_, 0);
    // Taking bytes out must leave zeros behind the fill. Old bytes there could otherwise be
    // mistaken for part of a frame.
    for (int i = fill_; i < RECEIVE_BUFFER_SIZE; ++i) ASSERT_EQ(buffer_[size_t(i)], 0) << "tail not zero at " << i;
  }

  // The pointers lead into buffer_ and hold just for this call, so code and body are copied. The
  // bounds are checked against fill_, which means that the loop has to call the sink before it
  // takes the frame out of the buffer.
  void OnTextFrame(const BYTE* code, const BYTE* body, int length) override {
    EXPECT_GE(code, buffer_.data());
    EXPECT_LE(code + 4, buffer_.data() + fill_);
    EXPECT_GE(length, 0);
    if (length > 0) {
      EXPECT_GE(body, code + 4);
      EXPECT_LE(body + length, buffer_.data() + fill_);
    } else {
      // A frame without a body comes with a null pointer, not with one to the end marker.
      EXPECT_EQ(body, nullptr);
    }
    frames.push_back({std::string(reinterpret_cast<const char*>(code), strnlen(reinterpret_cast<const char*>(code), 4)),
                      length > 0 ? Bytes(body, body + length) : Bytes()});
  }
  void OnMediaPacket(const BYTE* packet) override {
    // A packet is handed on once it stands at the start of the buffer, with whatever preceded it
    // already consumed and its own bytes still counted in fill_.
    EXPECT_EQ(packet, buffer_.data());
    EXPECT_GE(fill_, MEDIA_PACKET_SIZE);
    // MediaPacket fills the payload with a single value, so its first byte is enough to tell
    // packets apart.
    media.push_back(packet[MEDIA_PAYLOAD_OFFSET]);
  }
  void OnFramePassed() override { ++passed; }

  int fill() const { return fill_; }
  std::vector<Frame> frames;
  std::vector<BYTE> media;  // first payload byte of each packet
  int passed = 0;

 private:
  Reader reader_;
  Bytes buffer_;
  int fill_ = 0;
};

// ---- writers ----

TEST(FrameWriters, SizesLengthTextsAndLayouts) {
  // A text frame is the body plus 18 bytes, a typed one plus 19 for its type byte. The length text
  // counts code and body, and the type byte where there is one: for 44 bytes that is 48, "030", or
  // 49, "031".
  struct Case {
    const char* name;
    bool typed;
    const char* code;
    int bodySize;
    int size;
    const char* lengthText;
  } cases[] = {
      {"empty STA", false, "STA", 0, 18, "004"},
      {"LGN on control", false, "LGN", 44, 62, "030"},
      {"LGN on voice send", true, "LGN", 44, 63, "031"},
      {"PTZ of 3", false, "PTZ", 3, 21, "007"},
      {"empty STA typed", true, "STA", 0, 19, "005"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes body(size_t(c.bodySize));
    // Counting from 1 keeps zeros out of the body, so a byte left out or moved can't pass for
    // padding.
    for (size_t i = 0; i < body.size(); ++i) body[i] = BYTE(i + 1);
    // The room is 8 bytes larger than the frame, so the result has to be the size written and not
    // the room given.
    Bytes out(size_t(c.size) + 8, 0xEE);
    int n = c.typed ? WriteTypedTextFrame(out.data(), int(out.size()), c.code, body.data(), c.bodySize)
                    : WriteTextFrame(out.data(), int(out.size()), c.code, body.data(), c.bodySize);
    ASSERT_EQ(n, c.size);
    EXPECT_EQ(c.typed ? TypedTextFrameSize(c.bodySize) : TextFrameSize(c.bodySize), c.size);
    out.resize(size_t(n));
    Bytes expected = c.typed ? TypedFrame(c.code, body) : TextFrame(c.code, body);
    EXPECT_EQ(out, expected);
    // The field is read as a C string, which ends at its fourth byte, the NUL checked next.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data() + 5)), c.lengthText);
    EXPECT_EQ(out[8], 0);
  }
}

TEST(FrameWriters, RefusesWhatCannotBeFramed) {
  Bytes out(64);
  // An empty text frame needs 18 bytes, so 17 is the largest room that must be refused.
  EXPECT_EQ(WriteTextFrame(out.data(), 17, "STA", nullptr, 0), 0) << "room too small";
  EXPECT_EQ(TextFrameSize(-1), 0);
  // The length counts the 4-byte code too: 0xFFFC + 4 is 0x10000, five hex digits, while 0xFFFB +
  // 4 is 0xFFFF and just fits.
  EXPECT_EQ(TextFrameSize(0xFFFC), 0) << "length would not fit four characters";
  EXPECT_EQ(TextFrameSize(0xFFFB), 0xFFFB + 18);
}

TEST(FrameWriters, LoginBody) {
  const BYTE key[4] = {0x11, 0x22, 0x33, 0x44};
  LoginBody b;
  ASSERT_TRUE(BuildLoginBody("admin", "secret", key, &b));
  const BYTE* p = reinterpret_cast<const BYTE*>(&b);
  EXPECT_EQ(Bytes(p, p + 4), Bytes(key, key + 4));
  EXPECT_STREQ(b.userId, "admin");
  EXPECT_STREQ(b.password, "secret");
  // The whole 20-byte field goes out on the wire, so everything behind the text has to be zero,
  // here from index 5 on.
  for (int i = 5; i < 20; ++i) EXPECT_EQ(b.userId[i], 0);

  // 19 characters and the NUL fill a field of 20. Longer texts are refused rather than cut,
  // whichever of the two is too long, and empty ones are accepted.
  struct Case { std::string user, pass; bool sends; } cases[] = {
      {std::string(19, 'u'), std::string(19, 'p'), true},
      {std::string(20, 'u'), "p", false},
      {"u", std::string(20, 'p'), false},
      {std::string(25, 'u'), "p", false},
      {"", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user.size());
    EXPECT_EQ(BuildLoginBody(c.user.c_str(), c.pass.c_str(), key, &b), c.sends);
  }
}

TEST(FrameWriters, VoiceMediaPacket) {
  Bytes voice(VOICE_PACKET_SIZE);
  // Multiples of 7 run through 256 different byte values before they repeat, so a payload copied
  // from or to a slightly wrong offset shows.
  for (size_t i = 0; i < voice.size(); ++i) voice[i] = BYTE(i * 7);
  // Filled with 0xEE so that the zeros checked further down must have been written by the
  // function.
  Bytes out(MEDIA_PACKET_SIZE, 0xEE);
  ASSERT_TRUE(WriteVoiceMediaPacket(out.data(), voice.data(), VOICE_PACKET_SIZE));
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 5), kStart);
  // The length text follows the rule of the text frames: 0x590 is 1424, and with 14 bytes for
  // markers and length field that gives the packet's 1438.
  EXPECT_EQ(Bytes(out.begin() + 5, out.begin() + 9), (Bytes{'5', '9', '0', 0}));
  EXPECT_EQ(out[9], FRAME_MEDIA);
  EXPECT_EQ(out[10], 0);
  EXPECT_EQ(ReadU32LE(out.data() + 15), DWORD(VOICE_PACKET_SIZE));
  EXPECT_EQ(Bytes(out.begin() + 33, out.begin() + 33 + VOICE_PACKET_SIZE), voice);
  for (int i = 33 + VOICE_PACKET_SIZE; i < MEDIA_END_OFFSET; ++i) ASSERT_EQ(out[size_t(i)], 0);
  EXPECT_EQ(Bytes(out.begin() + 1433, out.end()), kEnd);
  // One byte more than the payload area holds. The refusal has to come before any copying, as
  // voice has just VOICE_PACKET_SIZE bytes.
  EXPECT_FALSE(WriteVoiceMediaPacket(out.data(), voice.data(), MEDIA_PAYLOAD_SIZE + 1));
}

// ---- helpers of the readers ----

TEST(ReaderHelpers, ParseHexLength) {
  // Digits of either case count, and a NUL or a later minus ends the number, so "1-2" gives 1. A
  // leading minus negates, and a field of NULs is 0. Other characters, a trailing space and the x
  // of "0x4" included, make the parse fail.
  struct Case { Bytes text; int ok; int value; } cases[] = {
      {{'0', '0', '4', 0}, 1, 4},
      {{'1', 'a', 0, 0}, 1, 26},
      {{'F', 'f', 'F', 'f'}, 1, 0xFFFF},
      {{0, 0, 0, 0}, 1, 0},
      {{'-', '0', '1', 0}, 1, -1},
      {{'1', '-', '2', 0}, 1, 1},
      {{'0', 'z', 'z', 0}, 0, 0},
      {{'0', '0', '4', ' '}, 0, 0},
      {{'0', 'x', '4', 0}, 0, 0},
  };
  for (const Case& c : cases) {
    // A value that no case expects, so a success that leaves the output unset is noticed.
    int v = 12345;
    EXPECT_EQ(ParseHexLength(c.text.data(), 4, &v), c.ok);
    if (c.ok) {
      EXPECT_EQ(v, c.value);
    }
  }
}

TEST(ReaderHelpers, FindPatternAndConsume) {
  // The marker begins at index 2 of 9 bytes. A search from 3, one from behind the end, and one in
  // 4 bytes, fewer than the pattern has, must each give -1.
  Bytes b = B("xxSTRT") + Bytes{0} + B("yy");
  EXPECT_EQ(FindPattern(0, b.data(), int(b.size()), kStart.data(), 5), 2);
  EXPECT_EQ(FindPattern(3, b.data(), int(b.size()), kStart.data(), 5), -1);
  EXPECT_EQ(FindPattern(int(b.size()) + 1, b.data(), int(b.size()), kStart.data(), 5), -1);
  EXPECT_EQ(FindPattern(0, b.data(), 4, kStart.data(), 5), -1);

  Bytes buf(RECEIVE_BUFFER_SIZE, 0);
  // The values run from 1 to 251 and are never zero, so zeros at the end can only come from
  // ConsumeBytes. After 10 bytes are dropped, index 0 holds what was at index 10, the value 11.
  for (int i = 0; i < RECEIVE_BUFFER_SIZE; ++i) buf[size_t(i)] = BYTE(i % 251 + 1);
  ConsumeBytes(buf.data(), 10);
  EXPECT_EQ(buf[0], BYTE(11));
  EXPECT_EQ(buf[RECEIVE_BUFFER_SIZE - 11], BYTE((RECEIVE_BUFFER_SIZE - 1) % 251 + 1));
  for (int i = RECEIVE_BUFFER_SIZE - 10; i < RECEIVE_BUFFER_SIZE; ++i) ASSERT_EQ(buf[size_t(i)], 0);
}

// ---- the reader loops ----

using Builder = std::function<Bytes(const std::string&, const Bytes&, std::string)>;

// A std::function doesn't carry default arguments, so the cases below pass "" themselves to have
// the length computed.
Builder BuilderFor(Reader r) {
  switch (r) {
    case Reader::Control: return TextFrame;
    case Reader::Video: return TypedFrame;
    default: return VoiceFrame;
  }
}

// The length text that a given length value takes in this reader's layout.
std::string LenText(Reader r, int v) { return (r == Reader::Control || r == Reader::Video) ? Hex(v) : Hex(v, "%04x"); }
// The least length a frame can have, as the bytes counted besides the body. Video counts its type
// byte with the 4-byte code; in the voice layout that byte stands before the length field and
// isn't counted.
int FixedPart(Reader r) { return r == Reader::Video ? 5 : 4; }

// One scenario, built anew for each reader because layouts and some results differ. Each entry of
// after lists just the frames that its read adds, so reads and after must have the same size.
struct ReaderCase {
  const char* name;
  // Builds the reads and the frames expected after each of them.
  std::function<void(Reader, const Builder&, std::vector<Bytes>* reads, std::vector<std::vector<Frame>>* after,
                     int* finalFill)>
      make;
};

const Bytes kBody1 = {'a', 'b', 'c'};
const Bytes kBody2 = {1, 2, 3, 4, 5, 6, 7};

std::vector<ReaderCase> ReaderCases() {
  return {
      {"two frames in one read",
       [](Reader, const Builder& f, auto* reads, auto* after, int* fill) {
         reads->push_back(f("RSU", kBody1, "") + f("STA", {}, ""));
         after->push_back({{"RSU", kBody1}, {"STA", {}}});
         *fill = 0;
       }},
      {"a frame split over two reads",
       [](Reader, const Builder& f, auto* reads, auto* after, int* fill) {
         Bytes fr = f("RSC", kBody2, "");
         // Cuts inside the end marker: code and body are complete, but the frame must not be
         // handed on yet.
         reads->push_back(Bytes(fr.begin(), fr.end() - 3));
         reads->push_back(Bytes(fr.end() - 3, fr.end()));
         after->push_back({});
         after->push_back({{"RSC", kBody2}});
         *fill = 0;
       }},
      {"a frame split inside its start marker",
       [](Reader, const Builder& f, auto* reads, auto* after, int* fill) {
         Bytes fr = f("CNS", {9, 8, 7, 6}, "");
         // 20 bytes of junk and "STR". The loop may drop the junk but has to keep the tail, or the
         // marker could not be completed by the next read.
         reads->push_back(B("junk-without-markers") + Bytes(fr.begin(), fr.begin() + 3));
         reads->push_back(Bytes(fr.begin() + 3, fr.end()));
         after->push_back({});
         after->push_back({{"CNS", {9, 8, 7, 6}}});
         *fill = 0;
       }},
      {"garbage before a start marker",
       [](Reader, const Builder& f, auto* reads, auto* after, int* fill) {
         // The garbage ends in "STR" right before the real marker, so the search must not skip
         // past "STRSTRT" after the partial match.
         reads->push_back(B("\x01\x02garbageSTR") + f("LGS", {}, ""));
         after->push_back({{"LGS", {}}});
         *fill = 0;
       }},
      {"a length with letters beyond F, then a good frame",
       [](Reader, const Builder& f, auto* reads, auto* after, int* fill) {
         reads->push_back(f("RSU", kBody1, "0zz") + f("STA", {}, ""));
         after->push_back({{"STA", {}}});
         *fill = 0;
       }},
      {"a negative length, then a good frame",
       [](Reader, const Builder& f, auto* reads, auto* after, int* fill) {
         // "-ff" parses without error, as -255, so it is the range of the length that has to stop
         // this frame, not the parser.
         reads->push_back(f("RSU", kBody1, "-ff") + f("STA", {}, ""));
         after->push_back({{"STA", {}}});
         *fill = 0;
       }},
      {"a length below the fixed part, then a good frame",
       [](Reader r, const Builder& f, auto* reads, auto* after, int* fill) {
         // The length counts only the bytes before the end marker, so the marker sits where the
         // length puts it but the code would overlap it.
         Bytes bad = kStart;
         // For control the length is 3 and the end marker goes to 9 + 3 = 12, for video 4 and 13.
         // The marker is where the length says, so the frame can be refused for its length alone.
         if (r == Reader::Control || r == Reader::Video) {
           bad = bad + Field(LenText(r, FixedPart(r) - 1));
           bad.resize(size_t(9 + FixedPart(r) - 1));
         } else {
           bad = bad + Bytes{FRAME_TEXT} + Field(LenText(r, 3));
           bad.resize(size_t(10 + 3));
         }
         bad = bad + kEnd;
         reads->push_back(bad + f("STA", {}, ""));
         after->push_back({{"STA", {}}});
         *fill = 0;
       }},
      {"a length of zero, then a good frame",
       [](Reader r, const Builder& f, auto* reads, auto* after, int* fill) {
         // The end marker follows the header directly, so there isn't even room for a code.
         Bytes bad = kStart + (r == Reader::Control || r == Reader::Video ? Field("000") : Bytes{FRAME_TEXT} + Field("0000"));
         reads->push_back(bad + kEnd + f("STA", {}, ""));
         after->push_back({{"STA", {}}});
         *fill = 0;
       }},
      {"a body holding the end marker",
       [](Reader r, const Builder& f, auto* reads, auto* after, int* fill) {
         Bytes body = B("ab") + kEnd + B("cd");
         reads->push_back(f("RSC", body, "") + f("STA", {}, ""));
         // The other readers go by the first end marker they find. Here it lies 7 bytes before the
         // place the length gives, so they drop this frame and go on with the next.
         if (r == Reader::Video)
           after->push_back({{"RSC", body}, {"STA", {}}});  // the video reader looks only at 9 + L
         else
           after->push_back({{"STA", {}}});
         *fill = 0;
       }},
      {"an incomplete frame, then the start of another",
       [](Reader r, const Builder& f, auto* reads, auto* after, int* fill) {
         Bytes first = f("RSC", Bytes(40, 'q'), "");
         // Takes away the end marker and the last 15 body bytes, while the length still announces
         // all 40.
         first.resize(first.size() - 20);
         Bytes second = f("STA", {}, "");
         Bytes secondHead(second.begin(), second.begin() + 8);
         reads->push_back(first + secondHead);
         after->push_back({});
         // The video reader needs 45 + 14 = 59 bytes and holds 39 + 8 = 47, so nothing is consumed
         // and the case ends after one read.
         if (r == Reader::Video) {
           *fill = int(first.size() + secondHead.size());  // waits for L + 14 bytes
         } else {
           *fill = int(secondHead.size());  // the first is given up at once
           reads->push_back(Bytes(second.begin() + 8, second.end()));
           after->push_back({{"STA", {}}});
           *fill = 0;
         }
       }},
      // The end marker found first is the second frame's: the first frame is given up at the
      // second's start and the second is kept. The video reader first waits for L + 14 bytes, so
      // it gets there only with the third frame.
      {"an incomplete frame, then a whole one in the same read",
       [](Reader r, const Builder& f, auto* reads, auto* after, int* fill) {
         Bytes first = f("RSC", Bytes(40, 'q'), "");
         first.resize(first.size() - 20);
         reads->push_back(first + f("STA", {}, ""));
         reads->push_back(f("CNS", {9, 8, 7, 6}, ""));
         // With the typed STA frame the video reader holds 39 + 19 = 58 bytes, one short of the 59
         // it waits for. CNS brings the rest, the check of the first frame fails, and both whole
         // frames come out together.
         if (r == Reader::Video) {
           after->push_back({});
           after->push_back({{"STA", {}}, {"CNS", {9, 8, 7, 6}}});
         } else {
           after->push_back({{"STA", {}}});
           after->push_back({{"CNS", {9, 8, 7, 6}}});
         }
         *fill = 0;
       }},
      {"an incomplete frame, then a whole one in the next read",
       [](Reader, const Builder& f, auto* reads, auto* after, int* fill) {
         Bytes first = f("RSC", Bytes(40, 'q'), "");
         first.resize(first.size() - 20);
         reads->push_back(first);
         // Here the video reader keeps pace with the others: 39 + 23 = 62 bytes are past the 59 it
         // needs, so it gives up the first frame within the same read.
         reads->push_back(f("CNS", {9, 8, 7, 6}, ""));
         reads->push_back(f("LGS", {}, ""));
         after->push_back({});
         after->push_back({{"CNS", {9, 8, 7, 6}}});
         after->push_back({{"LGS", {}}});
         *fill = 0;
       }},
      {"a whole frame whose body holds a start marker",
       [](Reader, const Builder& f, auto* reads, auto* after, int* fill) {
         // It checks out as it stands, so it is taken whole.
         Bytes body = B("ab") + kStart + B("cd");
         // Counterpart to the incomplete frames above: a start marker inside a frame matters only
         // once that frame has failed its checks.
         reads->push_back(f("RSC", body, "") + f("STA", {}, ""));
         after->push_back({{"RSC", body}, {"STA", {}}});
         *fill = 0;
       }},
      {"bytes without any marker",
       [](Reader, const Builder&, auto* reads, auto* after, int* fill) {
         // The start marker has 5 bytes, so no more than the last 4 of these 16 can belong to one
         // still arriving. The other 12 are dropped.
         reads->push_back(B("0123456789abcdef"));
         after->push_back({});
         *fill = 4;  // the tail may begin a start marker
       }},
      {"a frame longer than the fill, then nothing",
       [](Reader, const Builder& f, auto* reads, auto* after, int* fill) {
         Bytes fr = f("RSC", Bytes(200, 'x'), "");
         // Length and start marker are good and the end is still missing, so all 100 bytes have to
         // stay.
         reads->push_back(Bytes(fr.begin(), fr.begin() + 100));
         after->push_back({});
         *fill = 100;
       }},
  };
}

TEST(ReaderLoops, EdgeCasesForEachReader) {
  for (Reader r : {Reader::Control, Reader::Video, Reader::VoiceRecv, Reader::VoiceSend}) {
    for (const ReaderCase& c : ReaderCases()) {
      SCOPED_TRACE(std::string(Name(r)) + ": " + c.name);
      std::vector<Bytes> reads;
      std::vector<std::vector<Frame>> after;
      int finalFill = -1;
      c.make(r, BuilderFor(r), &reads, &after, &finalFill);
      Feeder feeder(r);
      std::vector<Frame> expected;
      for (size_t i = 0; i < reads.size(); ++i) {
        feeder.Feed(reads[i]);
        // The feeder's list also grows over the reads, so comparing the two after each read
        // catches a frame that comes too early, too late or twice.
        expected.insert(expected.end(), after[i].begin(), after[i].end());
        EXPECT_EQ(feeder.frames, expected) << "after read " << i;
      }
      // A case that leaves the value at -1 would have its fill unchecked.
      if (finalFill >= 0) {
        EXPECT_EQ(feeder.fill(), finalFill);
      }
    }
  }
}

TEST(ReaderLoops, MediaPackets) {
  const Bytes p3 = MediaPacket(3), p6 = MediaPacket(6);
  // The voice split leaves out the last byte, the NUL of the end marker. The buffer is already
  // zero there, so a reader looking past the fill would take the packet one byte early, which
  // OnMediaPacket's check of fill_ would report.
  struct Case {
    Reader reader;
    std::vector<Bytes> reads;
    std::vector<BYTE> media;
    std::vector<Frame> frames;
  } cases[] = {
      // Video: a packet, a text frame and a packet in one read; then one split over two reads.
      {Reader::Video, {MediaPacket(1) + TypedFrame("STA", {}) + MediaPacket(2)}, {1, 2}, {{"STA", {}}}},
      {Reader::Video,
       {Bytes(p3.begin(), p3.begin() + 700), Bytes(p3.begin() + 700, p3.end())},
       {3},
       {}},
      {Reader::VoiceRecv, {MediaPacket(4) + VoiceFrame("STA", {}) + MediaPacket(5)}, {4, 5}, {{"STA", {}}}},
      {Reader::VoiceRecv,
       {Bytes(p6.begin(), p6.begin() + 1437), Bytes{0}},
       {6},
       {}},
      // Voice send expects no media: it is skipped, and the text frame behind it still arrives.
      {Reader::VoiceSend, {MediaPacket(7) + VoiceFrame("LGS", {})}, {}, {{"LGS", {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Name(c.reader));
    Feeder f(c.reader);
    for (const Bytes& b : c.reads) f.Feed(b);
    EXPECT_EQ(f.media, c.media);
    EXPECT_EQ(f.frames, c.frames);
    // Skipped media must leave the buffer as well, so voice send ends empty like the others.
    EXPECT_EQ(f.fill(), 0);
  }
}

TEST(ReaderLoops, VideoCountsEveryFramePastTheChecks) {
  Feeder f(Reader::Video);
  f.Feed(TypedFrame("STA", {}) + TypedFrame("RSU", kBody1, "0zz") + MediaPacket(1) + TypedFrame("CLS", {}));
  // STA, the media packet and CLS count; the frame with the length "0zz" fails its checks and
  // doesn't.
  EXPECT_EQ(f.passed, 3);
}

TEST(ReaderLoops, VideoTypeByteOtherThanTextOrMediaEmptiesTheBuffer) {
  Feeder f(Reader::Video);
  Bytes odd = TypedFrame("STA", {});
  // Index 9 is the type byte, behind the 5-byte marker and the 4-byte length. Unlike a bad length,
  // which costs one frame, an unknown type drops everything held, so the good LGS frame behind it
  // is lost too.
  odd[9] = 'X';
  f.Feed(odd + TypedFrame("LGS", {}));
  EXPECT_TRUE(f.frames.empty());
  EXPECT_EQ(f.fill(), 0);
}

TEST(ReaderLoops, StopsWhenTheConnectionHasNoThreads) {
  // Feeder with IsReading answering false. The loop has to ask before it hands on or consumes
  // anything, so the complete frame stays in the buffer with all its 18 bytes.
  struct Idle : Feeder {
    using Feeder::Feeder;
    bool IsReading() override { return false; }
  } f(Reader::Control);
  Bytes fr = TextFrame("STA", {});
  f.Feed(fr);
  EXPECT_TRUE(f.frames.empty());
  EXPECT_EQ(f.fill(), int(fr.size()));
}

}  // namespace
