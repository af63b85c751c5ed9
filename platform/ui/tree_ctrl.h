// The tree control over QTreeWidget, and the image list its items take their pictures from.
// Item handles are ids from a counter that never repeats: a handle kept after its item was
// deleted (or after the tree's window went) names no item, in any tree, ever again.
#pragma once

#include <QImage>
#include <QPalette>
#include <map>
#include <vector>

#include "platform/ui/wnd.h"

using HTREEITEM = void*;

inline HTREEITEM const TVI_ROOT = reinterpret_cast<HTREEITEM>(~uintptr_t(0xFFFF));  // -0x10000
inline HTREEITEM const TVI_FIRST = reinterpret_cast<HTREEITEM>(~uintptr_t(0xFFFE));
inline HTREEITEM const TVI_LAST = reinterpret_cast<HTREEITEM>(~uintptr_t(0xFFFD));

constexpr DWORD TVS_HASBUTTONS = 0x0001;
constexpr DWORD TVS_HASLINES = 0x0002;
constexpr DWORD TVS_LINESATROOT = 0x0004;
constexpr DWORD TVS_SHOWSELALWAYS = 0x0020;
// One expanded branch at a time: expanding or selecting an item collapses every other branch.
constexpr DWORD TVS_SINGLEEXPAND = 0x0400;

constexpr UINT TVE_COLLAPSE = 0x0001;
constexpr UINT TVE_EXPAND = 0x0002;
constexpr UINT TVE_TOGGLE = 0x0003;

constexpr UINT TVHT_NOWHERE = 0x0001;
constexpr UINT TVHT_ONITEMICON = 0x0002;
constexpr UINT TVHT_ONITEMLABEL = 0x0004;
constexpr UINT TVHT_ONITEMINDENT = 0x0008;
constexpr UINT TVHT_ONITEMBUTTON = 0x0010;
constexpr UINT TVHT_ONITEMRIGHT = 0x0020;
constexpr UINT TVHT_ONITEM = TVHT_ONITEMICON | TVHT_ONITEMLABEL;

constexpr int TVSIL_NORMAL = 0;
constexpr UINT ILC_MASK = 0x0001;
constexpr UINT ILC_COLOR32 = 0x0020;

class CImageList {
 public:
  BOOL Create(int cx, int cy, UINT flags, int initial, int grow);
  // Adds the bitmap as one image; with ILC_MASK the mask colour becomes transparent. The index, or -1.
  int Add(const CBitmap* bitmap, COLORREF mask);
  int GetImageCount() const { return int(images_.size()); }
  const QImage& Image(int index) const;
  BOOL DeleteImageList() { images_.clear(); return TRUE; }

 private:
  int cx_ = 0, cy_ = 0;
  UINT flags_ = 0;
  std::vector<QImage> images_;
};

class TreeWidget;

class CTreeCtrl : public CWnd {
 public:
  CTreeCtrl() = default;
  ~CTreeCtrl() override;

  using CWnd::Create;
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  // The TVS_ styles a window made through the generic Create (a dialog's subclassed item) gets.
  void SetTreeStyle(DWORD style);

  CImageList* SetImageList(CImageList* list, int type);
  HTREEITEM InsertItem(const char* text, int image, int selectedImage, HTREEITEM parent = TVI_ROOT,
                       HTREEITEM after = TVI_LAST);
  // Deletes the item and its children.
  BOOL DeleteItem(HTREEITEM item);
  BOOL DeleteAllItems();
  BOOL SetItemText(HTREEITEM item, const char* text);
  CString GetItemText(HTREEITEM item) const;
  BOOL Expand(HTREEITEM item, UINT code);
  BOOL IsExpanded(HTREEITEM item) const;
  // Makes the item the selected one (null: none) and tells OnSelChanged.
  BOOL SelectItem(HTREEITEM item);
  HTREEITEM GetSelectedItem() const;
  // The item at a point of the client area, with TVHT_ flags for where on it.
  HTREEITEM HitTest(CPoint point, UINT* flags = nullptr) const;
  HTREEITEM GetFirstVisibleItem() const;
  HTREEITEM GetRootItem() const;
  HTREEITEM GetChildItem(HTREEITEM item) const;
  HTREEITEM GetNextSiblingItem(HTREEITEM item) const;
  HTREEITEM GetParentItem(HTREEITEM item) const;
  BOOL ItemHasChildren(HTREEITEM item) const;
  UINT GetCount() const { return UINT(items_.size()); }
  // The item's row (textOnly: its text) in client coordinates; FALSE when it is not shown.
  BOOL GetItemRect(HTREEITEM item, RECT* rect, BOOL textOnly) const;
  // Whether the handle names an item of this tree now.
  bool IsItem(HTREEITEM item) const { return Find(item) != nullptr; }
  COLORREF SetBkColor(COLORREF colour);
  COLORREF SetTextColor(COLORREF colour);
  // Client coordinates (the item area) to the screen.
  void ItemAreaToScreen(POINT* p) const;

  // The selection changed (the reflected notification), to newItem (null when none is left).
  virtual void OnSelChanged(HTREEITEM oldItem, HTREEITEM newItem) { (void)oldItem; (void)newItem; }
  // The tree's own processing of the press now being handled (select, expand); a handler that
  // does not call these leaves the press unhandled by the tree.
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnRButtonDown(UINT flags, CPoint point) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  QWidget* MakeWidget(QWidget* parent, DWORD style) override;

 private:
  friend class TreeWidget;
  class QTreeWidgetItem* Find(HTREEITEM item) const;
  HTREEITEM HandleOf(const class QTreeWidgetItem* item) const;
  void Forget(class QTreeWidgetItem* item);
  TreeWidget* Tree() const;
  void ApplyStyle();
  void SetPaletteColour(QPalette::ColorRole a, QPalette::ColorRole b, COLORREF colour);
  void CollapseOthers(class QTreeWidgetItem* keep);
  void SelectionChanged(class QTreeWidgetItem* now, class QTreeWidgetItem* before);

  DWORD style_ = TVS_HASBUTTONS | TVS_HASLINES;
  CImageList* images_ = nullptr;
  std::map<uintptr_t, class QTreeWidgetItem*> items_;
  bool collapsing_ = false;
  COLORREF bk_ = COLORREF(-1), text_ = COLORREF(-1);
};
