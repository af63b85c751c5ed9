// The Recording page against the settings it reads and writes, written by OK and not by Cancel; the space
// texts and the pie against a drive's space (given, and a real folder's against df); the drive
// dialog and the folder browser; and the drive list it writes, read back as recording reads it.
#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <sstream>

#include "panels/setup/drive_select_dlg.h"
#include "platform/settings/settings.h"
#include "platform/settings/user_folders.h"
#include "tests/panels/setup/setup_support.h"
#include <QTest>
#include "tests/tools/test_files.h"
#include "video/record_path.h"

using namespace setuptest;

namespace {

// Binary gigabytes, the unit behind the page's "GB" texts: 100 * GiB bytes is shown as "100.00GB".
constexpr uint64_t GiB = 1ull << 30;

// Feeds ComputeDiskChart raw sizes and a slider position, and checks each text and slice angle
// without a window. The free text has the margin already taken off: 25 GiB free less a margin of 1
// GiB reads 24.00GB. It may go below zero, while the angles stay within 0 to 360.
TEST(DiskChart, TextsAndAnglesOfADrive) {
  const struct {
    bool queried;
    uint64_t total, free;
    int position;
    const char *disk, *used, *freeText, *margin, *slider;
    // Whole degrees. Used and margin are cut down, and free gets what is left of 360, so the three
    // fill the circle when they fit. For 100 GiB with 25 free: used 270, margin 3.6 cut to 3, free
    // 360 - 270 - 3 = 87, where cutting 24% of 360 by itself would give 86.
    short usedAngle, freeAngle, marginAngle;
  } cases[] = {
      {true, 100 * GiB, 25 * GiB, 20, "Disk Space : 100.00GB", "Used Space : 75.00GB", "Free Space : 24.00GB",
       "Margin Space : 1.0 GB", "1.0 GB", 270, 87, 3},
      {true, 10 * GiB, 5 * GiB, 20, "Disk Space : 10.00GB", "Used Space : 5.00GB", "Free Space : 4.00GB",
       "Margin Space : 1.0 GB", "1.0 GB", 180, 144, 36},
      {true, 10 * GiB, 5 * GiB, 0, "Disk Space : 10.00GB", "Used Space : 5.00GB", "Free Space : 4.90GB",
       "Margin Space : 100.00MB", "100.0 MB", 180, 177, 3},
      {true, 10 * GiB, 5 * GiB, 10, "Disk Space : 10.00GB", "Used Space : 5.00GB", "Free Space : 4.45GB",
       "Margin Space : 562.00MB", "562.0 MB", 180, 161, 19},
      // Used space and margin beyond the disk: no free slice, no margin slice.
      {true, 1 * GiB, GiB / 2, 20, "Disk Space : 1.00GB", "Used Space : 0.50GB", "Free Space : -0.50GB",
       "Margin Space : 1.0 GB", "1.0 GB", 180, 0, 360},
      {true, 200 * GiB, 200 * GiB, 20, "Disk Space : 200.00GB", "Used Space : 0.00GB", "Free Space : 199.00GB",
       "Margin Space : 1.0 GB", "1.0 GB", 0, 359, 1},
      // A size that cannot be read, or is 0: nothing is divided by it.
      {false, 0, 0, 20, "Disk Space : n/a", "Used Space : n/a", "Free Space : n/a", "Margin Space : 1.0 GB",
       "1.0 GB", 0, 0, 0},
      {true, 0, 0, 5, "Disk Space : n/a", "Used Space : n/a", "Free Space : n/a", "Margin Space : 331.00MB",
       "331.0 MB", 0, 0, 0},
      {true, 0, 5 * GiB, 20, "Disk Space : n/a", "Used Space : n/a", "Free Space : n/a", "Margin Space : 1.0 GB",
       "1.0 GB", 0, 0, 0},
      // A tiny disk: the margin is far more than the disc.
      {true, 4096, 0, 20, "Disk Space : 0.00GB", "Used Space : 0.00GB", "Free Space : -1.00GB",
       "Margin Space : 1.0 GB", "1.0 GB", 360, 0, 360},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.disk) + " " + c.used + " p=" + std::to_string(c.position));
    const DiskChart d = ComputeDiskChart(c.queried, c.total, c.free, c.position);
    // A failed query and a total of 0 count alike as unknown, even when a free size came with the
    // 0. The margin and slider texts do not depend on this, as they come from the position alone.
    EXPECT_EQ(d.known, c.queried && c.total > 0);
    EXPECT_EQ(d.diskText, c.disk);
    EXPECT_EQ(d.usedText, c.used);
    EXPECT_EQ(d.freeText, c.freeText);
    EXPECT_EQ(d.marginText, c.margin);
    EXPECT_EQ(d.sliderText, c.slider);
    EXPECT_EQ(d.usedAngle, c.usedAngle);
    EXPECT_EQ(d.freeAngle, c.freeAngle);
    EXPECT_EQ(d.marginAngle, c.marginAngle);
  }
  // The margin runs in a straight line from 100 MB at position 0, with 46.2 MB for each step, and
  // is given in KB. Position 10 gives 462 + 100 = 562 MB, which is 575488 KB.
  for (int p = 0; p <= kDiskMarginPositions; ++p) EXPECT_DOUBLE_EQ(DiskMarginKB(p), (p * 46.2 + 100) * 1024);
  // The top position lands on a whole gigabyte: 20 * 46.2 + 100 = 1024 MB. The "1.0 GB" texts and
  // the 1 GiB taken off the free space elsewhere in these tests rest on this.
  EXPECT_DOUBLE_EQ(DiskMarginKB(20), 1024.0 * 1024);
}

