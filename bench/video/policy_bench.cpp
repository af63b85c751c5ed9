// The disk-space policy on the video receive thread: how long one frame holds the thread while a
// full drive makes the policy delete the channel's oldest recordings, against the size of the
// channel's tree.
//
// For each tree (a month, a year and five years of hour files of one channel and camera, each a
// small recording as the program writes them) a channel starts recording with deletion on; the
// drive is short of its margin until the 64 oldest files are gone (two frames' worth of deletions).
// Frames come at 25 a second, from the moment recording starts, until the drive has room again
// and two seconds more. It prints, per tree, the longest time a frame held its receive thread and
// the median, and as the reference measured in the same run the median hold of a frame recorded
// with room on the drive; then the ratio of the longest hold to that reference, what deleting 32
// such files costs by itself on the file system (the most the policy deletes for one frame),
// when the drive had room again, and whether the files deleted were the oldest and only they.
// TMPDIR=/dev/shm keeps the disk's own latency out of the figures.
//
// usage: vuro_policy_bench [trees: month,year,years (default all three)]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "tests/video/record_support.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
constexpr int kFps = 25;
constexpr int kDeletions = 64;

std::string TempFolder() {
  const char* t = std::getenv("TMPDIR");
  return std::string(t ? t : "/tmp") + "/vuro_policy_bench_" + std::to_string(getpid());
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p / 100 * double(v.size() - 1) + 0.5))];
}

struct Tree {
  const char* name;
  int hours;
};

struct Result {
  double longestMs = 0, medianMs = 0, referenceMs = 0, unlinkMs = 0, roomAfterS = 0;
  int frames = 0;
  bool oldestOnly = false;
};

// hours hour files of channel 3's camera "Gate", the newest an hour before 2031-05-06 10:00.
std::vector<std::string> MakeTree(const std::string& root, int hours, const avitest::Bytes& file) {
  std::vector<std::string> paths(static_cast<size_t>(hours));
  COleDateTime newest(2031, 5, 6, 9, 0, 0);
  for (int i = 0; i < hours; ++i) {
    COleDateTime t(newest.m_dt - double(hours - 1 - i) / 24.0 + 1e-7);
    RecordHour h{t.GetYear(), t.GetMonth(), t.GetDay(), t.GetHour()};
    std::string dir = root + "/Channel-3/Gate/" + DayFolderName(h);
    if (i == 0 || h.hour == 0) fs::create_directories(dir);
    paths[size_t(i)] = dir + "/" + HourFileName(h, 0);
    avitest::WriteFile(paths[size_t(i)], file);
  }
  return paths;
}

