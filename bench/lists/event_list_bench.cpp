// A year of events in one list: 16 channels, one recording file an hour, 365 days (140,160
// records). What the operator waits for: opening an event list dialog (the list taken in and the
// first channel's cascade), a filter change at each level, a Search (every record's file looked
// up on disk), the closing save, and what logging one more recording costs the receive thread:
// with a month, a year and five years of records, the longest hold of the receive thread while
// the event writer keeps the file written, against the duplicate test and append done on the
// receive thread itself, measured in the same run; and with 10k, 100k and 300k records what the
// event writer writes and holds for each new record, against the whole-file write of the list.
// Run with QT_QPA_PLATFORM=offscreen (run.sh does).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "lists/event_file_writer.h"
#include "lists/event_list_dlg.h"
#include "bench/bench_windows.h"

namespace {

constexpr int kDays = 365;
constexpr int kChannels = 16;

std::string TempRoot() {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir ? dir : "/tmp") + "/vuro_event_bench_" + std::to_string(getpid());
}

std::string PathOf(const std::string& root, int channel, int y, int m, int d, int h) {
  char tail[96];
  std::snprintf(tail, sizeof tail, "/Channel-%d/Camera %d/%04d%02d%02d/%04d%02d%02d%02d_0.avi", channel + 1,
                channel + 1, y, m, d, y, m, d, h);
  return root + tail;
}

// In the order the recording hook logs them: hour by hour, the sixteen channels each hour.
void FillDays(CLockedEventList* list, const std::string& root, int days) {
  const COleDateTime first(2007, 1, 1, 0, 0, 0);
  for (int day = 0; day < days; ++day)
    for (int hour = 0; hour < 24; ++hour)
      for (int ch = 0; ch < kChannels; ++ch) {
        const COleDateTime when(first.m_dt + day + hour / 24.0 + ch / 86400.0);
        EventRecord r;
        r.channel = BYTE(ch);
        std::snprintf(r.cameraName, sizeof r.cameraName, "Camera %d", ch + 1);
        SetTextField(r.path, PathOf(root, ch, when.GetYear(), when.GetMonth(), when.GetDay(), hour));
        r.date = when.m_dt;
        list->AddTail(r);
      }
}

void FillYear(CLockedEventList* list, const std::string& root) { FillDays(list, root, kDays); }

// One list of a year, made once.
CLockedEventList& Year() {
  static CLockedEventList* list = [] {
    auto* l = new CLockedEventList();
    FillYear(l, TempRoot());
    return l;
  }();
  return *list;
}

void OpenFilter(benchmark::State& state) {
  CLockedEventList& list = Year();
  for (auto _ : state) {
    CEventFilter f(&list);
    f.Refresh();
    f.SelectChannel(1);
    benchmark::DoNotOptimize(f.Results().size());
  }
  state.counters["records"] = double(list.m_count);
}
BENCHMARK(OpenFilter)->Unit(benchmark::kMillisecond);

// range(0): 0 channel, 1 camera, 2 year, 3 month, 4 day.
void FilterChange(benchmark::State& state) {
  CLockedEventList& list = Year();
  CEventFilter f(&list);
  f.Refresh();
  f.SelectChannel(1);
  int i = 0;
  for (auto _ : state) {
    switch (state.range(0)) {
      case 0: f.SelectChannel(1 + i % kChannels); break;
      case 1: f.SelectCamera(0); break;
      case 2: f.SelectYear(0); break;
      case 3: f.SelectMonth(i % 12); break;
      default: f.SelectDay(i % 28); break;
    }
    ++i;
    benchmark::DoNotOptimize(f.Results().size());
  }
}
BENCHMARK(FilterChange)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

// A Refresh with nothing new: the walk to the list's end.
void RefreshNothingNew(benchmark::State& state) {
  CEventFilter f(&Year());
  f.Refresh();
  for (auto _ : state) f.Refresh();
}
BENCHMARK(RefreshNothingNew)->Unit(benchmark::kMicrosecond);

class BenchHost : public EventListHost {
 public:
  CLockedEventList& EventList(EventListKind) override { return *list; }
  bool SaveOnClose(EventListKind) override { return true; }
  std::vector<std::string> RecordRoots() override { return {}; }
  bool OpenRecordingFile(const std::string&) override { return false; }
  CLockedEventList* list = nullptr;
};

// The dialog itself: its window, combos and grid, the list taken in, channel 1's cascade.
void OpenDialog(benchmark::State& state) {
  StartBenchWindows();
  BenchHost host;
  host.list = &Year();
  for (auto _ : state) {
    CSensorAlarmListDlg dlg(&host);
    dlg.Create(dlg.TemplateId(), nullptr);
    benchmark::DoNotOptimize(dlg.m_camera.GetCount());
  }
}
BENCHMARK(OpenDialog)->Unit(benchmark::kMillisecond);

