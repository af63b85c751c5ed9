// CAviWriter: one recording file. The video stream holds the frames exactly as received (MPEG-4
// or JPEG, not re-encoded); while the channel's audio comes in, a second stream holds its IMA
// ADPCM blocks, aligned to the video by the servers' time stamps.
//
// The video receive thread opens, writes and closes; the voice receive thread writes audio; the
// UI thread may close. Every one of these runs under the writer's own lock.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/avi/avi_file.h"
#include "platform/core/sync.h"

enum AviVideoCodec : int {
  AVI_VIDEO_MPEG4 = 0,
  AVI_VIDEO_MJPEG = 1,
};

// The video stream's rate for an AviRateCode (the scale is always 100): a code of 1 to 1000 is that
// many frames a second, so every frame rate a server reports is the file's; any other code (0:
// none reported) gives 15.
DWORD AviRateForCode(int rateCode);

// The largest frame the video connection can assemble; anything longer is not a frame.
constexpr DWORD kAviMaxVideoFrameBytes = 131072;
// One IMA ADPCM block of the voice stream: two 4-byte channel headers and 1024 data bytes.
constexpr DWORD kAviAudioBlockBytes = 1032;
constexpr DWORD kAviAudioSamplesPerBlock = 1024;
// Audio clock ticks a block stands for when the first block is aligned to the video.
constexpr DWORD kAviAudioClockPerBlock = 5601;
// The longest gap a time stamp jump may open, in seconds of the stream: a server clock that
// leaps (or restarts) must not fill a file with empty pictures or silence.
constexpr DWORD kAviMaxGapSeconds = 10;
constexpr DWORD kAviAudioClockRate = 45000;  // the voice packets' clock: 45 kHz
// How far the audio of a file may run ahead of its video, or of the time since its first picture
// when that is later: voice time stamps that leap, or blocks that come faster than they play,
// must not fill a file with hours of sound. What lies beyond is not written.
constexpr DWORD kAviMaxAudioLeadSeconds = 3;
// Silence stands for blocks that were lost, and those cannot have played later than now: the
// silence a time stamp asks for reaches no further than this past the video's end or the clock.
constexpr DWORD kAviMaxSilenceLeadSeconds = 1;
// A file ends at the first key frame past this share of its size limit, so each file of a
// recording starts with a key frame.
constexpr unsigned kAviKeyFrameReserveDivisor = 16;

enum class AviWrite {
  kWritten,
  kNotOpen,   // no file (or no audio stream)
  kDropped,   // not to be written: audio before the first picture, a repeated block, an early clock
  kRefused,   // not a frame or block: empty, too long, or an audio block of another size
  kFull,      // not written: the file is at its size limit. Close it and go on in the next file
              // (the next free counter of the hour); the frame belongs at the start of that file.
  kFailed,    // the write failed (a full disk): the file is still whole up to its last good sample
};

class CAviWriter {
 public:
  using IoFactory = std::function<std::unique_ptr<AviIo>()>;
  // Milliseconds of a steady clock (GetTickCount when empty).
  using TickSource = std::function<DWORD()>;

  // maxFileBytes bounds each file, index included; io makes the seam each file is written
  // through (the plain file when empty).
  explicit CAviWriter(uint64_t maxFileBytes = kAviDefaultMaxFileBytes, IoFactory io = {}, TickSource ticks = {});
  ~CAviWriter();
  CAviWriter(const CAviWriter&) = delete;
  CAviWriter& operator=(const CAviWriter&) = delete;

  BOOL IsOpen();
  // Creates a new file with its video stream and, when audio is wanted, its audio stream: never
  // over a file or through a link of that name (LastError() is EEXIST when the name is taken).
  // 0 leaves the writer closed and reset.
  BOOL Open(const char* path, int rateCode, int videoFormat, const char* cameraName, int codec,
            int audioWanted, int isNtsc);
  // The same for a name in a folder the caller holds open (its descriptor).
  BOOL OpenIn(int folder, const char* name, int rateCode, int videoFormat, const char* cameraName, int codec,
              int audioWanted, int isNtsc);
  AviWrite WriteVideo(const BYTE* frame, DWORD length, BOOL key, DWORD timeStamp, DWORD streamStamp);
  AviWrite WriteAudio(const BYTE* block, DWORD length, DWORD sequence, DWORD clock);
  // Ends the file with its index. 0 when that failed: the file then plays without an index.
  BOOL Close();
  void Reset();
  // The errno value of the last failed write.
  int LastError();

  // Whether a file's header is one this writer writes (its header region, a video stream of its
  // kinds and sizes, the voice stream when there is one); the camera name it holds goes to *camera.
  static bool WroteHeader(const AviHeader& header, std::string* camera);

 private:
  AviWrite Result(AviStatus s);
  AviWrite WriteAudioBlock(const BYTE* block);
  DWORD MaxVideoStep() const;
  // The audio sample position the file's audio may reach: leadSeconds past the later of its
  // video's end and the time since its first picture.
  int64_t AudioLimit(DWORD now, DWORD leadSeconds) const;

  uint64_t m_maxFileBytes;
  IoFactory m_io;
  TickSource m_ticks;
  int m_lastError = 0;

  DWORD m_audioClock = 0;
  DWORD m_lastVideoStamp = 0;
  DWORD m_lastVideoTime = 0;
  DWORD m_lastAudioSequence = 0;
  std::unique_ptr<AviFile> m_file;
  int m_videoStream = -1;
  int m_audioStream = -1;
  AVISTREAMINFO m_videoInfo;
  BITMAPINFOHEADER m_videoFormat;
  LONG m_videoPosition = -1;
  AVISTREAMINFO m_audioInfo;
  IMAADPCMWAVEFORMAT m_audioFormat;
  LONG m_audioPosition = 0;
  DWORD m_firstVideoStamp = 0;
  DWORD m_firstVideoTick = 0;  // when the first picture was written
  int m_audioWanted = 0;
  int m_rateCode = 0;
  DWORD m_openTime = 0;
  // 0 is a time stamp and a sequence value like any other, so whether one is held is kept apart.
  bool m_haveVideoTime = false;
  bool m_haveAudioSequence = false;
  CRITICAL_SECTION m_lock;
};
