// The server manager and its tree against "ServerList.lst": what an opening shows, the edits and
// their duplicate-name rules, deletes, what the commands act on after a reopening, a damaged file,
// and the manager's buttons and menus.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include "common/messages.h"
#include "panels/address_book/group_dlg.h"
#include "panels/address_book/server_manager_dlg.h"
#include "panels/address_book/site_dlg.h"
#include "platform/protect/protect.h"
#include "platform/ui/app.h"
#include "tests/panels/address_book/support.h"
#include "tests/tools/file_size_limit.h"
#include "tests/tools/test_files.h"

namespace {

using namespace abtest;

// Address books are written here as plain names, so a test can state one in a line and compare it
// as text. WriteBook turns such a book into the file, the manager opens and edits it, and ReadBook
// with Describe turns the saved file back into a string, while Shown does the same for the tree on
// screen. The file must be written before the manager opens, and it is worth reading only after
// the manager has closed, since closing is what saves.
struct SiteSpec {
  std::string group, name;
};
// Two flat lists, as the file is saved from. A site names its group by text alone, so a book can
// hold a site whose group is not in it.
struct Book {
  std::vector<std::string> groups;
  std::vector<SiteSpec> sites;
};

// Site supplies acceptable values for everything but the name; the group is put in afterwards,
// straight into the record.
SiteRecord Record(const SiteSpec& s) {
  SiteRecord r;
  SiteRecord filled;
  StoreSiteEntry(Site(s.name.c_str()), &filled);
  r = filled;
  SetTextField(r.group, s.group);
  return r;
}

void WriteBook(const Book& b) {
  CLockedGroupList groups;
  CLockedSiteList sites;
  for (const auto& g : b.groups) {
    GroupRecord r;
    SetTextField(r.name, g);
    groups.AddTail(r);
  }
  for (const auto& s : b.sites) sites.AddTail(Record(s));
  // A fatal failure in here leaves this helper only; the calling test goes on with whatever file
  // there is.
  ASSERT_EQ(SaveServerList(kServerListFileName, groups, sites, AddressBookProtection()), ListSave::Saved);
}

Book ReadBook() {
  CLockedGroupList groups;
  CLockedSiteList sites;
  Book b;
  // EXPECT and not ASSERT, because a fatal gtest assertion cannot be used in a function that
  // returns a value. After a failed load the result is built from what the lists hold.
  EXPECT_EQ(LoadServerList(kServerListFileName, &groups, &sites, AddressBookProtection()).result, ListLoad::Loaded);
  for (uint32_t i = 0; i < groups.m_count; ++i) {
    GroupRecord g;
    groups.GetAt(i, &g);
    b.groups.emplace_back(FieldText(g.name));
  }
  for (uint32_t i = 0; i < sites.m_count; ++i) {
    SiteRecord s;
    sites.GetAt(i, &s);
    b.sites.push_back({std::string(FieldText(s.group)), std::string(FieldText(s.siteName))});
  }
  return b;
}

// Keeps the order of both lists, so a comparison also catches reordering. A book with one group
// and no sites gives "groups: [General] sites:", with nothing after the last colon.
std::string Describe(const Book& b) {
  std::string out = "groups:";
  for (auto& g : b.groups) out += " [" + g + "]";
  out += " sites:";
  for (auto& s : b.sites) out += " [" + s.group + "/" + s.name + "]";
  return out;
}

// The tree as text: each group with its sites in brackets.
std::string Shown(CTreeCtrl& t) {
  // Separators are written only when a sibling follows, so a result reads "General(Door)
  // Yard(Gate,Dock)" without a trailing comma or blank. A group without sites gets no brackets.
  std::string out;
  for (HTREEITEM g = t.GetRootItem(); g; g = t.GetNextSiblingItem(g)) {
    out += t.GetItemText(g).str();
    if (t.ItemHasChildren(g)) {
      out += "(";
      for (HTREEITEM s = t.GetChildItem(g); s; s = t.GetNextSiblingItem(s))
        out += t.GetItemText(s).str() + (t.GetNextSiblingItem(s) ? "," : "");
      out += ")";
    }
    if (t.GetNextSiblingItem(g)) out += " ";
  }
  return out;
}

// An empty site name asks for the group itself. Names must match exactly, case included, and null
// means not found. The handle is good only for the current showing, so look it up again after a
// reopening.
HTREEITEM ItemOf(CTreeCtrl& t, const std::string& group, const std::string& site = "") {
  for (HTREEITEM g = t.GetRootItem(); g; g = t.GetNextSiblingItem(g)) {
    if (t.GetItemText(g).str() != group) continue;
    if (site.empty()) return g;
    for (HTREEITEM s = t.GetChildItem(g); s; s = t.GetNextSiblingItem(s))
      if (t.GetItemText(s).str() == site) return s;
  }
  return nullptr;
}

// One manager object serves all openings within a test. Its lists and selection members outlive
// the window, and several tests depend on that to see what an opening takes from the file and what
// it takes from memory.
class Manager : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitUi(); }
  void SetUp() override { EnterFreshFolder(std::string("manager-") + ::testing::UnitTest::GetInstance()->current_test_info()->name()); }
  // Created without a modal loop, so the test can call the tree directly between opening and
  // closing.
  void Open() {
    ASSERT_TRUE(mgr.Create(IDD_SERVER_MANAGER, nullptr));
    mgr.ShowWindow(SW_SHOW);
  }
  // A message box of the save is read and closed, so a failed test cannot hang here.
  void Close() {
    Modals boxes;
    mgr.DestroyWindow();
  }
  // Destroys the window a test left open, which saves once more; tests that closed it themselves
  // pass through here as well.
  void TearDown() override { Close(); }
  // Finds the item anew at each call, so it also works after a rename or a reopening. The
  // selection it makes is what the tree's edits act on.
  void Select(const std::string& group, const std::string& site = "") {
    HTREEITEM h = ItemOf(mgr.m_tree, group, site);
    ASSERT_TRUE(h) << group << "/" << site;
    ASSERT_TRUE(mgr.m_tree.SelectItem(h));
  }
  CServerTreeCtrl& tree() { return mgr.m_tree; }

  CServerManagerDlg mgr;
};

