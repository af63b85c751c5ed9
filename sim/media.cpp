/*
 * Turns video files into frames and audio files or tones into fixed-size ADPCM blocks, and writes
 * and checks the headers they travel under. The loaders read a whole file into memory, cut it at
 * markers and fill the caller's source struct, answering false with a message in err. Encoder and
 * decoder share AdpcmStep, so both follow the same predictor. PutVoicePacket and ClientVoiceFault
 * hold the same voice layout, one writing it and the other checking it, so a change to one needs
 * the same change in the other. An AdpcmEncoder keeps state between blocks and must be given them
 * in order.
 */
#include "sim/media.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace sim {

namespace {

bool ReadFile(const std::string& path, Bytes* out, std::string* err) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    *err = "cannot open " + path;
    return false;
  }
  out->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

void Append(Bytes* to, const uint8_t* p, size_t n) { to->insert(to->end(), p, p + n); }

// Just enough of a bit reader to take the picture size out of a layer header.
class Bits {
 public:
  Bits(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  // Takes bits from the highest of each byte down. Past the end it yields zeros but pos_ keeps
  // counting, so a caller can read on without checks and ask Overrun once. Counts above 32, such
  // as the 79-bit skip in LayerSize, keep just the last 32 bits, which is enough where the value
  // is dropped.
  uint32_t Get(int count) {
    uint32_t v = 0;
    for (int i = 0; i < count; ++i) {
      size_t byte = pos_ >> 3;
      int bit = 7 - int(pos_ & 7);
      v = (v << 1) | (byte < n_ ? ((p_[byte] >> bit) & 1u) : 0u);
      ++pos_;
    }
    return v;
  }
  // Rounds the position up to whole bytes: with 4 bytes, 32 bits read gives 4 and is fine, 33
  // gives 5 and is an overrun.
  bool Overrun() const { return (pos_ + 7) / 8 > n_; }

 private:
  const uint8_t* p_;
  size_t n_;
  size_t pos_ = 0;
};

// Width and height from a video object header followed by its layer header (rectangular only).
bool LayerSize(const Bytes& h, int* w, int* hgt) {
  Bits b(h.data(), h.size());
  if (b.Get(27) != 0x8) return false;  // 0x000001 then three zero bits of a video object code
  b.Get(5);
  if (b.Get(28) != 0x0000012) return false;
  b.Get(4 + 1 + 8);
  if (b.Get(1)) b.Get(7);
  if (b.Get(4) == 15) b.Get(16);  // extended pixel aspect ratio
  if (b.Get(1)) {
    b.Get(3);
    if (b.Get(1)) b.Get(79);
  }
  if (b.Get(2) != 0) return false;
  b.Get(1);
  uint32_t res = b.Get(16);
  b.Get(1);
  if (b.Get(1)) {
    // The field is as wide as the values below the clock resolution need, at least one bit: 25
    // gives t = 5 since 32 is the first power not below it, and 30000 gives 15.
    int t = 1;
    while ((1u << t) < res) ++t;
    b.Get(t);
  }
  b.Get(1);
  *w = int(b.Get(13));
  b.Get(1);
  *hgt = int(b.Get(13));
  return !b.Overrun();
}

uint16_t Be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); }

// End (one past EOI) of the JPEG image that starts at s, walking its segments so that a 0xFFD9
// inside a segment or a thumbnail does not cut it short; 0 when the image is incomplete.
size_t JpegEnd(const Bytes& d, size_t s, int* w, int* h) {
  size_t i = s + 2;
  while (i + 1 < d.size()) {
    if (d[i] != 0xFF) return 0;
    while (i + 1 < d.size() && d[i + 1] == 0xFF) ++i;  // fill bytes
    if (i + 1 >= d.size()) return 0;
    uint8_t m = d[i + 1];
    i += 2;
    if (m == 0xD9) return i;
    // Restart markers and 0x01 have no length field, so reading one would take image bytes for a
    // size.
    if ((m >= 0xD0 && m <= 0xD7) || m == 0x01) continue;
    if (i + 2 > d.size()) return 0;
    size_t len = Be16(&d[i]);
    // The length counts its own two bytes, so less than 2 is malformed and would not move past
    // them. The second test keeps every later read of the segment inside d.
    if (len < 2 || i + len > d.size()) return 0;
    if ((m == 0xC0 || m == 0xC1 || m == 0xC2) && len >= 7 && *w == 0) {
      *h = Be16(&d[i + 3]);
      *w = Be16(&d[i + 5]);
    }
    i += len;
    if (m == 0xDA) {  // entropy-coded data runs to the next marker that is not a stuffed byte or restart
      while (i + 1 < d.size() &&
             !(d[i] == 0xFF && d[i + 1] != 0 && !(d[i + 1] >= 0xD0 && d[i + 1] <= 0xD7)))
        ++i;
    }
  }
  return 0;
}

