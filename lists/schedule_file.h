// "ScheduleRecord.lst": the sixteen channels' schedule lists in one file. A 4-byte count, then
// that many 21-byte records, channel 0's entries first in list order, then channel 1's, and so on.
// Little-endian, no header, no gaps; the archive adds nothing, so these bytes are the whole file.
#pragma once

#include <functional>

#include "platform/core/archive.h"
#include "lists/list_file.h"
#include "lists/schedule_entry.h"

constexpr char kScheduleFileName[] = "ScheduleRecord.lst";
constexpr int kScheduleChannels = 16;
constexpr int kScheduleRecordSize = 21;
constexpr UINT kScheduleArchiveBuffer = 4096;
constexpr char kScheduleFileDamagedMessage[] =
    "The schedule file ScheduleRecord.lst is damaged: only the schedules before the damage were loaded, and the "
    "file is left as it is.";
// %s: the name the damaged file was kept under.
constexpr char kScheduleFileKeptAsideMessage[] =
    "The schedule file ScheduleRecord.lst is damaged: only the schedules before the damage were loaded. The "
    "damaged file was kept as %s, and ScheduleRecord.lst now holds the schedules loaded.";

// One record in the file's field order (not the order in memory).
void EncodeScheduleRecord(const ScheduleEntry& entry, BYTE out[kScheduleRecordSize]);
ScheduleEntry DecodeScheduleRecord(const BYTE in[kScheduleRecordSize]);

// The sixteen live lists, channel n's at index n.
using ScheduleLists = CLockedScheduleList* const[kScheduleChannels];

// Loaded: the lists now hold the file's entries. Absent: no file, or an empty one; the lists keep
// what they hold. Damaged: the file ends before its count, holds bytes after it, or a record holds
// a value out of its range; the lists hold the whole records in range before the damage (a file
// too short for its count leaves them as they were).
using ScheduleLoad = ListLoad;

// Whether each field lies in its range (cycle 0-3, month 0-11, day 0-30, weekday 0-6, hour 0-23,
// minute 0-59). The channel is not tested: one of 16 or more names no list.
bool ScheduleFieldsInRange(const ScheduleEntry& entry);

// Loads through a loading archive on the file from its start: once the count is read all sixteen
// lists are emptied, and each record read goes to the list its channel names (a channel of 16 or
// more names none and is skipped), up to the count or the first damage.
ScheduleLoad LoadScheduleLists(CArchive& archive, ScheduleLists lists);
// Writes the total count, then the records of channel 0 to 15 in list order; false when the file
// refused bytes.
bool StoreScheduleLists(CArchive& archive, ScheduleLists lists);

// The same by file name: load only when the file opens and is not empty. Save writes through a
// temporary file, so a failed save leaves the old file as it was; a damaged file in the way is
// never overwritten (DamagedFileKept): set it aside first (SetFileAside).
ScheduleLoad LoadScheduleFile(const char* path, ScheduleLists lists);
ListSave SaveScheduleFile(const char* path, ScheduleLists lists);
// The same with the archive's work done by the caller (a dialog's Serialize); load and store say
// whether it went through whole.
ScheduleLoad LoadScheduleFile(const char* path, const std::function<bool(CArchive&)>& load);
ListSave SaveScheduleFile(const char* path, const std::function<bool(CArchive&)>& store);
