/*
 * Keeps the address book's groups and sites in step with the tree that shows them, and carries out
 * the operator's edits. Populate rebuilds the tree from the lists and writes each item handle into
 * its record, which is how a highlighted item is later turned back into a record. A command that
 * needs a dialog runs it, hands the values to an edit such as AddSite, and lets Tell show a
 * refusal. Edits of existing records find them by the selected names, so code that moves the
 * highlight must end in SyncSelection.
 */
#include "panels/address_book/server_tree.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "common/messages.h"
#include "panels/address_book/group_dlg.h"
#include "panels/address_book/site_dlg.h"
#include "platform/ui/app.h"

namespace {

// The records' tree items, in list order, in one pass: a record set by its index would walk the
// list from its head again. Records past the end of items get none.
template <class Record>
void StoreItems(CLockedList<Record>& list, const std::vector<HTREEITEM>& items) {
  size_t i = 0;
  list.UpdateEach([&](Record& r) { r.treeItem = i < items.size() ? items[i++] : nullptr; });
}

}  // namespace

// TVS_SHOWSELALWAYS keeps the highlight drawn while a button has the focus, so the operator still
// sees what a command will act on.
CServerTreeCtrl::CServerTreeCtrl() { SetTreeStyle(TVS_HASBUTTONS | TVS_HASLINES | TVS_SINGLEEXPAND | TVS_SHOWSELALWAYS); }

// ---- lookups ----

namespace {

// Index of the first record of the list that matches, or -1; the record to *out. One pass.
template <class Record, class Match>
int FindIn(const CLockedList<Record>& list, Match match, Record* out) {
  // The walk goes on after a hit, and the test on found keeps the first one: with matches at
  // indexes 2 and 5 the result is 2. *out receives a copy, so a change to it reaches the list only
  // through SetAt, and it is left alone when nothing matches.
  int found = -1, index = 0;
  list.ForEach(0, [&](const Record& r) {
    if (found < 0 && match(r)) {
      found = index;
      if (out) *out = r;
    }
    ++index;
  });
  return found;
}

}  // namespace

int CServerTreeCtrl::FindGroup(const CString& name, GroupRecord* out) const {
  return FindIn(m_groups, [&](const GroupRecord& g) { return FieldText(g.name) == name.str(); }, out);
}

int CServerTreeCtrl::FindGroupByItem(HTREEITEM item, GroupRecord* out) const {
  return item ? FindIn(m_groups, [&](const GroupRecord& g) { return g.treeItem == item; }, out) : -1;
}

int CServerTreeCtrl::FindSite(const CString& group, const CString& name, SiteRecord* out) const {
  return FindIn(
      m_sites,
      [&](const SiteRecord& s) { return FieldText(s.group) == group.str() && FieldText(s.siteName) == name.str(); }, out);
}

int CServerTreeCtrl::FindSiteByItem(HTREEITEM item, SiteRecord* out) const {
  // A null item must not reach the search: a site whose group is missing has a null treeItem and
  // would match it.
  return item ? FindIn(m_sites, [&](const SiteRecord& s) { return s.treeItem == item; }, out) : -1;
}

bool CServerTreeCtrl::AnySiteNamed(const CString& name) const {
  return FindIn(m_sites, [&](const SiteRecord& s) { return FieldText(s.siteName) == name.str(); },
                static_cast<SiteRecord*>(nullptr)) >= 0;
}

// ---- showing the book ----