TEST_F(Manager, AnEmptyBookShowsGeneralAndClosingWritesIt) {
  Open();
  EXPECT_EQ(Shown(tree()), "General");
  // The first item is the selection, and what the commands act on.
  EXPECT_EQ(tree().GetSelectedItem(), ItemOf(tree(), "General"));
  EXPECT_EQ(tree().m_currentItem, ItemOf(tree(), "General"));
  EXPECT_EQ(tree().m_groupSelected, 1);
  EXPECT_EQ(tree().m_selectedGroupName, "General");
  Close();
  // Compared byte by byte and not through LoadServerList, because a format change made alike in
  // writer and reader would otherwise go unnoticed.
  EXPECT_EQ(testfiles::ReadBytes(kServerListFileName),
            (testfiles::Bytes{1, 0, 0, 0, 7, 'G', 'e', 'n', 'e', 'r', 'a', 'l', 0, 0, 0, 0}));
}

TEST_F(Manager, SitesUnderTheirGroupsAndASiteWithoutItsGroupKeptButNotShown) {
  // The Yard sites are deliberately apart in the list. The tree must bring them together under
  // their group, while the saved file must keep the original order, with the orphan still in
  // second place.
  WriteBook({{"General", "Yard"}, {{"Yard", "Gate"}, {"Lost", "Orphan"}, {"General", "Door"}, {"Yard", "Dock"}}});
  Open();
  EXPECT_EQ(Shown(tree()), "General(Door) Yard(Gate,Dock)");
  SiteRecord orphan;
  // FindSite gives an index, negative when there is no such site.
  ASSERT_GE(tree().FindSite("Lost", "Orphan", &orphan), 0);
  EXPECT_EQ(orphan.treeItem, nullptr);
  Close();
  EXPECT_EQ(Describe(ReadBook()), "groups: [General] [Yard] sites: [Yard/Gate] [Lost/Orphan] [General/Door] [Yard/Dock]");
}

