/*
 * Runs a list control on a QListWidget, which holds the texts and check marks itself; this class
 * stores only the extended style. The window must exist before items are added, since without it
 * calls fail or report an empty list.
 */
#include "platform/ui/list_ctrl.h"

#include <QListWidget>

namespace {

QListWidget* List(const CWnd* w) { return qobject_cast<QListWidget*>(w->Widget()); }

}  // namespace

// Destroys the window while this part of the object still exists, before the base destructor runs.
CListCtrl::~CListCtrl() { DestroyWindow(); }

QWidget* CListCtrl::MakeWidget(QWidget* parent, DWORD) {
  auto* l = new QListWidget(parent);
  l->setSelectionMode(QAbstractItemView::SingleSelection);
  return l;
}

DWORD CListCtrl::SetExtendedStyle(DWORD style) {
  const DWORD old = exStyle_;
  // Read only by InsertItem, so set it before inserting items that need boxes.
  exStyle_ = style;
  return old;
}

int CListCtrl::InsertColumn(int column, const char*, int, int) { return column < 0 ? -1 : 0; }

int CListCtrl::InsertItem(int index, const char* text) {
  QListWidget* l = List(this);
  if (!l || index < 0) return -1;
  // Index 9 in a list of three items becomes 3.
  if (index > l->count()) index = l->count();
  auto* item = new QListWidgetItem(QString::fromLocal8Bit(text ? text : ""));
  if (exStyle_ & LVS_EX_CHECKBOXES) {
    // SetCheck relies on this flag and refuses items inserted without it.
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
  l->insertItem(index, item);
  return index;
}

int CListCtrl::GetItemCount() const {
  QListWidget* l = List(this);
  return l ? l->count() : 0;
}

CString CListCtrl::GetItemText(int item, int subItem) const {
  QListWidget* l = List(this);
  // Only column 0 has text.
  if (!l || subItem != 0 || item < 0 || item >= l->count()) return CString();
  return CString(l->item(item)->text().toLocal8Bit().toStdString());
}

BOOL CListCtrl::GetCheck(int item) const {
  QListWidget* l = List(this);
  if (!l || item < 0 || item >= l->count()) return FALSE;
  return l->item(item)->checkState() == Qt::Checked;
}

BOOL CListCtrl::SetCheck(int item, BOOL check) {
  QListWidget* l = List(this);
  if (!l || item < 0 || item >= l->count() || !(l->item(item)->flags() & Qt::ItemIsUserCheckable)) return FALSE;
  l->item(item)->setCheckState(check ? Qt::Checked : Qt::Unchecked);
  return TRUE;
}

BOOL CListCtrl::DeleteAllItems() {
  QListWidget* l = List(this);
  if (!l) return FALSE;
  l->clear();
  return TRUE;
}