void DialogChannelChange(benchmark::State& state) {
  StartBenchWindows();
  BenchHost host;
  host.list = &Year();
  CSensorAlarmListDlg dlg(&host);
  dlg.Create(dlg.TemplateId(), nullptr);
  int i = 0;
  for (auto _ : state) {
    dlg.m_channel.SetCurSel(i++ % kChannels);
    dlg.OnSelChangeChannel();
  }
}
BENCHMARK(DialogChannelChange)->Unit(benchmark::kMillisecond);

// Search over a year whose files are all on disk: every record's file is looked up, the day's
// rows shown. The files are made once, in TMPDIR, and removed at the end.
void DialogSearch(benchmark::State& state) {
  StartBenchWindows();
  static CLockedEventList* onDisk = [] {
    auto* l = new CLockedEventList();
    const std::string root = TempRoot() + "/disk";
    FillYear(l, root);
    l->ForEach(0, [](const EventRecord& r) {
      std::filesystem::create_directories(std::filesystem::path(r.path).parent_path());
      std::ofstream(r.path);
    });
    return l;
  }();
  BenchHost host;
  host.list = onDisk;
  CSensorAlarmListDlg dlg(&host);
  dlg.Create(dlg.TemplateId(), nullptr);
  for (auto _ : state) dlg.OnSearch();
  state.counters["rows"] = double(dlg.m_grid.GetRows() - 1);
  state.counters["records"] = double(onDisk->m_count);
}
BENCHMARK(DialogSearch)->Unit(benchmark::kMillisecond)->Iterations(5);

void SaveYear(benchmark::State& state) {
  const std::string path = TempRoot() + ".lst";
  for (auto _ : state) benchmark::DoNotOptimize(SaveEventFile(path.c_str(), Year()));
  std::remove(path.c_str());
}
BENCHMARK(SaveYear)->Unit(benchmark::kMillisecond)->Iterations(5);

// The recording hook's duplicate test and append on a year's list.
void LogOneMore(benchmark::State& state) {
  CLockedEventList list;
  FillYear(&list, TempRoot());
  const COleDateTime when(2008, 1, 1, 0, 0, 0);
  int i = 0;
  for (auto _ : state) {
    const std::string path = TempRoot() + "/new/" + std::to_string(i++) + ".avi";
    benchmark::DoNotOptimize(AddEventRecord(&list, 0, "Camera 1", path, when, 0));
  }
}
BENCHMARK(LogOneMore)->Unit(benchmark::kMillisecond)->Iterations(20);