bool SplitJpegs(const Bytes& d, MediaSource* out, std::string* err, const std::string& name) {
  size_t pos = 0;
  size_t before = out->frames.size();
  while (pos + 1 < d.size()) {
    if (!(d[pos] == 0xFF && d[pos + 1] == 0xD8)) {
      ++pos;
      continue;
    }
    int w = 0, h = 0;
    size_t end = JpegEnd(d, pos, &w, &h);
    // An unfinished image ends the file, but complete ones before it are kept.
    if (end == 0) break;
    MediaFrame f;
    f.key = true;
    f.payload.assign(d.begin() + long(pos), d.begin() + long(end));
    out->frames.push_back(std::move(f));
    if (out->width == 0) {
      out->width = w;
      out->height = h;
    }
    pos = end;
  }
  if (out->frames.size() == before) {
    *err = "no complete JPEG image in " + name;
    return false;
  }
  return true;
}

constexpr int kStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr int kIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

// One decoding step, with the exact product ((2m + 1) * step) / 8 both sides use.
int AdpcmStep(int code, int* index, int* predictor) {
  // The step is read before the index moves, since a code is scaled by the step in force when it
  // was made. From index 0 and predictor 0, code 7 uses step 7, gives 15 * 7 / 8 = 13 and leaves
  // index 8; code 15 gives -13.
  int step = kStepTable[*index];
  *index = std::clamp(*index + kIndexTable[code], 0, 88);
  int m = code & 7;
  int diff = ((2 * m + 1) * step) / 8;
  *predictor = std::clamp(code < 8 ? *predictor + diff : *predictor - diff, -32768, 32767);
  return *predictor;
}

}  // namespace

bool LoadMpeg4(const std::string& path, MediaSource* out, std::string* err) {
  Bytes d;
  if (!ReadFile(path, &d, err)) return false;
  std::vector<size_t> codes;
  for (size_t i = 0; i + 3 < d.size(); ++i) {
    if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
      codes.push_back(i);
      i += 2;
    }
  }
  out->mpeg4 = true;
  out->frames.clear();
  Bytes objectHeader;   // video object + layer, the latest seen
  Bytes pendingObject;  // video object header waiting for its layer header
  Bytes gov;
  for (size_t k = 0; k < codes.size(); ++k) {
    size_t s = codes[k];
    size_t e = k + 1 < codes.size() ? codes[k + 1] : d.size();
    uint8_t c = d[s + 3];
    if (c <= 0x1F) {
      pendingObject.assign(d.begin() + long(s), d.begin() + long(e));
    } else if (c >= 0x20 && c <= 0x2F) {
      if (pendingObject.empty()) pendingObject = {0, 0, 1, 0};
      objectHeader = pendingObject;
      Append(&objectHeader, &d[s], e - s);
      pendingObject.clear();
      if (out->width == 0) LayerSize(objectHeader, &out->width, &out->height);
    } else if (c == 0xB3) {
      // Held back until the next picture, and cleared by it even when that picture is dropped, so
      // it cannot end up before a later one.
      gov.assign(d.begin() + long(s), d.begin() + long(e));
    } else if (c == 0xB6) {
      if (s + 4 >= d.size()) break;
      MediaFrame f;
      // The top two bits of the byte after the code are the picture type, and 0 is an intra
      // picture: 0x10 is a key frame, 0x50 is not.
      f.key = (d[s + 4] >> 6) == 0;
      if (f.key) {
        if (objectHeader.empty()) {
          gov.clear();
          continue;  // a picture before any layer header cannot be decoded
        }
        f.payload = objectHeader;
      } else if (out->frames.empty()) {
        gov.clear();
        continue;  // the stream must begin with a key frame
      }
      Append(&f.payload, gov.data(), gov.size());
      Append(&f.payload, &d[s], e - s);
      gov.clear();
      out->frames.push_back(std::move(f));
    }
    // Stream-level headers (0xB0, 0xB5), their end (0xB1) and user data (0xB2) are left out: the
    // client expects a key frame to begin with the video object header, and user data straight
    // after the layer header is refused by its decoder.
  }
  if (out->frames.empty()) {
    *err = "no decodable MPEG-4 picture in " + path;
    return false;
  }
  return true;
}

