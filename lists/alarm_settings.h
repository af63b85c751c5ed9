// The alarm settings files: per alarm kind a global switch and one entry per channel.
// "SensorList.lst", 132 bytes: the sensor alarm switch (u32), then sixteen 8-byte SensorListEntry.
// "MotionDetectionList.lst" and "MotionTrackingList.lst", 100 bytes each: the switch (u32), then
// sixteen 6-byte MotionListEntry. Little-endian, no padding.
#pragma once

#include <span>

#include "lists/list_file.h"

constexpr char kSensorListFileName[] = "SensorList.lst";
constexpr char kMotionDetectionListFileName[] = "MotionDetectionList.lst";
constexpr char kMotionTrackingListFileName[] = "MotionTrackingList.lst";

constexpr int kAlarmChannels = 16;
constexpr size_t kSensorListEntrySize = 8;
constexpr size_t kMotionListEntrySize = 6;
constexpr size_t kSensorListFileSize = 4 + kAlarmChannels * kSensorListEntrySize;  // 132
constexpr size_t kMotionListFileSize = 4 + kAlarmChannels * kMotionListEntrySize;  // 100

constexpr BYTE kSensorInputNone = 8;
constexpr BYTE kRelayOutputNone = 4;
constexpr WORD kLastRecordTimeCode = 3;

// One channel's sensor alarm setting; a default entry triggers nothing.
#pragma pack(push, 1)
struct SensorListEntry {
  DWORD setup = 0;                  // 1: alarm recording set up for the channel
  BYTE input = kSensorInputNone;    // sensor input 0-7 that triggers; 8 none
  BYTE output = kRelayOutputNone;   // relay output 0-3 the alarm switches on; 4 none
  WORD recordTime = 0;              // 0 5 s, 1 15 s, 2 30 s, 3 60 s

  bool operator==(const SensorListEntry&) const = default;
};
#pragma pack(pop)
static_assert(sizeof(SensorListEntry) == kSensorListEntrySize);

// One channel's motion-detection or motion-tracking alarm setting.
struct MotionListEntry {
  DWORD setup = 0;      // 1: alarm recording set up for the channel
  WORD recordTime = 0;  // as in SensorListEntry

  bool operator==(const MotionListEntry&) const = default;
};

// The length of an alarm recording: 5, 15, 30 or 60 s; any other code 0 ms.
DWORD RecordTimeMilliseconds(WORD code);

// Loads a settings file. The entries are first set to their defaults; an entry the file does not
// hold completely, or holds with a value out of range (setup not 0 or 1, input above 8, output
// above 4, record-time code above 3), keeps its default, and a switch not 0 or 1 leaves
// *alarmSwitch as it was. Absent when the file does not open (entries at their defaults, the
// switch untouched); Damaged when anything was refused or the file's size is not the format's.
ListLoad LoadSensorList(const char* path, DWORD* alarmSwitch, std::span<SensorListEntry, kAlarmChannels> entries);
ListLoad LoadMotionList(const char* path, DWORD* alarmSwitch, std::span<MotionListEntry, kAlarmChannels> entries);

// Writes the switch and the sixteen entries through a temporary file; false (the old file as it
// was) when the file could not be written completely.
bool SaveSensorList(const char* path, DWORD alarmSwitch, std::span<const SensorListEntry, kAlarmChannels> entries);
bool SaveMotionList(const char* path, DWORD alarmSwitch, std::span<const MotionListEntry, kAlarmChannels> entries);
