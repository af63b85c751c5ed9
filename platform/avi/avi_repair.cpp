// Mending a file whose writer never closed it: the samples list is walked chunk by chunk, as far
// as whole chunks of known streams go; what follows is cut, and the index, sizes and lengths
// are written from what was found.
#include <cstring>

#include "platform/avi/avi_bytes.h"
#include "platform/avi/avi_file.h"

using namespace avibytes;

namespace {

// A header list larger than this is not one of ours to mend.
constexpr uint64_t kMaxHeaderList = 1 << 16;
// How much of an MPEG-4 chunk is searched for its picture header.
constexpr size_t kPictureSearchBytes = 4096;

struct StreamHeader {
  uint64_t strhData = 0;  // file offset of the stream header's data
  DWORD type = 0;
  DWORD handler = 0;
  DWORD compression = 0;
  DWORD sampleSize = 0;
  int64_t chunks = 0;
  uint64_t bytes = 0;
};

struct Layout {
  uint64_t avihData = 0;
  uint64_t moviList = 0;  // offset of the samples list's "LIST"
  std::vector<StreamHeader> streams;
};

DWORD Lower(DWORD fourcc) {
  DWORD out = 0;
  for (int i = 0; i < 4; ++i) {
    BYTE c = BYTE(fourcc >> (8 * i));
    if (c >= 'A' && c <= 'Z') c = BYTE(c + 32);
    out |= DWORD(c) << (8 * i);
  }
  return out;
}

bool IsMotionJpeg(const StreamHeader& s) {
  return Lower(s.handler) == MakeFourCC('m', 'j', 'p', 'g') || Lower(s.compression) == MakeFourCC('m', 'j', 'p', 'g');
}

bool IsMpeg4(const StreamHeader& s) {
  for (DWORD cc : {s.handler, s.compression}) {
    DWORD l = Lower(cc);
    if (l == MakeFourCC('d', 'i', 'v', 'x') || l == MakeFourCC('x', 'v', 'i', 'd') ||
        l == MakeFourCC('d', 'x', '5', '0') || l == MakeFourCC('f', 'm', 'p', '4') ||
        l == MakeFourCC('m', 'p', '4', 'v'))
      return true;
  }
  return false;
}

// The stream headers inside the header list's data (its chunks from offset 'at' on).
void ReadHeaderList(const std::vector<BYTE>& h, uint64_t base, Layout& out) {
  size_t at = 4;  // after "hdrl"
  while (at + 8 <= h.size()) {
    DWORD id = Get32(&h[at]);
    size_t size = Get32(&h[at + 4]);
    size_t data = at + 8;
    if (size > h.size() - data) break;
    if (id == Id("avih") && size >= 40) {
      out.avihData = base + data;
    } else if (id == Id("LIST") && size >= 4 && Get32(&h[data]) == Id("strl")) {
      StreamHeader s;
      size_t in = data + 4, end = data + size;
      while (in + 8 <= end) {
        DWORD cid = Get32(&h[in]);
        size_t csize = Get32(&h[in + 4]);
        if (csize > end - in - 8) break;
        const BYTE* c = &h[in + 8];
        if (cid == Id("strh") && csize >= 48) {
          s.strhData = base + in + 8;
          s.type = Get32(c);
          s.handler = Get32(c + 4);
          s.sampleSize = Get32(c + 44);
        } else if (cid == Id("strf") && csize >= 20 && s.type == streamtypeVIDEO) {
          s.compression = Get32(c + 16);
        }
        in += 8 + csize + (csize & 1);
      }
      if (s.strhData) out.streams.push_back(s);
    }
    at = data + size + (size & 1);
  }
}

bool IsKey(AviIo& io, const StreamHeader& s, uint64_t data, DWORD size) {
  if (s.type != streamtypeVIDEO || IsMotionJpeg(s) || !IsMpeg4(s)) return true;
  // An MPEG-4 picture is a key frame when its header says intra coded (coding type 0).
  std::vector<BYTE> b(std::min<size_t>(size, kPictureSearchBytes));
  int64_t n = io.Read(data, b.data(), b.size());
  for (int64_t i = 0; i + 4 < n; ++i)
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && b[i + 3] == 0xB6) return (b[i + 4] >> 6) == 0;
  return false;
}

