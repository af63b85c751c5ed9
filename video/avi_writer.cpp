/*
 * Records one camera channel to an AVI file by turning received frames and voice blocks into
 * positions in two streams. OpenIn creates the file and describes its streams, after which
 * WriteVideo and WriteAudio compute a position and hand the data to m_file, with Result
 * translating the outcome. Video leads: its first frame sets the stamp and tick against which
 * audio is aligned and limited, so sound arriving earlier is dropped. Close finishes the file and
 * clears the per-file state through Reset, leaving the writer ready for another open.
 */
#include "video/avi_writer.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr DWORD kVideoScale = 100;
constexpr DWORD kAudioRate = 8000;
// Whole blocks only: 10 * 8000 / 1024 gives 78.
constexpr DWORD kMaxSilentBlocks = kAviMaxGapSeconds * kAudioRate / kAviAudioSamplesPerBlock;
constexpr DWORD kMaxFirstBlockGap = kAviMaxGapSeconds * kAviAudioClockRate;

const BYTE kSilentBlock[kAviAudioBlockBytes] = {};

// Frame size by video format and standard; the width of format 0 is written as 320.
void FrameSize(int videoFormat, int isNtsc, LONG& width, LONG& height) {
  // A format other than 0 or 1 leaves 0 x 0, and an isNtsc other than 1 selects the taller size.
  width = height = 0;
  if (videoFormat == 0) width = 320, height = isNtsc == 1 ? 240 : 288;
  if (videoFormat == 1) width = 720, height = isNtsc == 1 ? 480 : 576;
}

}  // namespace

DWORD AviRateForCode(int rateCode) {
  // Rate over scale is the frame rate: code 30 gives 3000 over 100.
  return rateCode >= 1 && rateCode <= 1000 ? DWORD(rateCode) * kVideoScale : 15 * kVideoScale;
}

CAviWriter::CAviWriter(uint64_t maxFileBytes, IoFactory io, TickSource ticks)
    : m_maxFileBytes(maxFileBytes), m_io(std::move(io)), m_ticks(ticks ? std::move(ticks) : TickSource(GetTickCount)) {
  // The lock has to exist before Reset, which takes it.
  InitializeCriticalSection(&m_lock);
  Reset();
}

CAviWriter::~CAviWriter() {
  // Close takes the lock, so it must run before the lock is deleted.
  Close();
  DeleteCriticalSection(&m_lock);
}

BOOL CAviWriter::IsOpen() {
  CSectionLock hold(&m_lock);
  return m_file != nullptr;
}

int CAviWriter::LastError() {
  CSectionLock hold(&m_lock);
  return m_lastError;
}

void CAviWriter::Reset() {
  // Close and OpenIn arrive here already holding this lock, so it must stay re-entrant for the
  // same thread.
  CSectionLock hold(&m_lock);
  // Drops the file object without asking it to close; Close does that first. m_lastError is
  // deliberately not among the fields cleared here, so the reason for a failed open can still be
  // read afterwards.
  m_file.reset();
  m_videoStream = m_audioStream = -1;
  m_videoInfo = AVISTREAMINFO();
  m_videoFormat = BITMAPINFOHEADER();
  m_audioInfo = AVISTREAMINFO();
  m_audioFormat = IMAADPCMWAVEFORMAT();
  m_videoPosition = -1;
  m_audioPosition = 0;
  m_audioClock = m_lastVideoStamp = m_lastVideoTime = m_firstVideoStamp = m_firstVideoTick = 0;
  m_lastAudioSequence = 0;
  m_haveVideoTime = m_haveAudioSequence = false;
  m_audioWanted = 0;
}

BOOL CAviWriter::Open(const char* path, int rateCode, int videoFormat, const char* cameraName, int codec,
                      int audioWanted, int isNtsc) {
  return OpenIn(kAviNoFolder, path, rateCode, videoFormat, cameraName, codec, audioWanted, isNtsc);
}