bool LoadJpeg(const std::string& path, MediaSource* out, std::string* err) {
  namespace fs = std::filesystem;
  out->mpeg4 = false;
  out->frames.clear();
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path, ec)) {
      std::string ext = e.path().extension().string();
      std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
      if (e.is_regular_file() && (ext == ".jpg" || ext == ".jpeg")) names.push_back(e.path().string());
    }
    // Directory order is unspecified, so the names are sorted as plain text: 10.jpg comes before
    // 2.jpg.
    std::sort(names.begin(), names.end());
    for (const auto& n : names) {
      Bytes d;
      if (!ReadFile(n, &d, err)) return false;
      if (!SplitJpegs(d, out, err, n)) return false;
    }
    if (out->frames.empty()) {
      *err = "no .jpg files in " + path;
      return false;
    }
    return true;
  }
  Bytes d;
  if (!ReadFile(path, &d, err)) return false;
  return SplitJpegs(d, out, err, path);
}

bool LoadMedia(const std::string& path, const std::string& format, MediaSource* out,
               std::string* err) {
  if (format == "mpeg4") return LoadMpeg4(path, out, err);
  if (format == "jpeg") return LoadJpeg(path, out, err);
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return LoadJpeg(path, out, err);
  std::ifstream f(path, std::ios::binary);
  unsigned char head[2] = {0, 0};
  f.read(reinterpret_cast<char*>(head), 2);
  if (head[0] == 0xFF && head[1] == 0xD8) return LoadJpeg(path, out, err);
  return LoadMpeg4(path, out, err);
}

// Spreads 33 bits over five bytes as 3, 15 and 15 bits, each group closed by a marker bit of 1.
// With prefix 3 and ts 90000 (one second) the bytes are 31 00 05 BF 21 in hex. Higher bits are cut
// off, so the stamp wraps.
void PutPesTimestamp(uint8_t* p, uint8_t prefix, uint64_t ts) {
  ts &= (uint64_t(1) << 33) - 1;
  p[0] = uint8_t(prefix << 4 | ((ts >> 30) & 7) << 1 | 1);
  p[1] = uint8_t(ts >> 22);
  p[2] = uint8_t(((ts >> 15) & 0x7F) << 1 | 1);
  p[3] = uint8_t(ts >> 7);
  p[4] = uint8_t((ts & 0x7F) << 1 | 1);
}

namespace {

// Bytes 19 to 31 of the header: the same tail the voice packets carry.
constexpr uint8_t kHeaderTail[13] = {0x0F, 0x8B, 0x80, 0x0C, 0x00, 0x80, 0x0C,
                                     0x40, 0x00, 0xFF, 0xFF, 0x00, 0xFF};

}  // namespace

