// The server manager with a big address book: 10,000, 20,000 and 40,000 sites in 20 groups. What
// the operator waits for: opening the manager (the book read from "ServerList.lst" and every group
// and site shown in the tree) and closing it (the book written back). Both are given against the
// reference measured in the same iterations: reading the same book from its file into fresh lists,
// which every opening does too and which takes time in proportion to the book. A ratio that stays
// put from one size to the next is a cost that grows as the book does; one that doubles with the
// size is a cost that grows with its square.
// Run through run.sh (Qt's off-screen platform, a working folder of its own).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "panels/address_book/server_manager_dlg.h"
#include "bench/bench_windows.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kGroups = 20;

// The book of that many sites, spread over the groups in turn, as the manager writes it.
bool WriteBook(int sites) {
  CLockedGroupList groups;
  CLockedSiteList list;
  char text[64];
  for (int g = 0; g < kGroups; ++g) {
    GroupRecord r;
    std::snprintf(text, sizeof text, "Group %02d", g);
    SetTextField(r.name, text);
    groups.AddTail(r);
  }
  for (int i = 0; i < sites; ++i) {
    SiteRecord s;
    std::snprintf(text, sizeof text, "Group %02d", i % kGroups);
    SetTextField(s.group, text);
    std::snprintf(text, sizeof text, "Site %05d", i);
    SetTextField(s.siteName, text);
    std::snprintf(text, sizeof text, "10.%d.%d.%d", i >> 16, (i >> 8) & 255, i & 255);
    SetTextField(s.address, text);
    s.controlPort = 7777;
    s.videoPort = 7778;
    s.audioReceivePort = 7779;
    s.audioTransmitPort = 7780;
    SetTextField(s.userId, "op");
    std::snprintf(text, sizeof text, "pw%d", i);
    SetTextField(s.password, text);
    list.AddTail(s);
  }
  return SaveServerList(kServerListFileName, groups, list, AddressBookProtection()) == ListSave::Saved;
}

double Seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

// range(0): the number of sites. The iteration time is the opening's.
void OpenAndClose(benchmark::State& state) {
  StartBenchWindows();
  const int sites = int(state.range(0));
  if (!WriteBook(sites)) {
    state.SkipWithError("the book could not be written");
    return;
  }
  double read = 0, open = 0, close = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    {
      CLockedGroupList groups;
      CLockedSiteList list;
      LoadServerList(kServerListFileName, &groups, &list, AddressBookProtection());
      benchmark::DoNotOptimize(list.m_count.load());
    }
    const auto t1 = Clock::now();
    CServerManagerDlg manager;
    manager.Create(IDD_SERVER_MANAGER, nullptr);
    const auto t2 = Clock::now();
    if (manager.m_tree.m_sites.m_count != uint32_t(sites)) {
      state.SkipWithError("the manager did not take in the book");
      break;
    }
    manager.DestroyWindow();
    const auto t3 = Clock::now();
    read += Seconds(t0, t1);
    open += Seconds(t1, t2);
    close += Seconds(t2, t3);
    state.SetIterationTime(Seconds(t1, t2));
  }
  const double n = double(state.iterations());
  if (n == 0 || read == 0) return;
  state.counters["read_ms"] = read / n * 1000;
  state.counters["close_ms"] = close / n * 1000;
  state.counters["open_per_read"] = open / read;
  state.counters["close_per_read"] = close / read;
}
BENCHMARK(OpenAndClose)->Arg(10000)->Arg(20000)->Arg(40000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
