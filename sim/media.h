// What the simulated server streams: compressed video frames read from files, the header it
// puts before each frame, and the voice packets of its audio.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/wire.h"

namespace sim {

struct MediaFrame {
  Bytes payload;
  bool key = false;
};

struct MediaSource {
  bool mpeg4 = true;
  int width = 0;   // from the layer header or the JPEG frame header; 0 when unknown
  int height = 0;
  std::vector<MediaFrame> frames;  // starts with a key frame
};

// An MPEG-4 elementary stream cut at its picture start codes. A key frame carries the video
// object and layer headers (the latest the stream gave), because the client reads the picture
// size from the first bytes of a key frame; stream-level headers and user data are left out.
bool LoadMpeg4(const std::string& path, MediaSource* out, std::string* err);

// JPEG frames: a folder of .jpg/.jpeg files (name order), or one file holding one or more
// images one after another (a single image is repeated; an MJPEG file is cut at its images).
bool LoadJpeg(const std::string& path, MediaSource* out, std::string* err);

// Picks the loader by content: a folder or a file starting with a JPEG start-of-image is JPEG.
bool LoadMedia(const std::string& path, const std::string& format, MediaSource* out,
               std::string* err);

// The header before every video frame: a PES-style header of stream 0xE0 with PTS and DTS
// (90 kHz) and, when motion is given, the 72-byte motion status block. Returns its size (32, or
// 104 with motion). total is the size of header and payload together.
constexpr size_t kFrameHeaderSize = 32;
constexpr size_t kMotionBlockSize = 72;
size_t PutFrameHeader(uint8_t* out, uint64_t pts90k, const uint8_t* motion, size_t total);

// The five-byte PES time stamp with its 4-bit prefix.
void PutPesTimestamp(uint8_t* p, uint8_t prefix, uint64_t ts);

// Audio: one stereo IMA ADPCM block of 1032 bytes (two 4-byte channel headers, 1024 data bytes)
// per 128 ms; the voice packet is a 56-byte PES header before it.
constexpr size_t kAdpcmBlockSize = 1032;
constexpr size_t kVoicePacketSize = 1088;
using AdpcmBlock = std::array<uint8_t, kAdpcmBlockSize>;

struct AudioSource {
  std::vector<AdpcmBlock> blocks;  // empty: silence
};

// A raw file of 1032-byte blocks, a WAV file of IMA ADPCM with that block size, or a WAV file of
// 16-bit stereo PCM at 8000 Hz (encoded here).
bool LoadAudio(const std::string& path, AudioSource* out, std::string* err);

// "tone:HZ" or "tone:HZ:PEAK": a sine of HZ (1 to 3999) on both channels at PEAK (1 to 32767,
// default 16384), encoded here; 125 blocks (16 s), so a tone of whole hertz loops without a seam.
bool MakeTone(const std::string& spec, AudioSource* out, std::string* err);

// block null: silence (all codes 0, both channel states 0).
void PutVoicePacket(uint8_t* out, uint64_t pts90k, const uint8_t* block);

// Encodes 1024 stereo frames (2048 interleaved samples) into one block, carrying the encoder
// state from block to block.
struct AdpcmEncoder {
  int index[2] = {0, 0};
  int predictor[2] = {0, 0};
  int lastCode[2] = {0, 0};
  void EncodeBlock(const int16_t* pcm, uint8_t* out);
};

// Decodes one block (1032 bytes) into 2048 interleaved samples, from its own channel headers;
// false when a header's step index is above 88.
bool DecodeBlock(const uint8_t* block, int16_t* pcm);

// What is wrong with a voice media packet a client sent (1438 bytes), by the layouts of the media
// packet and the voice packet; empty when nothing is. Checked byte by byte: every byte the client
// is to leave zero, the PES header with its PTS and DTS, the filler, and the two channel headers.
std::string ClientVoiceFault(const uint8_t* packet);
// The PTS of a voice packet (90 kHz).
uint64_t VoicePts(const uint8_t* voicePacket);

}  // namespace sim
