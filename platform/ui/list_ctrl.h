// CListCtrl: the system's list view in list mode over QListWidget: one text per item, in the order
// inserted, and with the check-box style a box before each item that the user ticks and clears.
#pragma once

#include "platform/ui/wnd.h"

// Extended style: a check box on every item.
constexpr DWORD LVS_EX_CHECKBOXES = 0x00000004;
constexpr int LVCFMT_LEFT = 0;

class CListCtrl : public CWnd {
 public:
  CListCtrl() = default;
  ~CListCtrl() override;

  // Returns the previous extended style; items inserted before keep their look.
  DWORD SetExtendedStyle(DWORD style);
  DWORD GetExtendedStyle() const { return exStyle_; }
  // List mode shows the item texts only; the column is kept for its width. The new column's index.
  int InsertColumn(int column, const char* heading, int format = LVCFMT_LEFT, int width = -1);
  // The index the item got (at the end for an index past it), or -1.
  int InsertItem(int index, const char* text);
  int GetItemCount() const;
  CString GetItemText(int item, int subItem) const;
  // The item's box is ticked.
  BOOL GetCheck(int item) const;
  BOOL SetCheck(int item, BOOL check = TRUE);
  BOOL DeleteAllItems();

 protected:
  QWidget* MakeWidget(QWidget* parent, DWORD style) override;

 private:
  DWORD exStyle_ = 0;
};
