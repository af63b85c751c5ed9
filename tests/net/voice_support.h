// What the voice tests share: a main dialog for the voice threads (its audio object, current
// channel, voice-send logins and the channels' voice connections), blocks of a tone as the
// encoder or a server makes them, and what a block sounds like.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

#include "net/voice_threads.h"
#include "tests/net/frames.h"
#include "tests/net/support.h"

namespace nettest {

class VoiceHost : public VoiceThreadsHost, public AudioDuplexOwner {
 public:
  VoiceHost()
      : sendMutex_(CreateMutex(nullptr, FALSE, nullptr)),
        recvMutex_(CreateMutex(nullptr, FALSE, nullptr)),
        encodeEvent_(CreateEvent(nullptr, FALSE, FALSE, kAudioEncodeEventName)) {
    for (auto& l : loggedIn) l = 0;
  }
  ~VoiceHost() override {
    duplex_.reset();  // its capture thread uses the send mutex
    CloseHandle(sendMutex_);
    CloseHandle(recvMutex_);
    CloseHandle(encodeEvent_);
  }
  // The audio object, made on demand (with the devices of whatever sound server answers).
  CAudioDuplex& Duplex() {
    if (!duplex_) duplex_ = std::make_unique<CAudioDuplex>(this);
    return *duplex_;
  }
  void DropDuplex() { duplex_.reset(); }

  CAudioDuplex* AudioDuplex() override { return duplex_.get(); }
  int CurrentVoiceChannel() override { return current; }
  bool VoiceSendLoggedIn(int c) override { return loggedIn[size_t(c)] != 0; }
  CVoiceSendConnection* VoiceSendConnection(int c) override { return &send[size_t(c)]; }
  CVoiceRecvConnection* VoiceRecvConnection(int c) override { return &recv[size_t(c)]; }
  HANDLE VoiceRecvMutex() override { return recvMutex_; }
  HANDLE VoiceSendMutex() override { return sendMutex_; }
  void SignalAudioEncoded() override { SetEvent(encodeEvent_); }

  std::atomic<int> current{0};
  std::array<std::atomic<int>, kVoiceChannels> loggedIn;
  std::array<CVoiceSendConnection, kVoiceChannels> send;
  std::array<CVoiceRecvConnection, kVoiceChannels> recv;

