// Self-tests of vuro-sim, driven from outside through its ports, its admin port and its logs,
// with ffmpeg as the judge of the video it streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "sim_harness.h"
#include "../tools/test_files.h"

using namespace simtest;

namespace {

// A motion-mask body: the lead byte, then 54 bytes of a pattern.
Bytes MaskBody(uint8_t lead) {
  Bytes b{lead};
  // The values wrap at 256 (i = 9 gives 264, stored as 8), and since 29 is odd no two of the 54
  // are alike: a shifted or shortened mask cannot compare equal.
  for (int i = 0; i < 54; ++i) b.push_back(uint8_t(i * 29 + 3));
  return b;
}

// Test media, made once per run with ffmpeg.
struct Media {
  std::string dir, m4v, intra, jpegDir, tone;
};

const Media& TestMedia() {
  // The initialiser of the static runs ffmpeg at the first call only; later tests in the same
  // process share the files.
  static Media m = [] {
    Media r;
    r.dir = TempDir();
    r.m4v = r.dir + "/clip.m4v";
    r.intra = r.dir + "/intra.m4v";
    r.jpegDir = r.dir + "/jpeg";
    r.tone = r.dir + "/tone.wav";
    const std::string ff = "ffmpeg -v error -y -f lavfi -i testsrc2=size=352x288:rate=25 ";
    // Fifteen frames with a key frame at 0, 5 and 10. Without B-frames the coding order is the
    // display order, which the test of equal PTS and DTS relies on.
    testfiles::CommandOutput(ff + "-frames:v 15 -g 5 -c:v mpeg4 -bf 0 -threads 1 -flags +bitexact -f m4v " + r.m4v);
    // Each frame is a key frame at high quality, so that a frame fills several packets; the
    // broken-packets test needs at least a third one to see the second missing.
    testfiles::CommandOutput(ff + "-frames:v 4 -g 1 -q:v 2 -c:v mpeg4 -bf 0 -threads 1 -flags +bitexact -f m4v " + r.intra);
    testfiles::CommandOutput("mkdir -p " + r.jpegDir + " && " + ff + "-frames:v 3 " + r.jpegDir + "/img%02d.jpg");
    // Two seconds of stereo at 8000 Hz are 32000 samples, more than the 16384 the voice test
    // compares.
    testfiles::CommandOutput("ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=8000 -ac 2 -t 2 -c:a pcm_s16le " +
          r.tone);
    return r;
  }();
  return m;
}

class SimTest : public ::testing::Test {
 protected:
  // dir_ must stay declared before sim_, which is built from it; in the reverse order of
  // destruction the server is stopped first.
  SimTest() : dir_(TempDir()), sim_(dir_) {}

  void Start(const std::vector<std::string>& args) { ASSERT_TRUE(sim_.Start(args)) << sim_.Err(); }

  // Greeting and login on the control port; returns the reply code and the greeting's key.
  std::string LoginControl(Conn& c, int ch, const std::string& user, const std::string& pw, Bytes* key) {
    // Each stage that fails returns its own text, so a comparison with "LGS" shows how far the
    // login came. The key is filled even when the login is then refused.
    if (!c.Open(sim_.Port(ch, "ctrl"))) return "no connection";
    Frame f;
    if (!c.Next(Layout::Plain, &f) || f.code != "CNS" || f.body.size() != 4) return "no greeting";
    *key = f.body;
    c.Send(TextFrame("LGN", LoginBody(*key, user, pw)));
    if (!c.Next(Layout::Plain, &f)) return "no answer";
    return f.code;
  }

  // The video port's greeting, then the login with the control session's key; false without a
  // greeting.
  bool SendVideoLogin(Conn& v, int ch, const Bytes& key, const std::string& user, const std::string& pw) {
    Frame f;
    // The greeting is read only to get past it: its own key is not used. The reply to the login is
    // left for the caller to read.
    if (!v.Open(sim_.Port(ch, "video")) || !v.Next(Layout::Typed, &f)) return false;
    v.Send(TextFrame("LGN", LoginBody(key, user, pw)));
    return true;
  }

  std::string dir_;
  Sim sim_;
};

// The header of a media packet. A picture larger than 1400 bytes is spread over packets with the
// same seq: total is the size of the whole, chunk the place of this one, length the part of its
// area in use.
struct Packet {
  uint8_t type;
  uint32_t stamp, total;
  uint16_t chunk, length, tag, seq, kind;
  Bytes raw;
};

Packet ReadPacket(const Frame& f) {
  // The offsets count from the start marker, so this wants the raw bytes of a media packet, not
  // its body; a text frame would be too short.
  const uint8_t* p = f.raw.data();
  return Packet{p[10], U32(p + 11), U32(p + 15), U16(p + 19), U16(p + 21), U16(p + 23), U16(p + 29), U16(p + 31), f.raw};
}

// The time stamp of a five-byte PES field.
uint64_t PesTime(const uint8_t* p) {
  // The 33 bits lie as 3, 8, 7, 8 and 7, and the lowest bit of bytes 0, 2 and 4 is a marker that
  // the shifts drop. Bytes 21 00 01 00 03 (hex) give 1; with 03 as the third byte the result is
  // 32769.
  return uint64_t((p[0] >> 1) & 7) << 30 | uint64_t(p[1]) << 22 | uint64_t(p[2] >> 1) << 15 | uint64_t(p[3]) << 7 |
         (p[4] >> 1);
}

}  // namespace