Result Run(const std::string& folder, int hours, const std::vector<avitest::Bytes>& frames, const avitest::Bytes& file) {
  const std::string root = folder + "/Record";
  fs::remove_all(root);
  std::vector<std::string> paths = MakeTree(root, hours, file);
  // What deleting a frame's worth of such files costs by itself on this file system, whatever the
  // tree: the part of a hold no policy can take off.
  Result r;
  {
    const std::string spare = folder + "/spare";
    fs::create_directories(spare);
    for (int i = 0; i < kMaxDeletionsPerFrame; ++i) avitest::WriteFile(spare + "/" + std::to_string(i), file);
    sync();
    auto a = Clock::now();
    for (int i = 0; i < kMaxDeletionsPerFrame; ++i) fs::remove(spare + "/" + std::to_string(i));
    r.unlinkMs = std::chrono::duration<double, std::milli>(Clock::now() - a).count();
  }
  // On the disk before the clock starts: the kernel's write-back of the tree must not stall the
  // frames' writes.
  sync();
  const std::string& last = paths[kDeletions - 1];
  // Short of the margin by a few bytes while the 64th oldest is there.
  const uint64_t margin = uint64_t(1) << 30;
  rectest::Host host;
  rectest::Channel ch(&host, root);
  ch.SetTime(2031, 5, 6, 10, 0, 0);
  ch.w.m_deleteOldFilesSetting = 1;
  ch.w.m_recorder.m_recordSpaceQuery = [&](const std::string&, uint64_t* f) {
    *f = fs::exists(last) ? margin - 1 : margin + (uint64_t(1) << 30);
    return true;
  };

  std::vector<double> held;
  ch.w.SetRecording(1);
  const auto start = Clock::now();
  bool room = false;
  auto roomAt = start;
  for (int k = 0;; ++k) {
    auto due = start + std::chrono::microseconds(int64_t(k) * 1000000 / kFps);
    std::this_thread::sleep_until(due);
    if (!room && !fs::exists(last)) room = true, roomAt = Clock::now();
    if ((room && Clock::now() > roomAt + std::chrono::seconds(2)) || Clock::now() > start + std::chrono::seconds(60))
      break;
    const avitest::Bytes& f = frames[size_t(k) % frames.size()];
    auto a = Clock::now();
    ch.Feed(f, avitest::IsIntra(f));
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - a).count();
    held.push_back(ms);
  }
  ch.w.SetRecording(0);
  // The last two seconds, with room again, the frames are recorded as usual: the reference.
  std::vector<double> reference;
  size_t tail = std::min<size_t>(held.size(), 2 * kFps);
  reference.assign(held.end() - long(tail), held.end());
  r.referenceMs = Percentile(reference, 50);
  r.longestMs = *std::max_element(held.begin(), held.end());
  r.medianMs = Percentile(held, 50);
  r.frames = int(held.size());
  r.roomAfterS = room ? std::chrono::duration<double>(roomAt - start).count() : -1;
  r.oldestOnly = true;
  for (int i = 0; i < hours; ++i) r.oldestOnly &= fs::exists(paths[size_t(i)]) == (i >= kDeletions);
  fs::remove_all(root);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  std::string which = argc > 1 ? argv[1] : "month,year,years";
  const std::string folder = TempFolder();
  fs::create_directories(folder);
  setenv("VURO_TEST_ROOT", folder.c_str(), 1);
  std::vector<avitest::Bytes> frames = avitest::Mpeg4Frames("352x288", 50, 25);
  if (frames.size() < 50) {
    std::fprintf(stderr, "could not make the stream (ffmpeg)\n");
    return 1;
  }
  // The tree's files: a recording of one frame (the smallest) as the program writes it.
  const std::string one = folder + "/one.avi";
  rectest::MakeOwnRecording(one, "Gate", {*std::min_element(frames.begin(), frames.end(), [](auto& a, auto& b) {
                              return a.size() < b.size();
                            })});
  const avitest::Bytes file = avitest::ReadFile(one);

  const Tree trees[] = {{"month", 30 * 24}, {"year", 365 * 24}, {"years", 5 * 365 * 24}};
  std::printf("a full drive, deletion on: the policy deletes the %d oldest of the channel's hour files "
              "(%zu bytes each); frames at %d a second\n",
              kDeletions, file.size(), kFps);
  std::printf("%-8s %7s %11s %10s %13s %11s %14s %10s %7s\n", "tree", "files", "longest ms", "median ms",
              "reference ms", "longest/ref", "32 deletes ms", "room at s", "oldest");
  for (const Tree& t : trees) {
    if (which.find(t.name) == std::string::npos) continue;
    Result r = Run(folder, t.hours, frames, file);
    std::printf("%-8s %7d %11.3f %10.3f %13.3f %11.1f %14.3f %10.2f %7s\n", t.name, t.hours, r.longestMs, r.medianMs,
                r.referenceMs, r.referenceMs > 0 ? r.longestMs / r.referenceMs : 0.0, r.unlinkMs, r.roomAfterS,
                r.oldestOnly ? "yes" : "NO");
    std::fflush(stdout);
  }
  fs::remove_all(folder);
  return 0;
}
