/*
 * Implements a tree control whose callers hold opaque handles instead of Qt items. items_ maps
 * each handle id to its QTreeWidgetItem, and the item stores the same id under kHandleRole, so
 * Find and HandleOf translate both ways. Mouse presses go from TreeWidget to the control's
 * WindowProc first, and reach Qt's own handling only if a handler calls DefaultPress. Current-item
 * changes, by user or code, arrive in SelectionChanged, which ends in OnSelChanged. An item must
 * leave items_ before it is deleted, or its handle would lead to freed memory.
 */
#include "platform/ui/tree_ctrl.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPointer>
#include <QTreeWidget>
#include <atomic>

namespace {

constexpr int kHandleRole = Qt::UserRole + 1;

// Shared by every tree, so that no handle is ever given twice.
std::atomic<uintptr_t> g_nextItem{0x100};

}  // namespace

UINT MouseFlags(Qt::MouseButtons b);

// ---- CImageList ----

BOOL CImageList::Create(int cx, int cy, UINT flags, int initial, int grow) {
  (void)grow;
  cx_ = cx;
  cy_ = cy;
  flags_ = flags;
  images_.clear();
  // Only reserves room: the image count stays 0 until Add, and a negative initial count is taken
  // as 0.
  images_.reserve(size_t(initial > 0 ? initial : 0));
  return cx > 0 && cy > 0;
}

int CImageList::Add(const CBitmap* bitmap, COLORREF mask) {
  if (!bitmap || bitmap->IsNull()) return -1;
  QImage img = bitmap->Image().convertToFormat(QImage::Format_ARGB32);
  // Colour keying is only for bitmaps without alpha; one that has its own alpha channel keeps it.
  if ((flags_ & ILC_MASK) && !bitmap->Image().hasAlphaChannel()) {
    // Alpha is forced to opaque on both sides of the comparison, so only red, green and blue
    // decide a match. A matching pixel becomes 0, fully transparent.
    const QRgb key = ToQColor(mask).rgb() | 0xFF000000u;
    for (int y = 0; y < img.height(); ++y) {
      auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
      for (int x = 0; x < img.width(); ++x)
        if ((row[x] | 0xFF000000u) == key) row[x] = 0;
    }
  }
  // Stretched without keeping the aspect ratio, so that the stored images all measure cx_ by cy_.
  if (img.width() != cx_ || img.height() != cy_) img = img.scaled(cx_, cy_);
  images_.push_back(img);
  return int(images_.size()) - 1;
}

// The reference points into images_, so a later Add, Create or DeleteImageList can invalidate it.
// A bad index gives a shared null image.
const QImage& CImageList::Image(int index) const {
  static const QImage none;
  return (index >= 0 && size_t(index) < images_.size()) ? images_[size_t(index)] : none;
}

// ---- the Qt side ----

class TreeWidget : public QTreeWidget {
 public:
  TreeWidget(CTreeCtrl* owner, QWidget* parent) : QTreeWidget(parent), owner_(owner) {
    setHeaderHidden(true);
    setColumnCount(1);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setIconSize(QSize(16, 16));
    setUniformRowHeights(true);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* now, QTreeWidgetItem* before) {
      if (owner_) owner_->SelectionChanged(now, before);
    });
    // Fires for expansions made by the user and by Expand alike, so the one-branch rule holds for
    // both.
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
      if (owner_ && (owner_->style_ & TVS_SINGLEEXPAND)) owner_->CollapseOthers(item);
    });
  }
  // Called as the window is destroyed; from then on the widget's signals and events no longer
  // reach the control.
  void Orphan() { owner_ = nullptr; }

  // Runs the tree's own handling of the press being delivered, once.
  void DefaultPress() {
    if (!pending_) return;
    QMouseEvent* e = pending_;
    // Cleared before the base call, so a second DefaultPress during the same press does nothing.
    pending_ = nullptr;
    QTreeWidget::mousePressEvent(e);
  }

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    if (!owner_ || (e->button() != Qt::LeftButton && e->button() != Qt::RightButton)) {
      QTreeWidget::mousePressEvent(e);
      return;
    }
    const QPoint p = e->position().toPoint();
    const UINT message = e->button() == Qt::RightButton ? WM_RBUTTONDOWN : WM_LBUTTONDOWN;
    // A handler may destroy the tree during WindowProc. The QPointer turns null if the widget is
    // deleted, and pending_ is then left alone.
    QPointer<TreeWidget> alive(this);
    pending_ = e;
    owner_->WindowProc(message, MouseFlags(e->buttons()), MAKELPARAM(unsigned(p.x()) & 0xFFFF, unsigned(p.y()) & 0xFFFF));
    // The event lives only as long as its delivery; a pointer kept past this would dangle when
    // DefaultPress is next called.
    if (alive) pending_ = nullptr;
  }
  void contextMenuEvent(QContextMenuEvent* e) override {
    if (!owner_) return;
    const QPoint g = e->globalPos();
    // Unlike the press messages, this one carries screen coordinates, each cut to 16 bits.
    owner_->WindowProc(WM_CONTEXTMENU, WPARAM(owner_->GetSafeHwnd()),
                       MAKELPARAM(unsigned(g.x()) & 0xFFFF, unsigned(g.y()) & 0xFFFF));
  }

 private:
  CTreeCtrl* owner_;
  QMouseEvent* pending_ = nullptr;
};