TEST_F(SimTest, ControlLoginReportsKeepAliveAndAnswers) {
  Start({"--channel", "ctrl=0,video=0,vcrecv=0,vcsend=0,user=alice,password=s3cret,camera=Gate,keepalive=1"});
  Conn c;
  ASSERT_TRUE(c.Open(sim_.Port(0, "ctrl")));
  Frame f;
  ASSERT_TRUE(c.Next(Layout::Plain, &f));
  EXPECT_EQ(f.code, "CNS");
  ASSERT_EQ(f.raw.size(), 22u);
  // The length 8 is the code with its zero and the four bytes of the key; with the 14 bytes round
  // them the frame has 22.
  EXPECT_EQ(0, std::memcmp(&f.raw[5], "008", 4));
  Bytes login = TextFrame("LGN", LoginBody(f.body, "alice", "s3cret"));
  ASSERT_EQ(login.size(), 62u);
  c.Send(login);
  ASSERT_TRUE(c.Next(Layout::Plain, &f));
  EXPECT_EQ(f.code, "LGS");
  EXPECT_EQ(f.raw.size(), 18u);

  // The reports after the login, then the clock and a keep-alive.
  std::map<std::string, std::vector<Bytes>> got;
  // The server goes on sending, so the collecting ends by time; 1.5 seconds leave room for the
  // one-second keep-alive.
  int64_t end = NowMicros() + 1500000;
  while (NowMicros() < end)
    if (c.Next(Layout::Plain, &f, 100)) got[f.code].push_back(f.body);
  ASSERT_EQ(got["RSU"].size(), 1u);
  EXPECT_EQ(got["RSU"][0], Bytes{1});
  // Many reports share one code and differ in their first byte. A missing one comes back empty, so
  // the expectations below fail on it without reading past its end.
  auto item = [&](const char* code, uint8_t id) {
    for (auto& b : got[code])
      if (!b.empty() && b[0] == id) return b;
    return Bytes{};
  };
  EXPECT_EQ(item("RSC", 25), (Bytes{25, 'G', 'a', 't', 'e', 0}));
  EXPECT_EQ(item("RSC", 18).size(), 3u);
  EXPECT_EQ(item("RSC", 19), (Bytes{19, 1}));  // no media: a D1 camera
  EXPECT_EQ(item("RSM", 65).size(), 55u);
  EXPECT_EQ(item("RSS", 38).size(), 4u);
  EXPECT_EQ(got["RSS"].size(), 14u);
  EXPECT_EQ(got["RSC"].size(), 13u);
  EXPECT_EQ(item("SCF", 'f').size(), 3u);
  EXPECT_EQ(item("SCF", 'g').size(), 3u);
  ASSERT_EQ(got["NVS"].size(), 1u);
  EXPECT_EQ(got["NVS"][0], Bytes{0x04});  // PAL
  ASSERT_GE(got["RST"].size(), 1u);
  const Bytes& t = got["RST"][0];
  ASSERT_EQ(t.size(), 7u);
  // The body is the year in two bytes, low byte first, then month, day, hour, minute and second.
  EXPECT_GE(U16(t.data()), 2024);
  EXPECT_TRUE(t[2] >= 1 && t[2] <= 12 && t[3] >= 1 && t[3] <= 31 && t[4] < 24 && t[5] < 60 && t[6] < 61);
  ASSERT_GE(got["STA"].size(), 1u);

  // The device answers each change with the new value.
  struct {
    const char* code;
    Bytes body;
    const char* reply;
    Bytes expect;
  } cases[] = {
      {"SDC", {20, 7}, "RSC", {20, 7}},
      {"SDC", {18, 0, 170}, "RSC", {18, 0, 170}},
      {"SDC", {26, 1}, "RSC", {26, 1}},
      {"SDM", {0x40, 1}, "RSM", {64, 1}},
      {"SDM", MaskBody('A'), "RSM", MaskBody(65)},
      {"PTZ", {'j', 5}, "SCF", {'g', 5, 0}},
  };
  Bytes sta = TextFrame("STA", {});
  c.Send(sta);
  for (auto& k : cases) {
    SCOPED_TRACE(k.code);
    c.Send(TextFrame(k.code, k.body));
    // Other reports with the same code may come first, so the search goes on until the body
    // matches too. The reply can also name another item than the command: 'j' is answered under
    // 'g'.
    bool found = false;
    while (!found && c.Expect(Layout::Plain, k.reply, &f, 1500)) found = f.body == k.expect;
    EXPECT_TRUE(found);
  }

  // Commands a device does not answer are only logged.
  Bytes pan = TextFrame("PTZ", {22}), smi = TextFrame("SMI", {4, 24, 36, 4});
  c.Send(pan);
  c.Send(smi);
  c.Send(TextFrame("SDC", {20, 8}));
  ASSERT_TRUE(c.Expect(Layout::Plain, "RSC", &f, 1500));  // after the two before it

  // Every frame received is in the frame log, byte for byte; the human log hides the password.
  std::string log = sim_.Log();
  auto ptz = LogLines(log, "ctrl", "<", "PTZ");
  ASSERT_FALSE(ptz.empty());
  // The last entry is compared because the table above has already sent a PTZ of its own.
  EXPECT_EQ(ptz.back()[5], Hex(pan));
  auto smiIn = LogLines(log, "ctrl", "<", "SMI");
  ASSERT_EQ(smiIn.size(), 1u);
  EXPECT_EQ(smiIn[0][5], Hex(smi));
  auto lgn = LogLines(log, "ctrl", "<", "LGN");
  ASSERT_EQ(lgn.size(), 1u);
  EXPECT_EQ(lgn[0][1], "0");
  EXPECT_EQ(lgn[0][5], Hex(login));
  auto sta_in = LogLines(log, "ctrl", "<", "STA");
  ASSERT_EQ(sta_in.size(), 1u);
  EXPECT_EQ(sta_in[0][5], Hex(sta));
  EXPECT_FALSE(LogLines(log, "ctrl", ">", "RST").empty());
  std::string err = sim_.Err();
  EXPECT_NE(err.find("user=alice password=****"), std::string::npos) << err;
  EXPECT_EQ(err.find("s3cret"), std::string::npos);
}

TEST_F(SimTest, RefusedLogins) {
  Start({"--channel", "ctrl=0,video=0,vcrecv=0,vcsend=0,user=alice,password=s3cret"});
  struct {
    const char* name;
    std::string user, pw;
    bool badKey;
    size_t bodySize;
  } cases[] = {
      {"wrong password", "alice", "secret", false, 44},
      {"wrong user", "alicia", "s3cret", false, 44},
      {"wrong key", "alice", "s3cret", true, 44},
      {"short body", "alice", "s3cret", false, 43},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    Conn c;
    ASSERT_TRUE(c.Open(sim_.Port(0, "ctrl")));
    Frame f;
    ASSERT_TRUE(c.Next(Layout::Plain, &f));
    Bytes body = LoginBody(f.body, k.user, k.pw);
    // One flipped bit is enough to make the key a wrong one while user and password stay right.
    if (k.badKey) body[0] ^= 1;
    // The byte cut off is the last of the password field, a zero for this password, so the size is
    // all that is wrong with the login.
    body.resize(k.bodySize);
    c.Send(TextFrame("LGN", body));
    ASSERT_TRUE(c.Next(Layout::Plain, &f));
    EXPECT_EQ(f.code, "LGW");
    EXPECT_FALSE(c.Next(Layout::Plain, &f, 300)) << "nothing follows a refusal, got " << f.code;
  }
  // Refusals on command, then the login goes through again.
  ASSERT_EQ(sim_.Admin("refuse-login 0 2"), "ok\n");
  for (const char* want : {"LGW", "LGW", "LGS"}) {
    Conn c;
    Bytes key;
    EXPECT_EQ(LoginControl(c, 0, "alice", "s3cret", &key), want);
  }
}

