// The settings file across runs: what an interrupted write left is removed, a file that is not in
// the settings form is kept aside before defaults replace it, and a save that the file system
// refuses (a file size limit, a read-only folder, a full file system) fails with a reason for the
// operator and leaves the file as it was.
#include <dirent.h>
#include <linux/capability.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "fresh_home.h"
#include "platform/settings/registry.h"
#include "platform/settings/settings.h"
#include "platform/settings/settings_file.h"
#include "platform/protect/protect.h"

namespace {

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool HasTemporary(const std::string& folder) {
  for (const std::string& n : Names(folder))
    if (n.rfind(".settings.", 0) == 0) return true;
  return false;
}

struct Child {
  bool exited = false;
  int code = -1;
  int signal = 0;
  std::string answer;  // empty: all its checks held
};

// Runs body in a child process, so that what it does to the process (limits, capabilities, mounts)
// ends with it; its answer comes back through a pipe.
Child InChild(const std::function<std::string()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const std::string answer = body();
    for (size_t done = 0; done < answer.size();) {
      const ssize_t n = write(fds[1], answer.data() + done, answer.size() - done);
      if (n <= 0) break;
      done += size_t(n);
    }
    _exit(0);
  }
  close(fds[1]);
  Child c;
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) c.answer.append(buf, size_t(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  c.exited = WIFEXITED(status);
  c.code = c.exited ? WEXITSTATUS(status) : -1;
  c.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return c;
}

// The checks every refused save must pass: the write fails, the reason names the settings file, and
// the file is as it was with no temporary copy beside it.
std::string RefusedSave(const std::string& before, const char* reason) {
  std::string ignored;
  TakeSettingsWriteFailure(&ignored);
  if (WriteTextSetting("Folder", std::string(259, 'f'))) return "the write succeeded";
  std::string told;
  if (!TakeSettingsWriteFailure(&told)) return "the failure was not kept for the operator";
  if (told.find(SettingsFilePath()) == std::string::npos) return "the failure does not name the file: " + told;
  if (told.find(reason) == std::string::npos) return "the failure does not say '" + std::string(reason) + "': " + told;
  if (TakeSettingsWriteFailure(&ignored)) return "the failure was told twice";
  std::ifstream in(SettingsFilePath(), std::ios::binary);
  if (std::string((std::istreambuf_iterator<char>(in)), {}) != before) return "the file changed";
  const std::string folder = SettingsFilePath().substr(0, SettingsFilePath().rfind('/'));
  if (HasTemporary(folder)) return "a temporary file was left";
  return {};
}

class SettingsFile : public FreshHome {
 protected:
  void SetUp() override {
    FreshHome::SetUp();
    folder_ = root_ + "/config/Kelvo";
    ASSERT_TRUE(WriteNumberSetting("KeepMe", 5));
    before_ = Slurp(SettingsFilePath());
  }
  std::string folder_, before_;
};

TEST_F(SettingsFile, WhatAnInterruptedWriteLeftIsRemovedAtTheNextStart) {
  const std::string real = root_ + "/real";
  ASSERT_EQ(mkdir(real.c_str(), 0700), 0);
  for (const std::string& f : {folder_ + "/.settings.Ab12Cd", folder_ + "/.settings.000000", real + "/.settings.zZ9yX8"})
    Spit(f, "[General]\nPassword=sz:leaked\n");
  // Not of our making: other names, a link, a folder.
  Spit(folder_ + "/.settings.notes", "mine");
  Spit(folder_ + "/.settings.Ab12C", "mine");
  Spit(root_ + "/target", "mine");
  ASSERT_EQ(symlink((root_ + "/target").c_str(), (folder_ + "/.settings.link00").c_str()), 0);
  ASSERT_EQ(mkdir((folder_ + "/.settings.fold00").c_str(), 0700), 0);
  // The settings file as a link: the temporaries lie beside the file it leads to.
  ASSERT_EQ(rename(SettingsFilePath().c_str(), (real + "/Vuro.ini").c_str()), 0);
  ASSERT_EQ(symlink((real + "/Vuro.ini").c_str(), SettingsFilePath().c_str()), 0);

  EXPECT_EQ(PrepareSettingsFile().state, SettingsFileStart::State::Ok);
  EXPECT_EQ(Names(folder_), (std::vector<std::string>{".settings.Ab12C", ".settings.fold00", ".settings.link00",
                                                       ".settings.notes", "Vuro.ini", "Vuro.ini.lock"}));
  EXPECT_EQ(Names(real), std::vector<std::string>{"Vuro.ini"});
  EXPECT_EQ(Slurp(root_ + "/target"), "mine");
  EXPECT_EQ(ReadNumberSetting("KeepMe", 0), 5u);
}

TEST_F(SettingsFile, FileNotInTheSettingsFormIsKeptAsideBeforeDefaultsReplaceIt) {
  const struct {
    const char* what;
    std::string text;
    bool settingsForm;
  } cases[] = {
      {"binary", std::string("\x7f" "ELF\x02\x01\x01\0\0\0\0\x03\0>\0", 16), false},
      {"another format", "{\"Password\": \"quoxe\",\n \"AutoConnect\": 1}\n", false},
      {"a line without '='", "[General]\nAutoConnect=dword:1\nServerIP0 10.0.0.7\n", false},
      {"a value before any section", "AutoConnect=dword:1\n[General]\nDiskMargin=dword:3\n", false},
      {"a section never closed", "[General\nAutoConnect=dword:1\n", false},
      {"a zero byte in a value", std::string("[General]\nServerIP0=sz:a") + '\0' + "b\n", false},
      {"empty", "", true},
      {"comments and blank lines", "; kept by hand\n\n# more\n[General]\n  AutoConnect = dword:1\r\n\n[Other]\nX=y\n",
       true},
  };
  const std::regex stamped(R"(Vuro\.ini\.\d{8}-\d{6}(-\d+)?\.bad)");
  for (const auto& c : cases) {
    ASSERT_EQ(system(("rm -rf '" + folder_ + "' && mkdir -p '" + folder_ + "'").c_str()), 0);
    Spit(SettingsFilePath(), c.text);
    const SettingsFileStart start = PrepareSettingsFile();
    if (c.settingsForm) {
      EXPECT_EQ(start.state, SettingsFileStart::State::Ok) << c.what;
      EXPECT_TRUE(Slurp(SettingsFilePath()) == c.text) << c.what;
      continue;
    }
    ASSERT_EQ(start.state, SettingsFileStart::State::SetAside) << c.what;
    const std::string name = start.keptAs.substr(start.keptAs.rfind('/') + 1);
    EXPECT_EQ(start.keptAs, folder_ + "/" + name) << c.what;
    EXPECT_TRUE(std::regex_match(name, stamped)) << c.what << ": " << name;
    EXPECT_TRUE(Slurp(start.keptAs) == c.text) << c.what;
    // The readers then start afresh and leave the kept file alone.
    EXPECT_EQ(ReadNumberSetting("DiskMargin", 20), 20u) << c.what;
    EXPECT_NE(Slurp(SettingsFilePath()).find("DiskMargin=dword:20"), std::string::npos) << c.what;
    EXPECT_TRUE(Slurp(start.keptAs) == c.text) << c.what;
  }

  // Twice in the same second: two names, nothing lost.
  Spit(SettingsFilePath(), "first\n");
  const std::string first = PrepareSettingsFile().keptAs;
  Spit(SettingsFilePath(), "second\n");
  const std::string second = PrepareSettingsFile().keptAs;
  EXPECT_NE(first, second);
  EXPECT_EQ(Slurp(first), "first\n");
  EXPECT_EQ(Slurp(second), "second\n");
}

TEST_F(SettingsFile, ReadersLeaveAFileThatCannotBeReadAlone) {
  // Too big for the reader, or a folder in its place: not the settings form's fault, so not moved.
  ASSERT_EQ(truncate(SettingsFilePath().c_str(), 17 << 20), 0);
  EXPECT_EQ(PrepareSettingsFile().state, SettingsFileStart::State::Unreadable);
  struct stat st {};
  ASSERT_EQ(stat(SettingsFilePath().c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 17 << 20);
  std::string told;
  TakeSettingsWriteFailure(&told);
  EXPECT_FALSE(WriteNumberSetting("AutoConnect", 1));
  ASSERT_TRUE(TakeSettingsWriteFailure(&told));
  EXPECT_NE(told.find("cannot be read"), std::string::npos) << told;

  ASSERT_EQ(unlink(SettingsFilePath().c_str()), 0);
  ASSERT_EQ(mkdir(SettingsFilePath().c_str(), 0700), 0);
  EXPECT_EQ(PrepareSettingsFile().state, SettingsFileStart::State::Unreadable);
  EXPECT_FALSE(WriteNumberSetting("AutoConnect", 1));
  EXPECT_EQ(Names(SettingsFilePath()), std::vector<std::string>{});
}

TEST_F(SettingsFile, FileDamagedDuringARunIsNotWrittenOver) {
  ASSERT_EQ(PrepareSettingsFile().state, SettingsFileStart::State::Ok);
  const std::string damaged = before_ + "ServerIP0 10.0.0.7\n";
  Spit(SettingsFilePath(), damaged);
  EXPECT_EQ(RefusedSave(damaged, "not in the settings form"), "");
}

// The start-up password after damage. Once passwords have been protected here (the key file
// exists), nothing the settings file suffers lets the next start take the built-in password: the
// stored one is taken wherever a readable line still holds it, and otherwise nothing matches until
// the operator resets it as the prompt says. Where none was ever protected (no key), the built-in
// one applies, as on the first start.
enum class Want { Stored, Nothing, BuiltIn };

struct Damage {
  const char* what;
  std::function<void(const std::string& stored)> apply;  // on the settings file that held `stored`
  Want want;
  bool withKey = true;
  bool fullDrive = false;
};

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The reset the prompt and the README give: the new password as a plain "Password=sz:" line in the
// [General] section, in place of whatever Password line is there, in a file made when missing.
void WriteResetLine(const std::string& password) {
  struct stat st {};
  std::string text;
  if (lstat(SettingsFilePath().c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    std::ifstream in(SettingsFilePath(), std::ios::binary);
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("Password=", 0) != 0) text += line + "\n";
  } else {
    unlink(SettingsFilePath().c_str());
  }
  const std::string line = "Password=sz:" + password + "\n";
  const size_t general = text.find("[General]\n");
  if (general == std::string::npos)
    text += "[General]\n" + line;
  else
    text.insert(general + 10, line);
  std::ofstream(SettingsFilePath(), std::ios::binary | std::ios::trunc) << text;
}

// One damage, from the stored settings to the start after it and, where nothing matches, to the
// reset and the start after that. Empty when every check held, else what failed.
std::string StartAfter(const Damage& d) {
  const std::string builtIn = "quoxe";
  if (d.withKey) {
    if (!WriteNumberSetting("AutoConnect", 0) || !WriteTextSetting("ServerIP0", "10.0.0.7") ||
        !WritePasswordSetting("Password", "custom-pw1") || !WritePasswordSetting("UserPassword0", "slot-pw0") ||
        !WriteNumberSetting("DiskMargin", 20))
      return "the passwords were not stored";
  }
  std::ifstream in(SettingsFilePath(), std::ios::binary);
  d.apply(std::string((std::istreambuf_iterator<char>(in)), {}));

  // The next start, as the viewer makes it: the settings file prepared, the server slots read
  // (which protects their defaults, making the key on a first start), then the start-up password.
  PrepareSettingsFile();
  (void)ReadPasswordSetting("UserPassword0", builtIn);
  for (int prompt = 0; prompt < 2; ++prompt) {  // at the start, and again when leaving
    const PasswordSetting pw = ReadPasswordSetting("Password", builtIn);
    const std::string when = prompt ? "when leaving: " : "at the start: ";
    switch (d.want) {
      case Want::Stored:
        if (!pw.Accepts("custom-pw1")) return when + "the stored password is refused";
        if (pw.Accepts(builtIn)) return when + "the built-in password is taken";
        break;
      case Want::BuiltIn:
        if (!pw.Accepts(builtIn)) return when + "the built-in password is refused on a first start";
        break;
      case Want::Nothing:
        if (pw.Accepts(builtIn)) return when + "the built-in password is taken";
        if (pw.state != PasswordState::Unreadable)
          return when + "read as a password, '" + pw.text + "', not as one that cannot be read";
        if (pw.settingsUnreadable) return when + "blamed on a settings file that cannot be read";
        break;
    }
  }
  if (d.want != Want::Nothing || d.fullDrive) return {};

  WriteResetLine("n3w-pw");
  PrepareSettingsFile();
  const PasswordSetting reset = ReadPasswordSetting("Password", builtIn);
  if (!reset.Accepts("n3w-pw")) return "the reset password is refused";
  if (reset.Accepts(builtIn)) return "the built-in password is taken after the reset";
  std::ifstream again(SettingsFilePath(), std::ios::binary);
  if (std::string((std::istreambuf_iterator<char>(again)), {}).find("n3w-pw") != std::string::npos)
    return "the reset password stays in plain text";
  return {};
}

std::string MountSmallFileSystem(const std::string& at);

TEST_F(SettingsFile, DamagedSettingsNeverLetTheBuiltInPasswordIn) {
  alarm(120);
  auto spit = [](const std::string& text) { Spit(SettingsFilePath(), text); };
  auto edit = [spit](std::string from, std::string to) {
    return [=](const std::string& stored) { spit(Replaced(stored, from, to)); };
  };
  // The file ends `kept` bytes into the Password line's value.
  auto cutInValue = [spit](size_t kept) {
    return [=](const std::string& stored) { spit(stored.substr(0, stored.find("\nPassword=") + 10 + kept)); };
  };
  const std::string zeroInAnotherLine = std::string("ServerIP1=sz:a") + '\0' + "b\n";
  const Damage damages[] = {
      {"the file emptied", [spit](const std::string&) { spit(""); }, Want::Nothing},
      {"the file cut at the start of the Password line",
       [spit](const std::string& s) { spit(s.substr(0, s.find("\nPassword=") + 1)); }, Want::Nothing},
      {"the line's name damaged", edit("\nPassword=", "\nPassworf="), Want::Nothing},
      {"the line commented out", edit("\nPassword=", "\n;Password="), Want::Nothing},
      {"the section header damaged", edit("[General]", "[Genral]"), Want::Nothing},
      {"the section header cut", edit("[General]", "[General"), Want::Nothing},
      {"the file missing", [](const std::string&) { unlink(SettingsFilePath().c_str()); }, Want::Nothing},
      {"the file a dangling link",
       [](const std::string&) {
         unlink(SettingsFilePath().c_str());
         if (symlink((SettingsFilePath() + ".gone/Vuro.ini").c_str(), SettingsFilePath().c_str()) != 0) abort();
       },
       Want::Nothing},
      {"the value cut to nothing", cutInValue(0), Want::Nothing},
      {"the value cut to 'h'", cutInValue(1), Want::Nothing},
      {"the value cut to 'he'", cutInValue(2), Want::Nothing},
      {"the value cut to 'hex'", cutInValue(3), Want::Nothing},
      {"the value cut after its prefix", cutInValue(4), Want::Nothing},
      {"the value cut inside the marker", cutInValue(8), Want::Nothing},
      {"a zero byte in the password line", edit("\nPassword=hex:24", std::string("\nPassword=hex:2") + '\0' + "4"),
       Want::Nothing},
      {"binary over the whole file", [spit](const std::string&) { spit(std::string("\x7f" "ELF\x02\x01\x01\0\0\0\0\x03\0>\0", 16)); },
       Want::Nothing},
      {"a FIFO in its place",
       [](const std::string&) {
         unlink(SettingsFilePath().c_str());
         if (mkfifo(SettingsFilePath().c_str(), 0600) != 0) abort();
       },
       Want::Nothing},
      {"a second, empty Password line", edit("\nUserPassword0=", "\nPassword=\nUserPassword0="), Want::Stored},
      {"a zero byte in another line", [spit, zeroInAnotherLine](const std::string& s) { spit(s + zeroInAnotherLine); },
       Want::Stored},
      {"another line cut short", [spit](const std::string& s) { spit(s + "Dis"); }, Want::Stored},
      {"a damaged file set aside on a full drive",
       [spit, zeroInAnotherLine](const std::string& s) { spit(s + zeroInAnotherLine); }, Want::Stored, true, true},
      // No key was ever made: no password was ever stored.
      {"the first start", [](const std::string&) { unlink(SettingsFilePath().c_str()); }, Want::BuiltIn, false},
      {"binary, no password ever protected",
       [spit](const std::string&) { spit(std::string("\x01\x02\0junk\n", 8)); }, Want::BuiltIn, false},
  };
  int n = 0;
  for (const Damage& d : damages) {
    const std::string home = root_ + "/case" + std::to_string(n++);
    std::string failed;
    if (!d.fullDrive) {
      UseConfig(home + "/config");
      setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
      failed = StartAfter(d);
    } else {
      // The settings on a small file system of their own, filled once the passwords are stored:
      // the damaged file can be set aside, but nothing can be written in its place.
      ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
      const Child c = InChild([&] {
        if (std::string why = MountSmallFileSystem(home); !why.empty()) return why;
        UseConfig(home + "/config");
        setenv("XDG_DATA_HOME", (root_ + "/data-" + std::to_string(n)).c_str(), 1);
        Damage full = d;
        full.apply = [&](const std::string& stored) {
          d.apply(stored);
          FILE* filler = fopen((home + "/filler").c_str(), "w");
          const std::string block(1024, 'x');
          while (filler && fwrite(block.data(), 1, block.size(), filler) == block.size() && fflush(filler) == 0) {
          }
          if (filler) fclose(filler);
        };
        return StartAfter(full);
      });
      if (c.answer.rfind("skip:", 0) == 0) {
        std::printf("[ SKIPPED ] %s: %s\n", d.what, c.answer.c_str() + 6);
        continue;
      }
      EXPECT_TRUE(c.exited) << d.what << ": ended by signal " << c.signal;
      failed = c.answer;
    }
    EXPECT_EQ(failed, "") << d.what;
  }
  alarm(0);
}

// The default action of SIGXFSZ ends the process at the first write past the limit, which leaves
// the temporary copy (with the protected passwords in it) behind.
TEST_F(SettingsFile, FileSizeLimitFailsTheSave) {
  const Child c = InChild([&] {
    const rlimit small{before_.size() + 16, before_.size() + 16};
    if (setrlimit(RLIMIT_FSIZE, &small) != 0) return std::string("no limit: ") + std::strerror(errno);
    PrepareSettingsFile();
    return RefusedSave(before_, std::strerror(EFBIG));
  });
  EXPECT_TRUE(c.exited) << "ended by signal " << c.signal;
  EXPECT_EQ(c.answer, "");
  EXPECT_EQ(Slurp(SettingsFilePath()), before_);
  EXPECT_FALSE(HasTemporary(folder_));
}

// Root writes into read-only folders; without the capabilities that allow it, it is refused like
// everyone else.
bool DropFileAccessOverride() {
  if (geteuid() != 0) return true;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
    data[cap / 32].effective &= ~(1u << (cap % 32));
    data[cap / 32].permitted &= ~(1u << (cap % 32));
  }
  return syscall(SYS_capset, &header, data) == 0;
}

TEST_F(SettingsFile, ReadOnlyFolderFailsTheSave) {
  ASSERT_EQ(chmod(folder_.c_str(), 0500), 0);
  const Child c = InChild([&] {
    if (!DropFileAccessOverride()) return std::string("capabilities not dropped: ") + std::strerror(errno);
    PrepareSettingsFile();
    std::string answer = RefusedSave(before_, std::strerror(EACCES));
    if (answer.empty() && ReadNumberSetting("KeepMe", 0) != 5) answer = "the stored value is lost";
    return answer;
  });
  ASSERT_EQ(chmod(folder_.c_str(), 0700), 0);
  EXPECT_TRUE(c.exited) << "ended by signal " << c.signal;
  EXPECT_EQ(c.answer, "");
  EXPECT_EQ(Slurp(SettingsFilePath()), before_);
  EXPECT_FALSE(HasTemporary(folder_));
}

// A small tmpfs of the child's own, filled up. It needs a mount namespace: root gets one, a user
// one inside a user namespace of its own.
std::string MountSmallFileSystem(const std::string& at) {
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (unshare(CLONE_NEWNS) != 0) {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return "skip: no mount namespace";
    auto put = [](const char* file, const std::string& text) {
      FILE* f = fopen(file, "w");
      if (!f) return false;
      const bool ok = fputs(text.c_str(), f) >= 0;
      return fclose(f) == 0 && ok;
    };
    put("/proc/self/setgroups", "deny");
    if (!put("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n") ||
        !put("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n"))
      return "skip: no user namespace map";
  }
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "skip: mounts not private";
  if (mount("tmpfs", at.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0)
    return std::string("skip: tmpfs not mounted: ") + std::strerror(errno);
  return {};
}

TEST_F(SettingsFile, FullFileSystemFailsTheSave) {
  const std::string small = root_ + "/small";
  ASSERT_EQ(mkdir(small.c_str(), 0700), 0);
  const Child c = InChild([&] {
    if (std::string why = MountSmallFileSystem(small); !why.empty()) return why;
    UseConfig(small + "/config");
    if (!WriteNumberSetting("KeepMe", 5)) return std::string("no settings on the small file system");
    std::ifstream in(SettingsFilePath(), std::ios::binary);
    const std::string before((std::istreambuf_iterator<char>(in)), {});
    // Filled to the last block.
    FILE* filler = fopen((small + "/filler").c_str(), "w");
    if (!filler) return std::string("no filler");
    const std::string block(4096, 'x');
    while (fwrite(block.data(), 1, block.size(), filler) == block.size() && fflush(filler) == 0) {
    }
    fclose(filler);
    std::string answer = RefusedSave(before, std::strerror(ENOSPC));
    if (answer.empty() && ReadNumberSetting("KeepMe", 0) != 5) answer = "the stored value is lost";
    return answer;
  });
  if (c.answer.rfind("skip:", 0) == 0) GTEST_SKIP() << c.answer.substr(6);
  EXPECT_TRUE(c.exited) << "ended by signal " << c.signal;
  EXPECT_EQ(c.answer, "");
}

}  // namespace