// The edits and their name rules, each from the same book and selection.
TEST_F(Manager, EditsTable) {
  struct Row {
    const char* name;
    std::string selectGroup, selectSite;
    std::function<BookEdit(CServerTreeCtrl&)> edit;
    BookEdit result;
    // Null leaves the tree's text unchecked, as for the name of 259 letters.
    const char* shownAfter;
  };
  auto site = [](const char* n) { return Site(n); };
  // An edit that is refused must leave the tree as it was. A group's own present name counts as
  // taken when it is renamed, and "yard" beside "Yard" does not. A new site clashes only with
  // names in the group it goes into, and a site that keeps its own name is no clash.
  const Row rows[] = {
      {"a new group of a taken name", "General", "", [](CServerTreeCtrl& t) { return t.AddGroup("Yard"); },
       BookEdit::Duplicate, "General(Cam) Yard(Cam,Gate)"},
      {"a new group differing in case", "General", "", [](CServerTreeCtrl& t) { return t.AddGroup("yard"); },
       BookEdit::Done, "General(Cam) Yard(Cam,Gate) yard"},
      {"a group name of 259 characters", "General", "",
       [](CServerTreeCtrl& t) { return t.AddGroup(CString('g', 259)); }, BookEdit::Done, nullptr},
      {"a group name of 260 characters is refused, not cut", "General", "",
       [](CServerTreeCtrl& t) { return t.AddGroup(CString('g', 260)); }, BookEdit::TooLong,
       "General(Cam) Yard(Cam,Gate)"},
      {"renaming a group to its own name", "Yard", "", [](CServerTreeCtrl& t) { return t.RenameSelectedGroup("Yard"); },
       BookEdit::Duplicate, "General(Cam) Yard(Cam,Gate)"},
      {"renaming a group to another's name", "Yard", "",
       [](CServerTreeCtrl& t) { return t.RenameSelectedGroup("General"); }, BookEdit::Duplicate,
       "General(Cam) Yard(Cam,Gate)"},
      {"renaming a group takes its sites along", "Yard", "",
       [](CServerTreeCtrl& t) { return t.RenameSelectedGroup("Dock"); }, BookEdit::Done, "General(Cam) Dock(Cam,Gate)"},
      {"a new site of a name taken in the selected group", "General", "",
       [&](CServerTreeCtrl& t) { return t.AddSite(site("Cam")); }, BookEdit::Duplicate, "General(Cam) Yard(Cam,Gate)"},
      {"a new site of a name taken in another group only", "Yard", "Gate",
       [&](CServerTreeCtrl& t) {
         // The new group has to be selected before the site is added: AddSite goes by the
         // selection, and with Yard's Gate still selected the name would be taken.
         t.AddGroup("Dock");
         t.SelectItem(ItemOf(t, "Dock"));
         return t.AddSite(site("Gate"));
       },
       BookEdit::Done, "General(Cam) Yard(Cam,Gate) Dock(Gate)"},
      {"a new site with a site selected goes into that site's group", "Yard", "Gate",
       [&](CServerTreeCtrl& t) { return t.AddSite(site("Door")); }, BookEdit::Done, "General(Cam) Yard(Cam,Gate,Door)"},
      {"a new site without a password", "General", "",
       [&](CServerTreeCtrl& t) {
         SiteEntry e = site("Door");
         // The entry reaches the tree without any dialog, so the refusal must come from the tree's
         // own check.
         e.password = "";
         return t.AddSite(e);
       },
       BookEdit::Invalid, "General(Cam) Yard(Cam,Gate)"},
      {"renaming a site to the name of a site in another group", "Yard", "Gate",
       [&](CServerTreeCtrl& t) { return t.UpdateSelectedSite(site("Cam")); }, BookEdit::Duplicate,
       "General(Cam) Yard(Cam,Gate)"},
      {"a site keeping its name takes new values", "Yard", "Gate",
       [&](CServerTreeCtrl& t) { return t.UpdateSelectedSite(site("Gate")); }, BookEdit::Done,
       "General(Cam) Yard(Cam,Gate)"},
      {"a site renamed", "Yard", "Gate", [&](CServerTreeCtrl& t) { return t.UpdateSelectedSite(site("Door")); },
       BookEdit::Done, "General(Cam) Yard(Cam,Door)"},
      {"a new site whose address is longer than its field", "General", "",
       [&](CServerTreeCtrl& t) {
         SiteEntry e = site("Door");
         e.address = CString('a', 260);
         return t.AddSite(e);
       },
       BookEdit::TooLong, "General(Cam) Yard(Cam,Gate)"},
      {"a site's password longer than its field", "Yard", "Gate",
       [&](CServerTreeCtrl& t) {
         SiteEntry e = site("Gate");
         // One character more than the 19 a password field of this size would take is enough; the
         // point is that the text is refused and not shortened.
         e.password = CString('p', 20);
         return t.UpdateSelectedSite(e);
       },
       BookEdit::TooLong, "General(Cam) Yard(Cam,Gate)"},
      {"a site's port out of range", "Yard", "Gate",
       [&](CServerTreeCtrl& t) {
         SiteEntry e = site("Gate");
         // The entry can hold a number above 65535, so the range has to be checked before it goes
         // into a record.
         e.videoPort = 70000;
         return t.UpdateSelectedSite(e);
       },
       BookEdit::Invalid, "General(Cam) Yard(Cam,Gate)"},
  };
  for (const Row& r : rows) {
    // Written again for each row, since closing the row before saved its edit into the file.
    WriteBook({{"General", "Yard"}, {{"General", "Cam"}, {"Yard", "Cam"}, {"Yard", "Gate"}}});
    Open();
    Select(r.selectGroup, r.selectSite);
    EXPECT_EQ(int(r.edit(tree())), int(r.result)) << r.name;
    if (r.shownAfter) {
      EXPECT_EQ(Shown(tree()), r.shownAfter) << r.name;
    }
    // Every record shown is the record of its item.
    for (uint32_t i = 0; i < tree().m_sites.m_count; ++i) {
      SiteRecord s;
      tree().m_sites.GetAt(i, &s);
      // Each site of this book has its group, so no record lacks an item here. The handle and the
      // name must lead to the same place; an edit that changed only the record or only the tree
      // shows up in one of these two checks.
      EXPECT_EQ(tree().GetItemText(s.treeItem).str(), std::string(FieldText(s.siteName))) << r.name;
      EXPECT_TRUE(ItemOf(tree(), std::string(FieldText(s.group)), std::string(FieldText(s.siteName)))) << r.name;
    }
    Close();
  }
}

TEST_F(Manager, RenamedGroupAndSiteReachTheFile) {
  WriteBook({{"General", "Yard"}, {{"Yard", "Cam"}, {"Yard", "Gate"}}});
  Open();
  Select("Yard");
  ASSERT_EQ(tree().RenameSelectedGroup("Dock"), BookEdit::Done);
  Select("Dock", "Gate");
  // A new address and control port under the same name, so the update has something to carry to
  // the file.
  SiteEntry e = Site("Gate", "10.1.2.3", 9000);
  ASSERT_EQ(tree().UpdateSelectedSite(e), BookEdit::Done);
  Close();
  EXPECT_EQ(Describe(ReadBook()), "groups: [General] [Dock] sites: [Dock/Cam] [Dock/Gate]");
  // Opened again so that the values checked come from the saved file. The password has then been
  // through protection and back as well.
  Open();
  SiteRecord s;
  ASSERT_GE(tree().FindSite("Dock", "Gate", &s), 0);
  EXPECT_EQ(FieldText(s.address), "10.1.2.3");
  EXPECT_EQ(s.controlPort, 9000);
  EXPECT_EQ(FieldText(s.password), "pw");
}