TEST_F(SimTest, ChannelsKeepTheirOwnKeysAndCredentials) {
  Start({"--channel", "ctrl=0,video=0,vcrecv=0,vcsend=0,user=u0,password=p0",
         "--channel", "ctrl=0,video=0,vcrecv=0,vcsend=0,user=u3,password=p3",
         "--channel", "ctrl=0,video=0,vcrecv=0,vcsend=0,user=u15,password=p15"});
  // The names do not follow the channel numbers: channels are numbered in the order of the
  // --channel arguments, so "u15" belongs to channel 2.
  const char* users[] = {"u0", "u3", "u15"};
  const char* pws[] = {"p0", "p3", "p15"};
  Conn c[3];
  std::set<std::string> keys;
  for (int i = 0; i < 3; ++i) {
    Bytes key;
    ASSERT_EQ(LoginControl(c[i], i, users[i], pws[i], &key), "LGS");
    // A set drops duplicates, so a size of 3 at the end proves that no two channels handed out the
    // same key.
    keys.insert(Hex(key));
    std::string status = sim_.Admin("status " + std::to_string(i));
    EXPECT_NE(status.find("ctrl loggedin"), std::string::npos) << status;
    EXPECT_NE(status.find("key " + Hex(key)), std::string::npos) << status;
  }
  EXPECT_EQ(keys.size(), 3u);
  Conn other;
  Bytes key;
  EXPECT_EQ(LoginControl(other, 0, users[1], pws[1], &key), "LGW");  // another channel's account
  auto lgn = LogLines(sim_.Log(), "ctrl", "<", "LGN");
  ASSERT_EQ(lgn.size(), 4u);
  // Lines stand in the order of the logins. The fourth, not looked at here, is the refused one on
  // channel 0.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(lgn[size_t(i)][1], std::to_string(i));
}

TEST_F(SimTest, VideoLoginNeedsTheControlSessionsKey) {
  Start({"--channel", "ctrl=0,video=0,vcrecv=0,vcsend=0,user=alice,password=pw"});
  auto videoLogin = [&](const Bytes* key) {
    Conn v;
    if (!v.Open(sim_.Port(0, "video"))) return std::string("no connection");
    Frame f;
    if (!v.Next(Layout::Typed, &f) || f.code != "CNS") return std::string("no greeting");
    // A null key means logging in with the key of the video port's own greeting, which the server
    // must refuse even while a control session is open.
    v.Send(TextFrame("LGN", LoginBody(key ? *key : f.body, "alice", "pw")));
    return v.Next(Layout::Typed, &f) ? f.code : std::string("no answer");
  };
  Bytes key;
  EXPECT_EQ(videoLogin(nullptr), "LGW");  // no control session yet
  Conn c;
  ASSERT_EQ(LoginControl(c, 0, "alice", "pw", &key), "LGS");
  EXPECT_EQ(videoLogin(nullptr), "LGW");  // the video greeting's own key is not the one
  EXPECT_EQ(videoLogin(&key), "LGS");
  ASSERT_EQ(sim_.Admin("drop 0 ctrl"), "ok\n");
  // Waiting for the close makes sure the session has ended before its key is tried again.
  EXPECT_TRUE(c.WaitClosed(2000));
  EXPECT_EQ(videoLogin(&key), "LGW");  // the old key died with its session
}

TEST_F(SimTest, Mpeg4FramesReassembleAndDecodeLikeTheFile) {
  const Media& m = TestMedia();
  Start({"--channel", "ctrl=0,video=0,vcrecv=0,vcsend=0,user=a,password=b,fps=25,media=" + m.m4v});
  Conn c, v;
  Bytes key;
  ASSERT_EQ(LoginControl(c, 0, "a", "b", &key), "LGS");
  ASSERT_TRUE(SendVideoLogin(v, 0, key, "a", "b"));
  Frame f;
  ASSERT_TRUE(v.Expect(Layout::Typed, "LGS", &f));

  struct Whole {
    Bytes data;
    uint16_t seq, kind;
    uint32_t stamp;
    int64_t at;
  };
  std::vector<Whole> frames;
  Bytes gather;
  uint16_t next = 0;
  while (frames.size() < 20) {
    ASSERT_TRUE(v.Next(Layout::Typed, &f)) << "after " << frames.size() << " frames";
    if (!f.media) continue;
    ASSERT_EQ(f.raw.size(), 1438u);
    ASSERT_EQ(0, std::memcmp(&f.raw[5], "590", 4));
    Packet p = ReadPacket(f);
    EXPECT_EQ(p.type, 1);
    EXPECT_EQ(p.chunk, next);
    ASSERT_LE(p.length, 1400);
    // Only the used part of the 1400-byte area belongs to the picture; the rest is filling.
    gather.insert(gather.end(), f.raw.begin() + 33, f.raw.begin() + 33 + p.length);
    // Every packet but the last must be full: a picture of 3000 bytes comes as 1400, 1400 and 200,
    // with chunks 0, 1 and 2.
    if (gather.size() < p.total) {
      EXPECT_EQ(p.length, 1400);
      ++next;
      continue;
    }
    // Equality, since the test above lets through a sum that is larger than the announced total.
    ASSERT_EQ(gather.size(), p.total);
    frames.push_back({gather, p.seq, p.kind, p.stamp, NowMicros()});
    gather.clear();
    next = 0;
  }

  Bytes stream;
  for (size_t i = 0; i < frames.size(); ++i) {
    const Whole& w = frames[i];
    SCOPED_TRACE(i);
    const uint8_t* d = w.data.data();
    // The header takes 32 bytes (9 and the 23 that byte 8 announces), and the first four of the
    // payload are compared below.
    ASSERT_GT(w.data.size(), 36u);
    EXPECT_EQ(0, std::memcmp(d, "\x00\x00\x01\xE0", 4));
    EXPECT_EQ(d[8], 23);
    EXPECT_EQ(d[20] & 0x7F, 0x0B);                         // no motion block
    EXPECT_EQ(PesTime(d + 9), PesTime(d + 14));            // PTS = DTS
    const uint8_t* payload = d + 9 + d[8];
    bool key = (i % 15) % 5 == 0;                          // -g 5 over a 15-frame file, looped
    EXPECT_EQ(w.kind, key ? 0 : 1);
    // A key frame carries the stream's headers in front of its picture, so that decoding can start
    // there; the others begin with the picture itself.
    if (key) EXPECT_EQ(0, std::memcmp(payload, "\x00\x00\x01\x00\x00\x00\x01\x20", 8));
    else EXPECT_EQ(0, std::memcmp(payload, "\x00\x00\x01\xB6", 4));
    if (i > 0) {
      // The cast makes the expected number wrap as the 16-bit field does, from 65535 to 0.
      EXPECT_EQ(w.seq, uint16_t(frames[i - 1].seq + 1));
      EXPECT_EQ(w.stamp, frames[i - 1].stamp + 1);
      // The time must go on rising across the point where the file starts again, at frame 15.
      EXPECT_GT(PesTime(d + 14), PesTime(frames[i - 1].data.data() + 14));
    }
    // One round of the file is kept, so that the decoded pictures can be compared with it one to
    // one.
    if (i < 15) stream.insert(stream.end(), payload, w.data.data() + w.data.size());
  }
  // Loose: the frames come at their rate, not in a burst.
  int64_t span = frames[19].at - frames[0].at;
  // Twenty frames at 25 a second span 19 gaps of 40 ms, 760 ms in all.
  EXPECT_GT(span, 600000);
  EXPECT_LT(span, 1200000);

  std::string out = dir_ + "/got.m4v";
  {
    std::ofstream o(out, std::ios::binary);
    o.write(reinterpret_cast<const char*>(stream.data()), long(stream.size()));
  }
  // Returns one checksum for each decoded picture, the text after the last comma of a line. Error
  // messages are taken in as lines too, so a stream that decodes with complaints does not compare
  // equal.
  auto md5s = [](const std::string& path) {
    std::string s = testfiles::CommandOutput("ffmpeg -v error -flags +bitexact -i " + path + " -f framemd5 - 2>&1");
    std::vector<std::string> r;
    std::istringstream in(s);
    for (std::string line; std::getline(in, line);)
      if (!line.empty() && line[0] != '#') r.push_back(line.substr(line.rfind(',') + 1));
    return r;
  };
  auto want = md5s(m.m4v), have = md5s(out);
  // Without this count two empty lists, as from an ffmpeg that cannot run, would pass as equal.
  EXPECT_EQ(want.size(), 15u);
  EXPECT_EQ(have, want);

  auto sent = LogLines(sim_.Log(), "video", ">", "VID");
  ASSERT_GE(sent.size(), 20u);
  EXPECT_EQ(sent[0][5], "seq=" + std::to_string(frames[0].seq));
}

