/*
 * Puts the system's combo box calls on top of a QComboBox and reports the user's choices to the
 * parent window. The widget is made by MakeWidget during Create, and the item calls reach it
 * through Combo(), so before that they return an error, zero or an empty text. Much of the work
 * lies in undoing the toolkit's habit of selecting an item by itself, which the system's list does
 * not do. Texts cross the border in the local 8-bit encoding.
 */
#include "platform/ui/combo_box.h"

#include <QComboBox>
#include <algorithm>

namespace {

// Null when there is no widget yet or no longer, which the callers test for.
QComboBox* Combo(const CWnd* w) { return qobject_cast<QComboBox*>(w->Widget()); }

}  // namespace

// Destroys the window while the object is still a CComboBox; in the base destructor its overrides
// would no longer be reached.
CComboBox::~CComboBox() { DestroyWindow(); }

QWidget* CComboBox::MakeWidget(QWidget* parent, DWORD) {
  auto* c = new QComboBox(parent);
  c->setEditable(false);
  c->setInsertPolicy(QComboBox::NoInsert);
  // activated: the user chose an item, the same one or another; code changes do not count.
  QObject::connect(c, &QComboBox::activated, c, [this](int) {
    // The parent is looked up at the time of the choice. The id goes in the low 16 bits and the
    // code above: id 100 gives 0x00010064.
    if (CWnd* p = GetParent())
      p->WindowProc(WM_COMMAND, WPARAM((GetDlgCtrlID() & 0xFFFF) | (CBN_SELCHANGE << 16)), LPARAM(m_hWnd));
  });
  return c;
}

BOOL CComboBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return Create(nullptr, nullptr, style, rect, parent, id);
}

BOOL CComboBox::Create(const char* className, const char* windowName, DWORD style, const RECT& rect, CWnd* parent,
                       UINT id) {
  if (!CWnd::Create(className, windowName, style | WS_CHILD, rect, parent, id)) return FALSE;
  QComboBox* c = Combo(this);
  const int line = c->sizeHint().height();
  const int asked = rect.bottom - rect.top;
  // With a line of 24 pixels, a height of up to 36 is taken as the control's own. A height of 200
  // is cut to 24, and with a font 16 pixels high the other 176 give 176 / 18 = 9 visible items.
  if (asked > line * 3 / 2) {
    // The rectangle reaches down over the open list.
    c->resize(rect.right - rect.left, line);
    c->setMaxVisibleItems(std::max(1, (asked - line) / std::max(1, c->fontMetrics().height() + 2)));
  }
  return TRUE;
}

int CComboBox::AddString(const char* text) {
  QComboBox* c = Combo(this);
  if (!c) return CB_ERR;
  c->addItem(QString::fromLocal8Bit(text ? text : ""));
  // A list without a selection keeps none, as the system's does.
  if (c->count() == 1) c->setCurrentIndex(-1);
  return c->count() - 1;
}

int CComboBox::InsertString(int index, const char* text) {
  QComboBox* c = Combo(this);
  if (!c || index > c->count()) return CB_ERR;
  if (index < 0) index = c->count();
  // The toolkit selects the first item put into an empty list, so a missing selection is noted
  // here and restored after the insertion.
  const int selected = c->currentIndex();
  c->insertItem(index, QString::fromLocal8Bit(text ? text : ""));
  if (selected < 0) c->setCurrentIndex(-1);
  return index;
}

int CComboBox::DeleteString(int index) {
  QComboBox* c = Combo(this);
  if (!c || index < 0 || index >= c->count()) return CB_ERR;
  // Read before the removal, because the toolkit then moves the selection to a neighbouring item
  // and the old index is lost.
  const int selected = c->currentIndex();
  c->removeItem(index);
  // The system's list selects nothing when the selected item goes.
  if (selected == index) c->setCurrentIndex(-1);
  return c->count();
}

void CComboBox::ResetContent() {
  if (QComboBox* c = Combo(this)) c->clear();
}

int CComboBox::GetCount() const {
  QComboBox* c = Combo(this);
  return c ? c->count() : 0;
}

int CComboBox::GetCurSel() const {
  QComboBox* c = Combo(this);
  return c && c->currentIndex() >= 0 ? c->currentIndex() : CB_ERR;
}

int CComboBox::SetCurSel(int index) {
  QComboBox* c = Combo(this);
  if (!c) return CB_ERR;
  // A bad index still has an effect: it clears the selection before the error is returned.
  if (index < 0 || index >= c->count()) {
    c->setCurrentIndex(-1);
    return CB_ERR;
  }
  c->setCurrentIndex(index);
  return index;
}

void CComboBox::GetLBText(int index, CString& text) const { text = GetLBText(index); }

CString CComboBox::GetLBText(int index) const {
  QComboBox* c = Combo(this);
  if (!c || index < 0 || index >= c->count()) return CString();
  return CString(c->itemText(index).toLocal8Bit().toStdString());
}

int CComboBox::GetLBTextLen(int index) const {
  QComboBox* c = Combo(this);
  if (!c || index < 0 || index >= c->count()) return CB_ERR;
  // Counts the converted local 8-bit text, not the toolkit's characters, so it fits what GetLBText
  // returns.
  return GetLBText(index).GetLength();
}