TEST_F(Manager, DeletingAGroupTakesItsSitesFromTheListAndTheFile) {
  // Keep sits between the Yard sites, and B and C are neighbours. A loop that removed a record and
  // then stepped on would skip the one that moved into its place: with B gone, C takes its index.
  WriteBook({{"General", "Yard"}, {{"Yard", "A"}, {"General", "Keep"}, {"Yard", "B"}, {"Yard", "C"}}});
  Open();
  Select("Yard");
  EXPECT_EQ(tree().DeleteSelectedGroup(), BookEdit::Done);
  EXPECT_EQ(Shown(tree()), "General(Keep)");
  // The selection went to what is left, and the state with it.
  EXPECT_EQ(tree().m_selectedGroupName, "General");
  // The tree's own idea of the current item must match the control's selection, or the next
  // command would act on the deleted group.
  EXPECT_EQ(tree().m_currentItem, tree().GetSelectedItem());
  Close();
  EXPECT_EQ(Describe(ReadBook()), "groups: [General] sites: [General/Keep]");
}

TEST_F(Manager, DeletingASiteOfANameTwoGroupsHaveLeavesTheOther) {
  WriteBook({{"First", "Second"}, {{"First", "Cam"}, {"Second", "Cam"}}});
  Open();
  // Both groups have a Cam, so the delete has to go by group and name together; by name alone it
  // would hit the first one.
  Select("Second", "Cam");
  EXPECT_EQ(tree().DeleteSelectedSite(), BookEdit::Done);
  EXPECT_EQ(Shown(tree()), "First(Cam) Second");
  Close();
  EXPECT_EQ(Describe(ReadBook()), "groups: [First] [Second] sites: [First/Cam]");
}

// After a reopening the commands act on what the tree shows selected, not on what was selected
// when the manager last closed.
TEST_F(Manager, AReopenedManagerActsOnWhatItShowsSelected) {
  WriteBook({{"General", "Yard"}, {{"General", "Door"}, {"Yard", "Cam"}}});
  Open();
  // Leaves a site as the last selection, different in kind from the group the next opening will
  // select, so leftover state would be visible.
  Select("Yard", "Cam");
  EXPECT_EQ(tree().m_groupSelected, 0);
  Close();

  Open();
  // The first item is selected on opening, whatever was selected before, and all the members below
  // must agree with it.
  const HTREEITEM shown = tree().GetSelectedItem();
  EXPECT_EQ(shown, ItemOf(tree(), "General"));
  EXPECT_EQ(tree().m_currentItem, shown);
  EXPECT_EQ(tree().m_groupSelected, 1);
  EXPECT_EQ(tree().m_selectedGroupName, "General");
  EXPECT_EQ(tree().m_selectedSiteName, "");
  // Delete, as the manager's button does it: the group shown goes, the site of last time stays.
  mgr.WindowProc(UM_MANAGER_DELETE, 0, 0);
  EXPECT_EQ(Shown(tree()), "Yard(Cam)");
  Close();
  EXPECT_EQ(Describe(ReadBook()), "groups: [Yard] sites: [Yard/Cam]");
}

TEST_F(Manager, OneExpandedBranchAtATime) {
  WriteBook({{"A", "B", "C"}, {{"A", "a1"}, {"B", "b1"}, {"C", "c1"}}});
  Open();
  Select("B");
  EXPECT_TRUE(tree().IsExpanded(ItemOf(tree(), "B")));
  // Selecting a site opens its group's branch, and that closes the branch opened before.
  Select("C", "c1");
  EXPECT_TRUE(tree().IsExpanded(ItemOf(tree(), "C")));
  EXPECT_FALSE(tree().IsExpanded(ItemOf(tree(), "B")));
  // Expanded without being selected, as a click on the branch sign would do; the rule must hold on
  // this way too.
  tree().Expand(ItemOf(tree(), "A"), TVE_EXPAND);
  EXPECT_TRUE(tree().IsExpanded(ItemOf(tree(), "A")));
  EXPECT_FALSE(tree().IsExpanded(ItemOf(tree(), "C")));
  EXPECT_FALSE(tree().IsExpanded(ItemOf(tree(), "B")));
}

// No record keeps a handle from an earlier showing, so none can ever be taken for a new item.
TEST_F(Manager, NoStaleTreeHandlesWhenTheFileIsMissing) {
  WriteBook({{"General", "Yard"}, {{"Yard", "Cam"}}});
  Open();
  // Kept as a value for comparison only; its item goes away with the window.
  const HTREEITEM oldCam = ItemOf(tree(), "Yard", "Cam");
  Close();
  // With no file to read, the next opening has to show the lists still in memory, and those
  // records were last tied to items of the closed window.
  std::filesystem::remove(kServerListFileName);
  // A site whose group has gone, still holding a handle from before (as one kept across openings).
  SiteRecord orphan = Record({"Gone", "Orphan"});
  orphan.treeItem = oldCam;
  // Added while the manager is closed, so the next opening finds it among the records it already
  // holds.
  tree().m_sites.AddTail(orphan);

  Open();
  EXPECT_EQ(Shown(tree()), "General Yard(Cam)");
  for (uint32_t i = 0; i < tree().m_sites.m_count; ++i) {
    SiteRecord s;
    tree().m_sites.GetAt(i, &s);
    if (FieldText(s.group) == "Gone") {
      EXPECT_EQ(s.treeItem, nullptr) << "a site not shown keeps a handle";
    } else {
      // The handle was given anew in this showing, so it must belong to a live item.
      EXPECT_TRUE(tree().IsItem(s.treeItem));
    }
    EXPECT_NE(s.treeItem, oldCam);
  }
  EXPECT_FALSE(tree().IsItem(oldCam));
  EXPECT_LT(tree().FindSiteByItem(oldCam), 0);
}

