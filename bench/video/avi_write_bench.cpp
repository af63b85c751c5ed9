// The time a WriteVideo call holds the receive thread, for D1-sized frames of a few sizes, with the
// voice thread's blocks in between (one every three frames). The file lies in TMPDIR (or /tmp);
// each run starts a new one, so the size limit is never reached.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "video/avi_writer.h"

namespace {

std::string BenchPath() {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir ? dir : "/tmp") + "/vuro_avi_bench_" + std::to_string(getpid()) + ".avi";
}

void WriteVideo(benchmark::State& state) {
  const std::string path = BenchPath();
  std::vector<BYTE> frame(size_t(state.range(0)), 0x5A);
  std::vector<BYTE> block(kAviAudioBlockBytes, 0);
  CAviWriter w;
  w.Open(path.c_str(), 25, 1, "bench", AVI_VIDEO_MPEG4, 1, 0);
  DWORD i = 0;
  for (auto _ : state) {
    if (w.WriteVideo(frame.data(), DWORD(frame.size()), i % 25 == 0, i, i * 1800) == AviWrite::kFull) {
      state.PauseTiming();
      w.Open(path.c_str(), 25, 1, "bench", AVI_VIDEO_MPEG4, 1, 0);
      state.ResumeTiming();
    }
    if (i % 3 == 0) w.WriteAudio(block.data(), kAviAudioBlockBytes, i / 3 + 1, i * 1800);
    ++i;
  }
  w.Close();
  unlink(path.c_str());
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(WriteVideo)->Arg(4000)->Arg(20000)->Arg(60000)->Arg(131072)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