// What recording makes of a folder setting: the drive letters it names, in order.
std::string RecordDrives(const CString& folder) {
  // The resolver is a stand-alone one with made-up directories, so the parse does not depend on
  // which drives the machine has. A folder text the parser does not take comes back as "refused",
  // which no list of letters in these tests equals.
  RecordDriveResolver resolver;
  resolver.directory = [](char letter) { return std::string("/drive/") + letter; };
  resolver.letterOf = [](const std::string&) { return '?'; };
  std::vector<RecordDrive> drives;
  if (!ParseRecordFolder(folder.str(), resolver, &drives)) return "refused";
  std::string letters;
  for (const RecordDrive& d : drives) letters += d.letter;
  return letters;
}

// Checks the text that AddDriveToFolder and HddFolderText build, then passes some of it through
// recording's own parser, so that the page cannot write a list which recording would read
// differently.
TEST(DriveFolder, TheDriveListStaysWellFormed) {
  const struct {
    const char* folder;
    char letter;
    // A letter already listed is not added again, whatever its case: 'e' leaves "HDD:D,E" as it
    // is. Blanks around an entry go, and a trailing comma does not leave an empty entry. An entry
    // counts only as a whole, so "CD" does not stand for drive C, and C is still added after it.
    const char* want;
  } cases[] = {
      {"HDD:D,E", 'C', "HDD:D,E,C"}, {"HDD:", 'C', "HDD:C"},       {"HDD:C", 'C', "HDD:C"},
      {"HDD:D,", 'C', "HDD:D,C"},    {"hdd:d", 'C', "hdd:d,C"},    {"HDD:D,E", 'e', "HDD:D,E"},
      {"HDD: D ", 'C', "HDD:D,C"},   {"HDD:CD,E", 'C', "HDD:CD,E,C"},
  };
  for (const auto& c : cases) {
    const CString got = AddDriveToFolder(c.folder, c.letter);
    EXPECT_EQ(got, c.want) << c.folder << " + " << c.letter;
  }
  // Order matters here: the added drive must come last for recording too, after the ones the list
  // already had.
  EXPECT_EQ(RecordDrives(AddDriveToFolder("HDD:D,E", 'C')), "DEC");
  EXPECT_EQ(RecordDrives(AddDriveToFolder("HDD:", 'C')), "C");
  const struct {
    const char* letters;
    const char* want;
  } lists[] = {{"C", "HDD:C"}, {"CD", "HDD:C,D"}, {"DEF", "HDD:D,E,F"}};
  for (const auto& l : lists) {
    EXPECT_EQ(HddFolderText(l.letters), l.want);
    // The round trip: letters to folder text and back through the parser must give the same
    // letters in the same order.
    EXPECT_EQ(RecordDrives(HddFolderText(l.letters)), l.letters);
  }
}