TEST_F(Manager, ADamagedFileIsRefusedKeptAsideAndNeverOverwritten) {
  const testfiles::Bytes damaged = {0x02, 0, 0, 0, 0x07, 'G', 'e', 'n'};  // ends inside a name
  testfiles::WriteBytes(kServerListFileName, damaged);
  // Set up before the opening, so the message about the file is caught and recorded instead of
  // waiting for an operator.
  Modals modals;
  Open();
  // The box need not have appeared when Open returns, so events are pumped until it does. Fatal,
  // because the lines below read the first box.
  ASSERT_TRUE(PumpUntil([&] { return !modals.boxes.empty(); }, 5000));
  EXPECT_NE(modals.boxes[0].find("could not be read"), std::string::npos) << modals.boxes[0];
  EXPECT_NE(modals.boxes[0].find("ServerList.lst.damaged"), std::string::npos) << modals.boxes[0];
  EXPECT_EQ(testfiles::ReadBytes("ServerList.lst.damaged"), damaged);
  // This manager has loaded no book before, so it falls back to the single group General.
  EXPECT_EQ(Shown(tree()), "General");
  Close();
  // The damaged book is still there, beside the new one.
  EXPECT_EQ(testfiles::ReadBytes("ServerList.lst.damaged"), damaged);
  EXPECT_EQ(Describe(ReadBook()), "groups: [General] sites:");
}

TEST_F(Manager, ABookOfHostileSizeIsKeptAsideUnread) {
  // 8 GiB of which nothing is on the disk, with a count of 2^31 groups.
  {
    // The inner scope closes the stream, so its bytes are in the file before the size is changed.
    std::ofstream f(kServerListFileName, std::ios::binary);
    // The length is given because the text starts with zero bytes; written as a C string it would
    // come out empty.
    f.write("\x00\x00\x00\x80", 4);
  }
  // Grows the file without writing data, so the test is quick and needs hardly any disk space.
  std::filesystem::resize_file(kServerListFileName, uint64_t(8) << 30);
  Modals modals;
  Open();
  ASSERT_TRUE(PumpUntil([&] { return !modals.boxes.empty(); }, 5000));
  EXPECT_NE(modals.boxes[0].find("ServerList.lst.damaged"), std::string::npos) << modals.boxes[0];
  // The full size shows that the file was set aside whole, neither cut nor replaced.
  EXPECT_EQ(std::filesystem::file_size("ServerList.lst.damaged"), uint64_t(8) << 30);
  EXPECT_EQ(Shown(tree()), "General");
  Close();
  EXPECT_EQ(Describe(ReadBook()), "groups: [General] sites:");
}