TEST_F(SimTest, JpegFolderFramesAreTheFiles) {
  const Media& m = TestMedia();
  Start({"--channel", "ctrl=0,video=0,vcrecv=0,vcsend=0,user=a,password=b,fps=10,media=" + m.jpegDir});
  std::vector<std::string> files;
  for (int i = 1; i <= 3; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/img%02d.jpg", i);
    files.push_back(ReadText(m.jpegDir + name));
  }
  Conn c, v;
  Bytes key;
  ASSERT_EQ(LoginControl(c, 0, "a", "b", &key), "LGS");
  ASSERT_TRUE(SendVideoLogin(v, 0, key, "a", "b"));
  Frame f;
  Bytes gather;
  int done = 0;
  // Four pictures from three files show that the folder starts again: the fourth must be the first
  // file.
  while (done < 4) {
    ASSERT_TRUE(v.Next(Layout::Typed, &f));
    if (!f.media) continue;
    Packet p = ReadPacket(f);
    EXPECT_EQ(p.type, 0);
    EXPECT_EQ(p.kind, 0);
    gather.insert(gather.end(), f.raw.begin() + 33, f.raw.begin() + 33 + p.length);
    if (gather.size() < p.total) continue;
    // The 32 bytes in front are the same size of header as on the MPEG-4 pictures; what follows
    // must be the file, byte for byte.
    std::string jpeg(gather.begin() + 32, gather.end());
    EXPECT_EQ(jpeg, files[size_t(done % 3)]) << "frame " << done;
    gather.clear();
    ++done;
  }
}