double MicrosecondsOf(const std::function<void()>& step) {
  const auto start = std::chrono::steady_clock::now();
  step();
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

// range(0): days of records in the user list (30, 365, 1825). A recording logged every 10 ms for
// two seconds, so that some arrive while the writer copies and writes the whole list: the receive
// thread's longest, 99th-percentile and median hold (max_us, p99_us, median_us). The reference:
// records logged the old way, the duplicate test and the append on the receive thread
// (reference_max_us, reference_median_us); ratio is reference_max_us / max_us. On a busy machine
// the longest hold of either is also the longest time the thread was not scheduled.
void ReceiveThreadHold(benchmark::State& state) {
  constexpr int kLogged = 200, kReferenceLogged = 50;
  const std::string root = TempRoot() + "/hold";
  std::filesystem::create_directories(root);
  CLockedEventList lists[kEventListCount];
  CLockedEventList& user = lists[EVENT_LIST_USER_RECORD];
  FillDays(&user, TempRoot(), int(state.range(0)));
  const COleDateTime when(2013, 1, 1, 0, 0, 0);
  auto pathOf = [&](const char* kind, int i) { return TempRoot() + "/" + kind + "/" + std::to_string(i) + ".avi"; };

  std::vector<double> reference;
  for (int i = 0; i < kReferenceLogged; ++i)
    reference.push_back(
        MicrosecondsOf([&] { AddEventRecord(&user, 0, "Camera 1", pathOf("old", i), when, 0); }));

  EventFileWriter writer(lists, root);
  writer.Start();
  std::vector<double> holds;
  for (auto _ : state) {
    for (int i = -5; i < kLogged; ++i) {  // the first five warm the caches and are not counted
      EventRecord r;
      MakeEventRecord(0, "Camera 1", pathOf("new", i), when, 0, &r);
      const double us = MicrosecondsOf([&] { writer.Add(EVENT_LIST_USER_RECORD, r); });
      if (i >= 0) holds.push_back(us);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    writer.WaitTakenIn(INFINITE);
  }
  // The file catches up with the list within seconds.
  const std::string file = root + "/" + kUserRecordFileName;
  const auto whole = 4 + uintmax_t(user.m_count) * kEventRecordSize;
  std::error_code ec;
  for (int waited = 0; waited < 60000 && std::filesystem::file_size(file, ec) != whole; waited += 50)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const int complete = int(std::filesystem::file_size(file, ec) == whole);
  writer.Stop();
  auto at = [](std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
  };
  const double max = at(holds, 1.0), refMax = at(reference, 1.0);
  state.counters["records"] = double(user.m_count);
  state.counters["max_us"] = max;
  state.counters["p99_us"] = at(holds, 0.99);
  state.counters["median_us"] = at(holds, 0.5);
  state.counters["reference_max_us"] = refMax;
  state.counters["reference_median_us"] = at(reference, 0.5);
  state.counters["ratio"] = max > 0 ? refMax / max : 0;
  state.counters["file_complete"] = complete;
  std::filesystem::remove_all(root);
}
BENCHMARK(ReceiveThreadHold)->Arg(30)->Arg(365)->Arg(1825)->Iterations(1)->Unit(benchmark::kMillisecond);

// A field of /proc/self/<file>: "wchar" of io (bytes handed to write()), "VmHWM" or "VmRSS" of
// status (kB).
uint64_t ProcField(const char* file, const char* key) {
  std::ifstream in(std::string("/proc/self/") + file);
  std::string k;
  uint64_t v = 0;
  while (in >> k) {
    if (k == std::string(key) + ":") {
      in >> v;
      return v;
    }
    in.ignore(1 << 20, '\n');
  }
  return 0;
}

// The peak memory from now on (Linux: 5 into clear_refs resets the high-water mark).
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

uint32_t FileCount(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  BYTE b[4] = {};
  in.read(reinterpret_cast<char*>(b), 4);
  return GetLE32(b);
}

// range(0): records in the user list (10k, 100k, 300k). What the event writer costs the disk and
// the memory for each new record while a recording logs one every few milliseconds (bytes_per_record,
// peak_growth_kb over the run), against the reference measured in the same run: the whole-file
// write of the same list that each second's write used to be (reference_bytes, reference_growth_kb).
// bytes_ratio is reference_bytes / bytes_per_record.
void WriterCostPerRecord(benchmark::State& state) {
  constexpr int kNew = 100;
  const int n = int(state.range(0));
  const std::string root = TempRoot() + "/cost";
  std::filesystem::create_directories(root);
  const std::string file = root + "/" + kUserRecordFileName;
  CLockedEventList lists[kEventListCount];
  CLockedEventList& user = lists[EVENT_LIST_USER_RECORD];
  const COleDateTime when(2013, 1, 1, 0, 0, 0);
  auto record = [&](int i) {
    EventRecord r;
    MakeEventRecord(i % kChannels, "Camera 1", TempRoot() + "/r/" + std::to_string(i) + ".avi", when, 0, &r);
    return r;
  };
  for (int i = 0; i < n; ++i) user.AddTail(record(i));

  // The reference: one whole write of the list.
  ResetPeak();
  uint64_t rss = ProcField("status", "VmRSS"), written = ProcField("io", "wchar");
  SaveEventFile(file.c_str(), user);
  const double referenceBytes = double(ProcField("io", "wchar") - written);
  const double referenceGrowth = double(ProcField("status", "VmHWM") - rss);

  EventFileWriter writer(lists, root, 20);
  writer.Load(EVENT_LIST_USER_RECORD);
  writer.Start();
  double bytes = 0, growth = 0;
  for (auto _ : state) {
    ResetPeak();
    rss = ProcField("status", "VmRSS");
    written = ProcField("io", "wchar");
    for (int i = n; i < n + kNew; ++i) {
      writer.Add(EVENT_LIST_USER_RECORD, record(i));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (int waited = 0; FileCount(file) != uint32_t(n + kNew) && waited < 30000; waited += 5)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    bytes = double(ProcField("io", "wchar") - written) / kNew;
    growth = double(ProcField("status", "VmHWM") - rss);
  }
  writer.Stop();
  state.counters["records"] = double(n);
  state.counters["bytes_per_record"] = bytes;
  state.counters["reference_bytes"] = referenceBytes;
  state.counters["bytes_ratio"] = bytes > 0 ? referenceBytes / bytes : 0;
  state.counters["peak_growth_kb"] = growth;
  state.counters["reference_growth_kb"] = referenceGrowth;
  state.counters["file_complete"] = FileCount(file) == uint32_t(n + kNew);
  std::filesystem::remove_all(root);
}
BENCHMARK(WriterCostPerRecord)->Arg(10000)->Arg(100000)->Arg(300000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(TempRoot(), ec);
  std::fflush(nullptr);
  std::_Exit(0);
}
