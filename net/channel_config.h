// ChannelConfig: what a channel's server has reported about itself. The control reply dispatcher
// writes it on the UI thread; the decode, display and receive threads read some fields without a
// lock, so every scalar is an atomic (plain reads and writes in the code), and the two fields that
// are not plain values are replaced and read whole under a small lock of their own.
#pragma once

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/core/cstring.h"
#include "platform/core/types.h"

// The motion-detection area of a camera: 18 rows of 3 bytes, row 0 first, cells as bits, most
// significant bit first.
struct MotionMask {
  BYTE bytes[54] = {};
};
static_assert(sizeof(MotionMask) == 54);

// A value that one thread replaces while others read it: each read gives a whole copy.
template <class T>
class SharedValue {
 public:
  SharedValue() = default;
  SharedValue(const SharedValue&) = delete;
  SharedValue& operator=(const T& v) {
    std::lock_guard<std::mutex> g(m_);
    v_ = v;
    return *this;
  }
  T Get() const {
    std::lock_guard<std::mutex> g(m_);
    return v_;
  }
  operator T() const { return Get(); }

 private:
  mutable std::mutex m_;
  T v_{};
};

// One "RSS" record; the reply's index byte picks record 0 or 1.
struct RssItemRecord {
  BYTE item32 = 0;
  BYTE item33 = 0;
  int32_t item34 = 0;
  int32_t item35 = 0;
  int32_t item36 = 0;
  int32_t item37 = 0;
  WORD item38 = 0;  // record 0: the PTZ speed of the main window's slider
};

struct ChannelConfig {
  ChannelConfig() = default;
  ChannelConfig(const ChannelConfig&) = delete;
  ChannelConfig& operator=(const ChannelConfig&) = delete;

  std::atomic<int32_t> loginLevel{0};       // 1 full rights, 2 guest, 0 not yet reported
  std::atomic<BYTE> item16{0};
  std::atomic<BYTE> videoStandard{0};       // 0 NTSC, 1 PAL
  std::atomic<WORD> bitRate{0};             // big-endian on the wire
  std::atomic<int32_t> videoFormat{0};      // 0 CIF, 1 D1
  std::atomic<BYTE> quality{0};             // 1-31
  std::atomic<int32_t> rateControlMode{0};  // 0 VBR, 1 CBR
  std::atomic<int32_t> pictureReference{0}; // the decoder's I-reference flag
  std::atomic<BYTE> frameRate{0};           // frame-rate code of the stream
  SharedValue<CString> cameraName;          // empty until reported
  std::atomic<int32_t> cameraFlip{0};       // 1: pictures mirrored row by row
  std::atomic<int32_t> ptDirection{0};      // 0 normal, 1 reverse
  std::atomic<int32_t> item28{0};
  RssItemRecord rssItems[2];                // UI thread only
  std::atomic<int32_t> motionMode{0};       // 0 off, 1 motion detection, 2 motion tracking
  SharedValue<MotionMask> motionMask;
  BYTE motionBytes[6] = {};                 // "RSM" items 66-71, UI thread only
  std::atomic<double> serverTime{0.0};      // day count from 30 December 1899, last "RST"
  std::atomic<BYTE> userCount{0};           // users on the server
  std::atomic<BYTE> channelIndex{255};      // the window's channel, 255 until assigned
};
