// CServerTreeCtrl: the server manager's tree of groups and sites, and the address book's two
// lists, which live as long as the main dialog. The selection the tree shows is the selection the
// commands act on: the group-selected flag, the current item and the selected names always
// follow the item the tree highlights.
#pragma once

#include "lists/address_book.h"
#include "panels/address_book/site_check.h"
#include "platform/ui/tree_ctrl.h"

constexpr UINT IDC_SERVER_TREE = 1009;
constexpr UINT IDB_TREE_GROUP = 504;
constexpr UINT IDB_TREE_SITE = 505;
constexpr int kGroupImage = 0;
constexpr int kSiteImage = 1;
constexpr char kDefaultGroupName[] = "General";

// The commands of the two pop-up menus.
constexpr UINT ID_SITE_CONNECT = 32776;
constexpr UINT ID_SITE_DELETE = 32777;
constexpr UINT ID_SITE_PROPERTIES = 32778;
constexpr UINT ID_GROUP_NEW_GROUP = 32783;
constexpr UINT ID_GROUP_NEW_SITE = 32784;
constexpr UINT ID_GROUP_DELETE = 32785;
constexpr UINT ID_GROUP_PROPERTIES = 32786;
constexpr UINT IDR_SITE_MENU = 204;
constexpr UINT IDR_GROUP_MENU = 206;

constexpr char kDuplicateNameMessage[] = "The name of group and site exitst already. Please, confirm and input again.";

// How an edit of the book went.
enum class BookEdit {
  Done,
  Duplicate,  // the name is taken (the duplicate-name message)
  Invalid,    // site values that fail the site check ("Invalid Server Information.")
  TooLong,    // a text longer than its field
  Nothing,    // no selection or no such record: nothing to do
};

class CServerTreeCtrl : public CTreeCtrl {
 public:
  CServerTreeCtrl();

  HWND m_hOwnerWnd = nullptr;  // the manager dialog, which the Connect command closes
  int m_groupSelected = 1;
  HTREEITEM m_currentItem = nullptr;
  CLockedGroupList m_groups;
  CLockedSiteList m_sites;
  CString m_selectedGroupName;
  CString m_selectedSiteName;

  // Shows the book: every group at the root, each site under the first group of its name (a site
  // whose group is missing stays out of the tree, with no item), "General" when there is no group;
  // the first item selected. Items of an earlier showing are forgotten first.
  void Populate(CImageList* images);

  // The commands; each that needs a dialog shows it, then applies what it returns.
  void OnNewGroup();
  void OnNewSite();
  void OnDeleteGroup();
  void OnDeleteSite();
  void OnGroupProperties();
  void OnSiteProperties();
  void OnConnect();

  // What the commands do with their dialog's values, the messages aside.
  BookEdit AddGroup(const CString& name);
  BookEdit AddSite(const SiteEntry& entry);  // into the selected group
  BookEdit RenameSelectedGroup(const CString& name);
  BookEdit UpdateSelectedSite(const SiteEntry& entry);
  BookEdit DeleteSelectedGroup();
  BookEdit DeleteSelectedSite();

  // The selection from an item: the group it shows, or the site it shows and that site's group.
  void SelectFrom(HTREEITEM item);

  // Index of the record, or -1.
  int FindGroup(const CString& name, GroupRecord* out = nullptr) const;
  int FindGroupByItem(HTREEITEM item, GroupRecord* out = nullptr) const;
  int FindSite(const CString& group, const CString& name, SiteRecord* out = nullptr) const;
  int FindSiteByItem(HTREEITEM item, SiteRecord* out = nullptr) const;
  // Whether a site of any group bears the name.
  bool AnySiteNamed(const CString& name) const;

  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnRButtonDown(UINT flags, CPoint point) override;
  void OnContextMenu(CWnd* wnd, CPoint point) override;
  void OnSelChanged(HTREEITEM oldItem, HTREEITEM newItem) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  // The dialogs' owner: the manager.
  CWnd* DialogOwner() const;
  void Tell(BookEdit edit);
  bool RunGroupDialog(CString* name);
  bool RunSiteDialog(SiteEntry* entry);
  // The selection again from what the tree highlights.
  void SyncSelection();
};
