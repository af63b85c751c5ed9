// The reading pattern (a failed read writes and uses the default), readers sized for what
// writers store, protected passwords, and the defaults file.
#include <string>
#include <vector>

#include "fresh_home.h"
#include "platform/protect/protect.h"
#include "platform/settings/registry.h"
#include "platform/settings/settings.h"

namespace {

struct Raw {
  int ok = 0;
  DWORD type = 0;
  std::string data;
};

Raw ReadRaw(const char* name) {
  std::vector<BYTE> buf(4096);
  Raw r;
  DWORD size = DWORD(buf.size());
  r.ok = ReadRegistryValue(kProgramKey, name, &r.type, buf.data(), &size, nullptr);
  if (r.ok) r.data.assign(reinterpret_cast<const char*>(buf.data()), size);
  return r;
}

void WriteRaw(const char* name, DWORD type, const std::string& data) {
  ASSERT_EQ(WriteRegistryValue(kProgramKey, name, type, reinterpret_cast<const BYTE*>(data.data()),
                               DWORD(data.size()), nullptr),
            1);
}

class Settings : public FreshHome {};

TEST_F(Settings, FirstReaderWritesTheDefaultInItsForm) {
  bool inStore = false;
  EXPECT_EQ(ReadNumberSetting("ControlPort3", 7777, &inStore), 7777u);
  EXPECT_TRUE(inStore);
  EXPECT_EQ(ReadRaw("ControlPort3").type, REG_DWORD);
  EXPECT_EQ(ReadRaw("ControlPort3").data, std::string("\x61\x1e\0\0", 4));

  EXPECT_EQ(ReadTextSetting("Folder", kTextSettingBytes, "/home/op/Record"), "/home/op/Record");
  Raw folder = ReadRaw("Folder");
  EXPECT_EQ(folder.type, REG_SZ);
  EXPECT_EQ(folder.data.size(), kTextSettingBytes);  // the whole zero-filled buffer
  EXPECT_EQ(folder.data.substr(0, 16), std::string("/home/op/Record\0", 16));

  EXPECT_EQ(ReadTextSetting("ServerIP3", kTextSettingBytes, "", TextDefaultForm::Characters), "");
  EXPECT_EQ(ReadRaw("ServerIP3").ok, 1);
  EXPECT_EQ(ReadRaw("ServerIP3").data, "");  // length 0

  EXPECT_EQ(ReadTextSetting("UserID3", kTextSettingBytes, "admin", TextDefaultForm::Characters),
            "admin");
  EXPECT_EQ(ReadRaw("UserID3").data, "admin");

  // Now stored values win over the defaults.
  ASSERT_TRUE(WriteNumberSetting("ControlPort3", 9000));
  EXPECT_EQ(ReadNumberSetting("ControlPort3", 7777), 9000u);
  ASSERT_TRUE(WriteTextSetting("ServerIP3", "cam.example.net"));
  EXPECT_EQ(ReadTextSetting("ServerIP3", kTextSettingBytes, ""), "cam.example.net");
}

TEST_F(Settings, WhateverAWriterStoresReadsBackWhole) {
  // The address book hands over texts of up to 259 characters; the shut-down writes them with
  // their length, the setup pages as 260-byte blocks.
  const std::string longId(259, 'u');
  ASSERT_TRUE(WriteTextSetting("UserID0", longId));
  EXPECT_EQ(ReadTextSetting("UserID0", kTextSettingBytes, "dflt", TextDefaultForm::Characters), longId);
  ASSERT_TRUE(WriteTextSetting("ServerIP0", std::string(150, 'h')));
  EXPECT_EQ(ReadTextSetting("ServerIP0", kTextSettingBytes, "", TextDefaultForm::Characters),
            std::string(150, 'h'));
  ASSERT_TRUE(WriteTextSetting("ServerIP1", "", 260));
  EXPECT_EQ(ReadTextSetting("ServerIP1", kTextSettingBytes, "dflt"), "");
  EXPECT_EQ(ReadRaw("ServerIP1").data.size(), 260u);

  const std::string longPassword(259, 'p');
  ASSERT_TRUE(WritePasswordSetting("UserPassword0", longPassword));
  EXPECT_TRUE(ReadPasswordSetting("UserPassword0", "dflt") == longPassword);

  // Writers cannot store more than the readers take back.
  ASSERT_TRUE(WriteTextSetting("ServerIP2", std::string(400, 'x')));
  EXPECT_EQ(ReadRaw("ServerIP2").data.size(), kTextSettingMaxChars);
  ASSERT_TRUE(WriteTextSetting("ServerIP2", "", 4000));
  EXPECT_EQ(ReadRaw("ServerIP2").data.size(), kTextSettingBytes);
}

TEST_F(Settings, DataLargerThanTheBufferIsReplacedByTheDefault) {
  WriteRaw("Drive", REG_SZ, std::string(300, 'D'));
  bool inStore = false;
  EXPECT_EQ(ReadTextSetting("Drive", kTextSettingBytes, "/", TextDefaultForm::Block, &inStore), "/");
  EXPECT_TRUE(inStore);
  EXPECT_EQ(ReadRaw("Drive").data, std::string("/") + std::string(259, '\0'));

  WriteRaw("DiskMargin", REG_SZ, "12345");  // five bytes into a number
  EXPECT_EQ(ReadNumberSetting("DiskMargin", 20), 20u);
  EXPECT_EQ(ReadRaw("DiskMargin").type, REG_DWORD);
}

TEST_F(Settings, TextsAreCutAtTheirZeroAndTheBuffer) {
  WriteRaw("NoZero", REG_SZ, "abcdef");
  EXPECT_EQ(ReadTextSetting("NoZero", kTextSettingBytes, "x"), "abcdef");
  WriteRaw("Padded", REG_SZ, std::string("abc\0junk", 8));
  EXPECT_EQ(ReadTextSetting("Padded", kTextSettingBytes, "x"), "abc");
  WriteRaw("Exact", REG_SZ, "0123456789");
  EXPECT_EQ(ReadTextSetting("Exact", 10, "x"), "012345678");  // always terminated
}

TEST_F(Settings, UnwritableSettingsLeaveTheDefaultInMemory) {
  Spit(root_ + "/blocker", "");
  UseConfig(root_ + "/blocker/config");
  bool inStore = true;
  EXPECT_EQ(ReadNumberSetting("AutoConnect", 0, &inStore), 0u);
  EXPECT_FALSE(inStore);
  inStore = true;
  EXPECT_EQ(ReadTextSetting("UserID0", kTextSettingBytes, "admin", TextDefaultForm::Characters,
                            &inStore),
            "admin");
  EXPECT_FALSE(inStore);
  inStore = true;
  EXPECT_TRUE(ReadPasswordSetting("Password", "start", &inStore) == "start");
  EXPECT_FALSE(inStore);
  EXPECT_FALSE(WritePasswordSetting("Password", "new"));
}

TEST_F(Settings, PlainPasswordIsAcceptedAndProtectedAtTheNextWrite) {
  const std::string legacy = "plain-secret";
  WriteRaw("Password", REG_SZ, legacy + std::string(260 - legacy.size(), '\0'));

  EXPECT_TRUE(ReadPasswordSetting("Password", "dflt") == legacy);
  EXPECT_TRUE(ReadRaw("Password").data.substr(0, legacy.size()) == legacy);  // reading changes nothing

  ASSERT_TRUE(WritePasswordSetting("Password", legacy));
  const Raw stored = ReadRaw("Password");
  EXPECT_EQ(stored.type, REG_BINARY);
  EXPECT_TRUE(IsProtectedData(reinterpret_cast<const uint8_t*>(stored.data.data()), stored.data.size()));
  EXPECT_EQ(Slurp(SettingsFilePath()).find(legacy), std::string::npos);
  EXPECT_TRUE(ReadPasswordSetting("Password", "dflt") == legacy);
}

TEST_F(Settings, MissingOrDamagedPasswordGetsTheDefaultProtected) {
  bool inStore = false;
  EXPECT_TRUE(ReadPasswordSetting("UserPassword5", "deflt", &inStore) == "deflt");
  EXPECT_TRUE(inStore);
  Raw stored = ReadRaw("UserPassword5");
  EXPECT_TRUE(IsProtectedData(reinterpret_cast<const uint8_t*>(stored.data.data()), stored.data.size()));

  ASSERT_TRUE(WritePasswordSetting("UserPassword5", "chosen"));
  stored = ReadRaw("UserPassword5");
  stored.data[kProtectedMarkerBytes + 10] ^= 0x01;
  WriteRaw("UserPassword5", REG_BINARY, stored.data);
  EXPECT_TRUE(ReadPasswordSetting("UserPassword5", "deflt") == "deflt");
  EXPECT_TRUE(ReadPasswordSetting("UserPassword5", "other") == "deflt");  // the default was stored

  EXPECT_TRUE(WritePasswordSetting("Password", std::string(300, 'q')));
  EXPECT_TRUE(ReadPasswordSetting("Password", "") == std::string(kTextSettingMaxChars, 'q'));
}

// The defaults file as a plain reader sees it.
std::string SourceDefault(const std::string& key) {
  std::ifstream in(VURO_TEST_DEFAULTS_SOURCE);
  std::string line;
  bool inDefaults = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '[') inDefaults = line == "[Defaults]";
    else if (inDefaults && line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  }
  return {};
}

TEST_F(Settings, BuiltInDefaultsComeFromTheDefaultsFile) {
  EXPECT_FALSE(DefaultsFilePath().empty());
  for (const char* key : {"Password", "UserID", "UserPassword"}) {
    const std::string value = DefaultSetting(key);
    EXPECT_FALSE(value.empty()) << key;
    EXPECT_TRUE(value == SourceDefault(key)) << key << " differs from the defaults file";
  }
  EXPECT_EQ(DefaultSetting("NoSuchDefault"), "");
}

}  // namespace