size_t PutFrameHeader(uint8_t* out, uint64_t pts90k, const uint8_t* motion, size_t total) {
  size_t size = kFrameHeaderSize + (motion ? kMotionBlockSize : 0);
  out[0] = 0;
  out[1] = 0;
  out[2] = 1;
  out[3] = 0xE0;
  // The length field counts what follows it, so 6 bytes are left out: a total of 1000 stores 994,
  // as 03 E2.
  size_t pesLength = total - 6;
  if (pesLength > 0xFFFF) pesLength = 0;  // unbounded, as video streams may be
  out[4] = uint8_t(pesLength >> 8);
  out[5] = uint8_t(pesLength);
  out[6] = 0x87;
  out[7] = 0xC0;
  // Counts the header bytes after this one: 23 without motion, 95 with it, so the motion block
  // lies inside the header and not in the payload.
  out[8] = uint8_t(size - 9);
  PutPesTimestamp(out + 9, 3, pts90k);
  PutPesTimestamp(out + 14, 1, pts90k);
  std::memcpy(out + 19, kHeaderTail, sizeof kHeaderTail);
  if (motion) {
    // Overwrites a byte of the tail just copied, so it has to come after the memcpy.
    out[20] = 0x80 | 'S';
    std::memcpy(out + kFrameHeaderSize, motion, kMotionBlockSize);
  }
  return size;
}

void PutVoicePacket(uint8_t* out, uint64_t pts90k, const uint8_t* block) {
  // Clearing first is what makes a null block silent: zero channel headers and zero codes.
  std::memset(out, 0, kVoicePacketSize);
  // 0x043A is 1082, the 1088 bytes of the packet less the first 6, and 23 is the 32-byte header
  // less its first 9.
  const uint8_t head[9] = {0x00, 0x00, 0x01, 0xC0, 0x04, 0x3A, 0x87, 0xC0, 23};
  std::memcpy(out, head, sizeof head);
  PutPesTimestamp(out + 9, 3, pts90k);
  PutPesTimestamp(out + 14, 1, pts90k);
  std::memcpy(out + 19, kHeaderTail, sizeof kHeaderTail);
  std::memset(out + 32, 0xFF, 24);
  if (block) std::memcpy(out + 56, block, kAdpcmBlockSize);
}

// Keeps the predictor one code behind: each round first applies lastCode, which yields what a
// decoder holds by then, and codes the new sample against it. The last code of a block is
// therefore applied at the start of the next, so an encoder must not be shared between streams.
// pcm holds 2048 samples and out 1032 bytes.
void AdpcmEncoder::EncodeBlock(const int16_t* pcm, uint8_t* out) {
  std::memset(out, 0, kAdpcmBlockSize);
  uint8_t* data = out + 8;
  for (int g = 0; g < 128; ++g) {
    int codes[16];
    for (int k = 0; k < 16; ++k) {
      int ch = k & 1;
      int p = AdpcmStep(lastCode[ch], &index[ch], &predictor[ch]);
      if (g == 0 && k < 2) {  // the block header holds the state that decodes its first code
        uint8_t* h = out + 4 * ch;
        h[0] = uint8_t(predictor[ch]);
        h[1] = uint8_t(uint16_t(predictor[ch]) >> 8);
        h[2] = uint8_t(index[ch]);
        h[3] = 0;
      }
      int d = pcm[16 * g + k] - p;
      // Quantises the distance in quarters of a step, capped at 7. With step 7 a distance of 10
      // gives 40 / 7 = 5, and -10 gives 13 once the sign bit is added below.
      int code = std::min(7, std::abs(d) * 4 / kStepTable[index[ch]]);
      if (d < 0) code += 8;
      lastCode[ch] = code;
      codes[k] = code;
    }
    uint8_t* grp = data + 8 * g;
    for (int j = 0; j < 4; ++j) {
      grp[j] = uint8_t(codes[4 * j] | codes[4 * j + 2] << 4);          // left codes 2j, 2j+1
      grp[4 + j] = uint8_t(codes[4 * j + 1] | codes[4 * j + 3] << 4);  // right codes 2j, 2j+1
    }
  }
}

