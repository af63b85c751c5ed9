// Registry values over the settings file: types and bytes survive a write and a fresh read of
// the file, failures are reported, and the file stays private.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fresh_home.h"
#include "platform/settings/registry.h"

namespace {

using Bytes = std::vector<BYTE>;

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct Stored {
  int ok = 0;
  DWORD type = 0;
  Bytes data;
  LONG error = 0;
  DWORD size = 0;
};

Stored Read(const char* name, DWORD buffer = 4096, const char* key = kProgramKey) {
  Stored r;
  r.data.assign(buffer, 0xEE);
  r.type = REG_SZ;
  r.size = buffer;
  r.ok = ReadRegistryValue(key, name, &r.type, r.data.data(), &r.size, &r.error);
  if (r.ok) r.data.resize(r.size);
  return r;
}

int Write(const char* name, DWORD type, const Bytes& data, const char* key = kProgramKey) {
  LONG err = -1;
  int ok = WriteRegistryValue(key, name, type, data.data(), DWORD(data.size()), &err);
  EXPECT_EQ(err == 0, ok == 1);
  return ok;
}

class Registry : public FreshHome {};

TEST_F(Registry, TypesAndBytesSurviveAFreshReadOfTheFile) {
  Bytes block(260, 0);
  std::memcpy(block.data(), "/home/op/Record", 15);
  Bytes binary;
  for (int i = 0; i < 64; ++i) binary.push_back(BYTE(i * 37));
  const struct {
    const char* name;
    DWORD type;
    Bytes data;
  } values[] = {
      {"NoTerminator", REG_SZ, B("192.168.0.10")},
      {"Terminated", REG_SZ, B(std::string("abc\0", 4))},
      {"Block", REG_SZ, block},
      {"Empty", REG_SZ, {}},
      {"Awkward", REG_SZ, B("  a, b; #c \"d\" = @e \\f  ")},
      {"Utf8", REG_SZ, B("Kamera S\xc3\xbc" "d")},
      {"NotUtf8", REG_SZ, B("\xff\xfe\x80")},
      {"Controls", REG_SZ, B("line\nnext\ttab")},
      {"InnerZero", REG_SZ, B(std::string("ab\0cd", 5))},
      {"PrefixLike", REG_SZ, B("dword:12")},
      {"Zero", REG_DWORD, {0, 0, 0, 0}},
      {"Port", REG_DWORD, {0x61, 0x1E, 0, 0}},
      {"Max", REG_DWORD, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"ShortDword", REG_DWORD, {1, 2}},
      {"Binary", REG_BINARY, binary},
      {"NoBytes", REG_BINARY, {}},
      {"OtherType", 7, B("multi\0\0")},
  };
  for (const auto& v : values) ASSERT_EQ(Write(v.name, v.type, v.data), 1) << v.name;

  // Read from a copy, so nothing can come from what this process still holds in memory.
  ASSERT_EQ(system(("cp -r '" + root_ + "/config' '" + root_ + "/copy'").c_str()), 0);
  UseConfig(root_ + "/copy");
  for (const auto& v : values) {
    const Stored r = Read(v.name);
    ASSERT_EQ(r.ok, 1) << v.name;
    EXPECT_EQ(r.type, v.type) << v.name;
    EXPECT_EQ(r.data, v.data) << v.name;
  }
}

TEST_F(Registry, LaterWritesReplaceValues) {
  ASSERT_EQ(Write("Folder", REG_SZ, B("/first")), 1);
  ASSERT_EQ(Write("Folder", REG_SZ, B("/second")), 1);
  EXPECT_EQ(Read("Folder").data, B("/second"));
}

TEST_F(Registry, FailedReadsSayWhy) {
  Stored r = Read("Anything");
  EXPECT_EQ(r.ok, 0);
  EXPECT_EQ(r.error, LONG(ERROR_FILE_NOT_FOUND));  // no settings at all

  ASSERT_EQ(Write("ServerIP0", REG_SZ, B(std::string(150, 'h'))), 1);
  r = Read("Missing");
  EXPECT_EQ(r.ok, 0);
  EXPECT_EQ(r.error, LONG(ERROR_FILE_NOT_FOUND));

  r = Read("ServerIP0", 149);
  EXPECT_EQ(r.ok, 0);
  EXPECT_EQ(r.error, LONG(ERROR_MORE_DATA));
  EXPECT_EQ(r.size, 150u);
  EXPECT_EQ(r.data, Bytes(149, 0xEE));  // nothing copied

  r = Read("ServerIP0", 150);
  EXPECT_EQ(r.ok, 1);
  EXPECT_EQ(r.data, Bytes(150, 'h'));

  // Size alone.
  DWORD type = 0, size = 0;
  EXPECT_EQ(ReadRegistryValue(kProgramKey, "ServerIP0", &type, nullptr, &size, nullptr), 1);
  EXPECT_EQ(size, 150u);
}

TEST_F(Registry, ProgramKeyIsTheFileOtherKeysAreGroups) {
  EXPECT_EQ(SettingsFilePath(), root_ + "/config/Kelvo/Vuro.ini");
  ASSERT_EQ(Write("Value", REG_DWORD, {1, 0, 0, 0}), 1);
  ASSERT_EQ(Write("Value", REG_DWORD, {2, 0, 0, 0}, "SOFTWARE\\Kelvo\\Other"), 1);
  EXPECT_EQ(Read("Value", 4, "software\\kelvo\\VURO").data, Bytes({1, 0, 0, 0}));
  EXPECT_EQ(Read("Value", 4, "SOFTWARE\\Kelvo\\Other").data, Bytes({2, 0, 0, 0}));
  EXPECT_EQ(Read("Value", 4, "SOFTWARE\\Kelvo\\Missing").error, LONG(ERROR_FILE_NOT_FOUND));
  // Names that the file's lines could not hold are refused.
  for (const char* bad : {"", "a=b", "[x", ";x", "#x", " x", "x ", "a\nb"})
    EXPECT_EQ(Write(bad, REG_DWORD, {1, 0, 0, 0}), 0) << bad;
  EXPECT_EQ(Write("Value", REG_DWORD, {1, 0, 0, 0}, "General"), 0);
  EXPECT_EQ(Write("Value", REG_DWORD, {1, 0, 0, 0}, "A]B"), 0);
  // Value names compare without regard to case.
  ASSERT_EQ(Write("VALUE", REG_DWORD, {3, 0, 0, 0}), 1);
  EXPECT_EQ(Read("value", 4).data, Bytes({3, 0, 0, 0}));
}

TEST_F(Registry, HandWrittenValues) {
  ASSERT_EQ(Write("Seed", REG_DWORD, {0, 0, 0, 0}), 1);
  Spit(SettingsFilePath(),
       "[General]\n"
       "ServerIP0=10.0.0.7\n"
       "ControlPort0=dword:abc\n"
       "Huge=sz(999999999999):x\n"
       "Short=sz(2):abc\n"
       "Big=dword:4294967296\n"
       "Hex=hex:0g\n");
  Stored r = Read("ServerIP0");
  EXPECT_EQ(r.ok, 1);
  EXPECT_EQ(r.type, REG_SZ);
  EXPECT_EQ(r.data, B("10.0.0.7"));
  for (const char* bad : {"ControlPort0", "Huge", "Short", "Big", "Hex"}) {
    r = Read(bad);
    EXPECT_EQ(r.ok, 0) << bad;
    EXPECT_EQ(r.error, kRegErrorInvalidData) << bad;
  }
}

// A value without a type is what its reader expects: the text for a text, the number it spells for
// a number (and a failed read when it spells none).
TEST_F(Registry, UntypedValuesTakeTheExpectedType) {
  ASSERT_EQ(Write("Seed", REG_DWORD, {0, 0, 0, 0}), 1);
  Spit(SettingsFilePath(), "[General]\nPort=22445\nMargin= 20 \nWord=twenty\nTyped=sz:20\nEnds=sz:abc\r\r\n");
  const struct {
    const char* name;
    DWORD expected;
    int ok;
    DWORD type;
    Bytes data;
  } cases[] = {
      {"Port", REG_DWORD, 1, REG_DWORD, {0xAD, 0x57, 0, 0}},
      {"Port", REG_SZ, 1, REG_SZ, B("22445")},
      {"Port", REG_BINARY, 1, REG_SZ, B("22445")},
      {"Margin", REG_DWORD, 1, REG_DWORD, {20, 0, 0, 0}},
      {"Word", REG_DWORD, 0, 0, {}},
      {"Word", REG_SZ, 1, REG_SZ, B("twenty")},
      {"Typed", REG_DWORD, 1, REG_SZ, B("20")},  // a typed value keeps its type
      {"Ends", REG_SZ, 1, REG_SZ, B("abc")},     // line ends of other systems are not the value's
  };
  for (const auto& c : cases) {
    Stored r;
    r.data.assign(64, 0);
    r.type = c.expected;
    r.size = 64;
    r.ok = ReadRegistryValue(kProgramKey, c.name, &r.type, r.data.data(), &r.size, &r.error);
    EXPECT_EQ(r.ok, c.ok) << c.name << " as " << c.expected;
    if (!c.ok) {
      EXPECT_EQ(r.error, kRegErrorInvalidData) << c.name;
      continue;
    }
    r.data.resize(r.size);
    EXPECT_EQ(r.type, c.type) << c.name << " as " << c.expected;
    EXPECT_EQ(r.data, c.data) << c.name << " as " << c.expected;
  }
}

TEST_F(Registry, UnwritableSettingsFailTheWrite) {
  // Folders that cannot be made or replaced, whoever runs the test (root included).
  const struct {
    const char* what;
    std::string prepare;
    std::string config;
  } cases[] = {
      {"config folder is a file", "touch '" + root_ + "/blocked'", root_ + "/blocked/config"},
      {"settings file is a folder", "mkdir -p '" + root_ + "/c2/Kelvo/Vuro.ini'", root_ + "/c2"},
      {"settings folder is a file", "mkdir -p '" + root_ + "/c3' && touch '" + root_ + "/c3/Kelvo'",
       root_ + "/c3"},
      {"lock cannot be taken", "mkdir -p '" + root_ + "/c4/Kelvo/Vuro.ini.lock'", root_ + "/c4"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(system(c.prepare.c_str()), 0) << c.what;
    UseConfig(c.config);
    LONG err = 0;
    const BYTE v[4] = {1, 0, 0, 0};
    EXPECT_EQ(WriteRegistryValue(kProgramKey, "AutoConnect", REG_DWORD, v, 4, &err), 0) << c.what;
    EXPECT_NE(err, 0) << c.what;
    EXPECT_EQ(Read("AutoConnect").ok, 0) << c.what;
  }
}

// A write that the file system refuses half-way (here: a file size limit, which binds root too)
// is a failed write, and what it tried to store is not read back afterwards.
TEST_F(Registry, RefusedFileWriteFailsTheWrite) {
  ASSERT_EQ(Write("Kept", REG_DWORD, {5, 0, 0, 0}), 1);
  const Bytes big(8192, 0xAB);
  signal(SIGXFSZ, SIG_IGN);
  rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int ok = Write("Big", REG_BINARY, big);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(Read("Big", 65536).ok, 0);
  EXPECT_EQ(Read("Kept").data, Bytes({5, 0, 0, 0}));
  // And the settings still take writes once the file system does.
  EXPECT_EQ(Write("After", REG_DWORD, {6, 0, 0, 0}), 1);
  EXPECT_EQ(Read("Big", 65536).ok, 0);
  EXPECT_EQ(Read("After").data, Bytes({6, 0, 0, 0}));
}

std::string ThreadValueName(int t, int i) {
  std::string name = "T";
  name.append(std::to_string(t)).append("_").append(std::to_string(i));
  return name;
}

TEST_F(Registry, WritersAtTheSameTimeLoseNothing) {
  constexpr int kThreads = 6, kEach = 15;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) {
        const std::string name = ThreadValueName(t, i);
        const BYTE v[4] = {BYTE(t), BYTE(i), 0, 0};
        EXPECT_EQ(WriteRegistryValue(kProgramKey, name.c_str(), REG_DWORD, v, 4, nullptr), 1);
      }
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kEach; ++i) {
      const std::string name = ThreadValueName(t, i);
      EXPECT_EQ(Read(name.c_str(), 4).data, Bytes({BYTE(t), BYTE(i), 0, 0})) << name;
    }
}

TEST_F(Registry, SettingsFileIsPrivate) {
  ASSERT_EQ(Write("A", REG_DWORD, {1, 0, 0, 0}), 1);
  struct stat st {};
  ASSERT_EQ(stat(SettingsFilePath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(stat((root_ + "/config/Kelvo").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);

  // A file left readable by others is made private by the next write.
  ASSERT_EQ(chmod(SettingsFilePath().c_str(), 0644), 0);
  ASSERT_EQ(Write("B", REG_DWORD, {2, 0, 0, 0}), 1);
  ASSERT_EQ(stat(SettingsFilePath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(Read("A").data, Bytes({1, 0, 0, 0}));
}

}  // namespace
