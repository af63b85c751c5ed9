#include "lists/schedule_file.h"

#include <cerrno>
#include <vector>

namespace {

void PutU32(BYTE* p, int32_t v) { PutLE32(p, uint32_t(v)); }
int32_t GetI32(const BYTE* p) { return int32_t(GetLE32(p)); }

// Reads the count, then every whole record in range up to the count or the first damage: the end
// of the file, a record out of range. The count sizes nothing. Absent when not even the count is
// there; Damaged when something was wrong, with *entries holding the records before it.
ScheduleLoad ReadScheduleRecords(CArchive& archive, std::vector<ScheduleEntry>* entries) {
  if (!archive.IsLoading() || !archive.GetFile()) return ScheduleLoad::Absent;
  uint32_t count = 0;
  if (!archive.ReadUInt32(&count)) return ScheduleLoad::Absent;
  BYTE record[kScheduleRecordSize];
  for (uint32_t i = 0; i < count; ++i) {
    if (archive.Read(record, kScheduleRecordSize) != kScheduleRecordSize) return ScheduleLoad::Damaged;
    ScheduleEntry e = DecodeScheduleRecord(record);
    if (!ScheduleFieldsInRange(e)) return ScheduleLoad::Damaged;
    entries->push_back(e);
  }
  return archive.BytesLeft() == 0 ? ScheduleLoad::Loaded : ScheduleLoad::Damaged;
}

}  // namespace

bool ScheduleFieldsInRange(const ScheduleEntry& e) {
  auto weekday = [](int32_t d) { return d >= 0 && d <= 6; };
  return e.cycle >= CYCLE_DAY && e.cycle <= CYCLE_YEAR && e.startMonth <= 11 && e.endMonth <= 11 &&
         e.startDay <= 30 && e.endDay <= 30 && weekday(e.startWeekday) && weekday(e.endWeekday) &&
         e.startHour <= 23 && e.endHour <= 23 && e.startMinute <= 59 && e.endMinute <= 59;
}

void EncodeScheduleRecord(const ScheduleEntry& e, BYTE out[kScheduleRecordSize]) {
  PutU32(out + 0, e.cycle);
  out[4] = e.channel;
  PutU32(out + 5, e.endWeekday);
  out[9] = e.endDay;
  out[10] = e.endHour;
  out[11] = e.endMinute;
  out[12] = e.endMonth;
  out[13] = e.startDay;
  out[14] = e.startHour;
  out[15] = e.startMinute;
  out[16] = e.startMonth;
  PutU32(out + 17, e.startWeekday);
}

ScheduleEntry DecodeScheduleRecord(const BYTE in[kScheduleRecordSize]) {
  ScheduleEntry e;
  e.cycle = GetI32(in + 0);
  e.channel = in[4];
  e.endWeekday = GetI32(in + 5);
  e.endDay = in[9];
  e.endHour = in[10];
  e.endMinute = in[11];
  e.endMonth = in[12];
  e.startDay = in[13];
  e.startHour = in[14];
  e.startMinute = in[15];
  e.startMonth = in[16];
  e.startWeekday = GetI32(in + 17);
  return e;
}

ScheduleLoad LoadScheduleLists(CArchive& archive, ScheduleLists lists) {
  std::vector<ScheduleEntry> entries;
  const ScheduleLoad read = ReadScheduleRecords(archive, &entries);
  // Without a count nothing is replaced; with one, the lists get the records read before any damage.
  if (read == ScheduleLoad::Absent) return ScheduleLoad::Damaged;
  for (int ch = 0; ch < kScheduleChannels; ++ch) lists[ch]->RemoveAll();
  for (const ScheduleEntry& e : entries)
    if (e.channel < kScheduleChannels) lists[e.channel]->AddTail(e);
  return read;
}

bool StoreScheduleLists(CArchive& archive, ScheduleLists lists) {
  if (!archive.IsStoring()) return false;
  // Each list's count is taken once, for the total and for its own records alike.
  uint32_t counts[kScheduleChannels];
  uint32_t total = 0;
  for (int ch = 0; ch < kScheduleChannels; ++ch) {
    counts[ch] = lists[ch]->m_count;
    total += counts[ch];
  }
  // A file the next start would refuse is not written.
  if (4 + uint64_t(total) * kScheduleRecordSize > kScheduleFileMaxBytes) {
    errno = EFBIG;
    return false;
  }
  archive.WriteUInt32(total);
  BYTE record[kScheduleRecordSize];
  for (int ch = 0; ch < kScheduleChannels; ++ch) {
    for (uint32_t i = 0; i < counts[ch]; ++i) {
      ScheduleEntry e;
      lists[ch]->GetAt(i, &e);
      EncodeScheduleRecord(e, record);
      archive.Write(record, kScheduleRecordSize);
    }
  }
  return archive.Flush();
}

ScheduleLoad LoadScheduleFile(const char* path, const std::function<bool(CArchive&)>& load) {
  CFile file;
  switch (OpenListFile(path, kScheduleFileMaxBytes, &file)) {
    case ListFileOpen::Absent: return ScheduleLoad::Absent;
    case ListFileOpen::Damaged: return ScheduleLoad::Damaged;
    case ListFileOpen::Opened: break;
  }
  CArchive archive(&file, CArchive::load, kScheduleArchiveBuffer);
  return load(archive) ? ScheduleLoad::Loaded : ScheduleLoad::Damaged;
}

ScheduleLoad LoadScheduleFile(const char* path, ScheduleLists lists) {
  return LoadScheduleFile(path, [&](CArchive& archive) { return LoadScheduleLists(archive, lists) == ScheduleLoad::Loaded; });
}

ListSave SaveScheduleFile(const char* path, const std::function<bool(CArchive&)>& store) {
  if (ExistingListFileDamaged(path, kScheduleFileMaxBytes, [](CArchive& archive) {
        std::vector<ScheduleEntry> entries;
        return ReadScheduleRecords(archive, &entries) == ScheduleLoad::Loaded;
      }))
    return ListSave::DamagedFileKept;
  bool saved = SaveFileSafely(path, [&](CFile& file) {
    CArchive archive(&file, CArchive::store, kScheduleArchiveBuffer);
    return store(archive);
  });
  return saved ? ListSave::Saved : ListSave::Failed;
}

ListSave SaveScheduleFile(const char* path, ScheduleLists lists) {
  return SaveScheduleFile(path, [&](CArchive& archive) { return StoreScheduleLists(archive, lists); });
}