BOOL CAviWriter::OpenIn(int folder, const char* name, int rateCode, int videoFormat, const char* cameraName, int codec,
                        int audioWanted, int isNtsc) {
  CSectionLock hold(&m_lock);
  if (m_file) Close();
  m_rateCode = rateCode;
  m_openTime = m_ticks();
  int error = 0;
  // A null name becomes an empty one, and without a factory a null io is passed.
  m_file = AviFile::CreateIn(folder, name ? name : "", m_io ? m_io() : nullptr, m_maxFileBytes, &error);
  if (!m_file) {
    m_lastError = error;
    Close();
    return 0;
  }

  const bool jpeg = codec == AVI_VIDEO_MJPEG;
  LONG width, height;
  FrameSize(videoFormat, isNtsc, width, height);
  m_videoInfo.fccType = streamtypeVIDEO;
  m_videoInfo.fccHandler = jpeg ? MakeFourCC('m', 'j', 'p', 'g') : MakeFourCC('d', 'i', 'v', 'x');
  m_videoInfo.dwScale = kVideoScale;
  m_videoInfo.dwRate = AviRateForCode(rateCode);
  m_videoInfo.dwLength = 1;
  m_videoInfo.dwQuality = 10000;
  m_videoInfo.rcFrame = CRect(0, 0, width, height);
  // Copies at most one character less than the field holds, so a long name is cut and the final
  // byte stays as Reset left it.
  if (cameraName) strncpy(m_videoInfo.szName, cameraName, sizeof m_videoInfo.szName - 1);
  m_videoFormat.biWidth = width;
  m_videoFormat.biHeight = height;
  m_videoFormat.biPlanes = 1;
  m_videoFormat.biBitCount = 24;
  m_videoFormat.biCompression = jpeg ? MakeFourCC('m', 'j', 'p', 'g') : MakeFourCC('x', 'v', 'i', 'd');
  m_videoFormat.biSizeImage = DWORD(width * height * 3);
  m_videoStream = m_file->CreateVideoStream(m_videoInfo, m_videoFormat);
  m_videoPosition = -1;
  if (m_videoStream < 0) {
    // The error is copied first because Close destroys the file object that holds it.
    m_lastError = m_file->Error();
    Close();
    return 0;
  }

  m_audioWanted = audioWanted;
  if (audioWanted) {
    m_audioInfo.fccType = streamtypeAUDIO;
    // One stream unit is a whole block: 8000 / 1024 is 7.8125 blocks a second. WriteAudioBlock
    // therefore divides its sample position by the same 1024.
    m_audioInfo.dwScale = kAviAudioSamplesPerBlock;
    m_audioInfo.dwRate = kAudioRate;
    m_audioInfo.dwLength = DWORD(-1);
    m_audioInfo.dwQuality = DWORD(-1);
    m_audioInfo.dwSampleSize = kAviAudioBlockBytes;
    m_audioFormat.wFormatTag = WAVE_FORMAT_IMA_ADPCM;
    m_audioFormat.nChannels = 2;
    m_audioFormat.nSamplesPerSec = kAudioRate;
    m_audioFormat.nAvgBytesPerSec = kAudioRate;
    m_audioFormat.nBlockAlign = WORD(kAviAudioBlockBytes);
    m_audioFormat.wBitsPerSample = 4;
    m_audioFormat.cbSize = 2;
    m_audioFormat.wSamplesPerBlock = WORD(kAviAudioSamplesPerBlock);
    m_audioStream = m_file->CreateAudioStream(m_audioInfo, m_audioFormat);
    if (m_audioStream < 0) {
      m_lastError = m_file->Error();
      Close();
      return 0;
    }
  }
  return 1;
}

AviWrite CAviWriter::Result(AviStatus s) {
  switch (s) {
    case AviStatus::kOk: return AviWrite::kWritten;
    case AviStatus::kFull: return AviWrite::kFull;
    case AviStatus::kBadArgument: return AviWrite::kRefused;
    case AviStatus::kClosed: return AviWrite::kNotOpen;
    case AviStatus::kWriteError: break;
  }
  // Reached for write errors only, so a full file or a refused argument leaves the last error as
  // it was. The caller must have checked that m_file is set.
  m_lastError = m_file->Error();
  return AviWrite::kFailed;
}

DWORD CAviWriter::MaxVideoStep() const {
  // At 30 frames a second this is 10 * 3000 / 100 = 300 positions. The floor of 1 keeps the clamp
  // in WriteVideo valid.
  return std::max<DWORD>(1, kAviMaxGapSeconds * m_videoInfo.dwRate / kVideoScale);
}

