// CRadioButton: one button of a group of radio buttons over QRadioButton. The radio buttons of one
// dialog form one group: checking one unchecks the others. A click tells the parent with
// WM_COMMAND (id, BN_CLICKED); SetCheck tells nobody.
#pragma once

#include "platform/ui/dialog.h"

class CRadioButton : public CControl {
 public:
  CRadioButton() : CControl(ControlKind::Button) {}
  ~CRadioButton() override;
  // Unchecking the checked button of the group leaves the group with none checked.
  void SetCheck(int state);

 protected:
  QWidget* MakeWidget(QWidget* parent, DWORD style) override;
};

// The radio data exchange of a group: the CRadioButtons of consecutive ids from firstId. value is
// the index of the checked one, -1 when none is.
void DDX_Radio(CDataExchange* dx, UINT firstId, int& value);