void CServerTreeCtrl::Populate(CImageList* images) {
  // Each list is read once and written once, whatever its length. Handles of an earlier showing
  // name nothing now: every record gets the item of this showing, or none.
  m_currentItem = nullptr;
  DeleteAllItems();
  SetImageList(images, TVSIL_NORMAL);

  // The default group is a record like the others, so the next save writes it to the file.
  if (m_groups.m_count == 0) {
    GroupRecord g;
    SetTextField(g.name, kDefaultGroupName);
    m_groups.AddTail(g);
  }
  // The names are copied out so that no item is inserted from inside ForEach: a selection change
  // reported by the tree runs OnSelChanged, which walks these same locked lists.
  std::vector<std::string> groupNames;
  m_groups.ForEach(0, [&](const GroupRecord& g) { groupNames.emplace_back(FieldText(g.name)); });
  std::vector<HTREEITEM> items;
  std::unordered_map<std::string, HTREEITEM> firstOfName;
  for (const std::string& name : groupNames) {
    items.push_back(InsertItem(CString(name), kGroupImage, kGroupImage));
    // emplace keeps the first entry of a name: of two groups called "Lab" both get an item, but
    // the sites go under the first.
    firstOfName.emplace(name, items.back());
  }
  StoreItems(m_groups, items);

  struct Row {
    std::string group, name;
  };
  std::vector<Row> siteRows;
  m_sites.ForEach(0, [&](const SiteRecord& s) {
    siteRows.push_back({std::string(FieldText(s.group)), std::string(FieldText(s.siteName))});
  });
  items.clear();
  for (const Row& row : siteRows) {
    // Under the first group of its name; a site whose group is missing is not shown.
    auto group = firstOfName.find(row.group);
    // A hidden site still gets its null entry, because StoreItems pairs items with records by
    // position. Skipping it would give each later site its neighbour's handle.
    items.push_back(group == firstOfName.end() ? nullptr
                                               : InsertItem(CString(row.name), kSiteImage, kSiteImage, group->second));
  }
  StoreItems(m_sites, items);
  // The first item is shown selected, and the selection is that item's, not the one a former
  // opening left behind.
  m_currentItem = GetFirstVisibleItem();
  SelectItem(m_currentItem);
  SyncSelection();
}

// ---- selection ----

void CServerTreeCtrl::SelectFrom(HTREEITEM item) {
  // Cleared first, so a group leaves the site name empty. An item found in neither list leaves
  // both names empty and m_groupSelected as it was.
  m_selectedGroupName.Empty();
  m_selectedSiteName.Empty();
  GroupRecord g;
  SiteRecord s;
  if (FindGroupByItem(item, &g) >= 0) {
    m_selectedGroupName = CString(FieldText(g.name));
    m_groupSelected = 1;
  } else if (FindSiteByItem(item, &s) >= 0) {
    m_selectedGroupName = CString(FieldText(s.group));
    m_selectedSiteName = CString(FieldText(s.siteName));
    m_groupSelected = 0;
  }
}

void CServerTreeCtrl::SyncSelection() {
  m_currentItem = GetSelectedItem();
  if (m_currentItem) {
    SelectFrom(m_currentItem);
  } else {
    // Nothing highlighted: nothing is selected, and Add makes a group.
    m_selectedGroupName.Empty();
    m_selectedSiteName.Empty();
    m_groupSelected = 1;
  }
}

void CServerTreeCtrl::OnSelChanged(HTREEITEM, HTREEITEM) { SyncSelection(); }

void CServerTreeCtrl::OnLButtonDown(UINT flags, CPoint point) {
  // A click on empty space is not passed on.
  if (!HitTest(point)) return;
  CTreeCtrl::OnLButtonDown(flags, point);
  // A click on an expand button leaves the selection where it was: the state follows the tree.
  SyncSelection();
}

void CServerTreeCtrl::OnRButtonDown(UINT, CPoint point) {
  // Read before SelectItem, which can change m_currentItem through OnSelChanged. What counts is
  // the state before the click: if nothing was selected then, a right click asks for a new group.
  const HTREEITEM before = m_currentItem;
  HTREEITEM item = HitTest(point);
  // On empty space the item is null and the selection is cleared, so OnContextMenu finds no
  // current item and shows no menu.
  SelectItem(item);
  if (!before) {
    OnNewGroup();
    return;
  }
  SyncSelection();
}

void CServerTreeCtrl::OnContextMenu(CWnd*, CPoint point) {
  if (!m_currentItem) return;
  SelectFrom(m_currentItem);
  CMenu menu;
  if (m_groupSelected) {
    menu.AppendMenu(MF_STRING, ID_GROUP_NEW_GROUP, "New Group");
    menu.AppendMenu(MF_STRING, ID_GROUP_NEW_SITE, "New Site");
    menu.AppendMenu(MF_STRING, ID_GROUP_DELETE, "Delete");
    menu.AppendMenu(MF_STRING, ID_GROUP_PROPERTIES, "Group Properties");
  } else {
    menu.AppendMenu(MF_STRING, ID_SITE_CONNECT, "Connect");
    menu.AppendMenu(MF_STRING, ID_SITE_DELETE, "Delete");
    menu.AppendMenu(MF_STRING, ID_SITE_PROPERTIES, "Site Properties...");
  }
  if (point.x == -1 && point.y == -1) {
    // From the keyboard: at the item.
    RECT r{};
    // TRUE asks for the rectangle of the label alone, so the menu opens at the lower left corner
    // of the text.
    GetItemRect(m_currentItem, &r, TRUE);
    POINT p{r.left, r.bottom};
    ItemAreaToScreen(&p);
    point = CPoint(p.x, p.y);
  }
  // The tree is the menu's owner, so the chosen command comes back to OnCommand below.
  menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, point.x, point.y, this);
}

