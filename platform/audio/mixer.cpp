/*
 * Answers the mixer calls from a fixed description of two lines and one volume control, so the
 * queries fill in constants. A caller opens a handle, finds the microphone line, asks for its
 * control and then gets or sets that control's details; the ids handed out by one step are what
 * the next one checks. The level itself lives in the capture volume of gain.h, so all open handles
 * see the same value. The mutex covers just the set of open handles and their counter.
 */
#include "platform/audio/mixer.h"

#include <cstring>
#include <mutex>
#include <set>

#include "platform/audio/gain.h"
#include "platform/audio/pulse.h"

namespace {

constexpr DWORD kWaveInLineId = 0xFFFF0000;
constexpr DWORD kMicrophoneLineId = 0x00010000;
constexpr DWORD kMicrophoneVolumeId = 1;
constexpr DWORD kChannels = 2;
// The query number sits in the low four bits: 0x80000001, the HMIXER bit with a source query,
// gives 1.
constexpr DWORD kQueryMask = 0x0000000F;

std::mutex g_mixersLock;
std::set<HMIXER> g_mixers;
// Raised before use and not reset by a close, so the first handle is 1, not null, and a closed
// handle does not become valid again with a later open.
uintptr_t g_nextMixer = 0;

bool IsOpen(HMIXEROBJ m) {
  std::lock_guard<std::mutex> g(g_mixersLock);
  return g_mixers.count(m) != 0;
}

// Copying one byte less than each zeroed array holds keeps both names terminated; "Microphone
// Volume" is cut to "Microphone Volu" in the 16-byte short name.
void Name(char (&shortName)[MIXER_SHORT_NAME_CHARS], char (&name)[MIXER_LONG_NAME_CHARS], const char* text) {
  std::memset(shortName, 0, sizeof shortName);
  std::memset(name, 0, sizeof name);
  std::strncpy(shortName, text, sizeof shortName - 1);
  std::strncpy(name, text, sizeof name - 1);
}

void FillLine(MIXERLINE* l, DWORD lineId, DWORD componentType, DWORD connections, DWORD controls, const char* name) {
  l->dwDestination = 0;
  l->dwSource = 0;
  l->dwLineID = lineId;
  l->fdwLine = 0;
  l->dwUser = 0;
  l->dwComponentType = componentType;
  l->cChannels = kChannels;
  l->cConnections = connections;
  l->cControls = controls;
  Name(l->szShortName, l->szName, name);
}

// The wave-in destination (no controls of its own) and its one source, the microphone.
void FillWaveInLine(MIXERLINE* l) { FillLine(l, kWaveInLineId, MIXERLINE_COMPONENTTYPE_DST_WAVEIN, 1, 0, "Recording"); }
void FillMicrophoneLine(MIXERLINE* l) {
  FillLine(l, kMicrophoneLineId, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, 0, 1, "Microphone");
}

// Zeroing the structure also leaves cMultipleItems at 0, the value CheckDetails insists on, and
// the missing uniform flag tells callers that left and right can differ.
void FillMicrophoneVolume(MIXERCONTROL* c) {
  std::memset(c, 0, sizeof *c);
  c->cbStruct = sizeof *c;
  c->dwControlID = kMicrophoneVolumeId;
  c->dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
  c->fdwControl = 0;
  c->Bounds.dwMinimum = 0;
  c->Bounds.dwMaximum = 0xFFFF;
  c->Metrics.cSteps = 0x10000;
  Name(c->szShortName, c->szName, "Microphone Volume");
}

// The details of the microphone volume: one value per addressed channel.
MMRESULT CheckDetails(HMIXEROBJ m, const MIXERCONTROLDETAILS* d) {
  if (!IsOpen(m)) return MMSYSERR_INVALHANDLE;
  if (!d || d->cbStruct < sizeof *d || !d->paDetails || d->cbDetails < sizeof(MIXERCONTROLDETAILS_UNSIGNED))
    return MMSYSERR_INVALPARAM;
  if (d->dwControlID != kMicrophoneVolumeId) return MIXERR_INVALCONTROL;
  if (d->cChannels != 1 && d->cChannels != kChannels) return MMSYSERR_INVALPARAM;
  if (d->cMultipleItems != 0) return MMSYSERR_INVALPARAM;
  return MMSYSERR_NOERROR;
}

// Steps by the caller's cbDetails, which may exceed the structure: with 4, channel 1 is at byte 4;
// with 8, at byte 8.
MIXERCONTROLDETAILS_UNSIGNED* Value(const MIXERCONTROLDETAILS* d, DWORD channel) {
  return reinterpret_cast<MIXERCONTROLDETAILS_UNSIGNED*>(static_cast<char*>(d->paDetails) + channel * d->cbDetails);
}

}  // namespace

MMRESULT mixerOpen(HMIXER* mixer, UINT deviceId, DWORD_PTR, DWORD_PTR, DWORD) {
  if (!mixer) return MMSYSERR_INVALPARAM;
  *mixer = nullptr;
  // The probe can take about two seconds, so it runs before the lock is taken; *mixer is already
  // null if it fails.
  if (deviceId != 0 || !PulseServerAnswers()) return MMSYSERR_BADDEVICEID;
  std::lock_guard<std::mutex> g(g_mixersLock);
  *mixer = reinterpret_cast<HMIXER>(++g_nextMixer);
  g_mixers.insert(*mixer);
  return MMSYSERR_NOERROR;
}