bool LoadAudio(const std::string& path, AudioSource* out, std::string* err) {
  Bytes d;
  if (!ReadFile(path, &d, err)) return false;
  out->blocks.clear();
  if (d.size() >= 12 && std::memcmp(d.data(), "RIFF", 4) == 0 && std::memcmp(&d[8], "WAVE", 4) == 0) {
    size_t pos = 12;
    int tag = -1, channels = 0, rate = 0, align = 0, bits = 0;
    const uint8_t* data = nullptr;
    size_t dataLen = 0;
    // The format is judged after the loop, so the fmt and data chunks may come in either order.
    while (pos + 8 <= d.size()) {
      uint32_t len = Le32(&d[pos + 4]);
      const uint8_t* body = &d[pos + 8];
      size_t avail = std::min<size_t>(len, d.size() - pos - 8);
      if (std::memcmp(&d[pos], "fmt ", 4) == 0 && avail >= 16) {
        tag = Le16(body);
        channels = Le16(body + 2);
        rate = int(Le32(body + 4));
        align = Le16(body + 12);
        bits = Le16(body + 14);
        // 0xFFFE marks the extensible form, whose real format tag begins at byte 24.
        if (tag == 0xFFFE && avail >= 26) tag = Le16(body + 24);
      } else if (std::memcmp(&d[pos], "data", 4) == 0) {
        data = body;
        dataLen = avail;
      }
      // Chunks are padded to an even size: a length of 5 moves on by 8 + 5 + 1 = 14.
      pos += 8 + size_t(len) + (len & 1);
    }
    if (!data || channels != 2 || rate != 8000) {
      *err = path + ": need 8000 Hz stereo audio";
      return false;
    }
    if (tag == 0x11 && align == int(kAdpcmBlockSize)) {
      for (size_t i = 0; i + kAdpcmBlockSize <= dataLen; i += kAdpcmBlockSize) {
        AdpcmBlock b;
        std::memcpy(b.data(), data + i, kAdpcmBlockSize);
        out->blocks.push_back(b);
      }
    } else if (tag == 1 && bits == 16) {
      // One encoder for the whole file, so that its state runs on across blocks.
      AdpcmEncoder enc;
      std::vector<int16_t> pcm(2048);
      for (size_t i = 0; i < dataLen; i += 4096) {
        std::fill(pcm.begin(), pcm.end(), 0);
        size_t n = std::min<size_t>(4096, dataLen - i) / 2;
        for (size_t s = 0; s < n; ++s) pcm[s] = int16_t(Le16(data + i + 2 * s));
        AdpcmBlock b;
        enc.EncodeBlock(pcm.data(), b.data());
        out->blocks.push_back(b);
      }
    } else {
      *err = path + ": need 16-bit PCM or IMA ADPCM with 1032-byte blocks";
      return false;
    }
  } else {
    if (d.empty() || d.size() % kAdpcmBlockSize) {
      *err = path + ": a raw block file must hold whole 1032-byte blocks";
      return false;
    }
    for (size_t i = 0; i < d.size(); i += kAdpcmBlockSize) {
      AdpcmBlock b;
      std::memcpy(b.data(), &d[i], kAdpcmBlockSize);
      out->blocks.push_back(b);
    }
  }
  if (out->blocks.empty()) {
    *err = path + ": no audio";
    return false;
  }
  return true;
}

bool MakeTone(const std::string& spec, AudioSource* out, std::string* err) {
  double hz = 0;
  long peak = 16384;
  char tail = 0;
  int got = std::sscanf(spec.c_str(), "tone:%lf:%ld%c", &hz, &peak, &tail);
  if ((got != 1 && got != 2) || hz < 1 || hz > 3999 || peak < 1 || peak > 32767) {
    *err = "tone:HZ[:PEAK] with HZ 1 to 3999 and PEAK 1 to 32767";
    return false;
  }
  // 125 * 1024 = 128000 frames, 16 s at 8000 Hz, so a whole number of hertz ends on a full cycle.
  constexpr int kBlocks = 125;
  AdpcmEncoder enc;
  std::vector<int16_t> pcm(2048);
  out->blocks.clear();
  for (int b = 0; b < kBlocks; ++b) {
    for (int i = 0; i < 1024; ++i) {
      // Counted over the whole tone, not the block, so the phase runs on from one block to the
      // next.
      const long n = long(b) * 1024 + i;
      const int16_t v = int16_t(std::lround(double(peak) * std::sin(2 * M_PI * hz * double(n) / 8000)));
      pcm[size_t(2 * i)] = v;
      pcm[size_t(2 * i + 1)] = v;
    }
    AdpcmBlock block;
    enc.EncodeBlock(pcm.data(), block.data());
    out->blocks.push_back(block);
  }
  return true;
}

