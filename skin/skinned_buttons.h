// The skinned push buttons: owner-drawn bitmap buttons whose picture follows the mouse (normal,
// hover, pressed) and that tell their notify window what happened with private messages.
#pragma once

#include "platform/ui/bitmap_button.h"

class CVuroButtons : public CBitmapButton {
 public:
  CVuroButtons() = default;

  virtual void ShowReleased();
  virtual void ShowPressed();

  // Creates the button as a visible owner-drawn child (control id 0 unless given) with its top-left
  // corner at (x, y), gives it its normal and selected pictures, sizes it to them and redraws it.
  BOOL CreateAt(CWnd* parent, int x, int y, UINT normalId, UINT selectedId, UINT id = 0);

  // Set by the owner before the window is created.
  HWND m_hNotifyWnd = nullptr;
  void SetNotifyWindow(HWND h) { m_hNotifyWnd = h; }

  BOOL IsResting() const { return m_resting; }
  BOOL IsPressed() const { return m_pressed; }

  void OnDestroy() override;

 protected:
  // A new normal picture alone; it drops the others, so it is what the button shows from now on.
  void SetPicture(UINT id);
  void RedrawNow();
  BOOL Notify(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

  // The hover protocol. Move: remember the cursor and, unless pressed (and while `allowed`), show
  // the hover picture and start TIMER_HOVER. Tick: once the cursor has left, one tick later, stop
  // the timer and (while `allowed`) show the normal picture.
  void HoverMove(CPoint point, UINT hoverId, bool allowed);
  void HoverTick(UINT normalId, bool allowed);

  BOOL m_resting = TRUE;
  int m_cursorX = 0;
  int m_cursorY = 0;
  BOOL m_moved = FALSE;
  BOOL m_timerRunning = FALSE;
  BOOL m_pressed = FALSE;
};

// Cancel of the site properties dialog: sends UM_SITE_DIALOG_CANCEL.
class CSiteCancelButton : public CVuroButtons {
 public:
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnTimer(UINT id) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnDestroy() override;
};

// Channel button n (0-15) of the main window: posts UM_SELECT_CHANNEL; shows whether the channel is
// connected while it rests.
class CChannelButton : public CVuroButtons {
 public:
  void SetIndex(BYTE index) { m_index = index; }
  BYTE m_index = 0;
  BOOL m_connected = FALSE;

  void ShowReleased() override;
  void ShowPressed() override;
  void ShowConnected();
  void ShowDisconnected();

  void OnMouseMove(UINT flags, CPoint point) override;
  void OnTimer(UINT id) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnDestroy() override;

  static UINT NormalPicture(int n) { return UINT(321 + 4 * n); }
  static UINT ConnectedPicture(int n) { return UINT(322 + 4 * n); }
  static UINT HoverPicture(int n) { return n == 15 ? 319u : UINT(323 + 4 * n); }
  static UINT PressedPicture(int n) { return UINT(320 + 4 * n); }

 private:
  UINT RestingPicture() const { return m_connected ? ConnectedPicture(m_index) : NormalPicture(m_index); }
};

// Layout button of kind 0 1x1, 1 2x2, 2 3x3, 3 4x4, 4 full screen, 5 previous, 6 auto-scan, 7 next.
class CLayoutButton : public CVuroButtons {
 public:
  enum Kind { k1x1 = 0, k2x2, k3x3, k4x4, kFullScreen, kPrevious, kAutoScan, kNext };
  void SetKind(int kind) { m_kind = kind; }
  int m_kind = 0;

  void ShowReleased() override;
  void ShowPressed() override;

  void OnMouseMove(UINT flags, CPoint point) override;
  void OnTimer(UINT id) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnDestroy() override;

  static UINT NormalPicture(int k) { return UINT(385 + 4 * k); }
  static UINT HoverPicture(int k) { return UINT(383 + 4 * k); }
  static UINT PressedPicture(int k) { return UINT(384 + 4 * k); }
  static constexpr UINT kScanOnPicture = 408;
  static constexpr UINT kScanOffPicture = 409;
};

// OK (kind 0) and Cancel (kind 1) of the start-up password dialog.
class CPasswordDlgButton : public CVuroButtons {
 public:
  void SetKind(BYTE kind) { m_kind = kind; }
  BYTE m_kind = 0;

  void OnMouseMove(UINT flags, CPoint point) override;
  void OnTimer(UINT id) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnDestroy() override;

  UINT NormalPicture() const { return m_kind == 0 ? 211 : 203; }
  UINT HoverPicture() const { return m_kind == 0 ? 209 : 201; }
  UINT PressedPicture() const { return m_kind == 0 ? 210 : 202; }
};

// PTZ pad button of kind 0 up, 1 up-right, 2 right, 3 down-right, 4 down, 5 down-left, 6 left, 7
// up-left: posts its pan/tilt code while pressed and the stop code (41) when the press ends.
class CPTZPadButton : public CVuroButtons {
 public:
  void SetKind(int kind) { m_kind = kind; }
  int m_kind = 0;

  static constexpr WPARAM kStopCode = 41;
  static WPARAM DirectionCode(int kind);
  static UINT DisabledPicture(int k) { return UINT(417 + 4 * k); }
  static UINT PressedPicture(int k) { return UINT(416 + 4 * k); }
  static UINT ReleasedPicture(int k) { return UINT(418 + 4 * k); }

  void OnMouseMove(UINT flags, CPoint point) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnLButtonUp(UINT flags, CPoint point) override;
  void OnCaptureChanged(CWnd* newCapture) override;
  void OnEnable(BOOL enable) override;
  void OnShowWindow(BOOL show, UINT status) override;
  void OnDestroy() override;

 private:
  // Every end of a press stops the camera, however it ends.
  void EndPress(bool showReleased);
  bool moving_ = false;
};
