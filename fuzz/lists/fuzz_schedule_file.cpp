// The schedule file "ScheduleRecord.lst" as the program loads it at start-up: the input is the
// file. Checked: an empty file, or one too short for its count, leaves the lists as they were;
// otherwise each channel gets its records in file order up to the count or the first damage (the
// end of the file, a record out of range), records of no channel are skipped, the load says
// whether anything was wrong, and the lists save back to a file that loads to the same lists.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "lists/schedule_file.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

std::string g_dir;

void RemoveFolder() {
  for (const char* name : {kScheduleFileName, "saved.lst"}) std::remove((g_dir + "/" + name).c_str());
  rmdir(g_dir.c_str());
}

// A folder of the run's own for the two files, removed when the run ends.
const std::string& Folder() {
  if (g_dir.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string t = std::string(tmp ? tmp : "/tmp") + "/fuzz-schedule.XXXXXX";
    Check(mkdtemp(t.data()) != nullptr);
    g_dir = t;
    std::atexit(RemoveFolder);
  }
  return g_dir;
}

void Write(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  Check(f != nullptr);
  Check(size == 0 || std::fwrite(data, 1, size, f) == size);
  std::fclose(f);
}

struct Lists {
  CLockedScheduleList list[kScheduleChannels];
  CLockedScheduleList* ptr[kScheduleChannels];
  Lists() {
    for (int c = 0; c < kScheduleChannels; ++c) ptr[c] = &list[c];
  }
};

uint32_t ReadU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = Folder() + "/" + kScheduleFileName;
  const std::string again = Folder() + "/saved.lst";
  Write(path, data, size);

  // A list that already holds an entry shows whether a refused file left it alone.
  Lists lists;
  ScheduleEntry before;
  before.channel = 3;
  before.startHour = 7;
  lists.list[3].AddTail(before);
  ScheduleLoad r = LoadScheduleFile(path.c_str(), lists.ptr);

  if (size == 0) Check(r == ScheduleLoad::Absent);
  if (size < 4) {
    if (size != 0) Check(r == ScheduleLoad::Damaged);
    Check(lists.list[3].m_count == 1);
    for (int c = 0; c < kScheduleChannels; ++c) Check(c == 3 || lists.list[c].m_count == 0);
    return 0;
  }

  // Each channel's records, in file order, up to the count or the first damage; records of a
  // channel beyond 15 are skipped.
  const uint32_t count = ReadU32(data);
  uint32_t seen[kScheduleChannels] = {};
  uint32_t read = 0;
  size_t at = 4;
  bool inRange = true;
  for (; read < count && at + kScheduleRecordSize <= size; ++read, at += kScheduleRecordSize) {
    ScheduleEntry e = DecodeScheduleRecord(data + at);
    if (!(inRange = ScheduleFieldsInRange(e))) break;
    if (e.channel >= kScheduleChannels) continue;
    ScheduleEntry held;
    Check(lists.list[e.channel].GetAt(seen[e.channel]++, &held) && held == e);
  }
  for (int c = 0; c < kScheduleChannels; ++c) Check(lists.list[c].m_count == seen[c]);
  Check(r == (inRange && read == count && at == size ? ScheduleLoad::Loaded : ScheduleLoad::Damaged));

  // Saved and loaded again: the same lists.
  Check(SaveScheduleFile(again.c_str(), lists.ptr) == ListSave::Saved);
  Lists reread;
  Check(LoadScheduleFile(again.c_str(), reread.ptr) == ScheduleLoad::Loaded);  // at least its count
  for (int c = 0; c < kScheduleChannels; ++c) {
    Check(reread.list[c].m_count == lists.list[c].m_count);
    for (uint32_t i = 0; i < lists.list[c].m_count; ++i) {
      ScheduleEntry a, b;
      lists.list[c].GetAt(i, &a);
      reread.list[c].GetAt(i, &b);
      Check(a == b);
    }
  }
  return 0;
}
