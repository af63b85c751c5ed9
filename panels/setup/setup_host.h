// What the setup sheet needs of the program it sets up: the main dialog's alarm tables with their
// files, and its server slots. The main dialog implements it; the pages keep no other way back.
#pragma once

#include <span>

#include "lists/alarm_settings.h"

enum AlarmKind { ALARM_SENSOR, ALARM_MOTION_DETECTION, ALARM_MOTION_TRACKING };

// The list file of the alarm kind's table.
inline const char* AlarmListFileName(AlarmKind kind) {
  switch (kind) {
    case ALARM_SENSOR: return kSensorListFileName;
    case ALARM_MOTION_DETECTION: return kMotionDetectionListFileName;
    default: return kMotionTrackingListFileName;
  }
}

class SetupHost {
 public:
  virtual ~SetupHost() = default;

  // The alarm kind's global switch (0 off, 1 on) and its per-channel tables, edited in place.
  virtual DWORD& AlarmSwitch(AlarmKind kind) = 0;
  virtual std::span<SensorListEntry, kAlarmChannels> SensorEntries() = 0;
  // ALARM_MOTION_DETECTION or ALARM_MOTION_TRACKING.
  virtual std::span<MotionListEntry, kAlarmChannels> MotionEntries(AlarmKind kind) = 0;
  // The table from its list file (when the sheet is built), and back (when it closes); false
  // when the file could not be written.
  virtual void LoadAlarmList(AlarmKind kind) = 0;
  virtual bool SaveAlarmList(AlarmKind kind) = 0;

  // Empties the channel's server slot in memory: address, user id and password, ports 0.
  virtual void ClearServerSlot(int channel) = 0;
};
