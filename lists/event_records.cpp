#include "lists/event_records.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <vector>

#include "platform/core/archive.h"

namespace {

// 0001-01-01 and 10000-01-01 in days since 1899-12-30: the dates a COleDateTime can hold.
constexpr double kFirstValidDate = -657434.0;
constexpr double kPastLastValidDate = 2958466.0;

bool ValidText(const char (&field)[kEventTextField]) { return FieldTerminated(field) && field[0] != '\0'; }

}  // namespace

const char* EventFileName(EventListKind kind) {
  switch (kind) {
    case EVENT_LIST_SENSOR_ALARM: return kSensorAlarmListFileName;
    case EVENT_LIST_MOTION_DETECTION: return kMotionDetectionEventFileName;
    case EVENT_LIST_USER_RECORD: return kUserRecordFileName;
    default: return nullptr;
  }
}

EventListKind EventListForCause(int recordCause) {
  switch (recordCause) {
    case RECORD_CAUSE_SENSOR_ALARM: return EVENT_LIST_SENSOR_ALARM;
    case RECORD_CAUSE_MOTION_DETECTION: return EVENT_LIST_MOTION_DETECTION;
    case RECORD_CAUSE_MOTION_TRACKING: return EVENT_LIST_MOTION_TRACKING;
    default: return EVENT_LIST_USER_RECORD;
  }
}

bool IsValidEventDate(double date) {
  return std::isfinite(date) && date >= kFirstValidDate && date < kPastLastValidDate;
}

void EncodeEventRecord(const EventRecord& r, BYTE out[kEventRecordSize]) {
  out[0] = r.channel;
  std::memcpy(out + 1, r.cameraName, kEventTextField);
  std::memcpy(out + 261, r.path, kEventTextField);
  out[521] = r.sensor;
  std::memcpy(out + 522, r.reserved, sizeof r.reserved);
  PutLE64(out + 528, std::bit_cast<uint64_t>(r.date));
}

bool DecodeEventRecord(const BYTE in[kEventRecordSize], EventRecord* record) {
  EventRecord r;
  r.channel = in[0];
  std::memcpy(r.cameraName, in + 1, kEventTextField);
  std::memcpy(r.path, in + 261, kEventTextField);
  r.sensor = in[521];
  std::memcpy(r.reserved, in + 522, sizeof r.reserved);
  r.date = std::bit_cast<double>(GetLE64(in + 528));
  if (r.channel >= kEventChannels || !ValidText(r.cameraName) || !ValidText(r.path) || !IsValidEventDate(r.date))
    return false;
  *record = r;
  return true;
}

ListLoad LoadEventFile(const char* path, CLockedEventList* list) {
  list->RemoveAll();
  CFile file;
  switch (OpenListFile(path, kEventFileMaxBytes, &file)) {
    case ListFileOpen::Absent: return ListLoad::Absent;
    case ListFileOpen::Damaged: return ListLoad::Damaged;
    case ListFileOpen::Opened: break;
  }
  const uint64_t length = file.GetLength();
  BYTE bytes[kEventRecordSize];
  if (file.Read(bytes, 4) != 4) return ListLoad::Damaged;
  // The count sizes nothing: what is read is what the file's size holds.
  const uint32_t count = GetLE32(bytes);
  const uint64_t whole = (length - 4) / kEventRecordSize;
  bool damaged = false;
  uint64_t toRead = count;
  if (count > whole) {
    damaged = true;
    toRead = whole;
  } else if (length - 4 - uint64_t(count) * kEventRecordSize >= uint64_t(kEventAppendStepRecords) * kEventRecordSize) {
    damaged = true;  // more than an append step cut short leaves
  }
  for (uint64_t i = 0; i < toRead; ++i) {
    if (file.Read(bytes, kEventRecordSize) != kEventRecordSize) {
      damaged = true;
      break;
    }
    EventRecord r;
    if (DecodeEventRecord(bytes, &r))
      list->AddTail(r);
    else
      damaged = true;
  }
  return damaged ? ListLoad::Damaged : ListLoad::Loaded;
}

