// Protection of stored passwords: round trips, values stored before protection, damaged
// values, and the key file's privacy and single creation.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/protect/protect.h"

namespace {

// Each test gets a data folder of its own, so each starts without a key.
class ProtectTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the X's in tmpl itself, so the folder's real name can be copied only after
  // the call. XDG_DATA_HOME then puts the key below dir_.
  void SetUp() override {
    const char* root = std::getenv("VURO_TEST_ROOT");
    std::string tmpl = std::string(root ? root : "/tmp") + "/protect.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    setenv("XDG_DATA_HOME", dir_.c_str(), 1);
  }
  std::string dir_;
};

std::string AsString(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

TEST_F(ProtectTest, RoundTripsTextsOfEverySize) {
  // The four-byte text holds a zero byte and is built with its length, as the bare literal would
  // end at that zero.
  const std::vector<std::string> texts = {
      "", "a", "pass word", std::string(259, 'x'), std::string("a\0b\xff", 4), "p\xc3\xa4sswort"};
  for (const std::string& plain : texts) {
    std::vector<uint8_t> prot;
    ASSERT_TRUE(ProtectData(plain, prot)) << "text of " << plain.size() << " bytes";
    EXPECT_TRUE(IsProtectedData(prot.data(), prot.size()));
    EXPECT_EQ(prot.size(), ProtectedSize(plain.size()));
    // The empty text is found in any string and a single letter can turn up by chance, so only
    // longer texts are searched for.
    if (plain.size() >= 4) {
      EXPECT_EQ(AsString(prot).find(plain), std::string::npos);
    }
    std::string back;
    ASSERT_TRUE(UnprotectData(prot.data(), prot.size(), back));
    EXPECT_TRUE(back == plain) << "text of " << plain.size() << " bytes differs";
  }
}

TEST_F(ProtectTest, SameTextProtectsDifferentlyEachTime) {
  std::vector<uint8_t> a, b;
  ASSERT_TRUE(ProtectData("secret", a));
  ASSERT_TRUE(ProtectData("secret", b));
  // Protected values cannot be compared to learn whether two passwords are equal; they have to be
  // unprotected first.
  EXPECT_NE(a, b);
  std::string pa, pb;
  EXPECT_TRUE(UnprotectData(a.data(), a.size(), pa) && pa == "secret");
  EXPECT_TRUE(UnprotectData(b.data(), b.size(), pb) && pb == "secret");
}

TEST_F(ProtectTest, PlainValueIsReturnedUnchanged) {
  // 24 characters and two zero bytes: the explicit length keeps the zeros, and they must come back
  // as well.
  const std::string plain("stored before protection\0\0", 26);
  std::string back;
  ASSERT_TRUE(UnprotectData(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), back));
  EXPECT_TRUE(back == plain);
  EXPECT_FALSE(IsProtectedData(reinterpret_cast<const uint8_t*>(plain.data()), plain.size()));
  // A value read from a zero-filled buffer still unprotects.
  std::vector<uint8_t> prot;
  ASSERT_TRUE(ProtectData("padded", prot));
  // Here the 40 added zeros must not reach the result, unlike the zeros of a plain value, which
  // are kept.
  prot.resize(prot.size() + 40, 0);
  ASSERT_TRUE(UnprotectData(prot.data(), prot.size(), back));
  EXPECT_TRUE(back == "padded");
}

// Each damaged value still begins with the marker. Without it the bytes would pass for a plain
// value and be returned as they are, with success.
TEST_F(ProtectTest, DamagedValueDoesNotUnprotect) {
  std::vector<uint8_t> good;
  ASSERT_TRUE(ProtectData("the password", good));
  struct Damage {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Damage> cases;
  auto flipped = good;
  // Flipping the lowest bit changes the byte whatever it was, which writing a fixed character
  // would not ensure.
  flipped[kProtectedMarkerBytes + 40] ^= 0x01;
  cases.push_back({"one character changed", flipped});
  // Dropping eight characters leaves the length's remainder by four as it was, so base64 grouping
  // alone does not give the cut away.
  cases.push_back({"cut short", std::vector<uint8_t>(good.begin(), good.end() - 8)});
  cases.push_back({"marker only", std::vector<uint8_t>(good.begin(), good.begin() + kProtectedMarkerBytes)});
  auto junk = good;
  junk[kProtectedMarkerBytes + 3] = '*';
  cases.push_back({"not base64", junk});
  for (const Damage& d : cases) {
    std::string back;
    EXPECT_FALSE(UnprotectData(d.bytes.data(), d.bytes.size(), back)) << d.what;
    // A failed call must leave no partial text behind that a caller could take for the password.
    EXPECT_TRUE(back.empty()) << d.what;
  }
  // Made under another key: this user's key file replaced by a new one.
  ASSERT_EQ(unlink(ProtectKeyPath().c_str()), 0);
  std::string back;
  EXPECT_FALSE(UnprotectData(good.data(), good.size(), back));
}

// A key made while reading would stand in for a lost one, and every value protected under the old
// key would then be written over with whatever a reader falls back to.
TEST_F(ProtectTest, ReadingNeverMakesAKey) {
  std::vector<uint8_t> prot;
  ASSERT_TRUE(ProtectData("kept", prot));
  ASSERT_EQ(unlink(ProtectKeyPath().c_str()), 0);
  std::string back;
  EXPECT_FALSE(UnprotectData(prot.data(), prot.size(), back));
  struct stat st {};
  // lstat does not follow links, so even a dangling link under the key's name would count as a key
  // made.
  EXPECT_NE(lstat(ProtectKeyPath().c_str(), &st), 0);
  // Plain values need no key.
  const std::string plain = "plain";
  EXPECT_TRUE(UnprotectData(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), back));
  EXPECT_NE(lstat(ProtectKeyPath().c_str(), &st), 0);
  // Protecting makes a new one.
  ASSERT_TRUE(ProtectData("new", prot));
  EXPECT_EQ(lstat(ProtectKeyPath().c_str(), &st), 0);
}

