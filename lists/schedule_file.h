// "ScheduleRecord.lst": the sixteen channels' schedule lists in one file. A 4-byte count, then
// that many 21-byte records, channel 0's entries first in list order, then channel 1's, and so on.
// Little-endian, no header, no gaps; the archive adds nothing, so these bytes are the whole file.
#pragma once

#include "platform/core/archive.h"
#include "lists/schedule_entry.h"

constexpr char kScheduleFileName[] = "ScheduleRecord.lst";
constexpr int kScheduleChannels = 16;
constexpr int kScheduleRecordSize = 21;
constexpr UINT kScheduleArchiveBuffer = 4096;
constexpr char kScheduleFileDamagedMessage[] =
    "The schedule file ScheduleRecord.lst is damaged: its schedules were not loaded, and the file is left as it is.";

// One record in the file's field order (not the order in memory).
void EncodeScheduleRecord(const ScheduleEntry& entry, BYTE out[kScheduleRecordSize]);
ScheduleEntry DecodeScheduleRecord(const BYTE in[kScheduleRecordSize]);

// The sixteen live lists, channel n's at index n.
using ScheduleLists = CLockedScheduleList* const[kScheduleChannels];

enum class ScheduleLoad {
  Loaded,   // the lists now hold the file's entries
  Absent,   // no file, or an empty one: the lists keep what they hold
  Damaged,  // the count does not match the file's size, or a read failed: the lists are untouched
};

// Loads through a loading archive on the file from its start. The count must match the file's
// size exactly before anything is read into the lists; then all sixteen are emptied and each
// record goes to the list its channel names (a channel of 16 or more names none and is skipped).
ScheduleLoad LoadScheduleLists(CArchive& archive, ScheduleLists lists);
// Writes the total count, then the records of channel 0 to 15 in list order; false when the file
// refused bytes.
bool StoreScheduleLists(CArchive& archive, ScheduleLists lists);

// The same by file name: load only when the file opens and is not empty; store creates or
// truncates the file.
ScheduleLoad LoadScheduleFile(const char* path, ScheduleLists lists);
bool SaveScheduleFile(const char* path, ScheduleLists lists);
