// The reading pattern (a failed read writes and uses the default), readers sized for what
// writers store, protected passwords, and the defaults file.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <sstream>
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
  EXPECT_TRUE(ReadPasswordSetting("UserPassword0", "dflt").text == longPassword);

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
  const PasswordSetting password = ReadPasswordSetting("Password", "start");
  EXPECT_EQ(password.state, PasswordState::Defaulted);
  EXPECT_TRUE(password.Accepts("start"));
  EXPECT_FALSE(password.inStore);
  EXPECT_FALSE(WritePasswordSetting("Password", "new"));
}

TEST_F(Settings, PlainPasswordIsAcceptedAndProtectedAtTheFirstRead) {
  const std::string legacy = "plain-secret";
  WriteRaw("Password", REG_SZ, legacy + std::string(260 - legacy.size(), '\0'));

  const PasswordSetting first = ReadPasswordSetting("Password", "dflt");
  EXPECT_EQ(first.state, PasswordState::Stored);
  EXPECT_TRUE(first.Accepts(legacy));
  const Raw stored = ReadRaw("Password");
  EXPECT_EQ(stored.type, REG_BINARY);
  EXPECT_TRUE(IsProtectedData(reinterpret_cast<const uint8_t*>(stored.data.data()), stored.data.size()));
  EXPECT_EQ(Slurp(SettingsFilePath()).find(legacy), std::string::npos);
  EXPECT_TRUE(ReadPasswordSetting("Password", "dflt").Accepts(legacy));
  EXPECT_TRUE(ReadRaw("Password").data == stored.data);  // protected once, then left alone
}

TEST_F(Settings, MissingPasswordGetsTheDefaultProtected) {
  const PasswordSetting first = ReadPasswordSetting("UserPassword5", "deflt");
  EXPECT_EQ(first.state, PasswordState::Defaulted);
  EXPECT_TRUE(first.inStore);
  EXPECT_TRUE(first.Accepts("deflt"));
  Raw stored = ReadRaw("UserPassword5");
  EXPECT_TRUE(IsProtectedData(reinterpret_cast<const uint8_t*>(stored.data.data()), stored.data.size()));
  const PasswordSetting again = ReadPasswordSetting("UserPassword5", "other");
  EXPECT_EQ(again.state, PasswordState::Stored);
  EXPECT_TRUE(again.Accepts("deflt"));  // the default was stored

  EXPECT_TRUE(WritePasswordSetting("Password", std::string(300, 'q')));
  EXPECT_TRUE(ReadPasswordSetting("Password", "").text == std::string(kTextSettingMaxChars, 'q'));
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

// The form a value has in the file, as a reader of the file sees it; "(none)" when it is not there.
std::string StoredForm(const std::string& file, const std::string& name) {
  std::istringstream in(file);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(name + "=", 0) == 0) return line.substr(name.size() + 1);
  return "(none)";
}

