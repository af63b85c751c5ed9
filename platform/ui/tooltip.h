// Tool tips: a text shown beside a window while the pointer rests on it. The toolkit watches the
// pointer itself, so relaying mouse messages is not needed (RelayEvent does nothing).
#pragma once

#include <vector>

#include "platform/ui/wnd.h"


class CToolTipCtrl {
 public:
  BOOL Create(CWnd* owner);
  // The window's tip, also when its window is not the active one. An empty text shows no tip.
  BOOL AddTool(CWnd* tool, const char* text);
  void UpdateTipText(const char* text, CWnd* tool);
  void GetText(CString& text, CWnd* tool) const;
  void RelayEvent(MSG*) {}

 private:
  CWnd* owner_ = nullptr;
  std::vector<CWnd*> tools_;
};
