// For the AVI tests: video frames made by ffmpeg from a test pattern, a reader of our own for the
// RIFF layout, and what ffprobe and ffmpeg say of a file.
#pragma once

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/avi/avi_file.h"
#include "tests/tools/test_files.h"

namespace avitest {

using Bytes = std::vector<uint8_t>;

// A path of the run's own for a file to be made: a file is made only new, so what an earlier
// case left at that name goes first.
inline std::string NewFile(const std::string& name) {
  std::string path = testfiles::Path(name);
  std::remove(path.c_str());
  return path;
}

inline Bytes ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const Bytes& b) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

inline uint32_t U32(const Bytes& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
inline uint16_t U16(const Bytes& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
inline std::string Id(const Bytes& b, size_t at) { return std::string(b.begin() + long(at), b.begin() + long(at) + 4); }

// An MPEG-4 picture is intra coded when its picture header's coding type is 0.
inline bool IsIntra(const Bytes& f) {
  for (size_t i = 0; i + 4 < f.size(); ++i)
    if (f[i] == 0 && f[i + 1] == 0 && f[i + 2] == 1 && f[i + 3] == 0xB6) return (f[i + 4] >> 6) == 0;
  return false;
}

// Splits an MPEG-4 elementary stream into frames: a frame runs from the first start code after
// the previous picture to the end of its own picture, so the stream headers go with the first one.
inline std::vector<Bytes> SplitAtPictures(const Bytes& es) {
  std::vector<size_t> codes;
  for (size_t i = 0; i + 3 < es.size(); ++i)
    if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1) codes.push_back(i);
  std::vector<Bytes> frames;
  size_t start = 0;
  for (size_t k = 0; k < codes.size(); ++k) {
    if (es[codes[k] + 3] != 0xB6) continue;
    size_t end = k + 1 < codes.size() ? codes[k + 1] : es.size();
    frames.emplace_back(es.begin() + long(start), es.begin() + long(end));
    start = end;
  }
  return frames;
}

// count MPEG-4 frames of the test pattern, a key frame every gop frames.
inline std::vector<Bytes> Mpeg4Frames(const std::string& size, int count, int gop, const std::string& rate = "25") {
  static std::map<std::string, std::vector<Bytes>> made;
  std::string key = size + "/" + std::to_string(count) + "/" + std::to_string(gop) + "/" + rate;
  if (made.count(key)) return made[key];
  std::string path = testfiles::Path("pattern.m4v");
  std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc2=size=" + size + ":rate=" + rate + " -frames:v " +
                    std::to_string(count) + " -c:v mpeg4 -g " + std::to_string(gop) +
                    " -threads 1 -f m4v '" + path + "' 2>&1";
  testfiles::CommandOutput(cmd);
  return made[key] = SplitAtPictures(ReadFile(path));
}

// count JPEG pictures of the test pattern.
inline std::vector<Bytes> JpegFrames(const std::string& size, int count) {
  static std::map<std::string, std::vector<Bytes>> made;
  if (made.count(size)) return made[size];
  std::string dir = testfiles::Path("jpeg_" + size);
  testfiles::CommandOutput("mkdir -p '" + dir + "' && ffmpeg -v error -y -f lavfi -i testsrc2=size=" + size +
                           ":rate=25 -frames:v " + std::to_string(count) + " -c:v mjpeg -q:v 5 '" + dir +
                           "/%03d.jpg' 2>&1");
  std::vector<Bytes> frames;
  for (int i = 1; i <= count; ++i) {
    char name[16];
    snprintf(name, sizeof name, "/%03d.jpg", i);
    frames.push_back(ReadFile(dir + name));
  }
  return made[size] = frames;
}

// The parts of a file that the tests look at, read by walking its chunks.
struct Chunk {
  std::string id;
  size_t offset;  // of the chunk header
  uint32_t size;
};
struct Parsed {
  bool ok = false;
  uint32_t riffSize = 0;
  size_t avih = 0;                 // data offsets
  std::vector<size_t> strh, strf;  // per stream
  std::vector<std::string> strn;
  size_t moviList = 0;
  uint32_t moviSize = 0;
  std::vector<Chunk> samples;  // the samples list's chunks, in order
  bool hasIndex = false;
  std::vector<std::array<uint32_t, 4>> index;  // id, flags, offset, size
};

inline Parsed Parse(const Bytes& b) {
  Parsed p;
  if (b.size() < 12 || Id(b, 0) != "RIFF" || Id(b, 8) != "AVI ") return p;
  p.riffSize = U32(b, 4);
  size_t at = 12;
  while (at + 8 <= b.size()) {
    std::string id = Id(b, at);
    uint32_t size = U32(b, at + 4);
    if (id == "LIST" && Id(b, at + 8) == "hdrl") {
      size_t in = at + 12, end = at + 8 + size;
      while (in + 8 <= end) {
        std::string cid = Id(b, in);
        uint32_t csize = U32(b, in + 4);
        if (cid == "avih") p.avih = in + 8;
        if (cid == "LIST") {  // strl
          size_t s = in + 12, send = in + 8 + csize;
          while (s + 8 <= send) {
            std::string sid = Id(b, s);
            uint32_t ssize = U32(b, s + 4);
            if (sid == "strh") p.strh.push_back(s + 8);
            if (sid == "strf") p.strf.push_back(s + 8);
            if (sid == "strn") p.strn.emplace_back(reinterpret_cast<const char*>(&b[s + 8]));
            s += 8 + ssize + (ssize & 1);
          }
        }
        in += 8 + csize + (csize & 1);
      }
    } else if (id == "LIST" && Id(b, at + 8) == "movi") {
      p.moviList = at;
      p.moviSize = size;
      size_t in = at + 12, end = std::min(b.size(), size_t(at + 8 + size));
      while (in + 8 <= end) {
        uint32_t csize = U32(b, in + 4);
        p.samples.push_back({Id(b, in), in, csize});
        in += 8 + csize + (csize & 1);
      }
    } else if (id == "idx1") {
      p.hasIndex = true;
      for (size_t e = at + 8; e + 16 <= at + 8 + size && e + 16 <= b.size(); e += 16)
        p.index.push_back({U32(b, e), U32(b, e + 4), U32(b, e + 8), U32(b, e + 12)});
    }
    at += 8 + size + (size & 1);
  }
  p.ok = p.avih && p.moviList;
  return p;
}

inline uint32_t FourCC(const char* s) { return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 | uint32_t(uint8_t(s[3])) << 24; }

// What ffmpeg prints at level "error" while decoding the whole file: nothing for a sound file.
inline std::string DecodeErrors(const std::string& path) {
  return testfiles::CommandOutput("ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>&1");
}

// ffprobe's value of one stream field (codec_name, width, r_frame_rate, ...).
inline std::string StreamField(const std::string& path, int stream, const std::string& field) {
  std::string s = testfiles::CommandOutput("ffprobe -v error -select_streams " + std::to_string(stream) +
                                           " -show_entries stream=" + field +
                                           " -of default=noprint_wrappers=1:nokey=1 '" + path + "' 2>&1");
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// Frames a stream decodes to (ffprobe counting them by decoding), -1 when it cannot tell.
inline long DecodedFrames(const std::string& path, int stream) {
  std::string s = StreamField(path, stream, "nb_read_frames -count_frames");
  try {
    return std::stol(s);
  } catch (...) {
    return -1;
  }
}

struct Packet {
  long pts;
  std::string flags;
  long size;
};
// The packets of a stream as ffprobe demuxes them.
inline std::vector<Packet> Packets(const std::string& path, int stream) {
  std::string s = testfiles::CommandOutput("ffprobe -v error -select_streams " + std::to_string(stream) +
                                           " -show_entries packet=pts,flags,size -of csv=p=0 '" + path + "' 2>&1");
  std::vector<Packet> out;
  std::istringstream in(s);
  std::string line;
  while (std::getline(in, line)) {
    Packet p{-1, "", -1};
    char flags[16] = {};
    if (sscanf(line.c_str(), "%ld,%ld,%15s", &p.pts, &p.size, flags) == 3) {
      p.flags = flags;
      out.push_back(p);
    }
  }
  return out;
}

// A disk that fills up: nothing can be written at or past *diskEnd (a write that reaches it puts
// down what lies before it and fails with ENOSPC). The limit is shared, so a test can free space.
// Given a function instead, the limit is what it says for the file as it is (its size so far).
class FullDiskIo : public AviIo {
 public:
  using Limit = std::function<uint64_t(uint64_t fileSize)>;
  explicit FullDiskIo(const uint64_t* diskEnd) : FullDiskIo(Limit([diskEnd](uint64_t) { return *diskEnd; })) {}
  explicit FullDiskIo(Limit limit) : file_(MakeAviFileIo()), limit_(std::move(limit)) {}
  bool Create(int folder, const std::string& name) override { return file_->Create(folder, name); }
  bool OpenExisting(const std::string& path) override { return file_->OpenExisting(path); }
  bool Write(uint64_t offset, const Bytes* pieces, size_t count) override {
    std::vector<uint8_t> all;
    for (size_t i = 0; i < count; ++i)
      all.insert(all.end(), static_cast<const uint8_t*>(pieces[i].data),
                 static_cast<const uint8_t*>(pieces[i].data) + pieces[i].size);
    uint64_t diskEnd = limit_(uint64_t(std::max<int64_t>(file_->Size(), 0)));
    size_t room = offset >= diskEnd ? 0 : size_t(std::min<uint64_t>(all.size(), diskEnd - offset));
    Bytes part{all.data(), room};
    if (room && !file_->Write(offset, &part, 1)) return false;
    if (room == all.size()) return true;
    error_ = ENOSPC;
    return false;
  }
  int64_t Read(uint64_t offset, void* data, size_t size) override { return file_->Read(offset, data, size); }
  bool Truncate(uint64_t size) override { return file_->Truncate(size); }
  int64_t Size() override { return file_->Size(); }
  bool Close() override { return file_->Close(); }
  int Error() const override { return error_ ? error_ : file_->Error(); }

 private:
  std::unique_ptr<AviIo> file_;
  Limit limit_;
  int error_ = 0;
};

}  // namespace avitest