struct Found {
  std::vector<BYTE> index;  // idx1 entries
  uint64_t end = 0;         // end of the last whole sample
};

// Walks the samples list as far as whole chunks of the file's streams reach.
bool WalkSamples(AviIo& io, uint64_t fileSize, Layout& layout, Found& found) {
  const uint64_t moviType = layout.moviList + 8;
  uint64_t at = layout.moviList + 12;
  found.end = at;
  BYTE h[12];
  while (at + 8 <= fileSize) {
    if (io.Read(at, h, 8) != 8) return false;
    DWORD id = Get32(h);
    uint64_t size = Get32(h + 4);
    uint64_t next = at + 8 + size + (size & 1);
    if (next > fileSize) break;
    if (id == Id("JUNK")) {
      at = found.end = next;
      continue;
    }
    if (id == Id("LIST")) {
      // A grouping list: its chunks are walked as if in the samples list itself.
      if (size < 4 || io.Read(at + 8, h + 8, 4) != 4 || Get32(h + 8) != Id("rec ")) break;
      at += 12;
      continue;
    }
    unsigned n = unsigned(h[0] - '0') * 10 + unsigned(h[1] - '0');
    bool digits = h[0] >= '0' && h[0] <= '9' && h[1] >= '0' && h[1] <= '9';
    bool kind = (h[2] == 'd' && (h[3] == 'c' || h[3] == 'b')) || (h[2] == 'w' && h[3] == 'b');
    if (!digits || !kind || n >= layout.streams.size()) break;
    StreamHeader& s = layout.streams[n];
    DWORD flags = size && IsKey(io, s, at + 8, DWORD(size)) ? AVIIF_KEYFRAME : 0;
    Put32(found.index, id);
    Put32(found.index, flags);
    Put32(found.index, DWORD(at - moviType));
    Put32(found.index, DWORD(size));
    s.chunks++;
    s.bytes += size;
    at = found.end = next;
  }
  return true;
}

DWORD LengthOf(const StreamHeader& s) {
  return DWORD(s.sampleSize ? s.bytes / s.sampleSize : uint64_t(s.chunks));
}

DWORD ReadField(AviIo& io, uint64_t at) {
  BYTE b[4] = {};
  return io.Read(at, b, 4) == 4 ? Get32(b) : 0xFFFFFFFF;
}

bool WriteField(AviIo& io, uint64_t at, DWORD v) {
  BYTE b[4];
  for (int i = 0; i < 4; ++i) b[i] = BYTE(v >> (8 * i));
  AviIo::Bytes piece{b, 4};
  return io.Write(at, &piece, 1);
}

DWORD FrameCount(const Layout& layout) {
  for (const StreamHeader& s : layout.streams)
    if (s.type == streamtypeVIDEO) return DWORD(s.chunks);
  return 0;
}

// True when the file already ends with this index and says so in every size and length.
bool Agrees(AviIo& io, uint64_t fileSize, const Layout& layout, const Found& found) {
  BYTE h[8];
  if (io.Read(found.end, h, 8) != 8 || Get32(h) != Id("idx1") || Get32(h + 4) != found.index.size())
    return false;
  if (found.end + 8 + found.index.size() != fileSize) return false;
  std::vector<BYTE> old(found.index.size());
  if (io.Read(found.end + 8, old.data(), old.size()) != int64_t(old.size()) || old != found.index) return false;
  if (ReadField(io, 4) != fileSize - 8 || ReadField(io, layout.moviList + 4) != found.end - layout.moviList - 8)
    return false;
  if (!(ReadField(io, layout.avihData + kAvihFlags) & AVIF_HASINDEX) ||
      ReadField(io, layout.avihData + kAvihTotalFrames) != FrameCount(layout))
    return false;
  for (const StreamHeader& s : layout.streams)
    if (ReadField(io, s.strhData + kStrhLength) != LengthOf(s)) return false;
  return true;
}

