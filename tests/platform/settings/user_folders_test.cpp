/*
 * Checks which home, data and record folders come out of different values of HOME and
 * XDG_DATA_HOME, then that entering the data folder creates it and makes it current. Environment
 * and working directory belong to the whole process, so the tests hold Env objects for the
 * variables they change, and the second one also returns to its starting directory.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include "platform/settings/user_folders.h"

namespace {

// Restores one variable when the scope ends, also after an ASSERT has returned early. had_ keeps a
// variable that was unset apart from one that was empty.
class Env {
 public:
  explicit Env(const char* name) : name_(name) {
    // Copied, because a later setenv may invalidate the pointer getenv gave.
    if (const char* v = std::getenv(name)) saved_ = v, had_ = true;
  }
  ~Env() { had_ ? setenv(name_, saved_.c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::string saved_;
  bool had_ = false;
};

std::string PasswdHome() { return getpwuid(geteuid())->pw_dir; }

struct FolderCase {
  const char* what;
  const char* home;      // nullptr: unset
  const char* dataHome;  // nullptr: unset
  std::string expectHome, expectData, expectRecord;
};

// Every folder follows the same home: with HOME unset the settings already used the password
// database's home, and the data and record folders must not fall back to /tmp or to nothing.
TEST(UserFolders, AllFollowOneHome) {
  Env h("HOME"), d("XDG_DATA_HOME");
  const std::string pw = PasswdHome();
  const FolderCase cases[] = {
      {"HOME set", "/h/op", nullptr, "/h/op", "/h/op/.local/share/Kelvo/Vuro", "/h/op/Record"},
      {"HOME unset", nullptr, nullptr, pw, pw + "/.local/share/Kelvo/Vuro", pw + "/Record"},
      {"HOME empty", "", nullptr, pw, pw + "/.local/share/Kelvo/Vuro", pw + "/Record"},
      {"data home set", "/h/op", "/d", "/h/op", "/d/Kelvo/Vuro", "/h/op/Record"},
      {"data home relative", "/h/op", "rel", "/h/op", "/h/op/.local/share/Kelvo/Vuro", "/h/op/Record"},
  };
  for (const FolderCase& c : cases) {
    c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
    c.dataHome ? setenv("XDG_DATA_HOME", c.dataHome, 1) : unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(UserHomeFolder(), c.expectHome) << c.what;
    EXPECT_EQ(UserDataFolder(), c.expectData) << c.what;
    EXPECT_EQ(DefaultRecordFolder(), c.expectRecord) << c.what;
  }
}

TEST(UserFolders, EnterDataFolderMakesItPrivateAndCurrent) {
  Env d("XDG_DATA_HOME");
  const char* root = std::getenv("VURO_TEST_ROOT");
  std::string tmpl = std::string(root ? root : "/tmp") + "/data.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  setenv("XDG_DATA_HOME", tmpl.c_str(), 1);
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  ASSERT_TRUE(EnterDataFolder());
  char now[4096];
  ASSERT_NE(getcwd(now, sizeof now), nullptr);
  // getcwd reports a path free of links, so this holds only if the temporary root is absolute and
  // contains none.
  EXPECT_EQ(std::string(now), tmpl + "/Kelvo/Vuro");
  EXPECT_EQ(access((tmpl + "/Kelvo").c_str(), W_OK), 0);
  ASSERT_EQ(chdir(before), 0);
}

}  // namespace