 private:
  HANDLE sendMutex_, recvMutex_, encodeEvent_;
  std::unique_ptr<CAudioDuplex> duplex_;
};

// Interleaved stereo: one block of a sine on both channels, from sample `from` of the tone on.
inline std::vector<int16_t> ToneBlock(double hz, double peak, long from) {
  std::vector<int16_t> pcm(AUDIO_BLOCK_SAMPLES);
  for (int i = 0; i < AUDIO_BLOCK_FRAMES; ++i)
    pcm[size_t(2 * i)] = pcm[size_t(2 * i + 1)] = int16_t(std::lround(peak * std::sin(2 * M_PI * hz * (from + i) / 8000)));
  return pcm;
}

// Has the encoder put one block of the tone into its send ring.
inline void EncodeTone(CAudioDuplex& d, double hz, long from) {
  const std::vector<int16_t> pcm = ToneBlock(hz, 12000, from);
  std::memcpy(d.CaptureCopy(), pcm.data(), AUDIO_PCM_BLOCK_BYTES);
  d.EncodeBlock();
}

// A server's voice media packet of one block of the tone (time stamp = block number; its PES clock
// block x 128 unless given).
inline Bytes ServerVoicePacket(double hz, long block, double peak = 12000, long clock = -1) {
  AdpcmState l, r, hl, hr;
  short ll = 0, lr = 0;
  Bytes p = MediaPacket(0);
  for (int i = 0; i < 4; ++i) p[size_t(11 + i)] = BYTE(DWORD(block) >> (8 * i));
  BYTE* v = p.data() + MEDIA_PAYLOAD_OFFSET;
  std::memset(v, 0, MEDIA_PAYLOAD_SIZE);
  const std::vector<int16_t> pcm = ToneBlock(hz, peak, block * AUDIO_BLOCK_FRAMES);
  EncodeAdpcmBlock(pcm.data(), &l, &r, &ll, &lr, v + VOICE_DATA_OFFSET, &hl, &hr);
  PutVoicePacketHeader(v, DWORD(clock < 0 ? block * 128 : clock), hl, hr);
  return p;
}

// The energy of a frequency in one channel of interleaved stereo, against the whole (0 to 1).
inline double ToneShare(const int16_t* pcm, int frames, double hz) {
  double re = 0, im = 0, all = 0;
  for (int i = 0; i < frames; ++i) {
    const double s = pcm[2 * i];
    re += s * std::cos(2 * M_PI * hz * i / 8000);
    im += s * std::sin(2 * M_PI * hz * i / 8000);
    all += s * s;
  }
  return all > 0 ? 2 * (re * re + im * im) / frames / all : 0;
}

// The longest run of quiet samples (under a quarter of peak) in one channel of interleaved stereo,
// from its first to its last loud sample, in milliseconds: a gap in the sound.
inline double LongestGapMs(const std::vector<int16_t>& pcm, int channel, double peak) {
  long first = -1, last = -1;
  for (size_t i = 0; i < pcm.size() / 2; ++i)
    if (std::abs(pcm[2 * i + size_t(channel)]) > peak / 2) {
      if (first < 0) first = long(i);
      last = long(i);
    }
  long longest = 0, run = 0;
  for (long i = first; first >= 0 && i <= last; ++i) {
    run = std::abs(pcm[2 * size_t(i) + size_t(channel)]) < peak / 4 ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest * 1000.0 / 8000;
}

// A block of a voice packet, decoded with its own header's states.
inline std::vector<int16_t> DecodeVoicePacket(const BYTE* voicePacket) {
  AdpcmState l, r;
  std::vector<int16_t> pcm(AUDIO_BLOCK_SAMPLES);
  if (!ReadVoiceStates(voicePacket, &l, &r)) return {};
  DecodeAdpcmBlock(voicePacket + VOICE_DATA_OFFSET, l, r, pcm.data());
  return pcm;
}

// The frames a client wrote on a voice-send connection, read by the layouts: typed text frames and
// voice media packets. Anything else is junk and ends the reading.
struct SentFrame {
  std::string code;  // "MED" for a media packet
  Bytes body;
};
inline std::vector<SentFrame> ReadSent(const Bytes& b, size_t* junkAt) {
  std::vector<SentFrame> out;
  size_t at = 0;
  *junkAt = SIZE_MAX;
  while (at < b.size()) {
    auto junk = [&] {
      *junkAt = at;
      return out;
    };
    if (b.size() - at < 19 || !std::equal(kStart.begin(), kStart.end(), b.begin() + long(at))) return junk();
    if (b[at + 9] == FRAME_MEDIA) {
      if (b.size() - at < MEDIA_PACKET_SIZE || std::memcmp(&b[at + 5], "590", 4) ||
          !std::equal(kEnd.begin(), kEnd.end(), b.begin() + long(at + MEDIA_END_OFFSET)))
        return junk();
      out.push_back({"MED", Bytes(b.begin() + long(at + 33), b.begin() + long(at + 33 + 1088))});
      at += MEDIA_PACKET_SIZE;
      continue;
    }
    const int len = std::stoi(std::string(reinterpret_cast<const char*>(&b[at + 5]), 3), nullptr, 16);
    const size_t total = size_t(len) + 14;
    if (b[at + 9] != FRAME_TEXT || b.size() - at < total ||
        !std::equal(kEnd.begin(), kEnd.end(), b.begin() + long(at + 9 + size_t(len))))
      return junk();
    out.push_back({std::string(reinterpret_cast<const char*>(&b[at + 10]), 3),
                   Bytes(b.begin() + long(at + 14), b.begin() + long(at + 9 + size_t(len)))});
    at += total;
  }
  return out;
}

}  // namespace nettest