// Fixture that puts the page on invented drives. Tests fill space_ and drives_, call Inject before
// Run, and then open the page through its tab. A test that leaves Inject out gets the real file
// system.
class RecordingPage : public SetupTest {
 protected:
  // The page with its drive space from `space` (letter -> total, free), and the drives offered.
  void Inject(CSetupDlg& sheet) {
    // The lambda holds the fixture and looks into space_ at the time of each query, so a test may
    // set the sizes after Inject, as long as it does so before the page asks.
    sheet.m_recording.m_queryDriveSpace = [this](const char* root, uint64_t* free, uint64_t* total) {
      ++queries_;
      auto it = space_.find(root[0]);
      // Only the letter of the root counts. A drive missing from space_ makes the query fail, as
      // an unreadable drive would, and leaves both sizes untouched.
      if (it == space_.end()) return false;
      *total = it->second.first;
      *free = it->second.second;
      return true;
    };
    // Returns the list as it is when the page asks. It is empty unless the test calls AddDrive,
    // which is how the case without any drive is made.
    sheet.m_recording.m_drives = [this] { return drives_; };
  }
  void AddDrive(char letter) {
    // The drive's folder is really created under the test's root, and its path is what the drive
    // dialog shows beside the letter. The order of the calls is the order in which the drives are
    // offered.
    const std::string dir = root_ + "/drive" + letter;
    std::filesystem::create_directories(dir);
    drives_.push_back({letter, dir, 0});
  }
  std::vector<std::string> Entries(CComboBox& c) {
    std::vector<std::string> out;
    for (int i = 0; i < c.GetCount(); ++i) out.push_back(c.GetLBText(i).str());
    return out;
  }
  // Letter to total and free bytes, total first. The query's own parameters come the other way
  // round, free before total.
  std::map<char, std::pair<uint64_t, uint64_t>> space_;
  std::vector<DriveLetter> drives_;
  int queries_ = 0;
};

// Opening the page stores its defaults, and Cancel does not take them back.
TEST_F(RecordingPage, WithoutSettingsItShowsTheDefaultsAndOpeningStoresThem) {
  CSetupDlg sheet(&host_);
  Inject(sheet);
  space_['C'] = {10 * GiB, 5 * GiB};
  Run(sheet, [&] {
    ClickTab(sheet, 1);
    CRecordingSetupDlg& p = sheet.m_recording;
    ASSERT_NE(p.GetSafeHwnd(), nullptr);
    EXPECT_EQ(p.GetDlgItemText(IDC_RECORD_FOLDER), DefaultRecordFolder().c_str());
    EXPECT_EQ(Entries(p.m_driveList), std::vector<std::string>{"C:\\"});
    EXPECT_EQ(p.m_driveList.GetCurSel(), 0);
    EXPECT_EQ(p.m_diskMargin.GetPos(), 20);
    EXPECT_EQ(p.GetDlgItemText(IDC_DISK_MARGIN_TEXT), "1.0 GB");
    EXPECT_EQ(p.GetDlgItemText(IDC_MARGIN_SPACE), "Margin Space : 1.0 GB");
    EXPECT_EQ(p.GetDlgItemText(IDC_DISK_SPACE), "Disk Space : 10.00GB");
    EXPECT_FALSE(Checked(&p, IDC_DELETE_OLD_FILES));
  }, IDCANCEL);
  // The fallbacks given here, "x" and 99, differ from the page's defaults, so a setting the page
  // failed to store would show up as a mismatch.
  EXPECT_EQ(ReadTextSetting("Folder", kTextSettingBytes, "x"), DefaultRecordFolder());
  EXPECT_EQ(ReadTextSetting("Drive", kTextSettingBytes, "x"), "C");
  EXPECT_EQ(ReadNumberSetting("DiskMargin", 99), 20u);
  EXPECT_EQ(ReadNumberSetting("DeleteOldFiles", 99), 0u);
}