// Users on Linux edit the settings file by hand, and write values without a type.
TEST_F(Settings, HandWrittenValuesReadAsTheReaderExpects) {
  ASSERT_TRUE(WritePasswordSetting("Seed", "pw-in-hand"));
  const std::string protectedForm = StoredForm(Slurp(SettingsFilePath()), "Seed");
  ASSERT_EQ(protectedForm.rfind("hex:", 0), 0u);
  std::string marked;  // the protected bytes as text, as someone copying them by hand might
  for (size_t i = 4; i + 1 < protectedForm.size(); i += 2)
    marked += char(std::stoi(protectedForm.substr(i, 2), nullptr, 16));

  enum Kind { Number, Text, Password };
  const struct {
    Kind kind;
    std::string stored;
    const char* want;   // what the reader gives; null: a password that cannot be read
    const char* after;  // the form stored afterwards; null: left as it was
  } cases[] = {
      // Plain numbers are numbers, not the bytes of their digits.
      {Number, "20", "20", nullptr},
      {Number, "5", "5", nullptr},
      {Number, "1", "1", nullptr},
      {Number, "0", "0", nullptr},
      {Number, "22445", "22445", nullptr},
      {Number, "4294967295", "4294967295", nullptr},
      {Number, "7777 ", "7777", nullptr},
      // Typed.
      {Number, "dword:20", "20", nullptr},
      {Number, "dword:0", "0", nullptr},
      // Garbage, and values of another type, take the default.
      {Number, "4294967296", "9", "dword:9"},
      {Number, "-1", "9", "dword:9"},
      {Number, "0x10", "9", "dword:9"},
      {Number, "12abc", "9", "dword:9"},
      {Number, "twenty", "9", "dword:9"},
      {Number, "", "9", "dword:9"},
      {Number, "dword:abc", "9", "dword:9"},
      {Number, "dword:", "9", "dword:9"},
      {Number, "sz:20", "9", "dword:9"},
      {Number, "hex:14000000", "9", "dword:9"},

      {Text, "/home/op/Record", "/home/op/Record", nullptr},
      {Text, "20", "20", nullptr},
      {Text, "", "", nullptr},
      {Text, "a=b; c #d", "a=b; c #d", nullptr},
      {Text, "sz-card", "sz-card", nullptr},
      {Text, "sz:/srv/rec", "/srv/rec", nullptr},
      {Text, "sz(260):/srv/rec", "/srv/rec", nullptr},
      {Text, "hex(1):2f78", "/x", nullptr},
      {Text, "dword:5", "dflt", "sz:dflt"},
      {Text, "hex:2f78", "dflt", "sz:dflt"},
      {Text, "sz(2):abc", "dflt", "sz:dflt"},
      {Text, "hex(1):zz", "dflt", "sz:dflt"},

      // A plain password is taken, and protected where it lies.
      {Password, "secret9", "secret9", "protected"},
      {Password, "sz:secret9", "secret9", "protected"},
      {Password, "sz(20):secret9", "secret9", "protected"},
      {Password, protectedForm, "pw-in-hand", nullptr},
      {Password, marked, "pw-in-hand", nullptr},
      // A stored password that cannot be read stays, and is not replaced by the default.
      {Password, "hex:zz", nullptr, nullptr},
      {Password, "hex:2456503124", nullptr, nullptr},
      {Password, "dword:5", nullptr, nullptr},
      {Password, "hex:736563726574", nullptr, nullptr},  // binary, yet not the protected form
  };
  for (const auto& c : cases) {
    const std::string file = "[General]\nV=" + c.stored + "\n";
    Spit(SettingsFilePath(), file);
    std::string got;
    bool unreadable = false;
    switch (c.kind) {
      case Number: got = std::to_string(ReadNumberSetting("V", 9)); break;
      case Text: got = ReadTextSetting("V", kTextSettingBytes, "dflt", TextDefaultForm::Characters); break;
      case Password: {
        const PasswordSetting pw = ReadPasswordSetting("V", "dflt");
        unreadable = pw.state == PasswordState::Unreadable;
        got = pw.text;
        EXPECT_TRUE(unreadable || pw.state == PasswordState::Stored) << c.stored;
        EXPECT_FALSE(pw.Accepts("dflt")) << c.stored;
        break;
      }
    }
    if (c.want) {
      EXPECT_FALSE(unreadable) << c.stored;
      EXPECT_TRUE(got == c.want) << "'" << c.stored << "' read as '" << got << "', not '" << c.want << "'";
    } else {
      EXPECT_TRUE(unreadable) << c.stored << " read as '" << got << "'";
    }
    const std::string now = StoredForm(Slurp(SettingsFilePath()), "V");
    if (!c.after) {
      EXPECT_EQ(now, c.stored) << "rewritten";
    } else if (std::string(c.after) == "protected") {
      EXPECT_EQ(now.rfind("hex:", 0), 0u) << c.stored << " stored as " << now;
      EXPECT_EQ(now.find(std::string("secret9")), std::string::npos);
      EXPECT_TRUE(ReadPasswordSetting("V", "dflt").Accepts("secret9")) << c.stored;
    } else {
      EXPECT_EQ(now, c.after) << c.stored;
    }
  }
}

// What is left of a password value cut inside its type prefix ("Password=h" of "Password=hex:..."),
// and an empty plain one, is never taken as a plain password: for the start-up password and the
// server slots' login passwords alike, nothing matches it and it stays as it is.
TEST_F(Settings, CutValueIsNeverAPlainPassword) {
  ASSERT_TRUE(WritePasswordSetting("Seed", "x"));  // the key, as after any start
  for (const char* name : {"Password", "UserPassword7"}) {
    for (const std::string cut : {"", "h", "he", "hex", "s", "sz", "sz:", "sz(20):", "dwor"}) {
      const std::string file = "[General]\n" + std::string(name) + "=" + cut + "\n";
      Spit(SettingsFilePath(), file);
      const PasswordSetting pw = ReadPasswordSetting(name, "quoxe");
      EXPECT_EQ(pw.state, PasswordState::Unreadable) << name << "=" << cut << " read as '" << pw.text << "'";
      EXPECT_FALSE(pw.Accepts("quoxe")) << name << "=" << cut;
      EXPECT_TRUE(Slurp(SettingsFilePath()) == file) << name << "=" << cut << " rewritten";
    }
    // One that only begins like a form is a password of its own.
    for (const std::string plain : {"hexagon", "sz:hexagon", "shh"}) {
      Spit(SettingsFilePath(), "[General]\n" + std::string(name) + "=" + plain + "\n");
      const PasswordSetting pw = ReadPasswordSetting(name, "quoxe");
      EXPECT_EQ(pw.state, PasswordState::Stored) << name << "=" << plain;
      EXPECT_TRUE(pw.Accepts(plain.substr(plain.find(':') + 1))) << name << "=" << plain;
    }
  }
}

