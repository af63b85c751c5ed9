// AVI files with a video stream and an optional audio stream: RIFF 'AVI ' with the header list
// (main header, one stream list per stream), the 'movi' list of samples and the 'idx1' index.
//
// A file is written so that it plays at every moment, not only once closed: the header region
// has a fixed size, samples are appended with one system call each (no buffering in the process)
// and after every sample the header is rewritten with the sizes and lengths so far. A file whose
// writer died (killed, power loss) lacks only its index; RepairAviFile gives it one. Nothing is
// forced to the disk here: the kernel holds the data, so a killed process loses nothing written.
//
// The file never grows past its size limit: a sample that would take it (with its index) over
// the limit is refused with kFull and the file stays whole, for the caller to end it and go on
// in a new one. The default limit keeps well inside what every AVI 1.0 reader takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/types.h"

constexpr DWORD MakeFourCC(char a, char b, char c, char d) {
  return DWORD(BYTE(a)) | DWORD(BYTE(b)) << 8 | DWORD(BYTE(c)) << 16 | DWORD(BYTE(d)) << 24;
}

constexpr DWORD streamtypeVIDEO = MakeFourCC('v', 'i', 'd', 's');
constexpr DWORD streamtypeAUDIO = MakeFourCC('a', 'u', 'd', 's');
constexpr WORD WAVE_FORMAT_IMA_ADPCM = 0x11;
constexpr DWORD AVIIF_KEYFRAME = 0x10;
constexpr DWORD AVIF_HASINDEX = 0x10;

// What a stream is: the fields of its stream header, and its name.
struct AVISTREAMINFO {
  DWORD fccType = 0;
  DWORD fccHandler = 0;
  DWORD dwFlags = 0;
  DWORD dwCaps = 0;
  WORD wPriority = 0;
  WORD wLanguage = 0;
  DWORD dwScale = 0;
  DWORD dwRate = 0;
  DWORD dwStart = 0;
  DWORD dwLength = 0;  // kept by the file: the stream's real length is written
  DWORD dwInitialFrames = 0;
  DWORD dwSuggestedBufferSize = 0;
  DWORD dwQuality = 0;
  DWORD dwSampleSize = 0;
  RECT rcFrame;
  DWORD dwEditCount = 0;
  DWORD dwFormatChangeCount = 0;
  char szName[64] = {};
};

// The video stream's format (40 bytes in the file).
struct BITMAPINFOHEADER {
  DWORD biSize = 40;
  LONG biWidth = 0;
  LONG biHeight = 0;
  WORD biPlanes = 0;
  WORD biBitCount = 0;
  DWORD biCompression = 0;
  DWORD biSizeImage = 0;
  LONG biXPelsPerMeter = 0;
  LONG biYPelsPerMeter = 0;
  DWORD biClrUsed = 0;
  DWORD biClrImportant = 0;
};

// The IMA ADPCM wave format (20 bytes in the file: the wave format and the samples per block).
struct IMAADPCMWAVEFORMAT {
  WORD wFormatTag = 0;
  WORD nChannels = 0;
  DWORD nSamplesPerSec = 0;
  DWORD nAvgBytesPerSec = 0;
  WORD nBlockAlign = 0;
  WORD wBitsPerSample = 0;
  WORD cbSize = 2;
  WORD wSamplesPerBlock = 0;
};

// Where an AVI file's bytes go. Every byte of a file passes through one of these, so a test can
// stand in for a full or failing disk. Failures return false and leave the cause in Error()
// (an errno value).
class AviIo {
 public:
  struct Bytes {
    const void* data;
    size_t size;
  };
  virtual ~AviIo() = default;
  // Creates a new file: name in the open folder (its descriptor), or the path name when folder is
  // kAviNoFolder. It never replaces a file and never goes through a link at the name: a name that
  // anything already holds fails with EEXIST.
  virtual bool Create(int folder, const std::string& name) = 0;
  // Opens an existing file to be mended.
  virtual bool OpenExisting(const std::string& path) = 0;
  // All of the pieces, one after the other, at offset.
  virtual bool Write(uint64_t offset, const Bytes* pieces, size_t count) = 0;
  // Up to size bytes at offset; the count read, -1 on failure.
  virtual int64_t Read(uint64_t offset, void* data, size_t size) = 0;
  virtual bool Truncate(uint64_t size) = 0;
  virtual int64_t Size() = 0;
  virtual bool Close() = 0;
  virtual int Error() const = 0;
};

// The folder argument of AviIo::Create and AviFile::CreateIn for a name that is a path.
constexpr int kAviNoFolder = -1;

// The plain file.
std::unique_ptr<AviIo> MakeAviFileIo();
// A file already open: OpenExisting works on it whatever the path, Create refuses. Close closes the
// descriptor when the io owns it, else only lets go of it.
std::unique_ptr<AviIo> MakeAviFileIoOn(int fd, bool owned);

enum class AviStatus {
  kOk,
  kBadArgument,  // nothing written: no such stream, an empty or oversized sample, a position behind
  kFull,         // nothing written: the file would pass its size limit
  kWriteError,   // the write failed (see Error()); the file ends at the last good sample
  kClosed,
};

