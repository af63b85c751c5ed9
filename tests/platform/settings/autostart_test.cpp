// The launch-on-startup entry: Exec quoting by the Desktop Entry rules (checked by
// desktop-file-validate where it is installed), matching without regard to case, removal.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "fresh_home.h"
#include "platform/settings/autostart.h"

namespace {

// Checks the launch-on-startup entry in a config folder that belongs to the test. A path goes in
// through WriteAutostartEntry, or a ready-made body through Spit, and AutostartEntryMatches then
// tells whether the file on disk stands for a given path. Where desktop-file-validate is installed
// it judges the written file too; HaveValidator has to be asked first, because a missing tool also
// gives Validate a result other than 0.
class Autostart : public FreshHome {
 protected:
  static bool HaveValidator() { return system("command -v desktop-file-validate >/dev/null 2>&1") == 0; }
  static int Validate(const std::string& path) {
    return system(("desktop-file-validate '" + path + "' >/dev/null 2>&1").c_str());
  }
};

TEST_F(Autostart, ExecValueQuotesAndEscapesThePath) {
  // Two layers of escaping add up. Quoting puts a backslash before a quote, backtick, dollar or
  // backslash, then each backslash is doubled for the file: one backslash in the path becomes two,
  // then four. A percent sign is doubled because a single one starts a field code.
  const struct {
    std::string path, exec;
  } cases[] = {
      {"/opt/vuro/vuro-viewer", R"("/opt/vuro/vuro-viewer")"},
      {"/home/op/my apps/vuro-viewer", R"("/home/op/my apps/vuro-viewer")"},
      {R"(/a"b/v)", R"("/a\\"b/v")"},
      {"/a`b/v", R"("/a\\`b/v")"},
      {"/a$b/v", R"("/a\\$b/v")"},
      {R"(/a\b/v)", R"("/a\\\\b/v")"},
      {"/100%/v", R"("/100%%/v")"},
      {"/caf\xc3\xa9/v", "\"/caf\xc3\xa9/v\""},
  };
  for (const auto& c : cases) EXPECT_EQ(DesktopExecValue(c.path), c.exec) << c.path;
  // An empty result means the path cannot be written: it is empty, has a control character or is
  // not valid UTF-8.
  EXPECT_EQ(DesktopExecValue(""), "");
  EXPECT_EQ(DesktopExecValue("/bad\x01/v"), "");
  EXPECT_EQ(DesktopExecValue("/bad\xff/v"), "");
}

TEST_F(Autostart, WrittenEntryMatchesItsPathInAnyCase) {
  EXPECT_EQ(AutostartEntryPath(), root_ + "/config/autostart/VuroViewer.desktop");
  EXPECT_FALSE(AutostartEntryMatches("/opt/vuro/vuro-viewer"));
  EXPECT_TRUE(AutostartFolderUsable());

  // The second path holds each character that needs escaping, so matching has to undo what writing
  // did.
  const std::string paths[] = {"/opt/vuro/vuro-viewer", R"(/weird "dir" $HOME `x` \ 50%/vuro-viewer)"};
  for (const std::string& p : paths) {
    ASSERT_TRUE(WriteAutostartEntry(p)) << p;
    EXPECT_TRUE(AutostartEntryMatches(p)) << p;
    std::string upper = p;
    for (char& c : upper) c = char(toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(AutostartEntryMatches(upper)) << p;
    EXPECT_FALSE(AutostartEntryMatches(p + "x")) << p;
    EXPECT_FALSE(AutostartEntryMatches("/other/vuro-viewer")) << p;
    // The same icon as the installed launcher's, from the desktop's icon theme.
    EXPECT_NE(Slurp(AutostartEntryPath()).find("\nIcon=" VURO_DESKTOP_ID "\n"), std::string::npos);
    if (HaveValidator()) {
      EXPECT_EQ(Validate(AutostartEntryPath()), 0) << Slurp(AutostartEntryPath());
    }
  }
  struct stat st {};
  ASSERT_EQ(stat(AutostartEntryPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);

  EXPECT_TRUE(DeleteAutostartEntry());
  // paths[1] was written last, so it would still match if the file had stayed.
  EXPECT_FALSE(AutostartEntryMatches(paths[1]));
  EXPECT_TRUE(DeleteAutostartEntry());  // nothing left to delete
}

TEST_F(Autostart, EntriesWrittenByOthers) {
  // Spit creates no folders, so this call has to leave the autostart folder in place.
  ASSERT_TRUE(AutostartFolderUsable());
  const struct {
    const char* what;
    std::string body;
    bool matches;
  } cases[] = {
      {"unquoted", "[Desktop Entry]\nType=Application\nExec=/opt/Vuro/vuro-viewer\n", true},
      {"spaces around =", "[Desktop Entry]\nExec = \"/opt/vuro/vuro-viewer\"\n", true},
      {"extra argument", "[Desktop Entry]\nExec=/opt/vuro/vuro-viewer --min\n", false},
      {"hidden", "[Desktop Entry]\nExec=/opt/vuro/vuro-viewer\nHidden=true\n", false},
      {"other group", "[Desktop Action x]\nExec=/opt/vuro/vuro-viewer\n", false},
      {"no Exec", "[Desktop Entry]\nType=Application\n", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    Spit(AutostartEntryPath(), c.body);
    EXPECT_EQ(AutostartEntryMatches("/opt/vuro/vuro-viewer"), c.matches) << c.what;
  }
}

// A plain file stands where a parent folder is needed, which stops root too.
TEST_F(Autostart, UnusableFolderIsReported) {
  Spit(root_ + "/blocker", "");
  UseConfig(root_ + "/blocker/config");
  EXPECT_FALSE(AutostartFolderUsable());
  EXPECT_FALSE(WriteAutostartEntry("/opt/vuro/vuro-viewer"));
  EXPECT_FALSE(AutostartEntryMatches("/opt/vuro/vuro-viewer"));
}

TEST_F(Autostart, ProgramPathIsTheProgramFolderAndTheFixedName) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  // readlink adds no terminating zero, so the length comes from n.
  std::string folder(self, size_t(n));
  folder.resize(folder.rfind('/'));
  EXPECT_EQ(AutostartProgramPath(), folder + "/vuro-viewer");
}

}  // namespace
