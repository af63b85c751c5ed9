/*
 * Builds an AVI file incrementally through an AviIo. Streams are added first, then samples are
 * appended at end_, and closing puts the index behind them. The per-stream counters, index_ and
 * end_ are the single record of what the file holds: Header() derives the whole fixed-size header
 * region from them, and WriteHeader() puts it at offset 0 after each change. A step that fails
 * therefore restores those members before it cuts the file and writes the header again. Once io_
 * is null the file is closed, and writes and new streams are refused.
 */
#include "platform/avi/avi_file.h"

#include <cerrno>
#include <cstring>

#include "platform/avi/avi_bytes.h"

namespace {

using namespace avibytes;

// The 'movi' list's header sits just before the first sample; index offsets count from its type.
constexpr uint64_t kMoviList = kAviHeaderBytes - 12;
// With a header region of 2048 bytes this is 2044, so a sample at the very start of the list gets
// index offset 4.
constexpr uint64_t kMoviType = kAviHeaderBytes - 4;
// Most positions a single write may skip; callers bound their gaps well below this.
constexpr int64_t kMaxSkippedPositions = 65536;

// Appends a chunk (id, size, data, pad byte to an even size).
void PutChunk(std::vector<BYTE>& b, const char* id, const std::vector<BYTE>& data) {
  PutId(b, id);
  // The size field counts the data without the pad byte, so 5 bytes of data are recorded as 5 but
  // take 6.
  Put32(b, DWORD(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  if (data.size() & 1) b.push_back(0);
}
void PutList(std::vector<BYTE>& b, const char* type, const std::vector<BYTE>& content) {
  PutId(b, "LIST");
  // The list's size includes its four-byte type. No pad is added, because the content passed in is
  // made of chunks already padded to an even size.
  Put32(b, DWORD(content.size() + 4));
  PutId(b, type);
  b.insert(b.end(), content.begin(), content.end());
}

// A fixed sample size gives the length in samples, rounded down: 1000 bytes at 256 each make 3. A
// sample size of 0 gives the length in chunks, which includes the empty ones written for skipped
// positions.
DWORD StreamLength(const AVISTREAMINFO& info, int64_t chunks, uint64_t bytes) {
  return DWORD(info.dwSampleSize ? bytes / info.dwSampleSize : uint64_t(chunks));
}

}  // namespace

std::unique_ptr<AviFile> AviFile::Create(const std::string& path, std::unique_ptr<AviIo> io,
                                         uint64_t maxFileBytes, int* error) {
  return CreateIn(kAviNoFolder, path, std::move(io), maxFileBytes, error);
}

std::unique_ptr<AviFile> AviFile::CreateIn(int folder, const std::string& name, std::unique_ptr<AviIo> io,
                                           uint64_t maxFileBytes, int* error) {
  if (!io) io = MakeAviFileIo();
  if (maxFileBytes > kAviLargestMaxFileBytes) maxFileBytes = kAviLargestMaxFileBytes;
  // The smallest usable limit is the header region plus the 8-byte header of an empty index.
  if (maxFileBytes < kAviHeaderBytes + 8) {
    if (error) *error = EINVAL;
    return nullptr;
  }
  std::unique_ptr<AviFile> file(new AviFile(std::move(io), maxFileBytes));
  if (!file->io_->Create(folder, name) || !file->WriteHeader(false)) {
    if (error) *error = file->io_->Error();
    file->io_->Close();
    // Without an io the destructor skips Close(), which would otherwise write an index through an
    // io that has just failed.
    file->io_.reset();
    return nullptr;
  }
  return file;
}

AviFile::AviFile(std::unique_ptr<AviIo> io, uint64_t maxBytes) : io_(std::move(io)), maxBytes_(maxBytes) {}

// Closing here still writes the index when the owner never called Close(), but the resulting
// status is lost.
AviFile::~AviFile() {
  if (io_) Close();
}

int AviFile::CreateVideoStream(const AVISTREAMINFO& info, const BITMAPINFOHEADER& f) {
  std::vector<BYTE> b;
  Put32(b, f.biSize);
  Put32(b, DWORD(f.biWidth));
  Put32(b, DWORD(f.biHeight));
  Put16(b, f.biPlanes);
  Put16(b, f.biBitCount);
  Put32(b, f.biCompression);
  Put32(b, f.biSizeImage);
  Put32(b, DWORD(f.biXPelsPerMeter));
  Put32(b, DWORD(f.biYPelsPerMeter));
  Put32(b, f.biClrUsed);
  Put32(b, f.biClrImportant);
  return AddStream(info, std::move(b), "dc");
}

// Written field by field, so the stored format is 20 bytes whatever padding the struct has in
// memory.
int AviFile::CreateAudioStream(const AVISTREAMINFO& info, const IMAADPCMWAVEFORMAT& f) {
  std::vector<BYTE> b;
  Put16(b, f.wFormatTag);
  Put16(b, f.nChannels);
  Put32(b, f.nSamplesPerSec);
  Put32(b, f.nAvgBytesPerSec);
  Put16(b, f.nBlockAlign);
  Put16(b, f.wBitsPerSample);
  Put16(b, f.cbSize);
  Put16(b, f.wSamplesPerBlock);
  return AddStream(info, std::move(b), "wb");
}

int AviFile::AddStream(const AVISTREAMINFO& info, std::vector<BYTE> format, const char type[2]) {
  if (!io_ || started_ || streams_.size() >= size_t(kAviMaxStreams)) return -1;
  Stream s;
  s.info = info;
  // Header() runs strlen on the name, so a name filling the whole array must be cut to end in a
  // zero.
  s.info.szName[sizeof s.info.szName - 1] = 0;
  s.format = std::move(format);
  int n = int(streams_.size());
  // The stream number as two digits, then the type: stream 0 with "dc" becomes 00dc, stream 1 with
  // "wb" becomes 01wb.
  s.chunkId[0] = char('0' + n / 10), s.chunkId[1] = char('0' + n % 10);
  s.chunkId[2] = type[0], s.chunkId[3] = type[1];
  // The stream has to be in the list before the header is written, since the header is built from
  // the list; a failed write takes it out again.
  streams_.push_back(s);
  if (!WriteHeader(false)) {
    streams_.pop_back();
    return -1;
  }
  return n;
}

int64_t AviFile::NextPosition(int stream) const {
  return stream >= 0 && size_t(stream) < streams_.size() ? streams_[size_t(stream)].chunks : -1;
}

// The whole header region: file header, header list, padding and the samples list's header,
// with the sizes and lengths of what has been written so far.
std::vector<BYTE> AviFile::Header(bool indexed) const {
  const Stream* video = nullptr;
  for (const Stream& s : streams_)
    if (s.info.fccType == streamtypeVIDEO && !video) video = &s;
  DWORD largest = 0;
  for (const Stream& s : streams_) largest = std::max(largest, s.largest);

  std::vector<BYTE> avih;
  // Microseconds per frame: scale 1 and rate 25 give 40000. The product is formed in 64 bits
  // because a large scale would overflow 32.
  Put32(avih, video && video->info.dwRate
                  ? DWORD(uint64_t(1000000) * video->info.dwScale / video->info.dwRate)
                  : 0);
  Put32(avih, 0);  // max bytes a second
  Put32(avih, 0);  // padding granularity
  Put32(avih, indexed ? AVIF_HASINDEX : 0);
  Put32(avih, video ? DWORD(video->chunks) : 0);
  Put32(avih, 0);  // initial frames
  Put32(avih, DWORD(streams_.size()));
  Put32(avih, largest);
  Put32(avih, video ? DWORD(video->info.rcFrame.right - video->info.rcFrame.left) : 0);
  Put32(avih, video ? DWORD(video->info.rcFrame.bottom - video->info.rcFrame.top) : 0);
  for (int i = 0; i < 4; ++i) Put32(avih, 0);

  std::vector<BYTE> hdrl;
  PutChunk(hdrl, "avih", avih);
  for (const Stream& s : streams_) {
    const AVISTREAMINFO& i = s.info;
    std::vector<BYTE> strh;
    Put32(strh, i.fccType);
    Put32(strh, i.fccHandler);
    Put32(strh, i.dwFlags);
    Put16(strh, i.wPriority);
    Put16(strh, i.wLanguage);
    Put32(strh, i.dwInitialFrames);
    Put32(strh, i.dwScale);
    Put32(strh, i.dwRate);
    Put32(strh, i.dwStart);
    // The length comes from the counters, not from the caller's dwLength.
    Put32(strh, StreamLength(i, s.chunks, s.bytes));
    Put32(strh, i.dwSuggestedBufferSize);
    Put32(strh, i.dwQuality);
    Put32(strh, i.dwSampleSize);
    Put16(strh, WORD(i.rcFrame.left));
    Put16(strh, WORD(i.rcFrame.top));
    Put16(strh, WORD(i.rcFrame.right));
    Put16(strh, WORD(i.rcFrame.bottom));
    std::vector<BYTE> strl;
    PutChunk(strl, "strh", strh);
    PutChunk(strl, "strf", s.format);
    if (i.szName[0]) PutChunk(strl, "strn", std::vector<BYTE>(i.szName, i.szName + strlen(i.szName) + 1));
    PutList(hdrl, "strl", strl);
  }

  // indexBytes_ stays 0 until Close() has written the index, so until then the file is taken to
  // end at its last sample.
  uint64_t fileEnd = end_ + indexBytes_;
  std::vector<BYTE> b;
  PutId(b, "RIFF");
  Put32(b, DWORD(fileEnd - 8));
  PutId(b, "AVI ");
  PutList(b, "hdrl", hdrl);
  // Two streams with the longest names take well under half of the region.
  PutChunk(b, "JUNK", std::vector<BYTE>(size_t(kMoviList - b.size() - 8), 0));
  // The padding chunk ended exactly at kMoviList, so these 12 bytes finish the region at
  // kAviHeaderBytes, where the first sample starts.
  PutId(b, "LIST");
  // The list's size leaves out its own id and size fields as well as the index; with no samples it
  // is 4, just the type.
  Put32(b, DWORD(end_ - kMoviList - 8));
  PutId(b, "movi");
  return b;
}

bool AviFile::WriteHeader(bool indexed) {
  std::vector<BYTE> h = Header(indexed);
  AviIo::Bytes piece{h.data(), h.size()};
  if (io_->Write(0, &piece, 1)) return true;
  error_ = io_->Error();
  return false;
}

// Drops what a failed write may have left after the last good sample.
void AviFile::CutBack() { io_->Truncate(end_ + indexBytes_); }

AviStatus AviFile::Write(int stream, int64_t position, const void* data, size_t size, bool key) {
  if (!io_) return AviStatus::kClosed;
  if (stream < 0 || size_t(stream) >= streams_.size() || !data || size == 0 || size > kAviMaxSampleBytes)
    return AviStatus::kBadArgument;
  Stream& s = streams_[size_t(stream)];
  int64_t skipped = position - s.chunks;
  // A skip of 0 is the stream's next position. The upper bound also keeps the head buffer small
  // and the sums below far from overflow.
  if (skipped < 0 || skipped > kMaxSkippedPositions) return AviStatus::kBadArgument;

  uint64_t pad = size & 1;
  // Each skipped position costs an 8-byte empty chunk. Skipping 2 and writing 5 bytes adds 16 + 8
  // + 5 + 1 = 30.
  uint64_t newEnd = end_ + uint64_t(skipped) * 8 + 8 + size + pad;
  uint64_t entries = index_.size() + uint64_t(skipped) + 1;
  // Room for the whole index, 16 bytes an entry plus its chunk header, is reserved with every
  // sample, so Close() cannot pass the limit.
  if (newEnd + 8 + entries * 16 > maxBytes_) return AviStatus::kFull;

  // The empty samples of the skipped positions and the sample go out in one write.
  std::vector<BYTE> head;
  head.reserve(size_t(skipped + 1) * 8);
  for (int64_t i = 0; i <= skipped; ++i) {
    PutId(head, s.chunkId);
    Put32(head, i < skipped ? 0 : DWORD(size));
  }
  static const BYTE zero = 0;
  AviIo::Bytes pieces[] = {{head.data(), head.size()}, {data, size}, {&zero, size_t(pad)}};
  if (!io_->Write(end_, pieces, 3)) {
    error_ = io_->Error();
    CutBack();
    return AviStatus::kWriteError;
  }

  // Kept so that a failed header write can undo the counters.
  const Stream before = s;
  const size_t indexBefore = index_.size();
  DWORD id = Id(s.chunkId);
  uint64_t at = end_;
  // Every chunk before the last is an empty one of 8 bytes, so at reaches the real sample's chunk
  // header on the final pass. Only that entry can carry the key flag and a size.
  for (int64_t i = 0; i <= skipped; ++i, at += 8) {
    bool last = i == skipped;
    index_.push_back({id, last && key ? AVIIF_KEYFRAME : 0, DWORD(at - kMoviType), last ? DWORD(size) : 0});
  }
  s.chunks += skipped + 1;
  s.bytes += size;
  s.largest = std::max(s.largest, DWORD(size));
  uint64_t oldEnd = end_;
  // Must move before the header is written, since the file and list sizes are computed from it.
  end_ = newEnd;
  started_ = true;
  if (!WriteHeader(false)) {
    // The header must not claim a sample it could not record: undo and cut it off again.
    s = before;
    index_.resize(indexBefore);
    // CutBack() truncates to end_ and the header is built from these members, so all of them are
    // restored before either runs.
    end_ = oldEnd;
    CutBack();
    WriteHeader(false);
    return AviStatus::kWriteError;
  }
  return AviStatus::kOk;
}

AviStatus AviFile::Close() {
  if (!io_) return AviStatus::kClosed;
  bool ok = true;
  std::vector<BYTE> idx;
  idx.reserve(8 + index_.size() * 16);
  PutId(idx, "idx1");
  Put32(idx, DWORD(index_.size() * 16));
  for (const IndexEntry& e : index_) {
    Put32(idx, e.id);
    Put32(idx, e.flags);
    Put32(idx, e.offset);
    Put32(idx, e.size);
  }
  AviIo::Bytes piece{idx.data(), idx.size()};
  // The index goes in before the header that announces it, so the header never flags an index that
  // has not been written.
  if (io_->Write(end_, &piece, 1)) {
    // Set before the header is written, so that the RIFF size covers the index.
    indexBytes_ = idx.size();
    if (!WriteHeader(true)) ok = false;
  } else {
    // A full disk: the file ends after its last sample and still plays without the index.
    error_ = io_->Error();
    ok = false;
    CutBack();
    WriteHeader(false);
  }
  if (!io_->Close()) {
    // An earlier failure keeps its own error code rather than being replaced by the one from
    // closing.
    if (ok) error_ = io_->Error();
    ok = false;
  }
  io_.reset();
  return ok ? AviStatus::kOk : AviStatus::kWriteError;
}
