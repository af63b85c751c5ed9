// The Audio panel's volumes on the program's own sound streams: the playback and capture gains.
#pragma once

#include "panels/volumes.h"
#include "platform/audio/gain.h"

class SoundVolumes : public CStreamVolumes {
 public:
  bool SetVolume(SoundStream stream, DWORD volume) override {
    if (stream == SoundStream::Playback)
      SetPlaybackVolume(volume);
    else
      SetCaptureVolume(volume);
    return true;
  }
  bool GetVolume(SoundStream stream, DWORD* volume) override {
    *volume = stream == SoundStream::Playback ? PlaybackVolume() : CaptureVolume();
    return true;
  }
};