TEST_F(RecordingPage, TheStoredSettingsShowAndOKStoresWhatIsShown) {
  space_['D'] = {10 * GiB, 5 * GiB};
  space_['E'] = {100 * GiB, 25 * GiB};
  for (int button : {IDOK, IDCANCEL}) {
    SCOPED_TRACE(button == IDOK ? "OK" : "Cancel");
    // Written afresh for each button, since the OK pass changes the margin and the delete flag
    // that the Cancel pass starts from.
    ASSERT_TRUE(WriteTextSetting("Folder", "HDD:D,E", kTextSettingBytes));
    ASSERT_TRUE(WriteTextSetting("Drive", "DE", kTextSettingBytes));
    ASSERT_TRUE(WriteNumberSetting("DiskMargin", 0));
    ASSERT_TRUE(WriteNumberSetting("DeleteOldFiles", 1));
    {
      CSetupDlg sheet(&host_);
      Inject(sheet);
      const int r = Run(sheet, [&] {
        ClickTab(sheet, 1);
        CRecordingSetupDlg& p = sheet.m_recording;
        EXPECT_EQ(p.GetDlgItemText(IDC_RECORD_FOLDER), "HDD:D,E");
        EXPECT_EQ(Entries(p.m_driveList), (std::vector<std::string>{"D:\\", "E:\\"}));
        EXPECT_EQ(p.GetDlgItemText(IDC_DISK_SPACE), "Disk Space : 10.00GB");
        EXPECT_EQ(p.GetDlgItemText(IDC_DISK_MARGIN_TEXT), "100.0 MB");
        EXPECT_EQ(p.GetDlgItemText(IDC_MARGIN_SPACE), "Margin Space : 100.00MB");
        EXPECT_TRUE(Checked(&p, IDC_DELETE_OLD_FILES));
        // The second drive, a margin of ten positions, old files kept.
        Choose(p.m_driveList, 1);
        EXPECT_EQ(p.GetDlgItemText(IDC_DISK_SPACE), "Disk Space : 100.00GB");
        EXPECT_EQ(p.GetDlgItemText(IDC_USED_SPACE), "Used Space : 75.00GB");
        // Ten steps from position 0 make the margin 562 MB, or 0.55 GB. Drive E has 25 GB free, so
        // 25 - 0.55 leaves the 24.45GB expected below.
        KeyOn(&p.m_diskMargin, Qt::Key_Right, 10);
        EXPECT_EQ(p.GetDlgItemText(IDC_DISK_MARGIN_TEXT), "562.0 MB");
        EXPECT_EQ(p.GetDlgItemText(IDC_FREE_SPACE), "Free Space : 24.45GB");
        ClickItem(&p, IDC_DELETE_OLD_FILES);
      }, button);
      EXPECT_EQ(r, button);
      if (button == IDOK) {
        // The page hands the margin on in KB as well as storing the slider position; only the
        // position goes into "DiskMargin".
        EXPECT_DOUBLE_EQ(sheet.m_recording.m_channelMargin, (10 * 46.2 + 100) * 1024);
        EXPECT_EQ(sheet.m_recording.m_folder, "HDD:D,E");
        EXPECT_EQ(sheet.m_recording.m_deleteOldFiles, 0u);
      }
    }
    // Cancel keeps what was stored.
    const bool ok = button == IDOK;
    EXPECT_EQ(ReadTextSetting("Folder", kTextSettingBytes, "x"), "HDD:D,E");
    // Choosing E in the list only changes whose space is shown. The stored record drives stay "DE"
    // with either button.
    EXPECT_EQ(ReadTextSetting("Drive", kTextSettingBytes, "x"), "DE");
    EXPECT_EQ(ReadNumberSetting("DiskMargin", 99), ok ? 10u : 0u);
    EXPECT_EQ(ReadNumberSetting("DeleteOldFiles", 99), ok ? 0u : 1u);
    // Reopened, the page shows what is stored.
    CSetupDlg again(&host_);
    Inject(again);
    Run(again, [&] {
      ClickTab(again, 1);
      EXPECT_EQ(again.m_recording.m_diskMargin.GetPos(), ok ? 10 : 0);
      EXPECT_EQ(Checked(&again.m_recording, IDC_DELETE_OLD_FILES), !ok);
    }, IDCANCEL);
  }
}

// The two settings are read independently: a missing "DeleteOldFiles" is created as 0 and must not
// make the page fall back to the default margin of 20 over the stored 7.
TEST_F(RecordingPage, AStoredMarginShowsWhenTheDeleteFlagIsMissing) {
  ASSERT_TRUE(WriteNumberSetting("DiskMargin", 7));
  CSetupDlg sheet(&host_);
  Inject(sheet);
  Run(sheet, [&] {
    ClickTab(sheet, 1);
    EXPECT_EQ(sheet.m_recording.m_diskMargin.GetPos(), 7);
    EXPECT_FALSE(Checked(&sheet.m_recording, IDC_DELETE_OLD_FILES));
  }, IDCANCEL);
  EXPECT_EQ(ReadNumberSetting("DiskMargin", 99), 7u);
  EXPECT_EQ(ReadNumberSetting("DeleteOldFiles", 99), 0u);
}

// The page is made only when its tab is first clicked. Until then it has read nothing, so OK must
// not write its unread members over the settings.
TEST_F(RecordingPage, APageNeverShownWritesNothing) {
  CSetupDlg sheet(&host_);
  Inject(sheet);
  EXPECT_EQ(Run(sheet, [] {}, IDOK), IDOK);
  EXPECT_FALSE(sheet.m_recording.SettingsRead());
  EXPECT_EQ(SettingsText().find("Folder="), std::string::npos);
  EXPECT_EQ(SettingsText().find("DiskMargin="), std::string::npos);
}

