// The server slots as the settings hold them: a slot password that cannot be read is marked, sent
// nowhere and never written over; one in plain text is protected when it is read.
#include <string>

#include "fresh_home.h"
#include "platform/settings/registry.h"
#include "platform/settings/settings.h"
#include "shell/viewer_dlg.h"

namespace {

std::string Line(const std::string& file, const std::string& name) {
  const size_t at = file.find("\n" + name + "=");
  if (at == std::string::npos) return "(none)";
  const size_t end = file.find('\n', at + 1);
  return file.substr(at + 1, end - at - 1);
}

class ServerSlotsTest : public FreshHome {};

TEST_F(ServerSlotsTest, UnreadablePasswordIsMarkedAndKept) {
  ServerSlots first;
  ASSERT_TRUE(ReadServerSlots(&first));  // the defaults
  for (int ch = 0; ch < kChannels; ++ch) first.password[ch].Format("pw-%d", ch);
  ASSERT_TRUE(WriteServerSlots(first));
  std::string file = Slurp(SettingsFilePath());
  const std::string damaged = "UserPassword2=hex:zz";
  file.replace(file.find(Line(file, "UserPassword2")), Line(file, "UserPassword2").size(), damaged);
  file.replace(file.find(Line(file, "UserPassword5")), Line(file, "UserPassword5").size(), "UserPassword5=sz:pw-plain");
  Spit(SettingsFilePath(), file);

  ServerSlots again;
  ASSERT_TRUE(ReadServerSlots(&again));
  EXPECT_TRUE(again.PasswordUnreadable(2));
  EXPECT_TRUE(again.password[2].IsEmpty());
  EXPECT_EQ(again.password[5], CString("pw-plain"));
  EXPECT_FALSE(again.PasswordUnreadable(5));
  EXPECT_EQ(again.password[7], CString("pw-7"));
  file = Slurp(SettingsFilePath());
  EXPECT_EQ(Line(file, "UserPassword2"), damaged);
  EXPECT_EQ(file.find("pw-plain"), std::string::npos) << "the plain password stays in plain text";

  // The shut-down's save keeps the unreadable one as it was.
  again.userId[2] = "op2";
  ASSERT_TRUE(WriteServerSlots(again));
  file = Slurp(SettingsFilePath());
  EXPECT_EQ(Line(file, "UserPassword2"), damaged);
  EXPECT_EQ(Line(file, "UserID2"), "UserID2=sz:op2");

  // Until the slot gets a password again.
  again.password[2] = "pw-new";
  EXPECT_FALSE(again.PasswordUnreadable(2));
  ASSERT_TRUE(WriteServerSlots(again));
  EXPECT_TRUE(ReadPasswordSetting("UserPassword2", "dflt").Accepts("pw-new"));
}

TEST_F(ServerSlotsTest, TheWriteBackLeavesAStoredPasswordThatHasNotChanged) {
  // Each protection of a password comes out different, so writing the same one again would
  // change the stored bytes at every shut-down.
  ServerSlots stored;
  ASSERT_TRUE(ReadServerSlots(&stored));
  for (int ch = 0; ch < kChannels; ++ch) stored.password[ch].Format("pw-%d", ch);
  ASSERT_TRUE(WriteServerSlots(stored));
  const std::string before = Slurp(SettingsFilePath());

  stored.address[3] = "127.0.0.3";
  stored.password[4] = "pw-changed";
  ASSERT_TRUE(WriteServerSlots(stored));
  const std::string after = Slurp(SettingsFilePath());
  for (int ch = 0; ch < kChannels; ++ch) {
    const std::string name = "UserPassword" + std::to_string(ch);
    if (ch == 4)
      EXPECT_NE(Line(after, name), Line(before, name)) << name;
    else
      EXPECT_EQ(Line(after, name), Line(before, name)) << name;
  }
  EXPECT_EQ(Line(after, "ServerIP3"), "ServerIP3=sz:127.0.0.3");
  EXPECT_TRUE(ReadPasswordSetting("UserPassword4", "dflt").Accepts("pw-changed"));
  EXPECT_TRUE(ReadPasswordSetting("UserPassword5", "dflt").Accepts("pw-5"));
}

// The address is read into a buffer that takes the longest one the address book hands over, so a
// long host name survives the restart; the user id has the login's 20 bytes: a longer one, which
// no writer of the program stores, is replaced by the default like any value that does not fit.
TEST_F(ServerSlotsTest, TheAddressTakesWhatTheAddressBookStoresTheUserIdTwentyBytes) {
  ServerSlots first;
  ASSERT_TRUE(ReadServerSlots(&first));
  const std::string host = std::string(150, 'h') + ".example";  // a site's address: up to 259
  first.address[4] = host.c_str();
  first.userId[4] = std::string(19, 'u').c_str();  // a site's user id: up to 19
  ASSERT_TRUE(WriteServerSlots(first));
  ASSERT_TRUE(WriteTextSetting("UserID6", std::string(25, 'v')));  // by hand
  ASSERT_TRUE(WriteTextSetting("UserID7", std::string(20, 'w')));  // fits the buffer, not the text

  ServerSlots again;
  ASSERT_TRUE(ReadServerSlots(&again));
  EXPECT_EQ(again.address[4].str(), host);
  EXPECT_EQ(again.userId[4].str(), std::string(19, 'u'));
  EXPECT_EQ(again.userId[6].str(), DefaultSetting("UserID"));
  EXPECT_EQ(Line(Slurp(SettingsFilePath()), "UserID6"), "UserID6=sz:" + DefaultSetting("UserID"));
  EXPECT_EQ(again.userId[7].str(), std::string(19, 'w')) << "taken to one byte less than the buffer";
}

}  // namespace