// Default size limit of a file: 1 GiB, index included.
constexpr uint64_t kAviDefaultMaxFileBytes = uint64_t(1) << 30;
// Largest limit the format allows: sizes and index offsets are 32-bit.
constexpr uint64_t kAviLargestMaxFileBytes = 0xFFFFFFF0u;
// Largest sample a file takes.
constexpr size_t kAviMaxSampleBytes = 16u << 20;
// Bytes before the first sample: the header region, padded, then the 'movi' list's own header.
constexpr uint64_t kAviHeaderBytes = 2048;
constexpr int kAviMaxStreams = 2;

class AviFile {
 public:
  // Creates a new file with an empty header (AviIo::Create: never over a file or through a link
  // of that name). Null when it cannot be made; *error then holds the errno value (EEXIST for a
  // name already taken). io null: the plain file.
  static std::unique_ptr<AviFile> Create(const std::string& path, std::unique_ptr<AviIo> io = nullptr,
                                         uint64_t maxFileBytes = kAviDefaultMaxFileBytes,
                                         int* error = nullptr);
  // The same for a name in an open folder.
  static std::unique_ptr<AviFile> CreateIn(int folder, const std::string& name, std::unique_ptr<AviIo> io = nullptr,
                                           uint64_t maxFileBytes = kAviDefaultMaxFileBytes, int* error = nullptr);
  ~AviFile();
  AviFile(const AviFile&) = delete;
  AviFile& operator=(const AviFile&) = delete;

  // Adds a stream, before the first sample; its header and format are written at once. The
  // stream number (0, 1), or -1 when it cannot be added.
  int CreateVideoStream(const AVISTREAMINFO& info, const BITMAPINFOHEADER& format);
  int CreateAudioStream(const AVISTREAMINFO& info, const IMAADPCMWAVEFORMAT& format);

  // One sample of a stream at a position (one position a chunk). Positions the stream skips
  // become empty samples (a held picture for video); a position behind the stream's next one is
  // refused. The sample is in the file, and the header says so, when kOk returns.
  AviStatus Write(int stream, int64_t position, const void* data, size_t size, bool key);

  // Writes the index and the final header. kWriteError when the index could not be written: the
  // file is then whole but without an index (it still plays; RepairAviFile adds one).
  AviStatus Close();

  bool IsOpen() const { return io_ != nullptr; }
  int Error() const { return error_; }
  uint64_t Size() const { return end_; }
  uint64_t MaxBytes() const { return maxBytes_; }
  // The next position of a stream (its length in chunks).
  int64_t NextPosition(int stream) const;

 private:
  struct Stream {
    AVISTREAMINFO info;
    std::vector<BYTE> format;
    int64_t chunks = 0;
    uint64_t bytes = 0;
    DWORD largest = 0;
    char chunkId[4];
  };
  struct IndexEntry {
    DWORD id, flags, offset, size;
  };

  AviFile(std::unique_ptr<AviIo> io, uint64_t maxBytes);
  int AddStream(const AVISTREAMINFO& info, std::vector<BYTE> format, const char type[2]);
  std::vector<BYTE> Header(bool indexed) const;
  bool WriteHeader(bool indexed);
  void CutBack();

  std::unique_ptr<AviIo> io_;
  uint64_t maxBytes_;
  std::vector<Stream> streams_;
  std::vector<IndexEntry> index_;
  uint64_t end_ = kAviHeaderBytes;  // end of the last good sample
  uint64_t indexBytes_ = 0;         // the idx1 chunk once written
  bool started_ = false;            // a sample has been written
  int error_ = 0;
};

enum class AviRepair {
  kIntact,      // header, index and sizes agree: nothing changed
  kRepaired,    // cut after its last whole sample, index rebuilt, sizes and lengths set
  kUnreadable,  // not an AVI file this layer can mend (or nothing of its samples list is there)
  kIoError,
};

struct AviRepairInfo {
  std::vector<int64_t> chunks;  // per stream, after the repair
  uint64_t bytesCut = 0;        // bytes dropped from the end (torn samples, an old index)
};

// Mends a file whose writer ended without closing it: walks the samples list up to the last
// whole sample, cuts what follows, writes a new index (key frames found again from the data) and
// sets the file and list sizes, the frame count and the stream lengths. Meant for the next start
// of the program, on a file no one writes.
AviRepair RepairAviFile(const std::string& path, AviRepairInfo* info = nullptr,
                        std::unique_ptr<AviIo> io = nullptr);

// A quick look at the header alone: true for an AVI file that was never closed (no index flag,
// or a file size other than the header says), false for a closed one and for anything else.
bool AviNeedsRepair(const std::string& path, std::unique_ptr<AviIo> io = nullptr);

// A stream as the header list describes it.
struct AviStreamHeader {
  DWORD type = 0;
  DWORD handler = 0;
  DWORD scale = 0;
  DWORD rate = 0;
  DWORD sampleSize = 0;
  std::vector<BYTE> format;  // the stream format's bytes
  std::string name;          // the stream's name, empty without one
};

struct AviHeader {
  uint64_t samplesList = 0;  // offset of the samples list ('movi')
  std::vector<AviStreamHeader> streams;
};

// The header of a file as far as its first kAviHeaderBytes: false when they hold no RIFF AVI file
// with its header list and the start of its samples list.
bool ReadAviHeader(AviIo& io, AviHeader* header);