MMRESULT mixerClose(HMIXER mixer) {
  std::lock_guard<std::mutex> g(g_mixersLock);
  return g_mixers.erase(mixer) ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
}

MMRESULT mixerGetLineInfo(HMIXEROBJ mixer, MIXERLINE* line, DWORD flags) {
  if (!IsOpen(mixer)) return MMSYSERR_INVALHANDLE;
  if (!line || line->cbStruct < sizeof *line) return MMSYSERR_INVALPARAM;
  switch (flags & kQueryMask) {
    case MIXER_GETLINEINFOF_DESTINATION:
      if (line->dwDestination != 0) return MMSYSERR_INVALPARAM;
      FillWaveInLine(line);
      return MMSYSERR_NOERROR;
    case MIXER_GETLINEINFOF_SOURCE:
      if (line->dwDestination != 0 || line->dwSource != 0) return MIXERR_INVALLINE;
      FillMicrophoneLine(line);
      return MMSYSERR_NOERROR;
    case MIXER_GETLINEINFOF_LINEID:
      if (line->dwLineID == kWaveInLineId) {
        FillWaveInLine(line);
      } else if (line->dwLineID == kMicrophoneLineId) {
        FillMicrophoneLine(line);
      } else {
        return MIXERR_INVALLINE;
      }
      return MMSYSERR_NOERROR;
    case MIXER_GETLINEINFOF_COMPONENTTYPE:
      if (line->dwComponentType == MIXERLINE_COMPONENTTYPE_DST_WAVEIN) {
        FillWaveInLine(line);
      } else if (line->dwComponentType == MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE) {
        FillMicrophoneLine(line);
      } else {
        return MIXERR_INVALLINE;
      }
      return MMSYSERR_NOERROR;
    default:
      return MMSYSERR_INVALFLAG;
  }
}

MMRESULT mixerGetLineControls(HMIXEROBJ mixer, MIXERLINECONTROLS* controls, DWORD flags) {
  if (!IsOpen(mixer)) return MMSYSERR_INVALHANDLE;
  if (!controls || controls->cbStruct < sizeof *controls || !controls->pamxctrl ||
      controls->cbmxctrl < sizeof(MIXERCONTROL))
    return MMSYSERR_INVALPARAM;
  switch (flags & kQueryMask) {
    case MIXER_GETLINECONTROLSF_ALL:
      if (controls->dwLineID == kWaveInLineId) return MIXERR_INVALCONTROL;
      if (controls->dwLineID != kMicrophoneLineId) return MIXERR_INVALLINE;
      // The caller must ask for exactly the one control that the microphone line reports.
      if (controls->cControls != 1) return MMSYSERR_INVALPARAM;
      break;
    case MIXER_GETLINECONTROLSF_ONEBYID:
      if (controls->dwControlID != kMicrophoneVolumeId) return MIXERR_INVALCONTROL;
      controls->dwLineID = kMicrophoneLineId;
      break;
    case MIXER_GETLINECONTROLSF_ONEBYTYPE:
      // An unknown line is told apart from a known line that lacks such a control, which gets the
      // next error.
      if (controls->dwLineID != kWaveInLineId && controls->dwLineID != kMicrophoneLineId) return MIXERR_INVALLINE;
      if (controls->dwLineID != kMicrophoneLineId || controls->dwControlType != MIXERCONTROL_CONTROLTYPE_VOLUME)
        return MIXERR_INVALCONTROL;
      break;
    default:
      return MMSYSERR_INVALFLAG;
  }
  FillMicrophoneVolume(controls->pamxctrl);
  controls->cControls = 1;
  return MMSYSERR_NOERROR;
}

MMRESULT mixerGetControlDetails(HMIXEROBJ mixer, MIXERCONTROLDETAILS* details, DWORD flags) {
  // Flags are judged before the handle here, so a bad query on a closed handle gives
  // MMSYSERR_INVALFLAG.
  if ((flags & kQueryMask) != MIXER_GETCONTROLDETAILSF_VALUE) return MMSYSERR_INVALFLAG;
  const MMRESULT r = CheckDetails(mixer, details);
  if (r != MMSYSERR_NOERROR) return r;
  const DWORD volume = CaptureVolume();
  Value(details, 0)->dwValue = LOWORD(volume);
  // A one-channel caller gets the left level alone, even when the right one differs.
  if (details->cChannels == kChannels) Value(details, 1)->dwValue = HIWORD(volume);
  return MMSYSERR_NOERROR;
}

MMRESULT mixerSetControlDetails(HMIXEROBJ mixer, MIXERCONTROLDETAILS* details, DWORD flags) {
  if ((flags & kQueryMask) != MIXER_SETCONTROLDETAILSF_VALUE) return MMSYSERR_INVALFLAG;
  const MMRESULT r = CheckDetails(mixer, details);
  if (r != MMSYSERR_NOERROR) return r;
  // Capped because a larger left level would spill into the right one's word: 0x10000 would set
  // its lowest bit.
  auto level = [](DWORD v) { return v > 0xFFFF ? DWORD(0xFFFF) : v; };
  const DWORD left = level(Value(details, 0)->dwValue);
  const DWORD right = details->cChannels == kChannels ? level(Value(details, 1)->dwValue) : left;
  // Left 0x8000 and right 0xFFFF are stored as 0xFFFF8000; a one-channel caller's single value
  // sets both sides alike.
  SetCaptureVolume(left | right << 16);
  return MMSYSERR_NOERROR;
}
