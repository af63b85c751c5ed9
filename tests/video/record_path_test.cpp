// The record tree without a window: the "Folder" setting's two forms, names a server can give a
// camera, the hour files by the server's clock, and the search for the oldest recording, which
// keeps to the tree's own names and never goes through a link.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "platform/core/datetime.h"
#include "tests/tools/test_files.h"
#include "video/record_path.h"

namespace fs = std::filesystem;

namespace {

// Drives D, E and F stand for folders of the test; C for the home folder.
RecordDriveResolver TestDrives(const std::string& base) {
  // Capturing base by copy matters: the tests pass a string literal, so the std::string behind the
  // parameter is a temporary that is gone before the resolver is first called. A captured
  // reference would dangle.
  return RecordDriveResolver{[base](char letter) -> std::string {
                               if (letter == 'C') return "/home/op";
                               // With base "/t", letter D gives "/t/D", and the tests then expect
                               // "/t/D/Record" for the HDD form of the setting.
                               if (letter >= 'D' && letter <= 'F') return base + "/" + std::string(1, letter);
                               // The empty string means that the letter names no drive. The cases
                               // with Q rest on this: they expect the entry "Q=;", a letter
                               // without a root.
                               return std::string();
                             },
                             [](const std::string& path) -> char { return path.rfind("/home/op", 0) == 0 ? 'C' : 0; }};
}

// Flattens the parsed list into one string, so a single comparison covers the number of drives,
// their order, their letters and their roots. An empty list gives an empty string, and an entry
// with letter D and root "/t/D/Record" gives "D=/t/D/Record;".
std::string Describe(const std::vector<RecordDrive>& drives) {
  std::string s;
  for (const RecordDrive& d : drives) s += std::string(1, d.letter) + "=" + d.root + ";";
  return s;
}

// Runs each setting through ParseRecordFolder with the test resolver. The HDD form names drives by
// letter and gets "/Record" appended to each root; the path form yields one drive with the path as
// given, and '?' as its letter when the resolver knows none for it, as for "/srv/rec/".
TEST(RecordFolder, TheTwoFormsOfTheSetting) {
  RecordDriveResolver r = TestDrives("/t");
  struct Case {
    const char* setting;
    bool ok;
    const char* drives;
  } cases[] = {
      {"HDD:D,E", true, "D=/t/D/Record;E=/t/E/Record;"},
      {"hdd:d,e", true, "D=/t/D/Record;E=/t/E/Record;"},
      {"hdd: d , e", true, "E=/t/E/Record;"},  // a letter counts only before ',' or at the end
      {"  HDD:F  ", true, "F=/t/F/Record;"},
      {"HDD:E,Q", true, "E=/t/E/Record;Q=;"},  // Q names no drive: kept, never chosen
      {"HDD:C", true, "C=/home/op/Record;"},
      {"HDD:", false, ""},
      {"HDD", false, ""},
      {"HDDX:D", false, ""},
      {"HDD D", false, ""},
      {"HDD:,,", false, ""},
      {"/srv/rec/", true, "?=/srv/rec;"},
      {"/home/op//Record", true, "C=/home/op/Record;"},
      {"d:\\rec\\Sub", true, "D=/t/D/rec/Sub;"},  // no upper-casing of the path
      {"E:/x", true, "E=/t/E/x;"},
      {"C:\\Record", true, "C=/home/op/Record;"},
      {"C:", true, "C=/home/op;"},
      {"Q:\\rec", true, "Q=;"},
      {"Record", false, ""},
      {"rec/sub", false, ""},
      {"", false, ""},
      {"   ", false, ""},
  };
  for (const Case& c : cases) {
    std::vector<RecordDrive> d;
    EXPECT_EQ(ParseRecordFolder(c.setting, r, &d), c.ok) << c.setting;
    // The list is compared for refused settings too: d starts empty for each case and must still
    // be empty when the parser returns false.
    EXPECT_EQ(Describe(d), c.drives) << c.setting;
  }
}

// The rules seen here work together on one name: separators and characters such as ':' or '*'
// become '_', a leading dot is replaced so that neither "." nor ".." survives, a blank name
// becomes "Unnamed", and long names are cut. For "../../etc" the first dot and both slashes
// change, giving "_._.._etc".
TEST(RecordNames, CameraNamesFromAServerBecomeOneSafeComponent) {
  struct Case {
    std::string name, want;
  } cases[] = {
      {"Gate 1", "Gate 1"},
      {"Caf\xC3\xA9", "Caf\xC3\xA9"},
      {"../../etc", "_._.._etc"},
      {"..", "_."},
      {".", "_"},
      {".hidden", "_hidden"},
      {"a/b\\c", "a_b_c"},
      {"C:*?\"<>|", "C_______"},
      {std::string("tab\tnew\nline\x7f\x01", 15), "tab_new_line___"},  // the NUL too
      {"", "Unnamed"},
      {"   ", "Unnamed"},
      {std::string(100, 'x'), std::string(63, 'x')},
      // Cut at 63 bytes, not inside a two-byte character.
      {std::string(62, 'x') + "\xC3\xA9" + "yy", std::string(62, 'x')},
  };
  for (const Case& c : cases) {
    std::string got = SafePathComponent(c.name);
    EXPECT_EQ(got, c.want) << c.name;
    // Checks the property itself beside the expected text, so a wrong entry in the table cannot
    // let through a name that would climb or split the path.
    EXPECT_TRUE(got != "." && got != ".." && got.find('/') == std::string::npos);
  }
}

// Names a server may send in another encoding than UTF-8, or with characters that turn the text
// around: the folder is valid UTF-8 without controls or direction controls (Python's strict decoder
// and its character database the judges). Bytes that form
// no UTF-8 character are read as Latin-1; controls and direction marks become '_'.
TEST(RecordNames, CameraNamesBecomeValidUtf8ThatReadsInOrder) {
  struct Case {
    // Labels the case in failure messages, since the raw name may hold bytes that do not print or
    // that reverse the text around them.
    const char* what;
    // Some literals in the table are split, as in "a\x80" "b", because a hex escape takes in every
    // hex digit that follows; unsplit, the b would become part of the escape.
    std::string name, want;
  } cases[] = {
      {"Latin-1", "Caf\xE9", "Caf\xC3\xA9"},
      {"Latin-1 throughout", "\xC9" "cole \xE0 Z\xFC" "rich \xA9", "\xC3\x89" "cole \xC3\xA0 Z\xC3\xBC" "rich \xC2\xA9"},
      {"a lone continuation byte (a C1 control in Latin-1)", "a\x80" "b", "a_b"},
      {"a sequence cut short", "x\xE2\x82", "x\xC3\xA2_"},
      {"bytes no UTF-8 text holds", "\xFF\xFE", "\xC3\xBF\xC3\xBE"},
      {"an overlong '/'", "\xC0\xAF" "etc", "\xC3\x80\xC2\xAF" "etc"},
      {"an overlong NUL", "a\xC0\x80", "a\xC3\x80_"},
      {"an overlong of three bytes", "\xE0\x80\xAF", "\xC3\xA0_\xC2\xAF"},
      {"an overlong of four bytes", "\xF0\x80\x80\xAF", "\xC3\xB0__\xC2\xAF"},
      {"a surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0_"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\xC3\xB4___"},
      {"right-to-left override", "evil\xE2\x80\xAEiva.avi", "evil_iva.avi"},
      {"the embeddings, overrides and isolates",
       "a\xE2\x80\xAA" "b\xE2\x80\xAB" "c\xE2\x80\xAC" "d\xE2\x80\xAD" "e\xE2\x81\xA6" "f\xE2\x81\xA7" "g\xE2\x81\xA8" "h\xE2\x81\xA9",
       "a_b_c_d_e_f_g_h_"},
      {"the direction marks", "\xE2\x80\x8E" "l\xE2\x80\x8F" "r\xD8\x9C", "_l_r_"},
      {"a C1 control in UTF-8", "a\xC2\x85" "b", "a_b"},
      {"UTF-8 stays as it is", "Caf\xC3\xA9", "Caf\xC3\xA9"},
      {"UTF-8 of three and four bytes", "\xE3\x82\xAB\xE3\x83\xA1\xE3\x83\xA9 \xF0\x9F\x93\xB7",
       "\xE3\x82\xAB\xE3\x83\xA1\xE3\x83\xA9 \xF0\x9F\x93\xB7"},
      {"Latin-1 made longer is cut at a whole character", std::string(40, '\xE9'), [] {
         // Each of the 40 Latin-1 bytes grows to two bytes in UTF-8, 80 in all. The limit of 63
         // bytes holds 31 whole characters, 62 bytes, and the odd byte left over stays unused
         // rather than taking half a character.
         std::string s;
         for (int i = 0; i < 31; ++i) s += "\xC3\xA9";
         return s;
       }()},
      {"a whole character that ends at the limit stays", std::string(61, 'x') + "\xC3\xA9" + "b",
       std::string(61, 'x') + "\xC3\xA9"},
  };
  // The results are also collected in a file and handed to a separate Python check, so that
  // validity does not rest on the expected strings in the table alone.
  const std::string file = testfiles::Path("components.txt");
  std::string all;
  for (const Case& c : cases) {
    const std::string got = SafePathComponent(c.name);
    EXPECT_EQ(got, c.want) << c.what;
    EXPECT_LE(got.size(), kMaxComponentBytes) << c.what;
    // The newline keeps the names apart. It is itself a control character, so the script has to
    // leave it out of its search.
    all += got + "\n";
  }
  std::FILE* f = std::fopen(file.c_str(), "wb");
  ASSERT_TRUE(f);
  std::fwrite(all.data(), 1, all.size(), f);
  // Closing flushes the buffered text; the script runs as another process and would otherwise read
  // an incomplete file.
  std::fclose(f);
  // The strict decode raises an exception on the first invalid sequence, while controls and
  // direction characters are listed by code point. Only text free of both prints "valid".
  const char* judge =
      "import sys, unicodedata\n"
      "text = open(sys.argv[1], 'rb').read().decode('utf-8')\n"
      "marks = {'LRE', 'RLE', 'LRO', 'RLO', 'PDF', 'LRI', 'RLI', 'FSI', 'PDI'}\n"
      "bad = [hex(ord(c)) for c in text if c != '\\n' and (unicodedata.category(c) == 'Cc' or\n"
      "       unicodedata.bidirectional(c) in marks or c in '\\u200e\\u200f\\u061c')]\n"
      "print('bad', bad) if bad else print('valid')\n";
  const std::string script = testfiles::Path("judge.py");
  std::FILE* py = std::fopen(script.c_str(), "wb");
  ASSERT_TRUE(py);
  std::fputs(judge, py);
  std::fclose(py);
  // Error output is merged into the compared text, so a decoding traceback, or a missing
  // interpreter, fails the test and shows its reason in the message.
  EXPECT_EQ(testfiles::CommandOutput("python3 '" + script + "' '" + file + "' 2>&1"), "valid\n");
}

// The table sits on the edges where a name must change: one second before and at a full hour, the
// last hour of a year, and a leap day. The counter k only alters the file name, never the day
// folder.
TEST(RecordNames, HourFilesAndDayFoldersByTheServersClock) {
  struct Case {
    int y, mo, d, h, mi, s, k;
    const char *day, *file;
  } cases[] = {
      {2007, 12, 31, 13, 59, 59, 0, "20071231", "2007123113_0.avi"},
      {2007, 12, 31, 14, 0, 0, 0, "20071231", "2007123114_0.avi"},
      {2007, 12, 31, 14, 0, 0, 1, "20071231", "2007123114_1.avi"},
      {2007, 12, 31, 23, 59, 59, 12, "20071231", "2007123123_12.avi"},
      {2008, 1, 1, 0, 0, 0, 0, "20080101", "2008010100_0.avi"},
      {2024, 2, 29, 9, 5, 0, 0, "20240229", "2024022909_0.avi"},
  };
  for (const Case& c : cases) {
    RecordHour h;
    // The time goes in as a COleDateTime value, a count of days in a double. Most hours have no
    // exact binary fraction there, so 14:00:00 must not slip back to hour 13, nor 13:59:59 move up
    // to hour 14.
    ASSERT_TRUE(RecordHourOf(COleDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s).m_dt, &h));
    EXPECT_EQ(DayFolderName(h), c.day);
    EXPECT_EQ(HourFileName(h, c.k), c.file);
  }
  EXPECT_EQ(ChannelFolderName(16), "Channel-16");
}

// A recording's name is ten digits, an underscore, a counter and the avi extension in either case.
// The ten digits are read as one number, year first, so comparing keys numerically puts hours in
// time order: 2024030923 comes before 2024031008.
TEST(RecordNames, OnlyTheTreesOwnNamesAreRecordings) {
  struct Case {
    const char* name;
    bool ok;
    uint64_t key, k;
  } cases[] = {
      {"2007123114_0.avi", true, 2007123114, 0},
      {"2007123114_17.AVI", true, 2007123114, 17},
      {"2007123114_.avi", false, 0, 0},
      {"2007123114_0.avi.part", false, 0, 0},
      {"200712311_0.avi", false, 0, 0},
      {"20071231140_0.avi", false, 0, 0},
      {"abcdefghij_0.avi", false, 0, 0},
      {"2007123114-0.avi", false, 0, 0},
      {"2007123114_0.mp4", false, 0, 0},
      {"notes.avi", false, 0, 0},
  };
  for (const Case& c : cases) {
    uint64_t key = 0, k = 0;
    EXPECT_EQ(ParseHourFileName(c.name, &key, &k), c.ok) << c.name;
    // The outputs are compared for accepted names only; what a refused name leaves in key and k is
    // not laid down here.
    if (c.ok) {
      EXPECT_EQ(key, c.key);
      EXPECT_EQ(k, c.k);
    }
  }
  EXPECT_TRUE(IsDayFolderName("20071231"));
  EXPECT_FALSE(IsDayFolderName("2007123"));
  EXPECT_FALSE(IsDayFolderName("2007-12-31"));
}

// Being below is decided by whole components: "/rx/a" begins with the text "/r" but lies in
// another folder. The root itself does not count, and neither do empty, "." or ".." components or
// a trailing slash.
TEST(RecordNames, APathBelowItsRoot) {
  EXPECT_TRUE(IsPathBelow("/r", "/r/Channel-1/x/20240101/a.avi"));
  EXPECT_TRUE(IsPathBelow("/", "/Channel-1"));
  EXPECT_FALSE(IsPathBelow("/r", "/r"));
  EXPECT_FALSE(IsPathBelow("/r", "/rx/a"));
  EXPECT_FALSE(IsPathBelow("/r", "/r/../etc/passwd"));
  EXPECT_FALSE(IsPathBelow("/r", "/r/a/./b"));
  EXPECT_FALSE(IsPathBelow("/r", "/r//a"));
  EXPECT_FALSE(IsPathBelow("/r", "/r/a/"));
  EXPECT_FALSE(IsPathBelow("", "/a"));
}

// Gives each test two folders that act as drives, and a third whose files stand for data that does
// not belong to the searched tree.
class OldestFile : public ::testing::Test {
 protected:
  void SetUp() override {
    d = testfiles::FreshFolder("drive_d");
    e = testfiles::FreshFolder("drive_e");
    outside = testfiles::FreshFolder("outside");
  }
  static void Touch(const std::string& path, int secondsAgo = 0) {
    // The stream below does not create missing folders, so they have to exist before the file is
    // opened.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "avi";
    // The time is set after the write, because writing would move it to the present again. The
    // temporary stream is already closed by then, at the end of its own statement.
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(secondsAgo));
  }
  std::string d, e, outside;
};

