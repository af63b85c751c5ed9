/*
 * Gives owner-drawn buttons their changing pictures and reports clicks to the notify window. The
 * base class keeps the pressed, resting and hover state, while the derived classes supply picture
 * ids and messages. Mouse moves go through HoverMove, which starts a timer, and its ticks go
 * through HoverTick, which restores the picture after the cursor has left. The pad button uses no
 * hover and instead pairs each direction code it posts with a stop code.
 */
#include "skin/skinned_buttons.h"

#include "common/messages.h"

// ---- CVuroButtons ----

BOOL CVuroButtons::CreateAt(CWnd* parent, int x, int y, UINT normalId, UINT selectedId, UINT id) {
  // The 1 by 1 size is a placeholder: SizeToContent takes the real size from the pictures, so they
  // must be loaded before it runs.
  if (!Create(nullptr, WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(x, y, x + 1, y + 1), parent, id)) return FALSE;
  LoadBitmaps(normalId, selectedId);
  SizeToContent();
  RedrawNow();
  return TRUE;
}

void CVuroButtons::ShowReleased() {
  m_pressed = FALSE;
  m_resting = TRUE;
  RedrawNow();
}

void CVuroButtons::ShowPressed() {
  m_pressed = TRUE;
  m_resting = FALSE;
  RedrawNow();
}

void CVuroButtons::OnDestroy() {
  CBitmapButton::OnDestroy();
  KillTimer(TIMER_HOVER);
}

void CVuroButtons::SetPicture(UINT id) { LoadBitmaps(id); }

// Painting happens in the paint event; "at once" is the next turn of the event loop.
void CVuroButtons::RedrawNow() { Invalidate(TRUE); }

// Posting returns before the receiver handles the message, so the result tells only whether it was
// queued.
BOOL CVuroButtons::Notify(UINT message, WPARAM wParam, LPARAM lParam) {
  return ::PostMessage(m_hNotifyWnd, message, wParam, lParam);
}

void CVuroButtons::HoverMove(CPoint point, UINT hoverId, bool allowed) {
  // The position is stored even when no hover picture is due, because HoverTick compares the
  // cursor with it.
  m_cursorX = point.x;
  m_cursorY = point.y;
  if (m_pressed || !allowed) return;
  SetPicture(hoverId);
  RedrawNow();
  m_moved = TRUE;
  if (!m_timerRunning) {
    SetTimer(TIMER_HOVER, 100);
    m_timerRunning = TRUE;
  }
}

void CVuroButtons::HoverTick(UINT normalId, bool allowed) {
  // A press ends the hover without touching the picture, so the pressed one stays up.
  if (m_pressed) {
    KillTimer(TIMER_HOVER);
    m_timerRunning = FALSE;
    return;
  }
  POINT p;
  GetCursorPos(&p);
  ScreenToClient(&p);
  // Both positions are in client coordinates. A cursor still where the last move left it counts as
  // being on the button, so the hover picture stays.
  if (p.x == m_cursorX && p.y == m_cursorY) return;
  // A tick that finds the cursor gone first clears the moved mark; the next one restores the picture.
  if (!m_moved) {
    // With ticks 100 ms apart, the picture returns roughly 100 to 200 ms after the cursor leaves.
    KillTimer(TIMER_HOVER);
    m_timerRunning = FALSE;
    if (allowed) SetPicture(normalId);
    RedrawNow();
  }
  m_moved = FALSE;
}

// ---- CSiteCancelButton ----

void CSiteCancelButton::OnMouseMove(UINT, CPoint point) { HoverMove(point, 168, true); }

void CSiteCancelButton::OnTimer(UINT id) {
  if (id == TIMER_HOVER) HoverTick(170, true);
}

void CSiteCancelButton::OnLButtonDown(UINT, CPoint) {
  // The send is synchronous and its handler may destroy this button, so the handle is kept in a
  // local. No member may be touched after the send until the lookup has confirmed that the button
  // still exists.
  HWND self = m_hWnd;
  if (CWnd* notify = CWnd::FromHandle(m_hNotifyWnd)) notify->SendMessage(UM_SITE_DIALOG_CANCEL, 0, 0);
  if (CWnd::FromHandle(self) != this) return;  // the dialog took the button with it
  m_pressed = TRUE;
  SetPicture(169);
  RedrawNow();
}