// With an empty "Drive" the first drive offered, C and not F, is taken and also added to the
// folder if that is a drive list. A plain path such as /srv/record is left alone.
TEST_F(RecordingPage, AnEmptyDriveSettingTakesTheFirstDriveAndTheDriveListStaysWellFormed) {
  AddDrive('C');
  AddDrive('F');
  const struct {
    const char* folder;
    const char* written;
  } cases[] = {{"HDD:D,E", "HDD:D,E,C"}, {"HDD:", "HDD:C"}, {"/srv/record", "/srv/record"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    ASSERT_TRUE(WriteTextSetting("Folder", c.folder, kTextSettingBytes));
    ASSERT_TRUE(WriteTextSetting("Drive", "", kTextSettingBytes));
    CSetupDlg sheet(&host_);
    Inject(sheet);
    Run(sheet, [&] {
      ClickTab(sheet, 1);
      // The list box follows the "Drive" setting and not the folder: D and E stand in "HDD:D,E"
      // but are not shown.
      EXPECT_EQ(Entries(sheet.m_recording.m_driveList), std::vector<std::string>{"C:\\"});
    });
    EXPECT_EQ(ReadTextSetting("Folder", kTextSettingBytes, "x"), c.written);
    EXPECT_EQ(ReadTextSetting("Drive", kTextSettingBytes, "x"), "C");
  }
}

// With no drive stored and none offered, the page cannot finish reading its settings. SettingsRead
// stays false, and the OK that closes the sheet must then leave both settings as they were.
TEST_F(RecordingPage, WithoutAnyDriveNothingIsWrittenOver) {
  ASSERT_TRUE(WriteTextSetting("Folder", "HDD:D", kTextSettingBytes));
  ASSERT_TRUE(WriteTextSetting("Drive", "", kTextSettingBytes));
  CSetupDlg sheet(&host_);
  Inject(sheet);
  Run(sheet, [&] { ClickTab(sheet, 1); });
  EXPECT_FALSE(sheet.m_recording.SettingsRead());
  EXPECT_EQ(ReadTextSetting("Folder", kTextSettingBytes, "x"), "HDD:D");
  EXPECT_EQ(ReadTextSetting("Drive", kTextSettingBytes, "x"), "");
}

// The page as it is on the screen.
QImage Grab(CWnd& page) { return page.Widget()->grab().toImage(); }

// The colour at a point, to the nearest of the colours the page paints with (the grab may keep
// fewer bits of each component than were painted); 0xFFFFFFFF when none is near.
COLORREF At(const QImage& img, int x, int y) {
  const QColor c = img.pixelColor(x, y);
  for (COLORREF k : {kUsedColour, kFreeColour, kMarginColour, kUnknownColour}) {
    const QColor q = ToQColor(k);
    // A tolerance of 8 covers a screen with 5 bits for a component, where neighbouring values lie
    // 8 apart. The first colour that is near enough wins, so the page's colours must differ by
    // more than this.
    if (std::abs(c.red() - q.red()) <= 8 && std::abs(c.green() - q.green()) <= 8 && std::abs(c.blue() - q.blue()) <= 8)
      return k;
  }
  return 0xFFFFFFFF;
}

// A point of the pie at an angle (degrees counter-clockwise from the right) and half the radius.
QPoint OnPie(CWnd& page, double degrees) {
  RECT box{};
  dynamic_cast<CDialog&>(page).GetDlgItemRect(IDC_RECORDING_SIZE, &box);
  // The centre of the pie lies a quarter of the box's width in from its left edge and halfway
  // down; the legend's side of the box is left out.
  const int x = box.left + (box.right - box.left) / 4, y = box.top + (box.bottom - box.top) / 2;
  const double a = degrees * M_PI / 180;
  // The sine is subtracted because y grows downwards on the screen: 90 degrees gives a point 45
  // pixels above the centre.
  return QPoint(int(x + 45 * std::cos(a)), int(y - 45 * std::sin(a)));
}

TEST_F(RecordingPage, ThePieAndItsLegendShowTheDrive) {
  const struct {
    const char* what;
    uint64_t total, free;
    // Angles to probe with the colour expected there. In the first case used ends at 180 and free
    // at 180 + 144 = 324, so 315 and 333 lie on either side of the edge to the margin. In the
    // second, blue is expected all round, even past the 180 degrees of used space, because neither
    // other slice is drawn.
    std::vector<std::pair<double, COLORREF>> pie;
  } cases[] = {
      {"used, free, margin", 10 * GiB, 5 * GiB,
       {{20, kUsedColour}, {90, kUsedColour}, {170, kUsedColour}, {190, kFreeColour}, {250, kFreeColour},
        {315, kFreeColour}, {333, kMarginColour}, {350, kMarginColour}}},
      {"used and margin beyond the disk", 1 * GiB, GiB / 2,
       {{20, kUsedColour}, {190, kUsedColour}, {250, kUsedColour}, {350, kUsedColour}}},
      {"a drive of size 0", 0, 0, {{20, kUnknownColour}, {190, kUnknownColour}, {300, kUnknownColour}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    space_['C'] = {c.total, c.free};
    CSetupDlg sheet(&host_);
    Inject(sheet);
    Run(sheet, [&] {
      ClickTab(sheet, 1);
      // Gives the new page time to lay itself out and paint before it is grabbed.
      Pump(50);
      CRecordingSetupDlg& p = sheet.m_recording;
      const QImage img = Grab(p);
      for (const auto& [angle, colour] : c.pie) {
        const QPoint at = OnPie(p, angle);
        EXPECT_EQ(At(img, at.x(), at.y()), colour) << angle << " degrees";
      }
      // The legend: blue used, salmon free, yellow margin; the disk's own swatch is not painted.
      const struct {
        UINT id;
        COLORREF colour;
      } swatches[] = {{IDC_USED_SWATCH, kUsedColour}, {IDC_FREE_SWATCH, kFreeColour}, {IDC_MARGIN_SWATCH, kMarginColour}};
      for (const auto& s : swatches) {
        RECT r{};
        p.GetDlgItemRect(s.id, &r);
        EXPECT_EQ(At(img, (r.left + r.right) / 2, (r.top + r.bottom) / 2), s.colour) << s.id;
      }
      RECT disk{};
      p.GetDlgItemRect(IDC_DISK_SWATCH, &disk);
      EXPECT_NE(At(img, (disk.left + disk.right) / 2, (disk.top + disk.bottom) / 2), kUsedColour);
      if (c.total == 0) {
        EXPECT_EQ(p.GetDlgItemText(IDC_DISK_SPACE), "Disk Space : n/a");
        EXPECT_EQ(p.GetDlgItemText(IDC_USED_SPACE), "Used Space : n/a");
        EXPECT_EQ(p.GetDlgItemText(IDC_FREE_SPACE), "Free Space : n/a");
      }
    }, IDCANCEL);
  }
}

// df's numbers for a folder: total and available bytes.
std::pair<uint64_t, uint64_t> DiskFree(const std::string& folder) {
  // Sizes are asked for in bytes, and tail drops the heading line. "avail" is what an ordinary
  // user may still write, which can be less than the blocks that are free.
  std::istringstream in(testfiles::CommandOutput("df -B1 --output=size,avail '" + folder + "' | tail -n 1"));
  // If df gives no numbers, both stay 0, and the caller's check that the size is above 0 stops the
  // test there.
  uint64_t size = 0, avail = 0;
  in >> size >> avail;
  return {size, avail};
}

double Number(const CString& text) {
  // Reads the number after the colon; atof skips the blank before it and stops at the unit, so
  // "Free Space : 24.45GB" gives 24.45.
  const int colon = text.Find(':');
  return std::atof(text.Mid(colon + 1).GetString());
}

// Inject is left out on purpose, so the page's own query runs. The texts are copied while the
// sheet is up and compared with df after it has closed.
TEST_F(RecordingPage, TheTextsOfARealFolderAgreeWithDf) {
  // Drive C is the home folder; the page asks the file system itself.
  CSetupDlg sheet(&host_);
  CString disk, used, free;
  Run(sheet, [&] {
    ClickTab(sheet, 1);
    disk = sheet.m_recording.GetDlgItemText(IDC_DISK_SPACE);
    used = sheet.m_recording.GetDlgItemText(IDC_USED_SPACE);
    free = sheet.m_recording.GetDlgItemText(IDC_FREE_SPACE);
  }, IDCANCEL);
  const auto [size, avail] = DiskFree(UserHomeFolder());
  ASSERT_GT(size, 0u);
  CString want;
  want.Format("Disk Space : %.2fGB", double(size) / GiB);
  // The total can be compared exactly, as writing files does not change it, unlike used and free
  // below.
  EXPECT_EQ(disk, want);
  // Others write on this disk meanwhile: the free space may move a little between the two looks.
  EXPECT_NEAR(Number(used), double(size - avail) / GiB, 0.05) << used.GetString();
  // The 1.0 is the default margin, position 20, which the page takes off the free space. The
  // tolerance of 0.05 is about 51 MB.
  EXPECT_NEAR(Number(free), double(avail) / GiB - 1.0, 0.05) << free.GetString();
}

// Walks the drive dialog from the page's button to the stored settings. With OK the ticked drives
// replace the folder by a drive list and fill the list box; with nothing ticked the earlier drive
// C is kept but the folder still becomes "HDD:C". Cancel leaves even the plain path "/before".
TEST_F(RecordingPage, TheDriveDialogChoosesTheRecordDrives) {
  AddDrive('C');
  AddDrive('D');
  AddDrive('E');
  space_['C'] = {10 * GiB, 5 * GiB};
  space_['D'] = {100 * GiB, 25 * GiB};
  const struct {
    const char* what;
    std::vector<int> tick;  // items to tick (after clearing all)
    bool ok;
    const char* folder;
    std::vector<std::string> entries;
  } cases[] = {
      {"C and D", {0, 1}, true, "HDD:C,D", {"C:\\", "D:\\"}},
      {"D alone", {1}, true, "HDD:D", {"D:\\"}},
      {"nothing ticked keeps the drives", {}, true, "HDD:C", {"C:\\"}},
      {"cancelled", {1, 2}, false, "/before", {"C:\\"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WriteTextSetting("Folder", "/before", kTextSettingBytes));
    ASSERT_TRUE(WriteTextSetting("Drive", "C", kTextSettingBytes));
    std::vector<std::string> offered;
    std::vector<bool> tickedBefore;
    // Queued before the sheet runs, because the dialog is modal and has to be answered from inside
    // its own loop. The step notes the ticks first, then clears them, so that each case starts
    // from none.
    modals_.Then([&](CDialog* d) {
      auto* dlg = dynamic_cast<CDriveSelectDlg*>(d);
      ASSERT_NE(dlg, nullptr);
      EXPECT_EQ(dlg->GetWindowText(), "Select Drive");
      for (int i = 0; i < dlg->m_list.GetItemCount(); ++i) {
        offered.push_back(dlg->m_list.GetItemText(i, 0).str());
        tickedBefore.push_back(dlg->m_list.GetCheck(i));
        dlg->m_list.SetCheck(i, FALSE);
      }
      for (int i : c.tick) dlg->m_list.SetCheck(i, TRUE);
      ClickItem(dlg, c.ok ? IDOK : IDCANCEL);
    });
    CSetupDlg sheet(&host_);
    Inject(sheet);
    Run(sheet, [&] {
      ClickTab(sheet, 1);
      ClickItem(&sheet.m_recording, IDC_SELECT_DRIVES);
      // Waits for the queued step to have run and for the dialog to be gone from the front; the
      // page takes over the choice only after the dialog has closed.
      PumpUntil([&] { return modals_.StepsLeft() == 0 && !QApplication::activeModalWidget()->inherits("QDialog"); },
                3000);
      Pump(50);
      EXPECT_EQ(sheet.m_recording.GetDlgItemText(IDC_RECORD_FOLDER), c.folder);
      EXPECT_EQ(Entries(sheet.m_recording.m_driveList), c.entries);
      EXPECT_EQ(sheet.m_recording.m_driveList.GetCurSel(), 0);
      EXPECT_EQ(sheet.m_recording.GetDlgItemText(IDC_DISK_SPACE),
                c.entries[0] == "D:\\" ? "Disk Space : 100.00GB" : "Disk Space : 10.00GB");
    });
    ASSERT_EQ(offered.size(), 3u);
    EXPECT_EQ(offered[0], "C:\\   " + root_ + "/driveC");
    EXPECT_EQ(offered[2], "E:\\   " + root_ + "/driveE");
    // The ticks come from the "Drive" setting, here "C", since the folder "/before" names no
    // drive.
    EXPECT_EQ(tickedBefore, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(ReadTextSetting("Folder", kTextSettingBytes, "x"), c.folder);
    // The setting holds the bare letters without separators: entries "C:\" and "D:\" are stored as
    // "CD".
    std::string letters;
    for (const std::string& e : c.entries) letters += e[0];
    EXPECT_EQ(ReadTextSetting("Drive", kTextSettingBytes, "x"), letters);
  }
}

// Answers the folder browser once it is up: chooses the folder (empty: cancels it).
void AnswerFolderBrowser(const std::string& folder, bool* seen) {
  // The browser runs its own modal loop inside the click, so a timer has to answer it. The timer
  // outlives this function and deletes itself once it has answered; the flag behind `seen` must
  // live until then.
  auto* poll = new QTimer();
  QObject::connect(poll, &QTimer::timeout, [poll, folder, seen] {
    auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!fd || !fd->isVisible()) return;
    // Stopped before anything else, so that a further tick during the answer cannot answer the
    // browser twice.
    poll->stop();
    poll->deleteLater();
    *seen = true;
    EXPECT_EQ(fd->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(fd->testOption(QFileDialog::ShowDirsOnly));
    if (folder.empty()) {
      fd->reject();
      return;
    }
    fd->setDirectory(QString::fromStdString(folder));
    // The call goes through QDialog because QFileDialog declares accept protected; being virtual,
    // it still runs the file dialog's own version.
    static_cast<QDialog*>(fd)->accept();  // as its Choose button does
  });
  poll->start(20);
}

// A chosen folder replaces the text and is stored by OK, a cancelled browser changes nothing, and
// a path too long for the setting is refused with one message box, not cut, while the old folder
// stays.
TEST_F(RecordingPage, TheFolderBrowserChoosesAFolder) {
  const std::string pick = root_ + "/home/Recordings Here";
  std::filesystem::create_directories(pick);
  // Grown by whole folder names until the path is longer than 260 characters. Each name is short,
  // so the file system takes the path although the setting cannot.
  std::string deep = root_ + "/home";
  while (deep.size() <= 260) deep += "/a-rather-long-folder-name";
  std::filesystem::create_directories(deep);
  const struct {
    const char* what;
    std::string choose;
    std::string shown;
    size_t boxes;
  } cases[] = {
      {"chosen", pick, pick, 0},
      {"cancelled", "", "HDD:C", 0},
      {"a path the settings cannot hold", deep, "HDD:C", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WriteTextSetting("Folder", "HDD:C", kTextSettingBytes));
    // The record of message boxes is shared by all the cases, so it is emptied for each count to
    // stand alone.
    modals_.boxes.clear();
    bool seen = false;
    CSetupDlg sheet(&host_);
    Inject(sheet);
    Run(sheet, [&] {
      ClickTab(sheet, 1);
      // Has to come before the click, which does not return until the browser is closed.
      AnswerFolderBrowser(c.choose, &seen);
      ClickItem(&sheet.m_recording, IDC_BROWSE_FOLDER);
      Pump(50);
      EXPECT_EQ(sheet.m_recording.GetDlgItemText(IDC_RECORD_FOLDER), c.shown.c_str());
    });
    EXPECT_TRUE(seen);
    EXPECT_EQ(modals_.boxes.size(), c.boxes);
    EXPECT_EQ(ReadTextSetting("Folder", kTextSettingBytes, "x"), c.shown);
  }
}

TEST_F(RecordingPage, ReleasingTheMarginSliderShowsTheNewMargin) {
  space_['C'] = {10 * GiB, 5 * GiB};
  ASSERT_TRUE(WriteNumberSetting("DiskMargin", 0));
  CSetupDlg sheet(&host_);
  Inject(sheet);
  // Set by the background thread that moves the pointer and read by the waiting loop on this one,
  // hence atomic.
  std::atomic<bool> dragged{false};
  Run(sheet, [&] {
    ClickTab(sheet, 1);
    CRecordingSetupDlg& p = sheet.m_recording;
    auto* slider = qobject_cast<QSlider*>(p.m_diskMargin.Widget());
    // The style needs a filled-in option to tell where the thumb is. It is filled by hand from the
    // slider's public values, as the slider's own function for this is protected.
    QStyleOptionSlider opt;
    opt.initFrom(slider);
    opt.orientation = Qt::Horizontal;
    opt.minimum = slider->minimum();
    opt.maximum = slider->maximum();
    opt.sliderPosition = opt.sliderValue = slider->value();
    opt.tickPosition = slider->tickPosition();
    opt.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
    const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, slider);
    const QPoint from = slider->mapToGlobal(handle.center());
    // Two pixels inside the right edge, so the pointer is still on the slider at the end and the
    // thumb is pushed to its last position.
    const QPoint to = slider->mapToGlobal(QPoint(slider->width() - 2, handle.center().y()));
    // The real pointer drags the thumb to the end; the page hears of it as the button comes up.
    const auto at = [](QPoint q) { return std::to_string(q.x()) + " " + std::to_string(q.y()); };
    // The pointer is moved from another thread so that this one can go on handling the events the
    // drag produces. The pauses between the steps let each one arrive before the next.
    abtest::InBackground(
        [&] {
          dragged = abtest::Xdotool("mousemove " + at(from) + " sleep 0.2 mousedown 1 sleep 0.2 mousemove " + at(to) +
                                    " sleep 0.2 mouseup 1 sleep 0.2");
        },
        [] {});
    // Both are needed: the thumb may reach the end while the button is still down, and the page's
    // texts change only on release. After five seconds the checks below run anyway.
    PumpUntil([&] { return dragged && p.m_diskMargin.GetPos() == kDiskMarginPositions; }, 5000);
    Pump(200);
    EXPECT_EQ(p.m_diskMargin.GetPos(), kDiskMarginPositions);
    EXPECT_EQ(p.GetDlgItemText(IDC_DISK_MARGIN_TEXT), "1.0 GB");
    EXPECT_EQ(p.GetDlgItemText(IDC_MARGIN_SPACE), "Margin Space : 1.0 GB");
    // A margin of 1 GiB on a disk of 10 GiB is a tenth of the circle, 36 degrees; at the starting
    // position of 0 it was 3.
    EXPECT_EQ(p.m_marginAngle, 36);
  });
  // Tells a pointer that could not be moved from a page that did not react to it.
  EXPECT_TRUE(dragged);
  EXPECT_EQ(ReadNumberSetting("DiskMargin", 99), DWORD(kDiskMarginPositions));
}

}  // namespace