TEST_F(ProtectTest, KeyFileIsPrivateAndKept) {
  std::vector<uint8_t> prot;
  ASSERT_TRUE(ProtectData("x", prot));
  const std::string key = ProtectKeyPath();
  EXPECT_EQ(key, dir_ + "/Kelvo/Vuro/.key");
  struct stat st {};
  ASSERT_EQ(lstat(key.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // The mask takes in the setuid, setgid and sticky bits, so the mode must be exactly 0600. The
  // folder's mask of 077 asks only that group and others have no access.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, geteuid());
  EXPECT_EQ(st.st_size, 32);
  ASSERT_EQ(stat((dir_ + "/Kelvo/Vuro").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
  // No temporary file is left beside it.
  std::vector<std::string> names;
  if (DIR* d = opendir((dir_ + "/Kelvo/Vuro").c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(d);
  }
  EXPECT_EQ(names, std::vector<std::string>{".key"});

  std::ifstream in(key, std::ios::binary);
  std::string before((std::istreambuf_iterator<char>(in)), {});
  // The second use must find the first key and keep it; a new one would make the value protected
  // above unreadable.
  ASSERT_TRUE(ProtectData("y", prot));
  std::ifstream again(key, std::ios::binary);
  std::string after((std::istreambuf_iterator<char>(again)), {});
  EXPECT_TRUE(before == after);
}

// All threads may find no key at the same moment. If two of them each used a key of their own,
// only one could stay in the file, and the other thread's value would fail to unprotect below.
TEST_F(ProtectTest, FirstUseFromManyThreadsMakesOneKey) {
  constexpr int kThreads = 8;
  std::vector<std::vector<uint8_t>> out(kThreads);
  // Not a vector of bool: that packs its elements into shared words, and threads setting
  // neighbouring ones would race. Ints, like the presized out, give each thread an object of its
  // own.
  std::vector<int> ok(kThreads, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] { ok[i] = ProtectData("text " + std::to_string(i), out[i]); });
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    ASSERT_TRUE(ok[i]);
    std::string back;
    EXPECT_TRUE(UnprotectData(out[i].data(), out[i].size(), back)) << "thread " << i;
    EXPECT_EQ(back, "text " + std::to_string(i));
  }
}

// A key file that cannot be used makes protecting fail, with nothing written to the output, and
// the entry stays where it is.
TEST_F(ProtectTest, UnusableKeyFileIsRefusedNotReplaced) {
  const std::string folder = dir_ + "/Kelvo/Vuro";
  // No key has been made in this test yet, so the folder has to be created by hand.
  ASSERT_EQ(system(("mkdir -p '" + folder + "'").c_str()), 0);
  struct Case {
    const char* what;
    std::string make;
  };
  // The link leads to a file of 32 bytes, the size of a proper key, so it has to be refused for
  // being a link and not for its length. The first case has 5 bytes.
  const Case cases[] = {
      {"wrong size", "printf 'short' > '" + folder + "/.key'"},
      {"symbolic link", "head -c 32 /dev/zero > '" + dir_ + "/other' && ln -s '" + dir_ +
                            "/other' '" + folder + "/.key'"},
      {"folder", "mkdir '" + folder + "/.key'"},
  };
  for (const Case& c : cases) {
    // Clears the entry of the case before; for the link, rm removes the link and not the file it
    // leads to.
    ASSERT_EQ(system(("rm -rf '" + folder + "/.key' && " + c.make).c_str()), 0) << c.what;
    std::vector<uint8_t> prot;
    EXPECT_FALSE(ProtectData("x", prot)) << c.what;
    EXPECT_TRUE(prot.empty()) << c.what;
    struct stat st {};
    ASSERT_EQ(lstat((folder + "/.key").c_str(), &st), 0) << c.what;
  }
}

}  // namespace