void CSiteCancelButton::OnDestroy() {
  CVuroButtons::OnDestroy();
  KillTimer(TIMER_PRESS_FLASH);
}

// ---- CChannelButton ----

void CChannelButton::ShowReleased() {
  CVuroButtons::ShowReleased();
  SetPicture(RestingPicture());
  RedrawNow();
}

void CChannelButton::ShowPressed() {
  SetPicture(PressedPicture(m_index));
  RedrawNow();
  CVuroButtons::ShowPressed();
}

// While the button is pressed only the flag changes; ShowReleased later picks the picture from it.
// For index 3 that is 334 when connected and 333 when not.
void CChannelButton::ShowConnected() {
  m_connected = TRUE;
  if (!m_pressed) {
    SetPicture(ConnectedPicture(m_index));
    RedrawNow();
  }
}

void CChannelButton::ShowDisconnected() {
  m_connected = FALSE;
  if (!m_pressed) ShowReleased();
}

void CChannelButton::OnMouseMove(UINT, CPoint point) { HoverMove(point, HoverPicture(m_index), m_resting != 0); }

void CChannelButton::OnTimer(UINT id) {
  // Back to the picture that matches the channel's state: connected or not.
  if (id == TIMER_HOVER) HoverTick(RestingPicture(), m_resting != 0);
}

void CChannelButton::OnLButtonDown(UINT, CPoint) {
  // Stays set until ShowReleased is called, which keeps the hover picture off a selected channel.
  m_pressed = TRUE;
  Notify(UM_SELECT_CHANNEL, m_index);
  SetPicture(PressedPicture(m_index));
  m_resting = FALSE;
  RedrawNow();
}

void CChannelButton::OnDestroy() {
  CVuroButtons::OnDestroy();
  KillTimer(TIMER_PRESS_FLASH);
}

// ---- CLayoutButton ----

void CLayoutButton::ShowReleased() {
  SetPicture(NormalPicture(m_kind));
  m_pressed = FALSE;
  m_resting = TRUE;
  RedrawNow();
}

void CLayoutButton::ShowPressed() {
  // The previous, auto-scan and next kinds keep their picture here and change state only.
  if (m_kind >= k1x1 && m_kind <= kFullScreen) SetPicture(PressedPicture(m_kind));
  m_pressed = TRUE;
  m_resting = FALSE;
  RedrawNow();
}

void CLayoutButton::OnMouseMove(UINT, CPoint point) { HoverMove(point, HoverPicture(m_kind), m_resting != 0); }

void CLayoutButton::OnTimer(UINT id) {
  if (id == TIMER_HOVER) {
    HoverTick(NormalPicture(m_kind), m_resting != 0);
  } else if (id == TIMER_PRESS_FLASH) {
    KillTimer(TIMER_PRESS_FLASH);
    // The page buttons spring back; the layout buttons stay down (the owner releases the others).
    if (m_kind == kPrevious || m_kind == kNext) SetPicture(NormalPicture(m_kind));
    // Lets the next click through, since OnLButtonDown posts for these kinds only while m_resting
    // is set.
    m_resting = TRUE;
    RedrawNow();
  }
}

void CLayoutButton::OnLButtonDown(UINT, CPoint) {
  // Indexed by m_kind, so the order must match the Kind enum. Auto-scan has its own branch below
  // and does not read its entry.
  static constexpr UINT kMessages[8] = {UM_LAYOUT_1X1, UM_LAYOUT_2X2, UM_LAYOUT_3X3,   UM_LAYOUT_4X4,
                                        UM_FULL_SCREEN, UM_PREVIOUS_PAGE, UM_AUTO_SCAN, UM_NEXT_PAGE};
  m_pressed = TRUE;
  if (m_kind == kAutoScan) {
    // For auto-scan m_resting serves as the toggle: the first click posts 1 and clears it, the
    // next posts 0 and sets it. No flash timer is started, so the state holds between clicks.
    if (m_resting) {
      SetPicture(kScanOnPicture);
      m_resting = FALSE;
      Notify(UM_AUTO_SCAN, 1);
    } else {
      SetPicture(kScanOffPicture);
      m_resting = TRUE;
      Notify(UM_AUTO_SCAN, 0);
    }
  } else if (m_kind >= 0 && m_kind < 8 && m_resting) {
    // A click during the flash only redraws.
    SetPicture(PressedPicture(m_kind));
    m_resting = FALSE;
    Notify(kMessages[m_kind], 0);
    SetTimer(TIMER_PRESS_FLASH, 500);
  }
  RedrawNow();
}

