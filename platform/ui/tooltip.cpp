#include "platform/ui/tooltip.h"

#include <algorithm>

BOOL CToolTipCtrl::Create(CWnd* owner) {
  owner_ = owner;
  return owner != nullptr;
}

BOOL CToolTipCtrl::AddTool(CWnd* tool, const char* text) {
  if (!owner_ || !tool || !tool->Widget()) return FALSE;
  if (std::find(tools_.begin(), tools_.end(), tool) == tools_.end()) tools_.push_back(tool);
  // No window manager makes a window active under a test's X server, nor does every desktop for a
  // child of a skinned window; the tip shows either way.
  tool->Widget()->window()->setAttribute(Qt::WA_AlwaysShowToolTips);
  UpdateTipText(text, tool);
  return TRUE;
}

void CToolTipCtrl::UpdateTipText(const char* text, CWnd* tool) {
  if (!tool || !tool->Widget() || std::find(tools_.begin(), tools_.end(), tool) == tools_.end()) return;
  tool->Widget()->setToolTip(QString::fromLocal8Bit(text ? text : ""));
}

void CToolTipCtrl::GetText(CString& text, CWnd* tool) const {
  text.Empty();
  if (!tool || !tool->Widget() || std::find(tools_.begin(), tools_.end(), tool) == tools_.end()) return;
  text = CString(tool->Widget()->toolTip().toLocal8Bit().toStdString());
}