// ---- CTreeCtrl ----

CTreeCtrl::~CTreeCtrl() { DestroyWindow(); }

QWidget* CTreeCtrl::MakeWidget(QWidget* parent, DWORD) {
  auto* t = new TreeWidget(this, parent);
  // Without "lines at root" the top-level items have no expand button, as in the native tree.
  t->setRootIsDecorated((style_ & TVS_LINESATROOT) != 0);
  return t;
}

TreeWidget* CTreeCtrl::Tree() const { return static_cast<TreeWidget*>(Widget()); }

BOOL CTreeCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  // The low word holds the TVS_ bits and stays here; only the high word goes on to CWnd. Style
  // 0x50000404 gives style_ 0x0404 and passes 0x50000000. It is stored first because MakeWidget
  // reads style_, not its argument.
  style_ = style & 0xFFFF;
  if (!CWnd::Create(nullptr, nullptr, (style & 0xFFFF0000u) | WS_CHILD, rect, parent, id)) return FALSE;
  ApplyStyle();
  return TRUE;
}

void CTreeCtrl::SetTreeStyle(DWORD style) {
  style_ = style & 0xFFFF;
  ApplyStyle();
}

void CTreeCtrl::ApplyStyle() {
  if (TreeWidget* t = Tree()) t->setRootIsDecorated((style_ & TVS_LINESATROOT) != 0);
}

LRESULT CTreeCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    // The items go with the widget: their handles name nothing from now on.
    if (TreeWidget* t = Tree()) t->Orphan();
    items_.clear();
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

QTreeWidgetItem* CTreeCtrl::Find(HTREEITEM item) const {
  auto it = items_.find(reinterpret_cast<uintptr_t>(item));
  return it == items_.end() ? nullptr : it->second;
}

HTREEITEM CTreeCtrl::HandleOf(const QTreeWidgetItem* item) const {
  if (!item) return nullptr;
  const uintptr_t id = uintptr_t(item->data(0, kHandleRole).toULongLong());
  auto it = items_.find(id);
  // The id must also map back to this very item, so an item already forgotten yields null rather
  // than a dead handle.
  return (it != items_.end() && it->second == item) ? reinterpret_cast<HTREEITEM>(id) : nullptr;
}

void CTreeCtrl::Forget(QTreeWidgetItem* item) {
  // Walks the whole branch, since deleting a QTreeWidgetItem deletes its children too and their
  // handles must go with them.
  for (int i = 0; i < item->childCount(); ++i) Forget(item->child(i));
  items_.erase(uintptr_t(item->data(0, kHandleRole).toULongLong()));
}

CImageList* CTreeCtrl::SetImageList(CImageList* list, int) {
  CImageList* old = images_;
  // Only the pointer is kept, so the list must outlive its use here. Icons are made at insertion;
  // items already in the tree keep theirs.
  images_ = list;
  return old;
}