// The search ranks by hour, then counter, across all drives given. Hour 23 of 9 March on drive E
// beats both files on D, and counter 0 beats counter 1 there although its file was written five
// seconds later.
TEST_F(OldestFile, TheEarliestHourThenCounterThenTimeOnEveryDrive) {
  Touch(d + "/Channel-3/Gate/20240310/2024031008_0.avi");
  Touch(e + "/Channel-3/Gate/20240309/2024030923_1.avi", 10);
  Touch(e + "/Channel-3/Gate/20240309/2024030923_0.avi", 5);  // newer, but the lower counter
  Touch(d + "/Channel-3/Gate/20240311/2024031100_0.avi");
  RecordFileRef oldest;
  ASSERT_TRUE(FindOldestRecordFile({d, e}, "Channel-3", "Gate", &oldest));
  EXPECT_EQ(oldest.Path(), e + "/Channel-3/Gate/20240309/2024030923_0.avi");
  ASSERT_TRUE(DeleteRecordFile(oldest));
  ASSERT_TRUE(FindOldestRecordFile({d, e}, "Channel-3", "Gate", &oldest));
  EXPECT_EQ(oldest.Path(), e + "/Channel-3/Gate/20240309/2024030923_1.avi");
  // A drive without the folder is passed over.
  ASSERT_TRUE(FindOldestRecordFile({outside, d}, "Channel-3", "Gate", &oldest));
  EXPECT_EQ(oldest.Path(), d + "/Channel-3/Gate/20240310/2024031008_0.avi");
  EXPECT_FALSE(FindOldestRecordFile({outside}, "Channel-3", "Gate", &oldest));
}