BOOL CServerTreeCtrl::OnCommand(WPARAM wParam, LPARAM) {
  switch (LOWORD(wParam)) {
    case ID_SITE_CONNECT: OnConnect(); return TRUE;
    case ID_SITE_DELETE: OnDeleteSite(); return TRUE;
    case ID_SITE_PROPERTIES: OnSiteProperties(); return TRUE;
    case ID_GROUP_NEW_GROUP: OnNewGroup(); return TRUE;
    case ID_GROUP_NEW_SITE: OnNewSite(); return TRUE;
    case ID_GROUP_DELETE: OnDeleteGroup(); return TRUE;
    case ID_GROUP_PROPERTIES: OnGroupProperties(); return TRUE;
    default: return FALSE;
  }
}

// ---- edits ----

BookEdit CServerTreeCtrl::AddGroup(const CString& name) {
  if (FindGroup(name) >= 0) return BookEdit::Duplicate;
  GroupRecord g;
  // Tested before InsertItem, so a name too long for the field changes neither the tree nor the
  // list.
  if (!SetTextField(g.name, name.str())) return BookEdit::TooLong;
  // The handle goes into the record before AddTail stores it; otherwise FindGroupByItem could not
  // tell which group the new item shows.
  g.treeItem = InsertItem(name, kGroupImage, kGroupImage);
  m_groups.AddTail(g);
  return BookEdit::Done;
}

BookEdit CServerTreeCtrl::AddSite(const SiteEntry& entry) {
  SiteRecord s;
  // Asked separately because StoreSiteEntry also refuses a text that is too long, but its false
  // would be reported as Invalid.
  if (!SiteEntryFits(entry)) return BookEdit::TooLong;
  if (!StoreSiteEntry(entry, &s)) return BookEdit::Invalid;
  // The name has to be free only within the selected group.
  if (FindSite(m_selectedGroupName, entry.name) >= 0) return BookEdit::Duplicate;
  if (!SetTextField(s.group, m_selectedGroupName.str())) return BookEdit::Nothing;
  GroupRecord g;
  if (FindGroup(m_selectedGroupName, &g) >= 0 && g.treeItem) {
    s.treeItem = InsertItem(entry.name, kSiteImage, kSiteImage, g.treeItem);
    Expand(g.treeItem, TVE_EXPAND);
  }
  m_sites.AddTail(s);
  return BookEdit::Done;
}

BookEdit CServerTreeCtrl::RenameSelectedGroup(const CString& name) {
  // The group's own name counts too: "renaming" to it is refused like any taken name.
  if (FindGroup(name) >= 0) return BookEdit::Duplicate;
  GroupRecord g;
  const int index = FindGroup(m_selectedGroupName, &g);
  if (index < 0) return BookEdit::Nothing;
  const CString old = m_selectedGroupName;
  if (!SetTextField(g.name, name.str())) return BookEdit::TooLong;
  m_groups.SetAt(uint32_t(index), g);
  // A site is tied to its group by name alone. After "General" becomes "Lab", a site still marked
  // "General" would find no group in the next Populate and drop out of the tree.
  m_sites.UpdateEach([&](SiteRecord& s) {
    if (FieldText(s.group) == old.str()) SetTextField(s.group, name.str());
  });
  SetItemText(g.treeItem, name);
  m_selectedGroupName = name;
  return BookEdit::Done;
}

BookEdit CServerTreeCtrl::UpdateSelectedSite(const SiteEntry& entry) {
  SiteRecord s;
  const int index = FindSite(m_selectedGroupName, m_selectedSiteName, &s);
  if (index < 0) return BookEdit::Nothing;
  if (!SiteEntryFits(entry)) return BookEdit::TooLong;
  if (!SiteEntryAcceptable(entry)) return BookEdit::Invalid;
  // A changed name must be free in all groups, not just this one. An unchanged name skips the
  // test, since the site would find itself.
  if (entry.name != m_selectedSiteName && AnySiteNamed(entry.name)) return BookEdit::Duplicate;
  // s still holds the record found above, so the group and treeItem, which an entry does not
  // carry, are kept when SetAt puts it back.
  if (!StoreSiteEntry(entry, &s)) return BookEdit::Invalid;
  m_sites.SetAt(uint32_t(index), s);
  SetItemText(s.treeItem, entry.name);
  m_selectedSiteName = entry.name;
  return BookEdit::Done;
}