HTREEITEM CTreeCtrl::InsertItem(const char* text, int image, int selectedImage, HTREEITEM parent, HTREEITEM after) {
  (void)selectedImage;
  TreeWidget* t = Tree();
  if (!t) return nullptr;
  QTreeWidgetItem* p = (parent == TVI_ROOT || !parent) ? nullptr : Find(parent);
  // Null and TVI_ROOT both mean top level, but a handle that names no item is refused instead of
  // landing at the root.
  if (parent != TVI_ROOT && parent && !p) return nullptr;
  auto* item = new QTreeWidgetItem();
  item->setText(0, QString::fromLocal8Bit(text ? text : ""));
  if (images_ && image >= 0 && image < images_->GetImageCount())
    item->setIcon(0, QIcon(QPixmap::fromImage(images_->Image(image))));
  // fetch_add returns the value before the addition, so the first handle is 0x100 and the next
  // 0x104.
  const uintptr_t id = g_nextItem.fetch_add(4);
  item->setData(0, kHandleRole, qulonglong(id));
  const int count = p ? p->childCount() : t->topLevelItemCount();
  // The end is the default, and it also applies when after is unknown or sits under another
  // parent. With siblings A, B and C, after A gives index 1.
  int index = count;
  if (after == TVI_FIRST) {
    index = 0;
  } else if (after != TVI_LAST && after) {
    QTreeWidgetItem* a = Find(after);
    int at = a ? (p ? p->indexOfChild(a) : t->indexOfTopLevelItem(a)) : -1;
    if (at >= 0) index = at + 1;
  }
  // Registered before insertion, so HandleOf can already resolve the item should a signal arrive
  // while it is being inserted.
  items_[id] = item;
  if (p)
    p->insertChild(index, item);
  else
    t->insertTopLevelItem(index, item);
  return reinterpret_cast<HTREEITEM>(id);
}

BOOL CTreeCtrl::DeleteItem(HTREEITEM h) {
  TreeWidget* t = Tree();
  QTreeWidgetItem* item = Find(h);
  if (!t || !item) return FALSE;
  // The selection leaves the branch first, to the next item beside it, else the one before, else
  // the parent, as the native tree does; the notification goes out while every item still exists.
  QTreeWidgetItem* current = t->currentItem();
  bool inside = false;
  // Climbs from the current item to the root, so a selection deep inside the branch counts as well
  // as the item itself.
  for (QTreeWidgetItem* c = current; c; c = c->parent())
    if (c == item) inside = true;
  if (inside) {
    QTreeWidgetItem* parent = item->parent();
    const int index = parent ? parent->indexOfChild(item) : t->indexOfTopLevelItem(item);
    const int count = parent ? parent->childCount() : t->topLevelItemCount();
    auto sibling = [&](int i) { return parent ? parent->child(i) : t->topLevelItem(i); };
    // Among A, B and C, deleting B selects C and deleting C selects B; an only child gives way to
    // its parent. For the last top-level item next is null, and the selection is cleared.
    QTreeWidgetItem* next = index + 1 < count ? sibling(index + 1) : index > 0 ? sibling(index - 1) : parent;
    SelectItem(HandleOf(next));
  }
  // Must precede the delete, because it reads the ids from the items themselves.
  Forget(item);
  delete item;
  return TRUE;
}

BOOL CTreeCtrl::DeleteAllItems() {
  TreeWidget* t = Tree();
  if (!t) return FALSE;
  // Done while the items still exist, so OnSelChanged receives a valid old handle. items_ is
  // emptied before the widget, so no handle can lead to an item being deleted.
  SelectItem(nullptr);
  items_.clear();
  t->clear();
  return TRUE;
}

BOOL CTreeCtrl::SetItemText(HTREEITEM h, const char* text) {
  QTreeWidgetItem* item = Find(h);
  if (!item) return FALSE;
  item->setText(0, QString::fromLocal8Bit(text ? text : ""));
  return TRUE;
}

CString CTreeCtrl::GetItemText(HTREEITEM h) const {
  QTreeWidgetItem* item = Find(h);
  return item ? CString(item->text(0).toLocal8Bit().toStdString()) : CString();
}

BOOL CTreeCtrl::Expand(HTREEITEM h, UINT code) {
  QTreeWidgetItem* item = Find(h);
  if (!item) return FALSE;
  // A code other than these three changes nothing and still returns TRUE.
  if (code == TVE_EXPAND)
    item->setExpanded(true);
  else if (code == TVE_COLLAPSE)
    item->setExpanded(false);
  else if (code == TVE_TOGGLE)
    item->setExpanded(!item->isExpanded());
  return TRUE;
}