AviRepair Mend(AviIo& io, AviRepairInfo* info) {
  int64_t signedSize = io.Size();
  if (signedSize < 0) return AviRepair::kIoError;
  uint64_t fileSize = uint64_t(signedSize);
  if (fileSize > kAviLargestMaxFileBytes) return AviRepair::kUnreadable;
  BYTE h[12];
  if (io.Read(0, h, 12) != 12 || Get32(h) != Id("RIFF") || Get32(h + 8) != Id("AVI ")) return AviRepair::kUnreadable;

  // The file's own chunks: the header list, padding, the samples list.
  Layout layout;
  uint64_t at = 12;
  while (!layout.moviList && at + 12 <= fileSize) {
    if (io.Read(at, h, 12) != 12) return AviRepair::kIoError;
    uint64_t size = Get32(h + 4);
    if (Get32(h) == Id("LIST") && Get32(h + 8) == Id("movi")) {
      layout.moviList = at;
      break;
    }
    uint64_t next = at + 8 + size + (size & 1);
    if (next > fileSize) break;
    if (Get32(h) == Id("LIST") && Get32(h + 8) == Id("hdrl")) {
      if (size > kMaxHeaderList) return AviRepair::kUnreadable;
      std::vector<BYTE> list(static_cast<size_t>(size));
      if (io.Read(at + 8, list.data(), list.size()) != int64_t(list.size())) return AviRepair::kIoError;
      ReadHeaderList(list, at + 8, layout);
    }
    at = next;
  }
  if (!layout.moviList || !layout.avihData || layout.streams.empty()) return AviRepair::kUnreadable;

  Found found;
  if (!WalkSamples(io, fileSize, layout, found)) return AviRepair::kIoError;
  if (info) {
    info->chunks.clear();
    for (const StreamHeader& s : layout.streams) info->chunks.push_back(s.chunks);
    info->bytesCut = fileSize - found.end;
  }
  if (Agrees(io, fileSize, layout, found)) {
    if (info) info->bytesCut = 0;
    return AviRepair::kIntact;
  }

  std::vector<BYTE> idx;
  PutId(idx, "idx1");
  Put32(idx, DWORD(found.index.size()));
  idx.insert(idx.end(), found.index.begin(), found.index.end());
  AviIo::Bytes piece{idx.data(), idx.size()};
  uint64_t newSize = found.end + idx.size();
  if (!io.Truncate(found.end) || !io.Write(found.end, &piece, 1)) return AviRepair::kIoError;
  bool ok = WriteField(io, 4, DWORD(newSize - 8)) &&
            WriteField(io, layout.moviList + 4, DWORD(found.end - layout.moviList - 8)) &&
            WriteField(io, layout.avihData + kAvihFlags,
                       ReadField(io, layout.avihData + kAvihFlags) | AVIF_HASINDEX) &&
            WriteField(io, layout.avihData + kAvihTotalFrames, FrameCount(layout));
  for (const StreamHeader& s : layout.streams) ok = ok && WriteField(io, s.strhData + kStrhLength, LengthOf(s));
  return ok ? AviRepair::kRepaired : AviRepair::kIoError;
}

}  // namespace

AviRepair RepairAviFile(const std::string& path, AviRepairInfo* info, std::unique_ptr<AviIo> io) {
  if (!io) io = MakeAviFileIo();
  if (!io->OpenExisting(path)) return AviRepair::kIoError;
  AviRepair r = Mend(*io, info);
  if (!io->Close() && r == AviRepair::kRepaired) r = AviRepair::kIoError;
  return r;
}

bool AviNeedsRepair(const std::string& path, std::unique_ptr<AviIo> io) {
  if (!io) io = MakeAviFileIo();
  if (!io->OpenExisting(path)) return false;
  // The main header leads the header list; a closed file says it has an index and its size.
  BYTE h[48];
  int64_t size = io->Size();
  bool unclosed = io->Read(0, h, sizeof h) == int64_t(sizeof h) && Get32(h) == Id("RIFF") &&
                  Get32(h + 8) == Id("AVI ") && Get32(h + 12) == Id("LIST") && Get32(h + 20) == Id("hdrl") &&
                  Get32(h + 24) == Id("avih") &&
                  (!(Get32(h + 32 + kAvihFlags) & AVIF_HASINDEX) || uint64_t(Get32(h + 4)) + 8 != uint64_t(size));
  io->Close();
  return unclosed;
}