void CLayoutButton::OnDestroy() {
  CVuroButtons::OnDestroy();
  KillTimer(TIMER_PRESS_FLASH);
}

// ---- CPasswordDlgButton ----

void CPasswordDlgButton::OnMouseMove(UINT, CPoint point) { HoverMove(point, HoverPicture(), true); }

void CPasswordDlgButton::OnTimer(UINT id) {
  if (id == TIMER_HOVER) HoverTick(NormalPicture(), true);
}

void CPasswordDlgButton::OnLButtonDown(UINT, CPoint) {
  m_pressed = TRUE;
  if (m_resting) {
    SetPicture(PressedPicture());
    m_resting = FALSE;
    if (m_hNotifyWnd) Notify(m_kind == 0 ? UM_PASSWORD_OK : UM_PASSWORD_CANCEL, 0);
  } else {
    // A second click before the dialog reacted takes the press back.
    SetPicture(NormalPicture());
    m_resting = TRUE;
    // Clearing this as well lets HoverMove show the hover picture again; this click posts nothing.
    m_pressed = FALSE;
  }
  RedrawNow();
}

void CPasswordDlgButton::OnDestroy() {
  CVuroButtons::OnDestroy();
  KillTimer(TIMER_PRESS_FLASH);
}

// ---- CPTZPadButton ----

WPARAM CPTZPadButton::DirectionCode(int kind) {
  static constexpr WPARAM kCodes[8] = {20, 33, 23, 34, 21, 35, 22, 36};
  // Kind 2 gives 23, while a kind outside 0 to 7, such as 8, gives the stop code 41 and so starts
  // no movement.
  return (kind >= 0 && kind < 8) ? kCodes[kind] : kStopCode;
}

void CPTZPadButton::OnMouseMove(UINT, CPoint) { RedrawNow(); }

void CPTZPadButton::OnLButtonDown(UINT, CPoint) {
  SetPicture(PressedPicture(m_kind));
  moving_ = true;
  SetCapture();  // the release comes here wherever the cursor is then
  Notify(UM_PTZ_PAD, DirectionCode(m_kind));
  RedrawNow();
}

void CPTZPadButton::EndPress(bool showReleased) {
  if (!moving_) return;
  // Cleared before the capture is released, because losing the capture leads to OnCaptureChanged
  // and back into this method. The check at the top then ends that second call, so one press posts
  // one stop code.
  moving_ = false;
  if (GetCapture() == this) ReleaseCapture();
  if (showReleased) SetPicture(ReleasedPicture(m_kind));
  Notify(UM_PTZ_PAD, kStopCode);
  RedrawNow();
}

void CPTZPadButton::OnLButtonUp(UINT, CPoint) { EndPress(true); }

void CPTZPadButton::OnCaptureChanged(CWnd*) { EndPress(true); }

// The owner gives a disabled or hidden button its own picture; only the camera is stopped here.
void CPTZPadButton::OnEnable(BOOL enable) {
  if (!enable) EndPress(false);
}

void CPTZPadButton::OnShowWindow(BOOL show, UINT) {
  if (!show) EndPress(false);
}

void CPTZPadButton::OnDestroy() {
  // Runs before the base class teardown, so a button destroyed while held down still releases the
  // capture and posts the stop code.
  EndPress(false);
  CVuroButtons::OnDestroy();
  KillTimer(TIMER_PRESS_FLASH);
}