EventAppend AppendEventRecords(const char* path, uint32_t* held, const std::vector<EventRecord>& records, int* error) {
  auto fail = [&](const CFile& file, EventAppend result) {
    if (error) *error = file.LastError();
    return result;
  };
  CFile file;
  if (!file.Open(path, CFile::modeWrite))
    return fail(file, file.LastError() == ENOENT || file.NotRegular() ? EventAppend::NotAsExpected : EventAppend::Failed);
  BYTE countBytes[4];
  const uint64_t end = 4 + uint64_t(*held) * kEventRecordSize;
  if (file.GetLength() < end || file.Read(countBytes, 4) != 4 || GetLE32(countBytes) != *held) {
    if (error) *error = 0;
    return EventAppend::NotAsExpected;
  }
  std::vector<BYTE> step;
  for (size_t done = 0; done < records.size();) {
    const size_t n = std::min(records.size() - done, size_t(kEventAppendStepRecords));
    // A file the next start would refuse is not written.
    if (4 + (uint64_t(*held) + n) * kEventRecordSize > kEventFileMaxBytes) {
      if (error) *error = EFBIG;
      return EventAppend::Failed;
    }
    step.resize(n * kEventRecordSize);
    for (size_t i = 0; i < n; ++i) EncodeEventRecord(records[done + i], step.data() + i * kEventRecordSize);
    // Whatever a step cut short left goes first; the records, then their count, each synced.
    const uint64_t at = 4 + uint64_t(*held) * kEventRecordSize;
    if ((file.GetLength() > at && !file.SetLength(at)) || !file.Seek(at) || !file.Write(step.data(), UINT(step.size())) ||
        !file.Sync())
      return fail(file, EventAppend::Failed);
    PutLE32(countBytes, uint32_t(*held + n));
    if (!file.Seek(0) || !file.Write(countBytes, 4) || !file.Sync()) return fail(file, EventAppend::Failed);
    *held += uint32_t(n);
    done += n;
  }
  if (!file.Close()) return fail(file, EventAppend::Failed);
  return EventAppend::Appended;
}

bool SaveEventFile(const char* path, const CLockedEventList& list, uint32_t* written) {
  // The count is taken once; records added meanwhile are written next time.
  // One pass under the list's lock: reading each record by its index would walk the list from its
  // head every time, which for a year of records is minutes.
  const uint32_t count = list.m_count;
  // A file the next start would refuse is not written.
  if (4 + uint64_t(count) * kEventRecordSize > kEventFileMaxBytes) {
    errno = EFBIG;
    return false;
  }
  std::vector<BYTE> bytes(4 + size_t(count) * kEventRecordSize);
  PutLE32(bytes.data(), count);
  uint32_t copied = 0;
  list.ForEach(0, [&](const EventRecord& r) {
    if (copied < count) EncodeEventRecord(r, bytes.data() + 4 + size_t(copied++) * kEventRecordSize);
  });
  if (copied != count) {
    errno = EAGAIN;
    return false;
  }
  const bool saved = SaveFileSafely(path, [&](CFile& file) {
    // In pieces a UINT can count, however long the list.
    for (size_t at = 0; at < bytes.size(); at += 1u << 20) {
      UINT n = UINT(std::min(bytes.size() - at, size_t(1) << 20));
      if (!file.Write(bytes.data() + at, n)) return false;
    }
    return true;
  });
  if (saved && written) *written = count;
  return saved;
}

EventAdd MakeEventRecord(int channel, std::string_view cameraName, std::string_view path,
                         const COleDateTime& serverTime, BYTE sensor, EventRecord* record) {
  if (cameraName.empty() || path.empty()) return EventAdd::NotNamed;
  if (channel < 0 || channel >= kEventChannels || serverTime.GetStatus() != COleDateTime::valid ||
      !IsValidEventDate(serverTime.m_dt))
    return EventAdd::OutOfRange;
  EventRecord r;
  if (!SetTextField(r.cameraName, cameraName) || !SetTextField(r.path, path)) return EventAdd::TooLong;
  r.channel = BYTE(channel);
  r.sensor = sensor;
  r.date = serverTime.m_dt;
  *record = r;
  return EventAdd::Added;
}

EventAdd AddEventRecord(CLockedEventList* list, int channel, std::string_view cameraName, std::string_view path,
                        const COleDateTime& serverTime, BYTE sensor) {
  EventRecord r;
  EventAdd made = MakeEventRecord(channel, cameraName, path, serverTime, sensor, &r);
  if (made != EventAdd::Added) return made;
  // Only the channel that owns a path adds records with it, so the test and the append may be
  // two steps.
  bool held = false;
  list->ForEach(0, [&](const EventRecord& e) { held = held || FieldText(e.path) == path; });
  if (held) return EventAdd::Duplicate;
  list->AddTail(r);
  return EventAdd::Added;
}