TEST_F(SimTest, FaultsOnCommand) {
  // Keep-alives are off so that the STA frames seen below are those the commands ask for.
  Start({"--channel", "ctrl=0,video=0,vcrecv=0,vcsend=0,user=a,password=b,keepalive=0"});
  Conn c;
  Bytes key;
  ASSERT_EQ(LoginControl(c, 0, "a", "b", &key), "LGS");
  Frame f;
  while (c.Next(Layout::Plain, &f, 300) && f.code != "RST") {
  }
  auto drain = [&] {
    while (c.Next(Layout::Plain, &f, 50)) {
    }
    // A frame with a broken length or an unfinished one cannot be parsed away, so the buffer is
    // emptied by hand; otherwise it would block the next case.
    c.buffer().clear();
  };
  // Bytes that reach the client within ms, without framing.
  auto collect = [&](int ms) {
    // Reads past Parse on purpose: these bytes are broken as frames and must be seen as they came.
    // The result holds everything since the last drain.
    int64_t end = NowMicros() + ms * 1000;
    while (NowMicros() < end) c.Pump(20);
    return std::string(c.buffer().begin(), c.buffer().end());
  };

  {
    SCOPED_TRACE("split");
    drain();
    ASSERT_EQ(sim_.Admin("split 0 on"), "ok\n");
    while (c.buffer().empty()) ASSERT_TRUE(c.Pump(1500));
    EXPECT_EQ(c.buffer().size(), 7u);  // half a frame, the rest 20 ms later
    // The second piece has to be waited for and joined to the first before the frame is complete.
    ASSERT_TRUE(c.Next(Layout::Plain, &f));
    EXPECT_EQ(f.code, "RST");
    ASSERT_EQ(sim_.Admin("split 0 off"), "ok\n");
  }
  struct {
    const char* command;
    // The explicit length keeps the zeros inside the text. The literals are split after a zero
    // that a digit follows, since "\0005" would be read as one octal escape and a 5. In the
    // end-marker case 00d is 13: 4 for the code and 9 for a body that itself contains an end
    // marker.
    std::string expect;  // the bytes that must arrive (a substring of them)
  } cases[] = {
      {"bad-length 0 ctrl", std::string("STRT\0zz4\0STA\0_END\0", 18)},
      {"bad-length 0 ctrl value", std::string("STRT\0" "005\0STA\0_END\0", 18)},
      {"end-marker-body 0 ctrl", std::string("STRT\0" "00d\0RSN\0ab_END\0cd_END\0", 27)},
      {"send 0 ctrl 53545254", "STRT"},
      {"text 0 ctrl CLS", std::string("STRT\0" "004\0CLS\0_END\0", 18)},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.command);
    drain();
    ASSERT_EQ(sim_.Admin(k.command), "ok\n");
    std::string got = collect(300);
    // The bytes are searched for, not compared as a whole, because ordinary reports may arrive
    // round them.
    EXPECT_NE(got.find(k.expect), std::string::npos) << Hex(Bytes(got.begin(), got.end()));
  }
  {
    SCOPED_TRACE("garbage");
    drain();
    ASSERT_EQ(sim_.Admin("garbage 0 ctrl 300"), "ok\n");
    std::string got = collect(300);
    size_t frame = got.find("STRT");
    std::string junk = got.substr(0, frame);
    EXPECT_EQ(junk.size(), 300u);
    // With neither an 'S' nor a '_' in it the junk cannot hold the start of a marker, so the first
    // STRT found above is a real frame.
    EXPECT_EQ(junk.find_first_of("S_"), std::string::npos);
  }
  {
    SCOPED_TRACE("flood");
    drain();
    ASSERT_EQ(sim_.Admin("flood 0 101"), "ok\n");
    // Frames before the first STA are passed over, but one after it ends the count, so the 101
    // must come as an unbroken run.
    int sta = 0;
    while (c.Next(Layout::Plain, &f, 300))
      if (f.code == "STA") ++sta;
      else if (sta) break;
    EXPECT_EQ(sta, 101);
  }
  {
    SCOPED_TRACE("stall");
    ASSERT_EQ(sim_.Admin("stall 0 ctrl on"), "ok\n");
    // Drained after the stall begins: a report sent just before it would otherwise count as sent
    // during it.
    drain();
    EXPECT_EQ(collect(1300), "");
    ASSERT_EQ(sim_.Admin("stall 0 ctrl off"), "ok\n");
    EXPECT_TRUE(c.Expect(Layout::Plain, "RST", &f, 1500));
  }
  {
    SCOPED_TRACE("drop");
    ASSERT_EQ(sim_.Admin("drop 0 ctrl"), "ok\n");
    EXPECT_TRUE(c.WaitClosed(2000));
    EXPECT_EQ(sim_.Admin("drop 0 ctrl").rfind("err", 0), 0u);  // nothing left to drop
  }
  // A count that is no number and a channel that does not exist must be answered with an error.
  EXPECT_EQ(sim_.Admin("flood 0 x").rfind("err", 0), 0u);
  EXPECT_EQ(sim_.Admin("drop 7 ctrl").rfind("err", 0), 0u);
}

// A storm: frames at the rate asked for, once logged in, and nothing read meanwhile (unless it is a
// reading one); the client's frames are read again once it ends. A connection made during the
// storm storms after its login.
TEST_F(SimTest, StormSendsAtItsRateAndReadsNothing) {
  Start({"--channel", "ctrl=0,video=0,vcrecv=0,vcsend=0,user=a,password=b,keepalive=0"});
  Conn c;
  Bytes key;
  ASSERT_EQ(LoginControl(c, 0, "a", "b", &key), "LGS");
  Frame f;
  // Reads until 300 ms pass without a frame, so the reports that follow a login, RSC among them,
  // are not counted below.
  while (c.Next(Layout::Plain, &f, 300)) {
  }
  ASSERT_EQ(sim_.Admin("storm 0 300"), "ok\n");
  // A command the server answers, sent during the storm: not read, so not answered.
  c.Send(TextFrame("SDC", {20, 7}));
  std::map<std::string, int> codes;
  int64_t end = NowMicros() + 1000000;
  while (NowMicros() < end && c.Next(Layout::Plain, &f, 100)) ++codes[f.code];
  // Half and one and a half times the rate asked for, to leave room for a busy machine.
  EXPECT_GE(codes["STA"], 150) << "about 300 a second";
  EXPECT_LE(codes["STA"], 450);
  EXPECT_EQ(codes["RSC"], 0) << "the command was read during the storm";
  EXPECT_TRUE(LogLines(sim_.Log(), "ctrl", "<", "SDC").empty());
  EXPECT_FALSE(LogLines(sim_.Log(), "ctrl", ">", "storm").empty());

  // A new connection logs in as usual, then storms too.
  Conn c2;
  Bytes key2;
  ASSERT_EQ(LoginControl(c2, 0, "a", "b", &key2), "LGS");
  int sta2 = 0;
  end = NowMicros() + 500000;
  while (NowMicros() < end && c2.Next(Layout::Plain, &f, 100)) sta2 += f.code == "STA";
  // About 150 would come in the half second; a third of that is enough to show that the new
  // connection storms as well.
  EXPECT_GE(sta2, 50);

  // Random frames: many codes, never the refusal that would end a client's wish to connect.
  ASSERT_EQ(sim_.Admin("storm 0 500 ctrl random"), "ok\n");
  codes.clear();
  end = NowMicros() + 700000;
  while (NowMicros() < end && c2.Next(Layout::Plain, &f, 100)) ++codes[f.code];
  EXPECT_GE(codes.size(), 8u);
  EXPECT_EQ(codes.count("LGW"), 0u);

  // Over: the command sent during the storm is read and answered.
  ASSERT_EQ(sim_.Admin("storm 0 0"), "ok\n");
  bool answered = false;  // among the random reports that were still on their way
  while (!answered && c.Expect(Layout::Plain, "RSC", &f, 2000)) answered = f.body == Bytes{20, 7};
  EXPECT_TRUE(answered);

  // A reading storm: the frames at the rate, and what the client sends meanwhile is read and answered.
  ASSERT_EQ(sim_.Admin("storm 0 300 ctrl STA reading"), "ok\n");
  // The value is 5, not the 7 from before, so that a late answer to the earlier command cannot be
  // taken for this one.
  c.Send(TextFrame("SDC", {20, 5}));
  codes.clear();
  answered = false;
  end = NowMicros() + 1000000;
  while (NowMicros() < end && c.Next(Layout::Plain, &f, 100)) {
    ++codes[f.code];
    answered = answered || (f.code == "RSC" && f.body == Bytes{20, 5});
  }
  EXPECT_GE(codes["STA"], 150);
  EXPECT_TRUE(answered) << "the command was not read during a reading storm";
  ASSERT_EQ(sim_.Admin("storm 0 0"), "ok\n");
  // Refused in turn: a mode word that is not known, a rate that is no number and a code that is
  // too long.
  EXPECT_EQ(sim_.Admin("storm 0 10 ctrl STA deaf").rfind("err", 0), 0u);
  EXPECT_EQ(sim_.Admin("storm 0 x").rfind("err", 0), 0u);
  EXPECT_EQ(sim_.Admin("storm 0 10 ctrl TOOLONG").rfind("err", 0), 0u);
}

