#include "platform/ui/radio_button.h"

#include <QRadioButton>

CRadioButton::~CRadioButton() { DestroyWindow(); }

QWidget* CRadioButton::MakeWidget(QWidget* parent, DWORD) {
  auto* b = new QRadioButton(parent);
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
