/*
 * Turns the alarm settings files into arrays of channel entries and back. One loading and one
 * saving template handle the switch and the walk over the channels, and the decode or encode
 * function passed in handles the bytes of a single entry. Loading salvages what it can and reports
 * the damage beside it; saving builds the whole image in memory before handing it to
 * SaveFileSafely.
 */
#include "lists/alarm_settings.h"

#include <vector>

#include "platform/core/archive.h"

namespace {

// Decodes into a local copy, so a refused entry leaves *e at the default the loader put there.
bool DecodeSensorEntry(const BYTE* p, SensorListEntry* e) {
  SensorListEntry v;
  v.setup = GetLE32(p);
  v.input = p[4];
  v.output = p[5];
  v.recordTime = GetLE16(p + 6);
  // Both none values are in range: input 8 passes, while input 9 refuses the whole entry, its
  // valid fields included.
  if (v.setup > 1 || v.input > kSensorInputNone || v.output > kRelayOutputNone || v.recordTime > kLastRecordTimeCode)
    return false;
  *e = v;
  return true;
}

void EncodeSensorEntry(const SensorListEntry& e, BYTE* p) {
  PutLE32(p, e.setup);
  p[4] = e.input;
  p[5] = e.output;
  PutLE16(p + 6, e.recordTime);
}

bool DecodeMotionEntry(const BYTE* p, MotionListEntry* e) {
  MotionListEntry v;
  v.setup = GetLE32(p);
  v.recordTime = GetLE16(p + 4);
  if (v.setup > 1 || v.recordTime > kLastRecordTimeCode) return false;
  *e = v;
  return true;
}

void EncodeMotionEntry(const MotionListEntry& e, BYTE* p) {
  PutLE32(p, e.setup);
  PutLE16(p + 4, e.recordTime);
}

// The switch, then each entry in channel order; a file that is short, long or out of range gives
// what it holds completely and in range, and the defaults for the rest.
template <class Entry, size_t EntrySize, class Decode>
ListLoad LoadAlarmFile(const char* path, DWORD* alarmSwitch, std::span<Entry, kAlarmChannels> entries, Decode decode) {
  for (Entry& e : entries) e = Entry{};
  constexpr size_t kFileSize = 4 + kAlarmChannels * EntrySize;
  CFile file;
  if (!file.Open(path, CFile::modeRead)) return file.NotRegular() ? ListLoad::Damaged : ListLoad::Absent;
  // One byte more than the format tells a longer file from a whole one.
  std::vector<BYTE> bytes(kFileSize + 1);
  // Cut to the bytes read, so size() now measures the file: 132 for a whole sensor file, 133 for
  // any longer one.
  bytes.resize(file.Read(bytes.data(), UINT(bytes.size())));
  file.Close();

  bool damaged = bytes.size() != kFileSize;
  if (bytes.size() >= 4) {
    uint32_t value = GetLE32(bytes.data());
    if (value <= 1)
      *alarmSwitch = value;
    else
      damaged = true;
  }
  for (size_t i = 0; i < kAlarmChannels; ++i) {
    size_t at = 4 + i * EntrySize;
    // In a sensor file of 50 bytes, entry 4 ends at 44 and is read; entry 5 would end at 52, so it
    // and the rest keep their defaults.
    if (at + EntrySize > bytes.size()) break;
    if (!decode(bytes.data() + at, &entries[i])) damaged = true;
  }
  return damaged ? ListLoad::Damaged : ListLoad::Loaded;
}

template <class Entry, size_t EntrySize, class Encode>
bool SaveAlarmFile(const char* path, DWORD alarmSwitch, std::span<const Entry, kAlarmChannels> entries, Encode encode) {
  BYTE bytes[4 + kAlarmChannels * EntrySize];
  PutLE32(bytes, alarmSwitch);
  for (size_t i = 0; i < kAlarmChannels; ++i) encode(entries[i], bytes + 4 + i * EntrySize);
  return SaveFileSafely(path, [&](CFile& file) { return file.Write(bytes, sizeof bytes) != FALSE; });
}

}  // namespace

// Covers the codes the decoders let through; a new code needs a case here and a higher
// kLastRecordTimeCode.
DWORD RecordTimeMilliseconds(WORD code) {
  switch (code) {
    case 0: return 5000;
    case 1: return 15000;
    case 2: return 30000;
    case 3: return 60000;
    default: return 0;
  }
}

ListLoad LoadSensorList(const char* path, DWORD* alarmSwitch, std::span<SensorListEntry, kAlarmChannels> entries) {
  return LoadAlarmFile<SensorListEntry, kSensorListEntrySize>(path, alarmSwitch, entries, DecodeSensorEntry);
}

// The size on disk is passed apart from the type, because the motion entry is not packed and
// sizeof may exceed its 6 bytes.
ListLoad LoadMotionList(const char* path, DWORD* alarmSwitch, std::span<MotionListEntry, kAlarmChannels> entries) {
  return LoadAlarmFile<MotionListEntry, kMotionListEntrySize>(path, alarmSwitch, entries, DecodeMotionEntry);
}

bool SaveSensorList(const char* path, DWORD alarmSwitch, std::span<const SensorListEntry, kAlarmChannels> entries) {
  return SaveAlarmFile<SensorListEntry, kSensorListEntrySize>(path, alarmSwitch, entries, EncodeSensorEntry);
}

bool SaveMotionList(const char* path, DWORD alarmSwitch, std::span<const MotionListEntry, kAlarmChannels> entries) {
  return SaveAlarmFile<MotionListEntry, kMotionListEntrySize>(path, alarmSwitch, entries, EncodeMotionEntry);
}
