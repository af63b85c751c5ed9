// Wave audio input and output in the style of the Windows multimedia calls the program is written
// against, over PulseAudio (one pa_simple stream per open device, driven by a thread of its own).
//
// Wave in: buffers are prepared and queued with waveInAddBuffer; once started, each queued buffer is
// filled in turn and handed back, marked done, through the open's callback (WIM_DATA, parameter 1
// the header), on the device's capture thread. What arrives while no buffer is queued is lost.
// Wave out: blocks queued with waveOutWrite are played in order; a block is marked done (and
// WOM_DONE sent when a callback was given) once the device has taken its data, so the header may be
// filled again.
//
// A device that cannot be opened (no sound server) leaves the handle null and returns an error, as
// the Windows calls do; every call on a null or closed handle returns MMSYSERR_INVALHANDLE.
// Only 16-bit PCM is supported, one or two channels.
//
// Volumes are software gains on the samples. The speaker volume belongs to the program's playback
// (every wave-out stream it opens, as the per-program volume of the Windows mixer), the microphone
// volume to its capture (see mixer.h); each is held once and read back exactly as set.
#pragma once

#include <cstdint>

#include "platform/core/types.h"

using MMRESULT = UINT;
using DWORD_PTR = uintptr_t;

struct HWAVEIN__;
struct HWAVEOUT__;
using HWAVEIN = HWAVEIN__*;
using HWAVEOUT = HWAVEOUT__*;

constexpr UINT WAVE_MAPPER = UINT(-1);

constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NOMEM = 7;
constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;
constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT WAVERR_BADFORMAT = 32;
constexpr MMRESULT WAVERR_STILLPLAYING = 33;
constexpr MMRESULT WAVERR_UNPREPARED = 34;

// Callback messages.
constexpr UINT MM_WOM_OPEN = 0x3BB;
constexpr UINT MM_WOM_CLOSE = 0x3BC;
constexpr UINT MM_WOM_DONE = 0x3BD;
constexpr UINT MM_WIM_OPEN = 0x3BE;
constexpr UINT MM_WIM_CLOSE = 0x3BF;
constexpr UINT MM_WIM_DATA = 0x3C0;
constexpr UINT WOM_OPEN = MM_WOM_OPEN;
constexpr UINT WOM_CLOSE = MM_WOM_CLOSE;
constexpr UINT WOM_DONE = MM_WOM_DONE;
constexpr UINT WIM_OPEN = MM_WIM_OPEN;
constexpr UINT WIM_CLOSE = MM_WIM_CLOSE;
constexpr UINT WIM_DATA = MM_WIM_DATA;

// Open flags: how the device reports. Only these two are supported.
constexpr DWORD CALLBACK_NULL = 0x00000;
constexpr DWORD CALLBACK_FUNCTION = 0x30000;

constexpr WORD WAVE_FORMAT_PCM = 1;

struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
};

// Header flags.
constexpr DWORD WHDR_DONE = 0x01;
constexpr DWORD WHDR_PREPARED = 0x02;
constexpr DWORD WHDR_INQUEUE = 0x10;

struct WAVEHDR {
  char* lpData;
  DWORD dwBufferLength;
  DWORD dwBytesRecorded;
  DWORD_PTR dwUser;
  DWORD dwFlags;  // changed by the device thread; read it with WaveHeaderFlags
  DWORD dwLoops;
  WAVEHDR* lpNext;
  DWORD_PTR reserved;
};

// The header's flags as the device thread last left them.
DWORD WaveHeaderFlags(const WAVEHDR* header);

// Callback functions of CALLBACK_FUNCTION: (device, message, instance, parameter 1, parameter 2).
using WAVEINPROC = void (*)(HWAVEIN, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR);
using WAVEOUTPROC = void (*)(HWAVEOUT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR);

// deviceId is WAVE_MAPPER or 0 (the sound server's default source or sink). The open waits for
// the server's answer (bounded by the client library's reply time-out).
MMRESULT waveInOpen(HWAVEIN* device, UINT deviceId, const WAVEFORMATEX* format, DWORD_PTR callback,
                    DWORD_PTR instance, DWORD flags);
MMRESULT waveInPrepareHeader(HWAVEIN device, WAVEHDR* header, UINT headerSize);
MMRESULT waveInUnprepareHeader(HWAVEIN device, WAVEHDR* header, UINT headerSize);
MMRESULT waveInAddBuffer(HWAVEIN device, WAVEHDR* header, UINT headerSize);
MMRESULT waveInStart(HWAVEIN device);
// Stops filling; the buffer being filled comes back done with what it holds, the others stay queued.
MMRESULT waveInStop(HWAVEIN device);
// Stops filling and hands every queued buffer back, marked done.
MMRESULT waveInReset(HWAVEIN device);
// WAVERR_STILLPLAYING while buffers are queued. Otherwise ends the capture thread (after the
// callbacks it is delivering) and closes the device.
MMRESULT waveInClose(HWAVEIN device);

MMRESULT waveOutOpen(HWAVEOUT* device, UINT deviceId, const WAVEFORMATEX* format, DWORD_PTR callback,
                     DWORD_PTR instance, DWORD flags);
MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, UINT headerSize);
MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, UINT headerSize);
MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, UINT headerSize);
// Stops playback at once and hands every queued block back, marked done.
MMRESULT waveOutReset(HWAVEOUT device);
// WAVERR_STILLPLAYING while blocks are queued. Otherwise lets what the server holds play out
// (a quarter of a second at most) unless the device was reset, and closes it.
MMRESULT waveOutClose(HWAVEOUT device);
// The program's playback volume: left in the low word, right in the high word, 0 to 0xFFFF each.
// Any open wave-out device sets and reads it.
MMRESULT waveOutSetVolume(HWAVEOUT device, DWORD volume);
MMRESULT waveOutGetVolume(HWAVEOUT device, DWORD* volume);