BOOL CTreeCtrl::IsExpanded(HTREEITEM h) const {
  QTreeWidgetItem* item = Find(h);
  return item && item->isExpanded();
}

void CTreeCtrl::CollapseOthers(QTreeWidgetItem* keep) {
  TreeWidget* t = Tree();
  // Guards the walk over items_ below against being entered again from a signal it causes.
  if (!t || collapsing_) return;
  collapsing_ = true;
  // Every expanded item that is neither the kept one nor above it closes.
  for (auto& [id, item] : items_) {
    if (!item->isExpanded() || item == keep) continue;
    bool ancestor = false;
    // When a leaf two levels down is kept, its parent and grandparent are found here and stay
    // open; an expanded branch beside them closes.
    for (QTreeWidgetItem* c = keep ? keep->parent() : nullptr; c; c = c->parent())
      if (c == item) ancestor = true;
    if (!ancestor) item->setExpanded(false);
  }
  collapsing_ = false;
}

void CTreeCtrl::SelectionChanged(QTreeWidgetItem* now, QTreeWidgetItem* before) {
  TreeWidget* t = Tree();
  if (!t) return;
  // The highlight always follows the current item.
  if (now)
    t->selectionModel()->select(t->indexFromItem(now), QItemSelectionModel::ClearAndSelect);
  else
    t->clearSelection();
  if ((style_ & TVS_SINGLEEXPAND) && now) {
    // Expanding a closed item already collapses the others through itemExpanded. The call below
    // covers leaves and items that were open before, which emit no such signal.
    if (now->childCount() > 0) now->setExpanded(true);
    CollapseOthers(now);
  }
  OnSelChanged(HandleOf(before), HandleOf(now));
}

BOOL CTreeCtrl::SelectItem(HTREEITEM h) {
  TreeWidget* t = Tree();
  if (!t) return FALSE;
  QTreeWidgetItem* item = h ? Find(h) : nullptr;
  if (h && !item) return FALSE;
  // Selecting the current item again returns TRUE without a call to OnSelChanged. For null, any
  // highlight left over is still cleared.
  if (t->currentItem() == item) {
    if (!item) t->clearSelection();
    return TRUE;
  }
  // Emits currentItemChanged at once, so SelectionChanged and OnSelChanged have run before this
  // returns.
  t->setCurrentItem(item);
  return TRUE;
}

HTREEITEM CTreeCtrl::GetSelectedItem() const {
  TreeWidget* t = Tree();
  return t ? HandleOf(t->currentItem()) : nullptr;
}

HTREEITEM CTreeCtrl::HitTest(CPoint point, UINT* flags) const {
  TreeWidget* t = Tree();
  QTreeWidgetItem* item = t ? t->itemAt(QPoint(point.x, point.y)) : nullptr;
  if (flags) *flags = TVHT_NOWHERE;
  if (!item) return nullptr;
  if (flags) {
    // visualItemRect starts after the indentation, so points left of it are on the button or the
    // indent. With left 20, an icon 16 wide and text 40 wide, x from 20 to 39 is the icon, 40 to
    // 85 the label, and anything beyond is to the right.
    const QRect row = t->visualItemRect(item);
    const int textWidth = t->fontMetrics().horizontalAdvance(item->text(0)) + 6;
    const int iconWidth = item->icon(0).isNull() ? 0 : t->iconSize().width() + 4;
    if (point.x < row.left())
      *flags = item->childCount() > 0 ? TVHT_ONITEMBUTTON : TVHT_ONITEMINDENT;
    else if (point.x < row.left() + iconWidth)
      *flags = TVHT_ONITEMICON;
    else if (point.x < row.left() + iconWidth + textWidth)
      *flags = TVHT_ONITEMLABEL;
    else
      *flags = TVHT_ONITEMRIGHT;
  }
  return HandleOf(item);
}

HTREEITEM CTreeCtrl::GetFirstVisibleItem() const {
  TreeWidget* t = Tree();
  if (!t) return nullptr;
  QTreeWidgetItem* item = t->itemAt(QPoint(1, 1));
  // When no item lies at the top corner, the first top-level item stands in; an empty tree gives
  // null.
  if (!item && t->topLevelItemCount() > 0) item = t->topLevelItem(0);
  return HandleOf(item);
}