TEST_F(SimTest, DeafConnectionsGoOnSendingAndTricklingOnesSendAByteAtATime) {
  Start({"--channel", "ctrl=0,video=0,vcrecv=0,vcsend=0,user=a,password=b,keepalive=1,rcvbuf=4096"});
  Conn c;
  Bytes key;
  ASSERT_EQ(LoginControl(c, 0, "a", "b", &key), "LGS");
  ASSERT_EQ(sim_.Admin("deaf 0 ctrl on"), "ok\n");
  // Not read, so not answered; the clock and the keep-alives go on.
  c.Send(TextFrame("SDC", {20, 7}));
  std::map<std::string, int> codes;
  Frame f;
  int64_t end = NowMicros() + 1500000;
  // The sum adds 1 for each frame, but for an RSC only if it is the answer to the command: the RSC
  // reports that follow a login add 0.
  while (NowMicros() < end)
    if (c.Next(Layout::Plain, &f, 100)) codes[f.code] += f.code != "RSC" || f.body == Bytes{20, 7};
  EXPECT_GE(codes["RST"], 1);
  EXPECT_GE(codes["STA"], 1);
  EXPECT_EQ(codes["RSC"], 0) << "the command was answered";
  EXPECT_TRUE(LogLines(sim_.Log(), "ctrl", "<", "SDC").empty());
  // The small receive buffer: a client that goes on sending soon finds its socket full (with the
  // system's, the window alone would take 64 KiB).
  Bytes junk(1024, 'x');
  const int fd = c.fd(), small = 4096;
  // The client's own send buffer is made small too, or it would go on taking bytes long after the
  // server's was full.
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  // The server does not read, so a blocking send would hang once the buffers are full; this way it
  // fails and ends the loop.
  ASSERT_EQ(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK), 0);
  size_t taken = 0;
  for (ssize_t n; (n = send(fd, junk.data(), junk.size(), MSG_NOSIGNAL)) > 0;) taken += size_t(n);
  EXPECT_LT(taken, size_t(48) << 10);
  ASSERT_EQ(sim_.Admin("deaf 0 video on").rfind("err", 0), 0u) << "no video connection";

  // One byte every 100 ms: the 22-byte greeting of a new connection takes about two seconds.
  ASSERT_EQ(sim_.Admin("trickle 0 ctrl 100"), "ok\n");
  Conn t;
  ASSERT_TRUE(t.Open(sim_.Port(0, "ctrl")));
  const int64_t opened = NowMicros();
  ASSERT_TRUE(t.Next(Layout::Plain, &f, 5000));
  EXPECT_EQ(f.code, "CNS");
  // Twenty-two bytes with 100 ms between them take about 2.1 seconds; the limit leaves some slack
  // below that, and the 5 seconds allowed above leave it on the other side.
  EXPECT_GE(NowMicros() - opened, 1800000);
  // Fewer than 22, because a reader that is held up finds several bytes waiting and takes them in
  // one read.
  EXPECT_GE(t.reads(), 15) << "the bytes came one by one";
  ASSERT_EQ(sim_.Admin("trickle 0 ctrl 0"), "ok\n");
}

