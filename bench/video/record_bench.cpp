// Sixteen channels recording at once: what the recording adds to the video receive threads.
//
// Sixteen threads, one per channel window, each feed D1 MPEG-4 frames (4 Mbit/s) through the
// channel's video connection at 25 frames a second, as the servers send them: first for a while
// with recording off (the receive path alone), then as long with every channel recording into the
// dated tree under TMPDIR. It prints the process's CPU in both phases (in cores, from getrusage),
// their difference as a share of one core, the time each frame held its receive thread while
// recording (median, 99.9th percentile, maximum) against the 40 ms between frames, and whether
// every frame fed reached a file.
//
// usage: vuro_record_bench [seconds per phase (default 20)]
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "tests/video/record_support.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kChannels = 16;
constexpr int kFps = 25;

double CpuSeconds() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::string TempFolder() {
  const char* t = std::getenv("TMPDIR");
  return std::string(t ? t : "/tmp") + "/vuro_record_bench_" + std::to_string(getpid());
}

struct Phase {
  double cores = 0;
  std::vector<double> frameMs;  // per frame fed, every channel
};

// Feeds every channel at 25 frames a second for the time given, on a thread each.
Phase Run(std::vector<std::unique_ptr<rectest::Channel>>& channels, const std::vector<avitest::Bytes>& frames,
          double seconds) {
  std::vector<std::vector<double>> times(channels.size());
  const auto start = Clock::now() + std::chrono::milliseconds(50);
  const int count = int(seconds * kFps);
  double cpu0 = CpuSeconds();
  auto t0 = Clock::now();
  std::vector<std::thread> threads;
  for (size_t c = 0; c < channels.size(); ++c) {
    threads.emplace_back([&, c] {
      // Each channel starts at its own place in the stream's first group of pictures.
      for (int k = 0; k < count; ++k) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(k * 1000000 / kFps + int(c) * 2500));
        const avitest::Bytes& f = frames[size_t(k) % frames.size()];
        auto a = Clock::now();
        channels[c]->Feed(f, avitest::IsIntra(f));
        times[c].push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
      }
    });
  }
  for (std::thread& t : threads) t.join();
  Phase p;
  p.cores = (CpuSeconds() - cpu0) / std::chrono::duration<double>(Clock::now() - t0).count();
  for (auto& t : times) p.frameMs.insert(p.frameMs.end(), t.begin(), t.end());
  std::sort(p.frameMs.begin(), p.frameMs.end());
  return p;
}

double Percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  return sorted[std::min(sorted.size() - 1, size_t(p / 100 * double(sorted.size() - 1) + 0.5))];
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 20;
  const std::string folder = TempFolder();
  std::filesystem::create_directories(folder);
  setenv("VURO_TEST_ROOT", folder.c_str(), 1);
  // D1 at 4 Mbit/s, a key frame every 25 frames, as the live benchmark streams it.
  std::string es = folder + "/d1.m4v";
  testfiles::CommandOutput("ffmpeg -v error -y -f lavfi -i testsrc2=size=720x576:rate=25 -t 10 -c:v mpeg4 -b:v 4M "
                           "-g 25 -bf 0 -threads 1 -f m4v '" + es + "' 2>&1");
  std::vector<avitest::Bytes> frames = avitest::SplitAtPictures(avitest::ReadFile(es));
  if (frames.size() < 100) {
    std::fprintf(stderr, "could not make the stream (ffmpeg)\n");
    return 1;
  }
  double bytes = 0;
  for (const auto& f : frames) bytes += double(f.size());

  rectest::Host host;
  std::vector<std::unique_ptr<rectest::Channel>> channels;
  for (int c = 0; c < kChannels; ++c) {
    auto ch = std::make_unique<rectest::Channel>(&host, folder + "/Record");
    ch->w.m_channelNumber = c + 1;
    ch->w.m_config.channelIndex = BYTE(c);
    ch->SetTime(2031, 5, 6, 10, 0, 0);
    ch->w.m_recorder.m_recordSpaceQuery = nullptr;  // the real question to the file system
    ch->w.m_diskMarginSetting = 0;
    channels.push_back(std::move(ch));
  }

  Phase viewing = Run(channels, frames, seconds);
  for (auto& ch : channels) ch->w.SetRecording(1);
  Phase recording = Run(channels, frames, seconds);
  for (auto& ch : channels) ch->w.SetRecording(0);

  // Every frame fed while recording is in a file, from each channel's first key frame on.
  size_t fed = recording.frameMs.size(), written = 0;
  uint64_t onDisk = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder + "/Record")) {
    if (!e.is_regular_file()) continue;
    onDisk += e.file_size();
    avitest::Parsed p = avitest::Parse(avitest::ReadFile(e.path().string()));
    for (const avitest::Chunk& c : p.samples) written += c.id == "00dc";
  }
  std::filesystem::remove_all(folder);

  std::printf("sixteen channels of D1 MPEG-4 at %d fps, %.0f kbit/s each, %.0f s per phase\n", kFps,
              bytes / double(frames.size()) * kFps * 8 / 1000, seconds);
  std::printf("receive path alone:        %.4f cores\n", viewing.cores);
  std::printf("receive path and recording: %.4f cores\n", recording.cores);
  std::printf("recording adds %.2f%% of one core (%.1f MB/s written)\n", 100 * (recording.cores - viewing.cores),
              double(onDisk) / seconds / 1e6);
  std::printf("a frame held its receive thread, recording: median %.3f ms, 99.9th percentile %.3f ms, max %.3f ms "
              "(%.1f%% of the 40 ms between frames); without recording: median %.3f ms, max %.3f ms\n",
              Percentile(recording.frameMs, 50), Percentile(recording.frameMs, 99.9), recording.frameMs.back(),
              100 * recording.frameMs.back() / 40, Percentile(viewing.frameMs, 50), viewing.frameMs.back());
  std::printf("frames fed while recording %zu, written %zu (the ones before each channel's first key frame are "
              "not)\n", fed, written);
  return 0;
}