bool DecodeBlock(const uint8_t* block, int16_t* pcm) {
  int predictor[2], index[2];
  for (int ch = 0; ch < 2; ++ch) {
    const uint8_t* h = block + 4 * ch;
    predictor[ch] = int16_t(uint16_t(h[0] | h[1] << 8));
    index[ch] = h[2];
    // A larger index would read past the end of kStepTable.
    if (index[ch] > 88) return false;
  }
  const uint8_t* data = block + 8;
  for (int g = 0; g < 128; ++g) {
    const uint8_t* grp = data + 8 * g;
    // Code j sits in byte j / 2 of the channel's four, low half first: j = 3 takes the high half
    // of byte 1.
    for (int j = 0; j < 8; ++j)
      for (int ch = 0; ch < 2; ++ch)
        pcm[16 * g + 2 * j + ch] = int16_t(AdpcmStep(grp[4 * ch + j / 2] >> (4 * (j & 1)) & 15, &index[ch], &predictor[ch]));
  }
  return true;
}

uint64_t VoicePts(const uint8_t* v) {
  const uint8_t* t = v + 9;
  return uint64_t(t[0] >> 1 & 7) << 30 | uint64_t(t[1]) << 22 | uint64_t(t[2] >> 1) << 15 | uint64_t(t[3]) << 7 |
         uint64_t(t[4] >> 1);
}

// Returns the first fault found, as words and an offset. Offsets count from the start of the media
// packet in the checks on p and from the start of the voice packet in those on v. The first and
// last five bytes are not looked at here, and the codes in the block are not judged.
std::string ClientVoiceFault(const uint8_t* p) {
  auto at = [](const char* what, size_t offset) { return std::string(what) + " at " + std::to_string(offset); };
  // The media packet: marker, "590", type, the total size; every other byte zero.
  if (std::memcmp(p + 5, "590", 4) != 0) return at("length field not \"590\"", 5);
  if (p[9] != kFrameMedia) return at("frame type not media", 9);
  if (Le32(p + 15) != kVoicePacketSize) return at("total size not 1088", 15);
  for (size_t i = 10; i < 33; ++i)
    if (p[i] && (i < 15 || i > 18)) return at("non-zero byte", i);
  for (size_t i = 33 + kVoicePacketSize; i < 1433; ++i)
    if (p[i]) return at("non-zero byte", i);
  // The voice packet, as its layout table gives it.
  const uint8_t* v = p + 33;
  static const uint8_t kHead[9] = {0x00, 0x00, 0x01, 0xC0, 0x04, 0x3A, 0x87, 0xC0, 23};
  for (size_t i = 0; i < sizeof kHead; ++i)
    if (v[i] != kHead[i]) return at("PES header byte", i);
  for (int f = 0; f < 2; ++f) {
    const uint8_t* t = v + 9 + 5 * f;
    if (t[0] >> 4 != (f ? 1 : 3) || !(t[0] & 1) || !(t[2] & 1) || !(t[4] & 1)) return at("time stamp field", 9 + 5 * f);
  }
  if (VoicePts(v) != VoicePts(v + 5)) return at("DTS not the PTS", 14);
  for (size_t i = 0; i < sizeof kHeaderTail; ++i)
    if (v[19 + i] != kHeaderTail[i]) return at("PES header byte", 19 + i);
  for (size_t i = 32; i < 56; ++i)
    if (v[i] != 0xFF) return at("filler byte", i);
  if (v[59] || v[63]) return at("channel header byte", v[59] ? 59 : 63);
  if (v[58] > 88 || v[62] > 88) return at("step index above 88", v[58] > 88 ? 58 : 62);
  return "";
}

}  // namespace sim