TEST_F(SimTest, ConnectionsRefusedAndPortsClosedOnCommand) {
  Start({"--channel", "ctrl=0,video=0,vcrecv=0,vcsend=0,user=a,password=b"});
  int port = sim_.Port(0, "ctrl");
  ASSERT_EQ(sim_.Admin("refuse-connect 0 ctrl 2"), "ok\n");
  for (int i = 0; i < 2; ++i) {
    Conn c;
    // The connection itself is made; the refusal comes as a reset straight after it, without a
    // greeting.
    ASSERT_TRUE(c.Open(port));
    EXPECT_TRUE(c.WaitClosed(2000));
    // Tells a reset from an orderly close, which WaitClosed accepts as well but which leaves 0
    // here.
    EXPECT_EQ(c.lastError(), ECONNRESET);
    EXPECT_TRUE(c.buffer().empty());
  }
  Conn ok;
  Bytes key;
  EXPECT_EQ(LoginControl(ok, 0, "a", "b", &key), "LGS");

  ASSERT_EQ(sim_.Admin("port 0 ctrl close"), "ok\n");
  Conn refused;
  EXPECT_FALSE(refused.Open(port));
  // A closed port's number stays the server's: no other program (another test's server) can
  // listen there meanwhile and take the connections meant to be refused.
  const int unused = sim_.Port(0, "vcrecv");
  ASSERT_EQ(sim_.Admin("port 0 vcrecv close"), "ok\n");
  {
    int other = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    // With the option set, leftovers of earlier connections on this port do not make bind fail, so
    // a failure means that the port is really held.
    setsockopt(other, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(unused));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Either step may be the one that fails: with address reuse a bind can succeed on a port that
    // another socket holds.
    EXPECT_FALSE(bind(other, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(other, 1) == 0);
    close(other);
  }
  ASSERT_EQ(sim_.Admin("port 0 vcrecv open"), "ok\n");
  Conn reopened;
  EXPECT_TRUE(reopened.Open(unused));
  ASSERT_EQ(sim_.Admin("port 0 ctrl open"), "ok\n");
  Conn again;
  EXPECT_EQ(LoginControl(again, 0, "a", "b", &key), "LGS");
  // One line for each of the two resets; the attempt on the closed port adds none.
  EXPECT_EQ(LogLines(sim_.Log(), "ctrl", "!", "reset").size(), 2u);

  // A stalled port accepts and says nothing until the stall ends.
  ASSERT_EQ(sim_.Admin("stall 0 video on"), "ok\n");
  Conn mute;
  ASSERT_TRUE(mute.Open(sim_.Port(0, "video")));
  Frame f;
  // Connecting works during the stall but the greeting is held back; the same connection receives
  // it once the stall ends.
  EXPECT_FALSE(mute.Next(Layout::Typed, &f, 500));
  ASSERT_EQ(sim_.Admin("stall 0 video off"), "ok\n");
  ASSERT_TRUE(mute.Next(Layout::Typed, &f));
  EXPECT_EQ(f.code, "CNS");
}

TEST_F(SimTest, BrokenPacketsOnCommand) {
  const Media& m = TestMedia();
  // The clip with key frames only is used, as its pictures are large enough for several packets
  // each.
  Start({"--channel", "ctrl=0,video=0,vcrecv=0,vcsend=0,user=a,password=b,fps=20,media=" + m.intra});
  Conn c, v;
  Bytes key;
  ASSERT_EQ(LoginControl(c, 0, "a", "b", &key), "LGS");
  ASSERT_TRUE(SendVideoLogin(v, 0, key, "a", "b"));
  Frame f;
  ASSERT_TRUE(v.Expect(Layout::Typed, "LGS", &f));

  for (const char* mode : {"missing", "dup", "type", "oversize", "marker"}) {
    SCOPED_TRACE(mode);
    // One picture is broken by each command; at 20 pictures a second the 400 ms below take in
    // about eight, with the broken one among them.
    ASSERT_EQ(sim_.Admin(std::string("broken-packets 0 1 ") + mode), "ok\n");
    // Raw packets for a while, keyed by their frame sequence number.
    std::vector<Packet> got;
    int64_t end = NowMicros() + 400000;
    while (NowMicros() < end) v.Pump(20);
    Bytes& b = v.buffer();
    // Steps through the buffer in whole packets without looking for markers. This holds as long as
    // the buffer begins at a packet, as it does after the login's reply, and the port carries
    // nothing but packets.
    for (size_t at = 0; at + 1438 <= b.size(); at += 1438) {
      Frame one;
      one.raw.assign(b.begin() + long(at), b.begin() + long(at + 1438));
      got.push_back(ReadPacket(one));
    }
    // Whole packets are removed and an unfinished one stays, so the next mode starts at a packet
    // again.
    b.erase(b.begin(), b.begin() + long(got.size() * 1438));
    auto lines = LogLines(sim_.Log(), "video", ">", "broken");
    ASSERT_FALSE(lines.empty());
    // The last such line belongs to the command just given; cutting four characters off "seq=12"
    // leaves the number, by which the picture is found among the packets.
    uint16_t seq = uint16_t(std::stoi(lines.back()[5].substr(4)));
    std::vector<Packet> bad;
    for (auto& p : got)
      if (p.seq == seq) bad.push_back(p);
    ASSERT_GE(bad.size(), 1u);
    std::vector<int> chunks;
    for (auto& p : bad) chunks.push_back(p.chunk);
    std::string mo = mode;
    if (mo == "missing") {
      EXPECT_EQ(chunks[0], 0);
      // Chunk 1 was left out, so 2 follows 0.
      EXPECT_EQ(chunks[1], 2);
    } else if (mo == "dup") {
      EXPECT_EQ(chunks[0], 0);
      EXPECT_EQ(chunks[1], 0);
    } else if (mo == "type") {
      EXPECT_EQ(bad[0].type, 7);
    } else if (mo == "oversize") {
      // One byte more than 128 KiB.
      EXPECT_EQ(bad[0].total, 131073u);
    } else if (mo == "marker") {
      // The end marker takes the last 5 of the 1438 bytes, hence 1433.
      EXPECT_NE(0, std::memcmp(&bad.back().raw[1433], "_END", 5));
      // The client would now resynchronise; this test client drops the connection instead.
      break;
    }
  }
}

namespace {

// The client's IMA ADPCM decoding step, for judging the blocks the server sends.
int Decode(int code, int* index, int* pred) {
  static const int steps[89] = {
      7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
      31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
      130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
      544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
      2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
      9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
  // Small codes (0 to 3) make the next step finer by one place; large ones make it coarser by 2 to
  // 8 places.
  static const int idx[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
  // The step must be taken before the index moves: it belongs to this sample, the new index to the
  // next.
  int step = steps[*index];
  *index = std::clamp(*index + idx[code & 7], 0, 88);
  // One division for the whole sum: code 7 at index 0 (step 7) gives 15 * 7 / 8 = 13. Adding the
  // truncated parts 7, 3, 1 and 0 one by one would give 11, and the prediction would drift from
  // the client's.
  int diff = ((2 * (code & 7) + 1) * step) / 8;
  *pred = std::clamp(code & 8 ? *pred - diff : *pred + diff, -32768, 32767);
  return *pred;
}

// The next n voice packets on a voice-send port, and when each came.
void ReadVoicePackets(Conn& r, size_t n, std::vector<Packet>* blocks, std::vector<int64_t>* at) {
  Frame f;
  while (blocks->size() < n) {
    // A failed ASSERT only leaves this function, so the callers check the number of blocks again
    // before they use them.
    ASSERT_TRUE(r.Next(Layout::Voice, &f));
    if (!f.media) continue;
    blocks->push_back(ReadPacket(f));
    at->push_back(NowMicros());
  }
}

}  // namespace

TEST_F(SimTest, VoicePortsLogInStreamAndLog) {
  const Media& m = TestMedia();
  Start({"--channel", "ctrl=0,video=0,vcrecv=0,vcsend=0,user=a,password=b,audio=" + m.tone});
  Conn c;
  Bytes key;
  ASSERT_EQ(LoginControl(c, 0, "a", "b", &key), "LGS");

  // The server's voice-send port: the client's voice-receive connection.
  Conn r;
  ASSERT_TRUE(r.Open(sim_.Port(0, "vcsend")));
  Frame f;
  ASSERT_TRUE(r.Next(Layout::Voice, &f));
  EXPECT_EQ(f.code, "CNS");
  EXPECT_EQ(f.raw[5], '0');
  r.Send(TextFrame("LGN", LoginBody(key, "a", "b")));
  ASSERT_TRUE(r.Next(Layout::Voice, &f));
  EXPECT_EQ(f.raw, Bytes(std::begin("STRT\0" "00004LGS\0_END"), std::end("STRT\0" "00004LGS\0_END")));
  std::vector<Packet> blocks;
  std::vector<int64_t> at;
  ReadVoicePackets(r, 8, &blocks, &at);
  ASSERT_EQ(blocks.size(), 8u);
  // Decode the blocks with the client's rules and compare with the tone itself.
  std::string wav = ReadText(m.tone);
  // The samples begin after the chunk's four-letter name and its four-byte size.
  size_t data = wav.find("data") + 8;
  double err = 0, sig = 0;
  for (size_t b = 0; b < blocks.size(); ++b) {
    const Packet& p = blocks[b];
    SCOPED_TRACE(b);
    EXPECT_EQ(p.total, 1088u);
    // 64 bytes of header and 128 groups of 8 bytes.
    EXPECT_EQ(p.length, 1088);
    if (b) {
      EXPECT_EQ(p.stamp, blocks[b - 1].stamp + 1);
    }
    const uint8_t* v = p.raw.data() + 33;
    EXPECT_EQ(0, std::memcmp(v, "\x00\x00\x01\xC0\x04\x3A\x87\xC0\x17", 9));
    EXPECT_EQ(PesTime(v + 9), PesTime(v + 14));
    EXPECT_EQ(v[9] >> 4, 3);
    EXPECT_EQ(v[14] >> 4, 1);
    EXPECT_EQ(Bytes(v + 32, v + 56), Bytes(24, 0xFF));
    // Each block carries its own starting prediction and step index for both channels, so it can
    // be decoded without the one before it.
    int pred[2] = {int16_t(U16(v + 56)), int16_t(U16(v + 60))};
    int index[2] = {v[58], v[62]};
    for (int g = 0; g < 128; ++g) {
      const uint8_t* grp = v + 64 + 8 * g;
      for (int j = 0; j < 8; ++j) {
        for (int ch = 0; ch < 2; ++ch) {
          // A group holds four bytes for the left channel, then four for the right, with the
          // earlier sample in the low half of a byte. For j = 3, ch = 1 that is the high half of
          // grp[5].
          int code = (grp[4 * ch + j / 2] >> (4 * (j & 1))) & 15;
          int s = Decode(code, &index[ch], &pred[ch]);
          // A block has 128 * 8 * 2 = 2048 samples, with the channels alternating as in the file:
          // b = 1, g = 2, j = 3, ch = 1 is sample 2048 + 32 + 6 + 1 = 2087.
          size_t n = b * 2048 + size_t(g * 16 + j * 2 + ch);
          double want = int16_t(U16(reinterpret_cast<const uint8_t*>(wav.data()) + data + 2 * n));
          err += (s - want) * (s - want);
          sig += want * want;
        }
      }
    }
  }
  // ADPCM loses detail, so the samples cannot be compared for equality; 20 dB asks for a signal
  // with a hundred times the energy of the error.
  EXPECT_GT(10 * std::log10(sig / err), 20.0);  // signal to noise of the round trip, in dB
  // A block is 1024 samples a channel, 128 ms at 8000 Hz. Eight blocks span seven gaps, of which
  // 70 per cent (about 627 ms) must have passed.
  EXPECT_GT(at.back() - at.front(), 7 * 128000 * 7 / 10);

  // The server's voice-receive port: the client's voice-send connection, typed frames and packets.
  Conn s;
  ASSERT_TRUE(s.Open(sim_.Port(0, "vcrecv")));
  ASSERT_TRUE(s.Next(Layout::Voice, &f));
  EXPECT_EQ(f.code, "CNS");
  Bytes typed = TypedTextFrame("LGN", LoginBody(key, "a", "b"));
  ASSERT_EQ(typed.size(), 63u);
  s.Send(typed);
  ASSERT_TRUE(s.Next(Layout::Voice, &f));
  EXPECT_EQ(f.code, "LGS");
  Bytes packet(1438, 0);
  std::memcpy(&packet[0], "STRT", 5);
  std::memcpy(&packet[5], "590", 4);
  // Built by hand: '1' marks a media packet, and bytes 15 and 16 are the low half of the total,
  // low byte first (0x0440 = 1088).
  packet[9] = '1';
  packet[15] = 0x40;
  packet[16] = 0x04;  // 1088
  std::memcpy(&packet[33], "\x00\x00\x01\xC0", 4);
  std::memcpy(&packet[1433], "_END", 5);
  s.Send(packet);
  s.Send(TypedTextFrame("STA", {}));
  // The server sends no answer that could be waited for, so it gets a moment to read and log both.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::string log = sim_.Log();
  auto med = LogLines(log, "vcrecv", "<", "MED");
  ASSERT_EQ(med.size(), 1u);
  EXPECT_EQ(med[0][5], Hex(packet));
  EXPECT_EQ(LogLines(log, "vcrecv", "<", "STA").size(), 1u);
  EXPECT_EQ(LogLines(log, "vcrecv", "<", "LGN")[0][5], Hex(typed));
}

TEST_F(SimTest, VoicePaceSetsTheStepAndTheRateOfTheVoiceTimeStamps) {
  Start({"--channel", "ctrl=0,video=0,vcrecv=0,vcsend=0,user=a,password=b"});
  Conn c;
  Bytes key;
  ASSERT_EQ(LoginControl(c, 0, "a", "b", &key), "LGS");
  Conn r;
  ASSERT_TRUE(r.Open(sim_.Port(0, "vcsend")));
  Frame f;
  ASSERT_TRUE(r.Next(Layout::Voice, &f));
  r.Send(TextFrame("LGN", LoginBody(key, "a", "b")));
  struct Pace {
    uint32_t step;
    int speed, packets;
  };
  // A step of 0x80000000 makes the 32-bit stamp wrap at every second packet. The unsigned
  // difference below still gives the step: 0 less 0x80000000 is 0x80000000.
  for (const Pace& p : {Pace{1000, 10, 40}, Pace{0x80000000u, 1, 5}, Pace{1, 1, 5}}) {
    SCOPED_TRACE(p.step);
    ASSERT_EQ(sim_.Admin("voice-pace 0 " + std::to_string(p.step) + " " + std::to_string(p.speed)), "ok\n");
    // What was on its way under the pace before.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // With a wait of 1 ms the loop ends in the first gap between packets, even at speed 10, where
    // they come about 13 ms apart.
    while (r.Next(Layout::Voice, &f, 1)) {
    }
    std::vector<Packet> blocks;
    std::vector<int64_t> at;
    ReadVoicePackets(r, size_t(p.packets), &blocks, &at);
    ASSERT_EQ(blocks.size(), size_t(p.packets));
    for (size_t b = 1; b < blocks.size(); ++b) EXPECT_EQ(blocks[b].stamp - blocks[b - 1].stamp, p.step) << b;
    // Averaged over all the gaps, one fewer than the packets, so that one late packet does not
    // decide the result.
    const double period = double(at.back() - at.front()) / double(blocks.size() - 1);
    EXPECT_NEAR(period, 128000.0 / p.speed, 128000.0 / p.speed * 0.3);
  }
  // Outside the range on either side: speeds 0 and 101, a negative step and 2 to the 32nd, one
  // more than a 32-bit stamp holds.
  for (const char* bad : {"voice-pace 0 1 0", "voice-pace 0 1 101", "voice-pace 0 -1 1", "voice-pace 0 4294967296 1"})
    EXPECT_EQ(sim_.Admin(bad).rfind("err ", 0), 0u) << bad;
}