AviWrite CAviWriter::WriteVideo(const BYTE* frame, DWORD length, BOOL key, DWORD timeStamp, DWORD streamStamp) {
  if (!frame || length == 0 || length > kAviMaxVideoFrameBytes) return AviWrite::kRefused;
  CSectionLock hold(&m_lock);
  if (!m_file || m_videoStream < 0) return AviWrite::kNotOpen;

  // The time stamps place the frame; a step back or none still moves on by one position, and a
  // leap is held to the longest gap.
  LONG position = 0;
  if (m_haveVideoTime) {
    // Unsigned subtraction read as signed survives a wrap of the stamp: from 0xFFFFFFFF to 1 is a
    // step of 2. With position 5 held, a step of 3 gives 8, a step of -10 gives 6, and a huge one
    // at 30 frames a second gives 305.
    int32_t step = int32_t(timeStamp - m_lastVideoTime);
    position = m_videoPosition + LONG(std::clamp<int64_t>(step, 1, MaxVideoStep()));
  }
  // Near the limit a key frame starts the next file rather than ending this one.
  uint64_t max = m_file->MaxBytes();
  // With a divisor of 16, a limit of 1600 bytes would end the file at the first key frame from
  // 1500 on. The position test exempts a file's first frame. Returning here leaves the timing
  // fields untouched.
  if (key && m_videoPosition >= 0 && m_file->Size() >= max - max / kAviKeyFrameReserveDivisor)
    return AviWrite::kFull;

  AviWrite r = Result(m_file->Write(m_videoStream, position, frame, length, key != 0));
  if (r != AviWrite::kWritten && r != AviWrite::kFailed) return r;
  // A lost frame keeps its place: the next one is timed as if it had been written.
  m_lastVideoStamp = streamStamp;
  // Set once per file, since the audio alignment and AudioLimit both measure from the first frame.
  if (m_videoPosition < 0) {
    m_firstVideoStamp = streamStamp;
    m_firstVideoTick = m_ticks();
  }
  m_videoPosition = position;
  m_lastVideoTime = timeStamp;
  m_haveVideoTime = true;
  return r;
}

AviWrite CAviWriter::WriteAudioBlock(const BYTE* block) {
  AviWrite r = Result(m_file->Write(m_audioStream, m_audioPosition / LONG(kAviAudioSamplesPerBlock), block,
                                    kAviAudioBlockBytes, true));
  // m_audioPosition counts samples, not blocks, and advances only after a successful write.
  if (r == AviWrite::kWritten) m_audioPosition += LONG(kAviAudioSamplesPerBlock);
  return r;
}

int64_t CAviWriter::AudioLimit(DWORD now, DWORD leadSeconds) const {
  // Time at the end of the last frame, in samples: position 299 at rate 3000 gives 300 * 100 *
  // 8000 / 3000 = 80000, ten seconds. The 64-bit product keeps long recordings from overflowing.
  const int64_t video = int64_t(m_videoPosition + 1) * kVideoScale * kAudioRate / m_videoInfo.dwRate;
  // The DWORD difference stays right when the millisecond counter wraps between the two readings.
  const int64_t clock = int64_t(DWORD(now - m_firstVideoTick)) * kAudioRate / 1000;
  return std::max(video, clock) + int64_t(leadSeconds) * kAudioRate;
}

AviWrite CAviWriter::WriteAudio(const BYTE* block, DWORD length, DWORD sequence, DWORD clock) {
  if (!block || length != kAviAudioBlockBytes) return AviWrite::kRefused;
  CSectionLock hold(&m_lock);
  if (!m_file || m_audioStream < 0) return AviWrite::kNotOpen;
  // Without a first frame there is no stamp to align to and no tick for AudioLimit.
  if (m_videoPosition < 0) return AviWrite::kDropped;
  m_audioClock = clock;

  DWORD silent = 0;
  if (!m_haveAudioSequence) {
    // The first block is placed against the first picture by the two clocks. A block without a
    // clock (0), or clocks too far apart to belong together, is written as it comes.
    int32_t ahead = int32_t(clock - m_firstVideoStamp);
    // Widened before negating, because the lowest 32-bit value has no positive counterpart.
    DWORD gap = ahead < 0 ? DWORD(-int64_t(ahead)) : DWORD(ahead);
    if (clock != 0 && gap > kAviAudioClockPerBlock && gap <= kMaxFirstBlockGap) {
      // The block predates the picture. No sequence is recorded, so the next block is aligned
      // afresh by its clock.
      if (ahead < 0) return AviWrite::kDropped;
      // A clock 56010 ticks after the first picture gives 56010 / 5601 = 10 silent blocks.
      silent = gap / kAviAudioClockPerBlock;
    }
  } else {
    // A difference of 1 is the next block in line; 4 means three were lost and asks for three
    // silent ones. The unsigned difference also carries over a wrap of the count.
    DWORD d = sequence - m_lastAudioSequence;
    if (d == 0) return AviWrite::kDropped;
    // A count that went back (a server that restarted) adds no silence.
    if (int32_t(d) > 1) silent = std::min(d - 1, kMaxSilentBlocks);
  }

  // However the time stamps run, and however fast the blocks come, the sound stays within reach
  // of the pictures (or of the clock, while no pictures come). The block counts as taken either
  // way, so a later one does not make up for it with silence.
  const DWORD now = m_ticks();
  const int64_t samples = kAviAudioSamplesPerBlock;
  if (m_audioPosition + samples > AudioLimit(now, kAviMaxAudioLeadSeconds)) {
    m_lastAudioSequence = sequence;
    m_haveAudioSequence = true;
    return AviWrite::kDropped;
  }
  // With the limit at 88000 samples and the position at 80000, room is 8000 / 1024 = 7 blocks, so
  // a request for 20 is cut to 7. Sound already past the limit makes room negative, which the
  // clamp turns into no silence.
  const int64_t room = (AudioLimit(now, kAviMaxSilenceLeadSeconds) - m_audioPosition) / samples;
  silent = DWORD(std::clamp<int64_t>(room, 0, silent));

  for (DWORD i = 0; i < silent; ++i) {
    AviWrite r = WriteAudioBlock(kSilentBlock);
    if (r != AviWrite::kWritten) return r;
  }
  AviWrite r = WriteAudioBlock(block);
  // A failed block also counts as taken, so the next in sequence is not preceded by silence for
  // it. A full file records nothing.
  if (r == AviWrite::kWritten || r == AviWrite::kFailed) {
    m_lastAudioSequence = sequence;
    m_haveAudioSequence = true;
  }
  return r;
}

