/*
 * Runs the press, hold, flash and hover behaviour of the panel keys from the table row that a
 * key's kind selects. OnLButtonDown picks the path by action, SwitchOn posts the `on` message, and
 * `off` comes from a second press or from EndHold. m_resting and m_pressed carry the state from
 * one event to the next, while holding_ marks a held key that still owes its `off`.
 */
#include "panels/panel_buttons.h"

#include "common/messages.h"

namespace {

constexpr UINT kFlashMs = 500;

}  // namespace

const PanelKeySpec& CPanelButton::Spec() const {
  // A kind outside the table is held to its ends: with 18 rows, kind 20 reads row 17 and kind -1
  // reads row 0. The table needs at least one row.
  int k = m_kind < 0 ? 0 : (m_kind >= count_ ? count_ - 1 : m_kind);
  return specs_[k];
}

BOOL CPanelButton::CreateKey(CWnd* panel, HWND notify, int kind) {
  m_kind = kind;
  m_hNotifyWnd = notify;
  const PanelKeySpec& s = Spec();
  return CreateAt(panel, s.x, s.y, s.normal, s.pressed);
}

void CPanelButton::Post(const PanelKeyMessage& m) {
  if (m.message) Notify(m.message, m.wParam, m.lParam);
}

void CPanelButton::ShowReleased() {
  if (Spec().released) SetPicture(Spec().released);
  CVuroButtons::ShowReleased();
}

void CPanelButton::ShowPressed() {
  if (Spec().loadsPressed) SetPicture(Spec().pressed);
  CVuroButtons::ShowPressed();
}

void CPanelButton::ShowPicture(UINT id) {
  SetPicture(id);
  RedrawNow();
}

void CPanelButton::ShowEnabled() {
  SetPicture(Spec().normal);
  EnableWindow(TRUE);
  RedrawNow();
}

void CPanelButton::ShowDisabled() {
  SetPicture(Spec().disabled ? Spec().disabled : Spec().normal);
  EnableWindow(FALSE);
  RedrawNow();
}

void CPanelButton::SwitchOn() {
  SetPicture(Spec().pressed);
  Post(Spec().on);
  m_resting = FALSE;
  m_pressed = TRUE;
}

void CPanelButton::OnLButtonDown(UINT, CPoint) {
  const PanelKeySpec& s = Spec();
  m_pressed = TRUE;
  switch (s.action) {
    case KeyAction::Toggle:
    case KeyAction::Flash:
      if (m_resting) {
        SwitchOn();
        if (s.action == KeyAction::Flash) SetTimer(TIMER_PRESS_FLASH, kFlashMs);
      } else {
        // A toggle that is on, or a flash key pressed again within its flash; the flash runs on.
        SetPicture(s.normal);
        Post(s.off);
        m_resting = TRUE;
        m_pressed = FALSE;
      }
      break;
    case KeyAction::Repeat:
      SwitchOn();
      // Setting a timer again under the same id restarts it, so a press within the flash posts
      // `on` again and the 500 ms count from that press.
      SetTimer(TIMER_PRESS_FLASH, kFlashMs);
      break;
    case KeyAction::Held:
      SwitchOn();
      holding_ = true;
      SetCapture();  // the release comes here wherever the pointer is then
      break;
    case KeyAction::Opener:
      Post(s.on);
      break;
  }
  RedrawNow();
}

void CPanelButton::EndHold(bool showReleased) {
  if (!holding_) return;
  // Cleared before the capture is released, because ReleaseCapture leads through OnCaptureChanged
  // back into this method; the inner call then returns at once and `off` is posted a single time.
  holding_ = false;
  if (GetCapture() == this) ReleaseCapture();
  if (showReleased && IsWindowEnabled()) SetPicture(Spec().normal);
  m_resting = TRUE;
  m_pressed = FALSE;
  Post(Spec().off);
  RedrawNow();
}

void CPanelButton::OnLButtonUp(UINT, CPoint) {
  EndHold(true);
  RedrawNow();
}

void CPanelButton::OnMouseMove(UINT, CPoint point) { HoverMove(point, Spec().hover, Spec().hover != 0); }

void CPanelButton::OnTimer(UINT id) {
  const PanelKeySpec& s = Spec();
  if (id == TIMER_HOVER) {
    HoverTick(s.normal, s.hover != 0);
  } else if (id == TIMER_PRESS_FLASH) {
    KillTimer(TIMER_PRESS_FLASH);
    if (s.action == KeyAction::Flash || s.action == KeyAction::Repeat) {
      // A key disabled during its flash keeps the disabled picture it was given.
      if (IsWindowEnabled()) SetPicture(s.normal);
      m_resting = TRUE;
      m_pressed = FALSE;
      RedrawNow();
    }
  }
}

void CPanelButton::OnCaptureChanged(CWnd*) { EndHold(true); }

void CPanelButton::OnEnable(BOOL enable) {
  if (enable) return;
  // The owner gives a disabled key its picture: neither a hold nor the hover may replace it later.
  EndHold(false);
  KillTimer(TIMER_HOVER);
  m_timerRunning = FALSE;
  m_moved = FALSE;
}

void CPanelButton::OnShowWindow(BOOL show, UINT) {
  if (!show) EndHold(true);
}

void CPanelButton::OnDestroy() {
  // The hold ends first, so a key destroyed while pressed posts its `off` before the base class
  // handles the destruction.
  EndHold(false);
  CVuroButtons::OnDestroy();
  KillTimer(TIMER_PRESS_FLASH);
}