BookEdit CServerTreeCtrl::DeleteSelectedGroup() {
  GroupRecord g;
  const CString name = m_selectedGroupName;
  const int index = FindGroup(name, &g);
  if (!m_currentItem || index < 0) return BookEdit::Nothing;
  m_sites.RemoveIf([&](const SiteRecord& s) { return FieldText(s.group) == name.str(); });
  // The index is still good here: the removal above touched the site list, not this one.
  m_groups.RemoveAt(uint32_t(index));
  // Last: the selection moves on to another item, and its state is that item's.
  DeleteItem(g.treeItem);
  SyncSelection();
  return BookEdit::Done;
}

BookEdit CServerTreeCtrl::DeleteSelectedSite() {
  SiteRecord s;
  const int index = m_currentItem ? FindSite(m_selectedGroupName, m_selectedSiteName, &s) : -1;
  if (index < 0) return BookEdit::Nothing;
  // The record goes before its item, so when DeleteItem moves the highlight, the lookups already
  // work on a list without the site.
  m_sites.RemoveAt(uint32_t(index));
  DeleteItem(s.treeItem);
  SyncSelection();
  return BookEdit::Done;
}

// ---- commands ----

CWnd* CServerTreeCtrl::DialogOwner() const {
  // Falls back to the parent window when the stored handle gives no window.
  CWnd* owner = CWnd::FromHandle(m_hOwnerWnd);
  return owner ? owner : GetParent();
}

void CServerTreeCtrl::Tell(BookEdit edit) {
  // Done and Nothing have no text and show no box, so a command can pass its result straight in.
  const char* text = nullptr;
  if (edit == BookEdit::Duplicate) text = kDuplicateNameMessage;
  if (edit == BookEdit::Invalid) text = kInvalidServerInformation;
  if (edit == BookEdit::TooLong) text = kTextTooLongMessage;
  if (text) ShowMessageBox(DialogOwner(), text, nullptr, MB_OK | MB_ICONEXCLAMATION);
}

// *name goes in as the text the dialog first shows and is replaced only on IDOK.
bool CServerTreeCtrl::RunGroupDialog(CString* name) {
  CServerManagerGroupAddDlg dlg(DialogOwner());
  dlg.m_name = *name;
  if (dlg.DoModal() != IDOK) return false;
  *name = dlg.m_name;
  return true;
}

bool CServerTreeCtrl::RunSiteDialog(SiteEntry* entry) {
  CConnectingDlg dlg(DialogOwner());
  dlg.m_entry = *entry;
  if (dlg.DoModal() != IDOK) return false;
  *entry = dlg.m_entry;
  return true;
}

void CServerTreeCtrl::OnNewGroup() {
  CString name;
  if (RunGroupDialog(&name)) Tell(AddGroup(name));
}

void CServerTreeCtrl::OnNewSite() {
  SiteEntry entry;
  // Enter closes the dialog without its check; AddSite applies it again.
  if (RunSiteDialog(&entry)) Tell(AddSite(entry));
}

void CServerTreeCtrl::OnDeleteGroup() { DeleteSelectedGroup(); }

void CServerTreeCtrl::OnDeleteSite() { DeleteSelectedSite(); }

void CServerTreeCtrl::OnGroupProperties() {
  if (!m_currentItem) return;
  CString name = GetItemText(m_currentItem);
  if (RunGroupDialog(&name)) Tell(RenameSelectedGroup(name));
}

void CServerTreeCtrl::OnSiteProperties() {
  SiteRecord s;
  if (FindSite(m_selectedGroupName, m_selectedSiteName, &s) < 0) return;
  SiteEntry entry = SiteEntryOf(s);
  if (RunSiteDialog(&entry)) Tell(UpdateSelectedSite(entry));
}

void CServerTreeCtrl::OnConnect() {
  // Posted, not sent: the menu command that led here returns before the manager handles the
  // message and ends its dialog.
  if (m_currentItem && AnySiteNamed(m_selectedSiteName)) ::PostMessage(m_hOwnerWnd, UM_MANAGER_CONNECT, 0, 0);
}
