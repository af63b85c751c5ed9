// Opening a recording on this machine as the event lists open one (the path checked, then handed
// to the desktop): with the packages the set-up installs, the desktop's opener starts the player
// that claims AVI files, and its window shows the recording. Nothing of the test's stays running.
#include <gtest/gtest.h>

#include <signal.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/avi/avi_file.h"
#include "platform/shell/open_recording.h"
#include "tests/platform/avi/avi_test_support.h"
#include "tests/tools/test_files.h"
#include "tests/tools/window_layer.h"

namespace fs = std::filesystem;

namespace {

constexpr char kPlayerDesktopFile[] = "mpv.desktop";
constexpr char kPlayer[] = "mpv";
constexpr int kFps = 5;

// A recording as the viewer writes one: MPEG-4 video of the test pattern in the record tree.
std::string WriteRecording(const std::string& root) {
  const std::string day = root + "/Channel-1/Cam1/20070705";
  fs::create_directories(day);
  const std::string path = day + "/2007070514_0.avi";
  auto file = AviFile::Create(path);
  if (!file) return "";
  AVISTREAMINFO info;
  info.fccType = streamtypeVIDEO;
  info.fccHandler = MakeFourCC('d', 'i', 'v', 'x');
  info.dwScale = 100;
  info.dwRate = kFps * 100;
  info.dwQuality = 10000;
  info.rcFrame = {0, 0, 352, 288};
  BITMAPINFOHEADER format;
  format.biWidth = 352;
  format.biHeight = 288;
  format.biPlanes = 1;
  format.biBitCount = 24;
  format.biCompression = MakeFourCC('x', 'v', 'i', 'd');
  format.biSizeImage = 352 * 288 * 3;
  const int stream = file->CreateVideoStream(info, format);
  if (stream < 0) return "";
  // Long enough to be found playing: the player ends once it has played the file.
  const auto frames = avitest::Mpeg4Frames("352x288", 20 * kFps, kFps, std::to_string(kFps));
  for (size_t i = 0; i < frames.size(); ++i)
    if (file->Write(stream, int64_t(i), frames[i].data(), frames[i].size(), avitest::IsIntra(frames[i])) !=
        AviStatus::kOk)
      return "";
  return file->Close() == AviStatus::kOk ? path : "";
}

// The pid of a running process whose command line is the player's with the file, 0 if none.
pid_t FindPlayer(const std::string& file) {
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(e.path() / "cmdline", std::ios::binary);
    std::string cmd((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    for (size_t at = 0; at < cmd.size();) {
      const size_t end = cmd.find('\0', at);
      args.push_back(cmd.substr(at, end - at));
      at = end == std::string::npos ? cmd.size() : end + 1;
    }
    if (args.empty() || fs::path(args[0]).filename() != kPlayer) continue;
    for (const std::string& a : args)
      if (a == file || a == "file://" + file) return pid_t(std::stol(name));
  }
  return 0;
}

// Polls until pred holds or the time is up, letting the toolkit run meanwhile.
template <typename Pred>
bool WaitFor(Pred pred, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

TEST(OpenWithPlayer, ARecordingOpensInThePlayerTheSetUpInstalls) {
  StartWindowLayerForTest();
  // The desktop's answer for AVI files, from the packages' own registrations.
  EXPECT_EQ(testfiles::CommandOutput("xdg-mime query default video/x-msvideo 2>&1"),
            std::string(kPlayerDesktopFile) + "\n")
      << "no program is registered for AVI files (scripts/setup.sh installs one)";

  const std::string root = fs::canonical(testfiles::FreshFolder("Record")).string();
  const std::string path = WriteRecording(root);
  ASSERT_FALSE(path.empty()) << "the recording could not be written";
  bool opened = false;
  ASSERT_EQ(OpenRecording(path, {root}, OpenWithDesktop, &opened), RecordingCheck::Ok);
  ASSERT_TRUE(opened) << "No program could open the recording (the desktop's opener is missing)";

  pid_t player = 0;
  EXPECT_TRUE(WaitFor([&] { return (player = FindPlayer(path)) != 0; }, 20000))
      << "the player did not start with the recording";
  if (!player) return;
  // Its window, showing the picture: the test pattern is far from black.
  const std::string windows = "xdotool search --onlyvisible --pid " + std::to_string(player) + " 2>/dev/null";
  std::string window;
  EXPECT_TRUE(WaitFor([&] { return !(window = testfiles::CommandOutput(windows)).empty(); }, 15000))
      << "the player shows no window";
  if (!window.empty()) {
    window = window.substr(0, window.find('\n'));
    const std::string shot = testfiles::Path("player.png");
    std::string mean;
    EXPECT_TRUE(WaitFor(
        [&] {
          testfiles::CommandOutput("import -window " + window + " '" + shot + "' 2>/dev/null");
          mean = testfiles::CommandOutput("convert '" + shot + "' -colorspace Gray -format '%[fx:mean]' info: 2>&1");
          return std::atof(mean.c_str()) > 0.2;
        },
        10000))
        << "the player's window stays dark (mean " << mean << ")";
  }
  kill(player, SIGTERM);
  if (!WaitFor([&] { return FindPlayer(path) == 0; }, 5000)) kill(player, SIGKILL);
  EXPECT_TRUE(WaitFor([&] { return FindPlayer(path) == 0; }, 5000)) << "the player did not end";
}

}  // namespace
