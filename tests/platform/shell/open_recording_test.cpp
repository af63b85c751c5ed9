// Which paths a recording may be opened from: real files and links on disk, judged by where they
// really lead.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/shell/open_recording.h"
#include "tests/tools/test_files.h"

namespace fs = std::filesystem;

namespace {

// Builds a fresh record tree on disk for each test, with decoys inside it and beside it. The
// expected real paths are put together from base as it stands, so base itself must be absolute and
// free of links, or the Ok rows would not match the resolved result.
class RecordingPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    base = testfiles::FreshFolder("recording-paths");
    root = base + "/Record";
    fs::create_directories(root + "/Channel-1/Gate/20070705");
    fs::create_directories(base + "/RecordOther");
    fs::create_directories(base + "/outside");
    Touch(root + "/Channel-1/Gate/20070705/2007070514_0.avi");
    Touch(root + "/Channel-1/Gate/20070705/2007070515_0.AVI");
    Touch(root + "/Channel-1/Gate/20070705/notes.txt");
    // Only a leading dot and no stem: std::filesystem sees no extension in such a name, and the
    // table expects NotAvi.
    Touch(root + "/Channel-1/Gate/20070705/.avi");
    // Shares the text prefix of root, so comparing plain strings without a separator would wrongly
    // accept it.
    Touch(base + "/RecordOther/2007070514_0.avi");
    Touch(base + "/outside/secret.avi");
    Touch(base + "/outside/script.sh");
    fs::create_directories(root + "/Channel-1/Gate/folder.avi");
    // Opening a pipe for reading normally blocks until a writer appears, so a check that opened
    // the file first could hang here.
    ASSERT_EQ(mkfifo((root + "/Channel-1/Gate/pipe.avi").c_str(), 0600), 0);
    fs::create_symlink(base + "/outside/secret.avi", root + "/Channel-1/Gate/leak.avi");
    fs::create_symlink(root + "/Channel-1/Gate/20070705/2007070514_0.avi", root + "/Channel-1/Gate/inside.avi");
    // The link's own name ends in .avi but its target does not; the expected OutsideRoots shows
    // that the location is judged before the extension.
    fs::create_symlink(base + "/outside/script.sh", root + "/Channel-1/Gate/run.avi");
    fs::create_symlink(base + "/nowhere.avi", root + "/Channel-1/Gate/dangling.avi");
    // A root reached through a link of its own.
    fs::create_directory_symlink(root, base + "/RecordLink");
  }
  // The temporary stream closes at the end of the statement, so the four bytes are on file when
  // the next line runs.
  static void Touch(const std::string& p) { std::ofstream(p) << "RIFF"; }

  std::string base, root;
};

TEST_F(RecordingPaths, OnlyRegularAviFilesThatReallyLieInARoot) {
  const std::string day = root + "/Channel-1/Gate/20070705/";
  // Each row gives a path, the verdict and, for Ok, the resolved path. In the last row a zero byte
  // follows a valid name: cut off at that byte, as a C call would do, it would name an existing
  // recording, so Missing proves that the whole string counts.
  struct Case {
    std::string path;
    RecordingCheck expected;
    std::string real;  // for Ok
  } cases[] = {
      {day + "2007070514_0.avi", RecordingCheck::Ok, day + "2007070514_0.avi"},
      {day + "2007070515_0.AVI", RecordingCheck::Ok, day + "2007070515_0.AVI"},
      // Dots and links are resolved before the test.
      {root + "/Channel-1/../Channel-1/Gate/20070705/2007070514_0.avi", RecordingCheck::Ok, day + "2007070514_0.avi"},
      {root + "/Channel-1/Gate/inside.avi", RecordingCheck::Ok, day + "2007070514_0.avi"},
      {root + "/../outside/secret.avi", RecordingCheck::OutsideRoots, ""},
      {base + "/outside/secret.avi", RecordingCheck::OutsideRoots, ""},
      {root + "/Channel-1/Gate/leak.avi", RecordingCheck::OutsideRoots, ""},
      {base + "/RecordOther/2007070514_0.avi", RecordingCheck::OutsideRoots, ""},  // a name that begins like the root
      {root + "/Channel-1/Gate/run.avi", RecordingCheck::OutsideRoots, ""},
      {day + "notes.txt", RecordingCheck::NotAvi, ""},
      {day + ".avi", RecordingCheck::NotAvi, ""},
      {root + "/Channel-1/Gate/folder.avi", RecordingCheck::NotRegular, ""},
      {root + "/Channel-1/Gate/pipe.avi", RecordingCheck::NotRegular, ""},
      {root + "/Channel-1/Gate/dangling.avi", RecordingCheck::Missing, ""},
      {day + "2007070516_0.avi", RecordingCheck::Missing, ""},
      {"", RecordingCheck::Missing, ""},
      {day + "2007070514_0.avi" + std::string(1, '\0') + "x", RecordingCheck::Missing, ""},
  };
  for (const Case& c : cases) {
    // A marker value, so that a refusal which still wrote to the output would show up below.
    std::string real = "untouched";
    EXPECT_EQ(CheckRecordingPath(c.path, {root}, &real), c.expected) << c.path;
    EXPECT_EQ(real, c.expected == RecordingCheck::Ok ? c.real : "untouched") << c.path;
  }
}