// What lies at a path: a file's bytes, or what else is there.
std::string Contents(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return "(nothing)";
  if (S_ISDIR(st.st_mode)) return "(folder)";
  if (S_ISLNK(st.st_mode)) {
    char target[4096] = {};
    return "(link to " + std::string(target, size_t(std::max<ssize_t>(0, readlink(path.c_str(), target, sizeof target)))) + ")";
  }
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// With passwords of its own stored, nothing the settings, the key or the values suffer lets the
// built-in password in or loses the stored ones; the default applies only where none was stored.
TEST_F(Settings, PasswordThatCannotBeReadIsKeptAndMatchesNothing) {
  struct Paths {
    std::string settings, key, elsewhere;
  };
  using Damage = std::function<void(const Paths&)>;
  const struct {
    const char* what;
    Damage damage;
    PasswordState want;
    bool settingsUnreadable;
    std::optional<PasswordState> slotWant = std::nullopt;  // for the server slot, when not want
  } cases[] = {
      {"key deleted", [](const Paths& p) { ASSERT_EQ(unlink(p.key.c_str()), 0); }, PasswordState::Unreadable, false},
      {"key damaged", [](const Paths& p) { Spit(p.key, "0123456789"); }, PasswordState::Unreadable, false},
      {"key replaced by another", [](const Paths& p) { Spit(p.key, std::string(32, 'k')); },
       PasswordState::Unreadable, false},
      {"key a dangling link",
       [](const Paths& p) {
         ASSERT_EQ(unlink(p.key.c_str()), 0);
         ASSERT_EQ(symlink((p.elsewhere + "/gone").c_str(), p.key.c_str()), 0);
       },
       PasswordState::Unreadable, false},
      {"settings over the reader's size limit",
       [](const Paths& p) { ASSERT_EQ(truncate(p.settings.c_str(), 17 << 20), 0); },
       PasswordState::Unreadable, true},
      {"a folder in the settings file's place",
       [](const Paths& p) {
         ASSERT_EQ(rename(p.settings.c_str(), (p.elsewhere + "/moved.ini").c_str()), 0);
         ASSERT_EQ(mkdir(p.settings.c_str(), 0700), 0);
       },
       PasswordState::Unreadable, true},
      {"values that do not decode",
       [](const Paths& p) { Spit(p.settings, "[General]\nPassword=hex:zz\nUserPassword3=hex:2456\n"); },
       PasswordState::Unreadable, false},
      {"values of another type",
       [](const Paths& p) { Spit(p.settings, "[General]\nPassword=dword:5\nUserPassword3=dword:0\n"); },
       PasswordState::Unreadable, false},
      {"values longer than the reader takes",
       [](const Paths& p) {
         Spit(p.settings, "[General]\nPassword=sz:" + std::string(600, 'p') + "\nUserPassword3=" +
                              std::string(600, 'p') + "\n");
       },
       PasswordState::Unreadable, false},
      // The key says passwords were stored: the start-up password is not given its default, the
      // server slot's login is.
      {"the settings file removed", [](const Paths& p) { ASSERT_EQ(unlink(p.settings.c_str()), 0); },
       PasswordState::Unreadable, false, PasswordState::Defaulted},
      {"other values, no password",
       [](const Paths& p) { Spit(p.settings, "[General]\nAutoConnect=dword:1\n"); }, PasswordState::Unreadable,
       false, PasswordState::Defaulted},
      {"nothing ever stored",
       [](const Paths& p) {
         ASSERT_EQ(unlink(p.settings.c_str()), 0);
         ASSERT_EQ(unlink(p.key.c_str()), 0);
       },
       PasswordState::Defaulted, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string home = root_ + "/case" + std::to_string(n++);
    UseConfig(home + "/config");
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    ASSERT_TRUE(WritePasswordSetting("Password", "custom-pw1"));
    ASSERT_TRUE(WritePasswordSetting("UserPassword3", "slot-pw3"));
    const Paths paths{SettingsFilePath(), ProtectKeyPath(), home};
    c.damage(paths);
    if (::testing::Test::HasFatalFailure()) return;
    const std::string settingsBefore = Contents(paths.settings), keyBefore = Contents(paths.key);
    struct stat keyStat {};
    const bool keyThere = lstat(paths.key.c_str(), &keyStat) == 0;

    for (const char* name : {"Password", "UserPassword3"}) {
      const PasswordState want = name[0] == 'U' ? c.slotWant.value_or(c.want) : c.want;
      const PasswordSetting pw = ReadPasswordSetting(name, "quoxe");
      EXPECT_EQ(pw.state, want) << c.what << ": " << name;
      if (want == PasswordState::Unreadable) {
        for (const char* entry : {"quoxe", "", "custom-pw1", "slot-pw3"})
          EXPECT_FALSE(pw.Accepts(entry)) << c.what << ": " << name << " accepts '" << entry << "'";
        EXPECT_TRUE(pw.text.empty()) << c.what;
        EXPECT_EQ(pw.settingsUnreadable, c.settingsUnreadable) << c.what;
      } else {
        EXPECT_TRUE(pw.Accepts("quoxe")) << c.what;
        EXPECT_TRUE(ReadPasswordSetting(name, "other").Accepts("quoxe")) << c.what << ": the default was not stored";
      }
    }
    if (c.want != PasswordState::Unreadable || c.slotWant) continue;
    // Nothing was written over, and no new key stands in for the old one.
    EXPECT_TRUE(Contents(paths.settings) == settingsBefore) << c.what << ": the settings changed";
    EXPECT_TRUE(Contents(paths.key) == keyBefore) << c.what << ": the key changed";
    struct stat after {};
    EXPECT_EQ(lstat(paths.key.c_str(), &after) == 0, keyThere) << c.what;
  }
}

TEST_F(Settings, DefaultsFileThatCannotServeIsRefused) {
  const std::string good = "[Defaults]\nPassword=quoxe\nUserID=admin\nUserPassword=pw\n";
  const std::string path = root_ + "/defaults.ini";
  const struct {
    const char* what;
    std::optional<std::string> text;  // none: no file; "/": a folder in its place
    DefaultsFile want;
  } cases[] = {
      {"good", good, DefaultsFile::Ok},
      {"good, with comments and more", "; ours\n[Defaults]\n# start-up\nPassword = quoxe\nUserID=admin\n"
                                        "UserPassword=pw\nOther=1\n[More]\nX=y\n",
       DefaultsFile::Ok},
      {"missing", std::nullopt, DefaultsFile::Missing},
      {"a folder", "/", DefaultsFile::Damaged},
      {"empty", "", DefaultsFile::Damaged},
      {"no [Defaults]", "[General]\nPassword=quoxe\nUserID=admin\nUserPassword=pw\n", DefaultsFile::Damaged},
      {"empty password", "[Defaults]\nPassword=\nUserID=admin\nUserPassword=pw\n", DefaultsFile::Damaged},
      {"no user id", "[Defaults]\nPassword=quoxe\nUserPassword=pw\n", DefaultsFile::Damaged},
      {"no user password", "[Defaults]\nPassword=quoxe\nUserID=admin\n", DefaultsFile::Damaged},
      {"a password longer than the readers take",
       "[Defaults]\nPassword=" + std::string(300, 'q') + "\nUserID=admin\nUserPassword=pw\n", DefaultsFile::Damaged},
      {"a control code", "[Defaults]\nPassword=quo\txe\nUserID=admin\nUserPassword=pw\n", DefaultsFile::Damaged},
      {"cut in the middle", good.substr(0, 30), DefaultsFile::Damaged},
      {"not an INI", "\x7f" "ELF\x02\x01\x01\0\0\0 binary", DefaultsFile::Damaged},
      {"a stray line", "[Defaults]\nPassword=quoxe\nUserID=admin\nUserPassword=pw\nrubbish\n", DefaultsFile::Damaged},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(system(("rm -rf '" + path + "'").c_str()), 0);
    if (c.text && *c.text == "/")
      ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    else if (c.text)
      Spit(path, *c.text);
    BuiltInDefaults d;
    EXPECT_EQ(ReadDefaultsFile(path, &d), c.want) << c.what;
    if (c.want == DefaultsFile::Ok) {
      EXPECT_EQ(d.password, "quoxe") << c.what;
      EXPECT_EQ(d.userId, "admin") << c.what;
      EXPECT_EQ(d.userPassword, "pw") << c.what;
    }
  }
  // The build's own file serves, and this program (in the build tree) finds it.
  std::string found;
  EXPECT_EQ(LoadBuiltInDefaults(&found), DefaultsFile::Ok);
  EXPECT_EQ(found, DefaultsFilePath());
  EXPECT_EQ(ReadDefaultsFile(VURO_TEST_DEFAULTS_SOURCE, nullptr), DefaultsFile::Ok);
}

}  // namespace