// Every decoy carries an earlier date than the one real recording, or sits where an earlier one
// would be expected, so a search that accepted any of them would return it instead.
TEST_F(OldestFile, NothingButTheChannelsOwnHourFilesIsACandidate) {
  std::string cam = d + "/Channel-3/Gate";
  Touch(cam + "/20240310/2024031008_0.avi");
  // Older looking, but not of the tree: other names, another channel, another camera, a file in
  // the camera folder itself, a folder that is no day.
  Touch(cam + "/20240101/notes.avi");
  Touch(cam + "/20240101/2024010100_0.avi.bak");
  Touch(cam + "/2020010100_0.avi");
  Touch(cam + "/2020-01-01/2020010100_0.avi");
  Touch(d + "/Channel-4/Gate/20200101/2020010100_0.avi");
  Touch(d + "/Channel-3/Yard/20200101/2020010100_0.avi");
  // Links into another tree: a day folder and a file.
  Touch(outside + "/20190101/2019010100_0.avi");
  Touch(outside + "/2019010100_0.avi");
  fs::create_directory_symlink(outside + "/20190101", cam + "/20190101");
  fs::create_directories(cam + "/20190102");
  fs::create_symlink(outside + "/2019010100_0.avi", cam + "/20190102/2019010200_0.avi");
  // A camera folder that is a link.
  fs::create_directories(d + "/Channel-5");
  // The link leads to a folder that does hold a valid recording, so the failed search for
  // Channel-5 below can only come from refusing the link.
  fs::create_directory_symlink(cam, d + "/Channel-5/Gate");

  RecordFileRef oldest;
  ASSERT_TRUE(FindOldestRecordFile({d}, "Channel-3", "Gate", &oldest));
  EXPECT_EQ(oldest.Path(), cam + "/20240310/2024031008_0.avi");
  EXPECT_FALSE(FindOldestRecordFile({d}, "Channel-5", "Gate", &oldest));

  // Deletion refuses anything but an hour file in a day folder, and links.
  EXPECT_FALSE(DeleteRecordFile(RecordFileRef{d, {"Channel-3", "Gate", "20240101"}, "notes.avi"}));
  EXPECT_FALSE(DeleteRecordFile(RecordFileRef{d, {"Channel-3", "Gate", "20190102"}, "2019010200_0.avi"}));
  EXPECT_FALSE(DeleteRecordFile(RecordFileRef{d, {"Channel-3", "Gate", "20190101"}, "2019010100_0.avi"}));
  EXPECT_FALSE(DeleteRecordFile(RecordFileRef{d, {"Channel-3", "..", "20240310"}, "2024031008_0.avi"}));
  // A false return alone would not show that nothing was removed, so the link targets and the
  // foreign file are looked up afterwards.
  EXPECT_TRUE(fs::exists(outside + "/2019010100_0.avi"));
  EXPECT_TRUE(fs::exists(outside + "/20190101/2019010100_0.avi"));
  EXPECT_TRUE(fs::exists(cam + "/20240101/notes.avi"));
}

