// One running copy: a second process is refused while the first holds the lock, the lock goes
// with its process, and programs started by the holder do not keep it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/settings/single_instance.h"

namespace {

// A name no other test run shares.
std::string UniqueName(const char* tag) {
  return std::string("VURO_TEST_") + tag + "_" + std::to_string(getpid());
}

int Probe(const std::string& args) {
  const int status = system((std::string(VURO_PROBE) + " " + args).c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SingleInstance, SecondProcessIsRefusedWhileTheFirstHoldsIt) {
  const std::string name = UniqueName("held_here");
  EXPECT_EQ(Probe(name), 0);  // free: the probe takes it and ends
  ASSERT_TRUE(AcquireSingleInstance(name.c_str()));
  EXPECT_TRUE(AcquireSingleInstance(name.c_str()));  // this process already holds it
  EXPECT_EQ(Probe(name), 3);
  EXPECT_EQ(SingleInstanceLockPath(name.c_str()),
            std::string(std::getenv("XDG_RUNTIME_DIR")) + "/" + name + ".lock");
  struct stat st {};
  ASSERT_EQ(stat(SingleInstanceLockPath(name.c_str()).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST(SingleInstance, LockGoesWithItsProcess) {
  const std::string name = UniqueName("held_there");
  FILE* p = popen((std::string(VURO_PROBE) + " " + name + " hold 400").c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[16] = {};
  ASSERT_NE(fgets(line, sizeof line, p), nullptr);
  EXPECT_STREQ(line, "held\n");
  EXPECT_FALSE(AcquireSingleInstance(name.c_str()));
  EXPECT_EQ(pclose(p), 0);
  EXPECT_TRUE(AcquireSingleInstance(name.c_str()));
}

TEST(SingleInstance, ProgramsStartedByTheHolderDoNotKeepIt) {
  const std::string name = UniqueName("spawned");
  FILE* p = popen((std::string(VURO_PROBE) + " " + name + " spawn").c_str(), "r");
  ASSERT_NE(p, nullptr);
  int child = 0;
  ASSERT_EQ(fscanf(p, "%d", &child), 1);
  EXPECT_EQ(pclose(p), 0);
  ASSERT_GT(child, 0);
  EXPECT_EQ(kill(child, 0), 0);  // still running
  EXPECT_TRUE(AcquireSingleInstance(name.c_str()));
  kill(child, SIGKILL);
}

TEST(SingleInstance, WithoutRuntimeFolderTheLockIsInTmpPerUser) {
  const std::string saved = std::getenv("XDG_RUNTIME_DIR");
  unsetenv("XDG_RUNTIME_DIR");
  const std::string name = UniqueName("tmp");
  const std::string path = SingleInstanceLockPath(name.c_str());
  EXPECT_EQ(path, "/tmp/" + name + "-" + std::to_string(geteuid()) + ".lock");
  EXPECT_TRUE(AcquireSingleInstance(name.c_str()));
  EXPECT_EQ(Probe(name), 3);
  unlink(path.c_str());
  setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

}  // namespace
