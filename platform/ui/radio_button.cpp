/*
 * Wraps QRadioButton as a control that reports clicks to its parent, and carries a group's choice
 * between its buttons and an int.
 */
#include "platform/ui/radio_button.h"

#include <QRadioButton>

CRadioButton::~CRadioButton() { DestroyWindow(); }

QWidget* CRadioButton::MakeWidget(QWidget* parent, DWORD) {
  auto* b = new QRadioButton(parent);
  // clicked, unlike toggled, is not emitted by setChecked, which is why SetCheck stays silent.
  QObject::connect(b, &QRadioButton::clicked, b, [this] {
    if (CWnd* p = GetParent()) p->WindowProc(WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), BN_CLICKED), LPARAM(m_hWnd));
  });
  return b;
}

void CRadioButton::SetCheck(int state) {
  auto* b = qobject_cast<QRadioButton*>(Widget());
  if (!b) return;
  if (state == BST_CHECKED) {
    b->setChecked(true);
    return;
  }
  // An exclusive group keeps its checked button; let go of the rule for this one change.
  b->setAutoExclusive(false);
  b->setChecked(false);
  b->setAutoExclusive(true);
}

void DDX_Radio(CDataExchange* dx, UINT firstId, int& value) {
  int checked = -1;
  // The first id without a CRadioButton ends the group. With ids 100 to 102 and 101 checked,
  // saving yields 1; loading -1 unchecks them all.
  for (UINT id = firstId;; ++id) {
    auto* button = dynamic_cast<CRadioButton*>(dx->m_pDlgWnd->GetDlgItem(id));
    if (!button) break;
    const int index = int(id - firstId);
    if (dx->m_bSaveAndValidate) {
      if (checked < 0 && button->GetCheck() == BST_CHECKED) checked = index;
    } else {
      button->SetCheck(index == value ? BST_CHECKED : BST_UNCHECKED);
    }
  }
  if (dx->m_bSaveAndValidate) value = checked;
}