TEST_F(Manager, AFifoInTheBooksPlaceIsKeptAsideWithoutWaiting) {
  // An open of a FIFO without a writer waits for ever; the alarm ends the test instead.
  alarm(20);
  ASSERT_EQ(mkfifo(kServerListFileName, 0600), 0);
  Modals modals;
  Open();
  ASSERT_TRUE(PumpUntil([&] { return !modals.boxes.empty(); }, 5000));
  EXPECT_NE(modals.boxes[0].find("ServerList.lst.damaged"), std::string::npos) << modals.boxes[0];
  struct stat st {};
  // lstat looks at the entry without opening it; opening the FIFO here would wait just as the
  // manager must not.
  ASSERT_EQ(lstat("ServerList.lst.damaged", &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(Shown(tree()), "General");
  Close();
  EXPECT_EQ(Describe(ReadBook()), "groups: [General] sites:");
  // Takes the alarm back, or it would go off during a later test and end the whole run.
  alarm(0);
}

// The site passwords as "ServerList.lst" holds them, read with the key there is now.
std::vector<std::string> StoredPasswords() {
  CLockedGroupList groups;
  CLockedSiteList sites;
  // Non-fatal, as the function returns a value. A password the present key cannot read comes back
  // as an empty string, while the load as a whole still counts as done.
  EXPECT_EQ(LoadServerList(kServerListFileName, &groups, &sites, AddressBookProtection()).result, ListLoad::Loaded);
  std::vector<std::string> out;
  sites.ForEach(0, [&](const SiteRecord& r) { out.emplace_back(FieldText(r.password)); });
  return out;
}

// The key lost, an opening cannot read the site passwords; closing it (as by Cancel) must not
// write an empty one over them. With the key back they read as they were; a password the operator
// enters meanwhile takes the place of its site's stored one.
TEST_F(Manager, SitePasswordsUnreadableWithoutTheKeyAreKeptUntilNewOnesAreEntered) {
  WriteBook({{"General"}, {{"General", "Lobby"}, {"General", "Gate"}}});
  // The starting point: with the key in place both passwords read back, so later changes come from
  // the missing key.
  ASSERT_EQ(StoredPasswords(), (std::vector<std::string>{"pw", "pw"}));
  // The key is renamed and not deleted, because the same key must return later to show that the
  // stored passwords were left alone.
  const std::string key = ProtectKeyPath(), away = key + ".away";
  auto loseKey = [&] { ASSERT_EQ(std::rename(key.c_str(), away.c_str()), 0); };
  auto restoreKey = [&] {
    std::remove(key.c_str());  // one a save without it may have made
    ASSERT_EQ(std::rename(away.c_str(), key.c_str()), 0);
  };

  loseKey();
  {
    // Ends before Close sets up its own Modals, so each one handles only the boxes of its own
    // step.
    Modals modals;
    Open();
    ASSERT_TRUE(PumpUntil([&] { return !modals.boxes.empty(); }, 5000));
    EXPECT_NE(modals.boxes[0].find("2 site password(s)"), std::string::npos) << modals.boxes[0];
  }
  Close();
  restoreKey();
  // The close in between saved the book with both passwords unreadable; had it written what it
  // could show, both would be empty now.
  EXPECT_EQ(StoredPasswords(), (std::vector<std::string>{"pw", "pw"}));

  loseKey();
  {
    Modals modals;
    Open();
    ASSERT_TRUE(PumpUntil([&] { return !modals.boxes.empty(); }, 5000));
  }
  Select("General", "Gate");
  SiteEntry gate = Site("Gate");
  gate.password = "new-pw";
  // Only Gate gets a new password, so the save that follows has to treat the two sites
  // differently.
  ASSERT_EQ(tree().UpdateSelectedSite(gate), BookEdit::Done);
  Close();
  // The new password under the key its save made; Lobby's still as it was stored.
  EXPECT_EQ(StoredPasswords(), (std::vector<std::string>{"", "new-pw"}));
  restoreKey();
  // Only Lobby is compared: Gate's new password was stored under the key that restoreKey has just
  // removed.
  EXPECT_EQ(StoredPasswords()[0], "pw");
}

TEST_F(Manager, ADamagedFileLeavesTheBookOfTheLastOpening) {
  WriteBook({{"General", "Yard"}, {{"Yard", "Cam"}}});
  // Opened and closed once just to bring the book into the manager's memory, which is what the
  // next opening falls back on.
  Open();
  Close();
  testfiles::WriteBytes(kServerListFileName, {0xFF, 0xFF, 0xFF, 0xFF});
  Modals modals;
  Open();
  ASSERT_TRUE(PumpUntil([&] { return !modals.boxes.empty(); }, 5000));
  EXPECT_EQ(Shown(tree()), "General Yard(Cam)");
  Close();
  // The close wrote the book from memory into the place of the damaged file.
  EXPECT_EQ(Describe(ReadBook()), "groups: [General] [Yard] sites: [Yard/Cam]");
}

// A book its file could not take stays the book: the next opening shows it as it is in memory, not
// the older file; every close tries the save again and tells of each failure once; and once a save
// has gone through, an opening reads the file again.
TEST_F(Manager, EditsASaveCouldNotKeepStayForTheNextSave) {
  WriteBook({{"General"}, {}});
  // Taken as raw bytes, so that even a partly written file would be noticed after the failed
  // saves.
  const testfiles::Bytes before = testfiles::ReadBytes(kServerListFileName);
  Open();
  ASSERT_EQ(tree().AddGroup("Added"), BookEdit::Done);
  // The second round shows that the save is tried again on each close, and that one failure gives
  // one message and not one for each earlier failure.
  for (int close = 1; close <= 2; ++close) {
    SCOPED_TRACE(testing::Message() << "failed close " << close);
    {
      // Files may not grow past 4 bytes while this lives, too few for the book, so the save fails.
      // The limit goes at the end of the block, before the next opening.
      testfiles::ScopedFileSizeLimit fullDisk(4);
      ASSERT_TRUE(fullDisk.ok());
      Modals modals;
      // Not Close(), which brings a Modals of its own; here the box has to land in the one that is
      // checked.
      mgr.DestroyWindow();
      ASSERT_EQ(modals.boxes.size(), 1u);
      EXPECT_NE(modals.boxes[0].find("could not be saved"), std::string::npos) << modals.boxes[0];
    }
    EXPECT_EQ(testfiles::ReadBytes(kServerListFileName), before) << "the file is as it was";
    Open();
    // The file still holds the older book, so "Added" can only come from memory.
    EXPECT_EQ(Shown(tree()), "General Added");
  }
  {
    Modals modals;
    mgr.DestroyWindow();
    // The text after << is evaluated only on failure, when there is a first box to read.
    EXPECT_TRUE(modals.boxes.empty()) << modals.boxes[0];
  }
  EXPECT_EQ(Describe(ReadBook()), "groups: [General] [Added] sites:");
  // Changed behind the manager's back after the save that went through; with nothing left unsaved,
  // the opening must prefer this file to its own lists.
  WriteBook({{"Other"}, {}});
  Open();
  EXPECT_EQ(Shown(tree()), "Other");
}

TEST_F(Manager, CancelClosesAndStillSaves) {
  WriteBook({{"General"}, {}});
  Modals modals;
  // The manager itself is the modal dialog here, so the handler gets it and edits its tree while
  // DoModal is running.
  modals.Then([&](CDialog* d) {
    EXPECT_EQ(d, &mgr);
    mgr.m_tree.AddGroup("Added");
    // The group must be selected first, since AddSite puts the site where the selection is.
    mgr.m_tree.SelectItem(ItemOf(mgr.m_tree, "Added"));
    mgr.m_tree.AddSite(Site("New"));
    ::PostMessage(d->GetSafeHwnd(), UM_MANAGER_CANCEL, 0, 0);
  });
  EXPECT_EQ(mgr.DoModal(), IDCANCEL);
  // Cancel changes the result of DoModal only; both edits are in the file.
  EXPECT_EQ(Describe(ReadBook()), "groups: [General] [Added] sites: [Added/New]");
}

TEST_F(Manager, ConnectClosesWithOk) {
  Modals modals;
  // No book is written first, so the command also has to work on the General group an empty folder
  // starts with.
  modals.Then([](CDialog* d) { ::PostMessage(d->GetSafeHwnd(), UM_MANAGER_CONNECT, 0, 0); });
  EXPECT_EQ(mgr.DoModal(), IDOK);
}

// The Add button: New Group while a group is selected, New Site (into the site's group) while a
// site is; a duplicate is refused with the message.
TEST_F(Manager, AddButtonByWhatIsSelected) {
  WriteBook({{"General", "Yard"}, {{"Yard", "Cam"}}});
  Open();
  Select("General");
  Modals modals;
  // Queued before the command, because the call to WindowProc opens the dialog and comes back only
  // when it has ended. Each Then serves one dialog, in the order they open.
  modals.Then([](CDialog* group) {
    EXPECT_EQ(group->TemplateId(), IDD_GROUP_NAME);
    SetText(group, IDC_GROUP_NAME, "Dock");
    ::PostMessage(group->GetSafeHwnd(), UM_GROUP_ADD_OK, 0, 0);
  });
  mgr.WindowProc(UM_MANAGER_ADD, 0, 0);
  EXPECT_EQ(Shown(tree()), "General Yard(Cam) Dock");

  // With a site selected the same command must open the other dialog, and the new site must land
  // in Yard.
  Select("Yard", "Cam");
  modals.Then([](CDialog* site) {
    EXPECT_EQ(site->TemplateId(), IDD_SITE_PROPERTIES);
    FillSite(site, Site("Gate"));
    ::PostMessage(site->GetSafeHwnd(), UM_SITE_DIALOG_OK, 0, 0);
  });
  mgr.WindowProc(UM_MANAGER_ADD, 0, 0);
  EXPECT_EQ(Shown(tree()), "General Yard(Cam,Gate) Dock");

  Select("Yard");
  modals.Then([](CDialog* group) {
    SetText(group, IDC_GROUP_NAME, "General");
    ::PostMessage(group->GetSafeHwnd(), UM_GROUP_ADD_OK, 0, 0);
  });
  mgr.WindowProc(UM_MANAGER_ADD, 0, 0);
  // The only box of the whole test, so the two additions before it went through without a message.
  ASSERT_EQ(modals.boxes.size(), 1u);
  EXPECT_EQ(modals.boxes[0], kDuplicateNameMessage);
  EXPECT_EQ(Shown(tree()), "General Yard(Cam,Gate) Dock");
}

TEST_F(Manager, PropertiesOpenFilledAndCancelChangesNothing) {
  WriteBook({{"General", "Yard"}, {{"Yard", "Cam"}}});
  Open();
  Select("Yard", "Cam");
  SiteEntry seen;
  Modals modals;
  modals.Then([&](CDialog* d) {
    // The selection is a site, so the dialog opened is the site dialog and the cast holds.
    auto* site = static_cast<CConnectingDlg*>(d);
    // Moves the contents of the controls into m_entry, so the copy taken next is what the operator
    // would see.
    site->UpdateData(true);
    seen = site->m_entry;
    // Typed and then cancelled; the tree below must still say Cam.
    SetText(d, IDC_SITE_NAME, "Changed");
    ::PostMessage(d->GetSafeHwnd(), UM_SITE_DIALOG_CANCEL, 0, 0);
  });
  mgr.WindowProc(UM_MANAGER_PROPERTIES, 0, 0);
  EXPECT_EQ(seen.name, "Cam");
  EXPECT_EQ(seen.controlPort, 7777u);
  EXPECT_EQ(seen.password, "pw");
  EXPECT_EQ(Shown(tree()), "General Yard(Cam)");

  // A group is selected now, so the same command opens the group dialog, filled with the present
  // name, and OK renames it.
  Select("Yard");
  modals.Then([&](CDialog* d) {
    EXPECT_EQ(d->GetDlgItemText(IDC_GROUP_NAME), "Yard");
    SetText(d, IDC_GROUP_NAME, "Dock");
    ::PostMessage(d->GetSafeHwnd(), UM_GROUP_ADD_OK, 0, 0);
  });
  mgr.WindowProc(UM_MANAGER_PROPERTIES, 0, 0);
  EXPECT_EQ(Shown(tree()), "General Dock(Cam)");
}

// The tree applies the site check again: Enter closes the dialog without it.
TEST_F(Manager, EnterSkipsTheDialogsCheckButNotTheTrees) {
  WriteBook({{"General"}, {}});
  Open();
  Select("General");
  Modals modals;
  modals.Then([](CDialog* d) {
    SiteEntry e = Site("NoPassword");
    e.password = "";
    // Everything is valid but the password, so the refusal can have no other reason.
    FillSite(d, e);
    d->OnOK();  // what Enter does
  });
  tree().OnNewSite();
  ASSERT_EQ(modals.boxes.size(), 1u);
  EXPECT_EQ(modals.boxes[0], kInvalidServerInformation);
  EXPECT_EQ(Shown(tree()), "General");
  // The record list is checked as well as the tree, since a record added without an item would not
  // show.
  EXPECT_EQ(tree().m_sites.m_count, 0u);
}

TEST_F(Manager, RightButtonWithNothingSelectedOpensNewGroup) {
  WriteBook({{"Only"}, {}});
  Open();
  Select("Only");
  // Deleting the only group leaves the tree empty, the one state in which there is no current
  // item.
  ASSERT_EQ(tree().DeleteSelectedGroup(), BookEdit::Done);
  ASSERT_EQ(tree().m_currentItem, nullptr);
  Modals modals;
  modals.Then([](CDialog* d) {
    SetText(d, IDC_GROUP_NAME, "Fresh");
    ::PostMessage(d->GetSafeHwnd(), UM_GROUP_ADD_OK, 0, 0);
  });
  tree().WindowProc(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(20, 150));
  // Exactly one dialog, so the press led straight to New Group with no other step between.
  EXPECT_EQ(modals.dialogs, (std::vector<UINT>{IDD_GROUP_NAME}));
  EXPECT_EQ(Shown(tree()), "Fresh");
}

// The menus of the right button: the chosen command reaches the tree.
TEST_F(Manager, ContextMenuCommands) {
  WriteBook({{"General", "Yard"}, {{"Yard", "Cam"}, {"Yard", "Gate"}}});
  Open();
  // Sets a timer that acts once the menu is up, so it must be called before the menu is opened.
  // The list is filled through a pointer and has to live until the timer has fired; the items are
  // noted in their order for the comparison afterwards.
  auto choose = [](const char* text, std::vector<std::string>* items) {
    QTimer::singleShot(100, [text, items] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      QAction* chosen = nullptr;
      for (QAction* a : menu->actions()) {
        // Separators have no text and are left out.
        if (!a->text().isEmpty()) items->push_back(a->text().toStdString());
        if (a->text() == text) chosen = a;
      }
      // Without the wanted command the menu is closed, so a missing item ends in a failed check
      // and not in a menu that stays open.
      if (!chosen) {
        menu->close();
        return;
      }
      // As the keyboard picks an item.
      menu->setActiveAction(chosen);
      QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
      QApplication::sendEvent(menu, &enter);
    });
  };
  std::vector<std::string> items;
  Select("Yard", "Gate");
  choose("Delete", &items);
  tree().WindowProc(WM_CONTEXTMENU, 0, MAKELPARAM(300, 300));
  // Waits for the effect on the tree, because the command may arrive after WindowProc has
  // returned.
  ASSERT_TRUE(PumpUntil([&] { return Shown(tree()) == "General Yard(Cam)"; }, 3000)) << Shown(tree());
  EXPECT_EQ(items, (std::vector<std::string>{"Connect", "Delete", "Site Properties..."}));

  // choose appends, so the items of the site menu would otherwise stand before those of the group
  // menu.
  items.clear();
  Select("General");
  Modals modals;
  // Queued before the menu opens, since New Site brings up the site dialog as soon as it is
  // chosen.
  modals.Then([](CDialog* d) {
    FillSite(d, Site("Door"));
    ::PostMessage(d->GetSafeHwnd(), UM_SITE_DIALOG_OK, 0, 0);
  });
  choose("New Site", &items);
  tree().WindowProc(WM_CONTEXTMENU, 0, MAKELPARAM(300, 300));
  ASSERT_TRUE(PumpUntil([&] { return Shown(tree()) == "General(Door) Yard(Cam)"; }, 5000)) << Shown(tree());
  EXPECT_EQ(items, (std::vector<std::string>{"New Group", "New Site", "Delete", "Group Properties"}));
}

TEST_F(Manager, ConnectCommandOfTheSiteMenuClosesTheManager) {
  WriteBook({{"General"}, {{"General", "Cam"}}});
  Modals modals;
  modals.Then([&](CDialog*) {
    mgr.m_tree.SelectItem(ItemOf(mgr.m_tree, "General", "Cam"));
    // Called on the tree, yet it is the manager's DoModal that has to end, with the same OK as its
    // Connect button.
    mgr.m_tree.OnConnect();
  });
  EXPECT_EQ(mgr.DoModal(), IDOK);
  // The selection members must survive the closing, because whoever called DoModal learns from
  // them which site was chosen.
  EXPECT_EQ(mgr.m_tree.m_groupSelected, 0);
  EXPECT_EQ(mgr.m_tree.m_selectedSiteName, "Cam");
}

}  // namespace