HTREEITEM CTreeCtrl::GetRootItem() const {
  TreeWidget* t = Tree();
  return (t && t->topLevelItemCount() > 0) ? HandleOf(t->topLevelItem(0)) : nullptr;
}

HTREEITEM CTreeCtrl::GetChildItem(HTREEITEM h) const {
  QTreeWidgetItem* item = Find(h);
  return (item && item->childCount() > 0) ? HandleOf(item->child(0)) : nullptr;
}

HTREEITEM CTreeCtrl::GetNextSiblingItem(HTREEITEM h) const {
  TreeWidget* t = Tree();
  QTreeWidgetItem* item = Find(h);
  if (!t || !item) return nullptr;
  QTreeWidgetItem* parent = item->parent();
  const int index = parent ? parent->indexOfChild(item) : t->indexOfTopLevelItem(item);
  const int count = parent ? parent->childCount() : t->topLevelItemCount();
  if (index + 1 >= count) return nullptr;
  return HandleOf(parent ? parent->child(index + 1) : t->topLevelItem(index + 1));
}

HTREEITEM CTreeCtrl::GetParentItem(HTREEITEM h) const {
  QTreeWidgetItem* item = Find(h);
  // A top-level item has no parent, so the result is null, not TVI_ROOT.
  return item ? HandleOf(item->parent()) : nullptr;
}

BOOL CTreeCtrl::ItemHasChildren(HTREEITEM h) const {
  QTreeWidgetItem* item = Find(h);
  return item && item->childCount() > 0;
}

// QRect's right and bottom are the last pixels inside, while RECT's lie one past them, hence the
// added 1: left 20 and width 46 give a right edge of 66.
BOOL CTreeCtrl::GetItemRect(HTREEITEM h, RECT* rect, BOOL textOnly) const {
  TreeWidget* t = Tree();
  QTreeWidgetItem* item = Find(h);
  if (!t || !item || !rect) return FALSE;
  QRect r = t->visualItemRect(item);
  if (r.isEmpty()) return FALSE;
  if (textOnly) {
    // Uses the same icon and text margins as HitTest, so the rectangle covers the points reported
    // as TVHT_ONITEMLABEL. setLeft keeps the right edge and setWidth then moves it, so the order
    // matters.
    const int iconWidth = item->icon(0).isNull() ? 0 : t->iconSize().width() + 4;
    r.setLeft(r.left() + iconWidth);
    r.setWidth(t->fontMetrics().horizontalAdvance(item->text(0)) + 6);
  }
  *rect = RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
  return TRUE;
}

void CTreeCtrl::SetPaletteColour(QPalette::ColorRole a, QPalette::ColorRole b, COLORREF colour) {
  if (TreeWidget* t = Tree()) {
    // Works on a copy of the current palette, so the other colour roles, including one set by the
    // sibling setter, are kept.
    QPalette pal = t->palette();
    pal.setColor(a, ToQColor(colour));
    pal.setColor(b, ToQColor(colour));
    t->setPalette(pal);
  }
}

COLORREF CTreeCtrl::SetBkColor(COLORREF colour) {
  COLORREF old = bk_;
  bk_ = colour;
  SetPaletteColour(QPalette::Base, QPalette::Window, colour);
  // Returns the colour set before, which is COLORREF(-1) on the first call.
  return old;
}

COLORREF CTreeCtrl::SetTextColor(COLORREF colour) {
  COLORREF old = text_;
  text_ = colour;
  SetPaletteColour(QPalette::Text, QPalette::WindowText, colour);
  return old;
}

void CTreeCtrl::ItemAreaToScreen(POINT* p) const {
  TreeWidget* t = Tree();
  if (!t || !p) return;
  // Measured from the viewport, the widget the items are drawn in, not from the tree's outer
  // frame.
  QPoint g = t->viewport()->mapToGlobal(QPoint(p->x, p->y));
  p->x = g.x();
  p->y = g.y();
}

void CTreeCtrl::OnLButtonDown(UINT, CPoint) {
  // The arguments are ignored: DefaultPress replays the stored Qt event, and does nothing when no
  // press is being delivered.
  if (TreeWidget* t = Tree()) t->DefaultPress();
}

void CTreeCtrl::OnRButtonDown(UINT, CPoint) {
  if (TreeWidget* t = Tree()) t->DefaultPress();
}
