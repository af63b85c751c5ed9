// CServerManagerDlg: the modal dialog in which the operator keeps the address book and picks what
// to connect. The main dialog owns one for its whole life; its tree keeps the book's lists between
// openings. Each opening loads "ServerList.lst" and each closing saves it, Connect or Cancel; while
// a save has failed, the book in memory is newer than the file, and the openings show it instead.
#pragma once

#include <string>

#include "panels/address_book/manager_buttons.h"
#include "panels/address_book/server_tree.h"
#include "platform/ui/dialog.h"

constexpr UINT IDD_SERVER_MANAGER = 187;
constexpr UINT IDB_SERVER_MANAGER_BACKGROUND = 519;

// The stored passwords of the book, protected with the platform's data protection.
const PasswordProtection& AddressBookProtection();

class CServerManagerDlg : public CDialog {
 public:
  explicit CServerManagerDlg(CWnd* parent = nullptr);
  ~CServerManagerDlg() override;

  CServerTreeCtrl m_tree;
  CServerManagerButton m_buttons[5];  // Add, Delete, Properties, Connect, Cancel
  CImageList m_images;

  // The book from its file; a damaged file is refused, set aside under a new name and named in
  // the message the opening shows, and the lists stay as they were. Nothing is read while the book
  // is unsaved: the lists are newer than the file.
  void LoadBook();
  // False when the book could not be written (a box says why, when told to); it stays unsaved
  // until a save goes through.
  bool SaveBook(bool tell = true);
  // A save failed and none has gone through since.
  bool BookUnsaved() const { return m_bookUnsaved; }

  int OnCreate() override;
  BOOL OnInitDialog() override;
  void OnDestroy() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnEraseBkgnd(CDC* dc) override;
  LRESULT OnNcHitTest(CPoint point) override;

 private:
  void Tell(const std::string& text);
  CBitmap m_background;
  std::string m_loadMessage;  // shown once the dialog is up
  bool m_bookUnsaved = false;
};