// Unlike the search for the oldest file, this walk takes no channel or camera: it visits every
// folder named Channel- with a number, on each drive passed in. The outside folder is not passed,
// and its channel is reachable only through the link Channel-9.
TEST_F(OldestFile, EveryHourFileOfEveryChannelForTheRepair) {
  Touch(d + "/Channel-1/A/20240101/2024010100_0.avi");
  Touch(d + "/Channel-16/B/20240102/2024010200_3.avi");
  Touch(e + "/Channel-2/C/20240103/2024010300_0.avi");
  Touch(d + "/Other/A/20240101/2024010100_0.avi");
  Touch(d + "/Channel-x/A/20240101/2024010100_0.avi");
  Touch(outside + "/Channel-1/Z/20240101/2024010100_0.avi");
  fs::create_directory_symlink(outside + "/Channel-1", d + "/Channel-9");
  // A set makes the comparison independent of the order in which the walk visits drives and
  // folders.
  std::set<std::string> seen;
  ForEachRecordFile({d, e}, [&](const RecordFileRef& f) {
    seen.insert(f.Path());
    return true;
  });
  std::set<std::string> want = {d + "/Channel-1/A/20240101/2024010100_0.avi",
                                d + "/Channel-16/B/20240102/2024010200_3.avi",
                                e + "/Channel-2/C/20240103/2024010300_0.avi"};
  EXPECT_EQ(seen, want);
}

}  // namespace
