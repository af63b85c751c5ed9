// The keys of the control panels: skinned buttons with a role in their panel (their kind), a normal,
// pressed, hover and disabled picture, and an action that says what a press posts to the notify
// window (the main dialog). Each panel describes its keys in a table indexed by kind; one machine
// here runs them all.
#pragma once

#include "skin/skinned_buttons.h"

enum class KeyAction {
  Toggle,  // a press at rest switches on (pressed look, `on`); the next press switches off (`off`)
  Flash,   // a press at rest shows the pressed look for 500 ms and posts `on`; pressed again in that
           // time it is back at once and posts `off`, when it has one
  Repeat,  // every press shows the pressed look for 500 ms and posts `on`
  Held,    // pressed look and `on` when the mouse button goes down, `off` when it comes up
  Opener,  // posts `on`; its look does not change
};

struct PanelKeyMessage {
  UINT message = 0;  // 0: none
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

struct PanelKeySpec {
  int x, y;  // in the panel
  UINT normal, pressed, hover, disabled;  // hover 0: no hover look
  KeyAction action;
  PanelKeyMessage on, off;
  UINT released;      // the picture ShowReleased shows; 0 keeps the picture
  bool loadsPressed;  // ShowPressed shows the pressed picture (else it changes the state only)
};

class CPanelButton : public CVuroButtons {
 public:
  CPanelButton(const PanelKeySpec* specs, int count) : specs_(specs), count_(count) {}

  void SetKind(int kind) { m_kind = kind; }
  int m_kind = 0;
  const PanelKeySpec& Spec() const;

  // Creates the key of this kind in its place on the panel, visible, with its normal and pressed
  // pictures, its size theirs; it posts to the notify window.
  BOOL CreateKey(CWnd* panel, HWND notify, int kind);

  void ShowReleased() override;
  void ShowPressed() override;
  // The looks the panels and the main dialog give: a picture alone; the normal or the disabled
  // picture together with the enabled state. None of them changes the toggle state.
  void ShowPicture(UINT id);
  void ShowEnabled();
  void ShowDisabled();

  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnLButtonUp(UINT flags, CPoint point) override;
  // A second click soon after the first is a press like any other.
  void OnLButtonDblClk(UINT flags, CPoint point) override { OnLButtonDown(flags, point); }
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnTimer(UINT id) override;
  void OnCaptureChanged(CWnd* newCapture) override;
  void OnEnable(BOOL enable) override;
  void OnShowWindow(BOOL show, UINT status) override;
  void OnDestroy() override;

 private:
  void Post(const PanelKeyMessage& m);
  // Pressed picture, `on` posted, no longer at rest.
  void SwitchOn();
  // However a hold ends (released, capture lost, disabled, hidden, destroyed) its `off` is posted.
  void EndHold(bool showReleased);

  const PanelKeySpec* specs_;
  int count_;
  bool holding_ = false;
};