TEST_F(RecordingPaths, RootsAreResolvedAndMissingOnesPassedOver) {
  const std::string file = root + "/Channel-1/Gate/20070705/2007070514_0.avi";
  std::string real;
  EXPECT_EQ(CheckRecordingPath(file, {base + "/RecordLink"}, &real), RecordingCheck::Ok);
  // The missing first root must not end the search, and the trailing slash on the second must not
  // spoil the match.
  EXPECT_EQ(CheckRecordingPath(file, {base + "/gone", root + "/"}, &real), RecordingCheck::Ok);
  EXPECT_EQ(CheckRecordingPath(file, {base + "/gone"}, &real), RecordingCheck::OutsideRoots);
  // With no roots at all nothing is allowed, rather than everything.
  EXPECT_EQ(CheckRecordingPath(file, {}, &real), RecordingCheck::OutsideRoots);
  // A root is no recording of its own.
  EXPECT_EQ(CheckRecordingPath(root, {root}, &real), RecordingCheck::OutsideRoots);
}

TEST_F(RecordingPaths, TheOpenerGetsTheRealPathOfCheckedFilesOnly) {
  std::vector<std::string> opened;
  auto opener = [&](const std::string& p) {
    opened.push_back(p);
    // Stands in for a desktop without a suitable program: false for 2007070515_0.AVI, true for
    // 2007070514_0.avi.
    return p.find("15_0") == std::string::npos;  // one that nothing can open
  };
  bool ok = true;
  EXPECT_EQ(OpenRecording(root + "/Channel-1/Gate/inside.avi", {root}, opener, &ok), RecordingCheck::Ok);
  EXPECT_TRUE(ok);
  // ok is still true from the call before, so a refusal has to set it to false itself.
  EXPECT_EQ(OpenRecording(root + "/Channel-1/Gate/leak.avi", {root}, opener, &ok), RecordingCheck::OutsideRoots);
  EXPECT_FALSE(ok);
  // The verdict and the opener's success are separate: the path passes the check, yet ok comes
  // back false because the opener failed.
  EXPECT_EQ(OpenRecording(root + "/Channel-1/Gate/20070705/2007070515_0.AVI", {root}, opener, &ok), RecordingCheck::Ok);
  EXPECT_FALSE(ok);
  // Three calls but two entries: the refused link never reached the opener. The first entry is the
  // link's target, not the link that was passed in.
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0], root + "/Channel-1/Gate/20070705/2007070514_0.avi");
}

// The bytes FF and FE never occur in UTF-8, so under that encoding the name cannot be converted to
// text and back unchanged.
TEST(DesktopOpener, ANameThatDoesNotSurviveTheHandOverIsRefused) {
  // Not valid in the system's encoding: the desktop would be given some other name.
  EXPECT_FALSE(OpenWithDesktop(testfiles::Path("bad\xff\xfename.avi")));
}

}  // namespace
