// CComboBox: a drop-down list over QComboBox. The items stay in the order they are added (never
// sorted); the item index is what the program stores. A choice made by the user tells the parent
// with WM_COMMAND (id, CBN_SELCHANGE), even when the same item is chosen again; SetCurSel and the
// other changes made in code tell nobody.
//
// Made in place of a template control (CDialog::SubclassDlgItem) or by code with Create. As with
// the system's drop-down lists, a rectangle much taller than one line gives the extent of the open
// list, and the control itself is one line high; MoveWindow places it exactly.
#pragma once

#include "platform/ui/wnd.h"

constexpr UINT CBN_SELCHANGE = 1;
constexpr int CB_ERR = -1;
constexpr DWORD CBS_DROPDOWNLIST = 0x0003;
constexpr DWORD WS_VSCROLL = 0x00200000;

class CComboBox : public CWnd {
 public:
  CComboBox() = default;
  ~CComboBox() override;

  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  BOOL Create(const char* className, const char* windowName, DWORD style, const RECT& rect, CWnd* parent,
              UINT id) override;

  // The new item's index.
  int AddString(const char* text);
  // Before the item at index; -1 appends. CB_ERR for an index past the end.
  int InsertString(int index, const char* text);
  // The number of items left, or CB_ERR.
  int DeleteString(int index);
  void ResetContent();
  int GetCount() const;
  // CB_ERR when nothing is selected.
  int GetCurSel() const;
  // An index outside the items selects nothing; the result is then CB_ERR.
  int SetCurSel(int index);
  void GetLBText(int index, CString& text) const;
  CString GetLBText(int index) const;
  int GetLBTextLen(int index) const;

 protected:
  QWidget* MakeWidget(QWidget* parent, DWORD style) override;
};