BOOL CAviWriter::Close() {
  CSectionLock hold(&m_lock);
  BOOL ok = 1;
  // With no file open this is skipped and Close succeeds, so calling it repeatedly is harmless.
  if (m_file && m_file->Close() != AviStatus::kOk) {
    m_lastError = m_file->Error();
    ok = 0;
  }
  // Runs even after a failed close; the error was saved above because this destroys the file
  // object.
  Reset();
  return ok;
}

bool CAviWriter::WroteHeader(const AviHeader& h, std::string* camera) {
  // Little-endian reads without a bounds check: the format sizes, 40 and 20 bytes, must be
  // verified before these are used.
  auto u16 = [](const std::vector<BYTE>& b, size_t at) { return DWORD(b[at] | b[at + 1] << 8); };
  auto u32 = [&](const std::vector<BYTE>& b, size_t at) { return u16(b, at) | u16(b, at + 2) << 16; };
  if (h.samplesList != kAviHeaderBytes - 12 || h.streams.empty() || h.streams.size() > 2) return false;

  const AviStreamHeader& v = h.streams[0];
  const DWORD mjpg = MakeFourCC('m', 'j', 'p', 'g');
  bool mpeg4 = v.handler == MakeFourCC('d', 'i', 'v', 'x');
  // The rate must survive the trip through AviRateForCode: 3000 becomes code 30 and 3000 again,
  // while 3050 also becomes 3000 and is rejected.
  if (v.type != streamtypeVIDEO || !(mpeg4 || v.handler == mjpg) || v.scale != kVideoScale ||
      AviRateForCode(int(v.rate / kVideoScale)) != v.rate || v.format.size() != 40)
    return false;
  const std::vector<BYTE>& f = v.format;
  LONG width = LONG(u32(f, 4)), height = LONG(u32(f, 8));
  bool sized = false;
  // Format 2 stands for the unknown formats, for which OpenIn writes a size of 0 x 0.
  for (int format = 0; format <= 2; ++format)
    for (int ntsc = 0; ntsc <= 1; ++ntsc) {
      LONG w, hh;
      FrameSize(format, ntsc, w, hh);
      sized |= w == width && hh == height;
    }
  if (u32(f, 0) != 40 || !sized || u16(f, 12) != 1 || u16(f, 14) != 24 ||
      u32(f, 16) != (mpeg4 ? MakeFourCC('x', 'v', 'i', 'd') : mjpg) || u32(f, 20) != DWORD(width * height * 3))
    return false;

  if (h.streams.size() == 2) {
    const AviStreamHeader& a = h.streams[1];
    if (a.type != streamtypeAUDIO || a.handler != 0 || a.scale != kAviAudioSamplesPerBlock || a.rate != kAudioRate ||
        a.sampleSize != kAviAudioBlockBytes || a.format.size() != 20)
      return false;
    const std::vector<BYTE>& w = a.format;
    if (u16(w, 0) != WAVE_FORMAT_IMA_ADPCM || u16(w, 2) != 2 || u32(w, 4) != kAudioRate || u32(w, 8) != kAudioRate ||
        u16(w, 12) != kAviAudioBlockBytes || u16(w, 14) != 4 || u16(w, 16) != 2 || u16(w, 18) != kAviAudioSamplesPerBlock)
      return false;
  }
  // Assigned only once the whole header has matched; the caller's string is otherwise unchanged,
  // and a null pointer skips it.
  if (camera) *camera = v.name;
  return true;
}
