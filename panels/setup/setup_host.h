// What the setup sheet needs of the program it sets up: the main dialog's alarm tables with their
// files, and its server slots. The main dialog implements it; the pages keep no other way back.
#pragma once

#include <array>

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

// An alarm kind's global switch (0 off, 1 on) and its per-channel settings: the sensor kind's in
// `sensor`, a motion kind's in `motion`.
struct AlarmTable {
  DWORD on = 0;
  std::array<SensorListEntry, kAlarmChannels> sensor{};
  std::array<MotionListEntry, kAlarmChannels> motion{};
};

class SetupHost {
 public:
  virtual ~SetupHost() = default;

  // The alarm kind's table as stored (when the sheet is built): what its list file holds, the
  // switch as the main dialog has it when the file has none.
  virtual void LoadAlarmList(AlarmKind kind, AlarmTable* table) = 0;
  // The table put in force in the main dialog and written to its list file (on OK); false when
  // the file could not be written.
  virtual bool SaveAlarmList(AlarmKind kind, const AlarmTable& table) = 0;

  // Empties the channel's server slot in memory: address, user id and password, ports 0.
  virtual void ClearServerSlot(int channel) = 0;
};
