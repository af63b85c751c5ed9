// The volumes of the viewer's two sound streams, as the Audio panel sets and reads them: what the
// viewer plays (the speaker volume) and what it captures (the microphone volume). A volume holds the
// left level in its low word and the right level in its high word, 0 to 0xFFFF each, and reads back
// exactly as it was set, from the stream it was set on.
#pragma once

#include "platform/core/types.h"

enum class SoundStream { Playback, Capture };

class CStreamVolumes {
 public:
  virtual ~CStreamVolumes() = default;
  // False when the stream's volume cannot be reached; nothing is changed then.
  virtual bool SetVolume(SoundStream stream, DWORD volume) = 0;
  virtual bool GetVolume(SoundStream stream, DWORD* volume) = 0;
};

// While no sound layer is wired in: neither stream can be reached.
CStreamVolumes& NoStreamVolumes();
