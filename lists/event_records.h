// Event records: every recording file that opens is logged as an EventRecord in one of four
// lists, chosen by the cause of the recording. Three of the lists persist in files of a 4-byte
// count N followed by N records of 536 bytes in list order; the motion tracking list lives only
// while the program runs.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "common/locked_list.h"
#include "lists/list_file.h"
#include "platform/core/datetime.h"

constexpr size_t kEventRecordSize = 536;
constexpr size_t kEventTextField = 260;
constexpr int kEventChannels = 16;

// Held by value in the lists; its bytes in the file are its fields in order, little-endian.
struct EventRecord {
  BYTE channel = 0;                      // 0-15
  char cameraName[kEventTextField] = {}; // the channel's camera name at the time, zero-filled
  char path[kEventTextField] = {};       // the recording file's full path, zero-filled
  BYTE sensor = 0;                       // sensor alarm records: the inputs closed, bit n input n
  BYTE reserved[6] = {};
  double date = 0.0;                     // server clock when the file opened, days since 1899-12-30
};
static_assert(offsetof(EventRecord, cameraName) == 1 && offsetof(EventRecord, path) == 261 &&
              offsetof(EventRecord, sensor) == 521 && offsetof(EventRecord, date) == 528 &&
              sizeof(EventRecord) == kEventRecordSize);

using CLockedEventList = CLockedList<EventRecord>;

// The four lists, in the main dialog's order; the record cause picks one.
enum EventListKind : int {
  EVENT_LIST_SENSOR_ALARM = 0,
  EVENT_LIST_MOTION_DETECTION = 1,
  EVENT_LIST_MOTION_TRACKING = 2,
  EVENT_LIST_USER_RECORD = 3,
};
constexpr int kEventListCount = 4;

constexpr char kSensorAlarmListFileName[] = "SensorAlarmList.lst";
constexpr char kMotionDetectionEventFileName[] = "MotionDetectionEventRecord.lst";
constexpr char kUserRecordFileName[] = "UserRecord.lst";

// Why a recording runs; names the event list that receives the record of its next file.
enum RecordCause : int {
  RECORD_CAUSE_SENSOR_ALARM = 0,
  RECORD_CAUSE_MOTION_DETECTION = 1,
  RECORD_CAUSE_MOTION_TRACKING = 2,
  RECORD_CAUSE_USER = 3,
};

// The file a list persists in; nullptr for the motion tracking list, which has none.
const char* EventFileName(EventListKind kind);
// The list of a RecordCause; any other value gives the user list.
EventListKind EventListForCause(int recordCause);

// Whether a date can be a server clock's: finite, in the years 100 to 9999.
bool IsValidEventDate(double date);

void EncodeEventRecord(const EventRecord& record, BYTE out[kEventRecordSize]);
// False for a record no list can hold: a channel above 15, a camera name or path that is empty or
// fills its field without a terminating zero, or a date that is not valid.
bool DecodeEventRecord(const BYTE in[kEventRecordSize], EventRecord* record);

// The most records one step of an append in place writes before it writes the count: what an
// append that was cut short (the program killed) can leave after the counted records.
constexpr uint32_t kEventAppendStepRecords = 256;

// Empties the list, then appends the file's records in order (without the duplicate test).
// Absent when the file does not open or is empty. Damaged when the file is larger than
// kEventFileMaxBytes (nothing is read), its count is more than its size holds, it holds more after
// the counted records than one append step leaves, or it holds records that decode refuses: every
// record read completely and accepted stays in the list, the others are left out. What an append
// step that was cut short left after the counted records is not read: the count says what the file
// holds.
ListLoad LoadEventFile(const char* path, CLockedEventList* list);
// Takes the count once and writes it and that many records through a temporary file; false (the
// old file as it was, errno saying why) when the file could not be written completely, or would be
// larger than kEventFileMaxBytes (EFBIG). *written: the count written.
bool SaveEventFile(const char* path, const CLockedEventList& list, uint32_t* written = nullptr);

enum class EventAppend {
  Appended,       // the file holds its records and these after them, and their count
  NotAsExpected,  // the file is missing, shorter than its records or of another count: untouched
  Failed,         // a write failed; the file still holds its records and their count
};
// Appends records in place to an event file that holds *held records: in steps of at most
// kEventAppendStepRecords, each writes its records after the counted ones (over whatever a step
// cut short left there), syncs, then writes the new count and syncs again. Killed at any point,
// the file holds the old count or the new, each with its records whole. The bytes written are
// those of the records and their counts, whatever the file's length. *held: the count the file
// holds afterwards (steps written before a failure count); *error: errno of a failure.
EventAppend AppendEventRecords(const char* path, uint32_t* held, const std::vector<EventRecord>& records,
                               int* error = nullptr);

enum class EventAdd {
  Added,
  Duplicate,   // the list already holds a record with this path
  NotNamed,    // no camera name or no path: nothing to log
  TooLong,     // the camera name or the path does not fit its field; never cut
  OutOfRange,  // a channel above 15 or a date that is not valid
};

// Builds the record of the recording file that has just opened: Added when *record holds it, else
// why it cannot be logged. sensor is kept by sensor alarm records only; pass 0 for the others.
EventAdd MakeEventRecord(int channel, std::string_view cameraName, std::string_view path,
                         const COleDateTime& serverTime, BYTE sensor, EventRecord* record);
// Appends a record of the recording file that has just opened, unless the list already holds one
// with the same path (exact byte comparison).
EventAdd AddEventRecord(CLockedEventList* list, int channel, std::string_view cameraName, std::string_view path,
                        const COleDateTime& serverTime, BYTE sensor);
