// The eight tab headers along the bottom of the main window that choose the control panel. Each is
// a small dialog drawn from a bitmap and shaped to it (its white pixels are left out of the window);
// it shows a normal, a hover and a pressed picture and asks the main window to show its panel.
//
// Here they are shaped child windows of the main window, not pop-ups placed in screen coordinates,
// so they stay in place on any X or Wayland desktop.
#pragma once

#include "platform/ui/dialog.h"

constexpr UINT IDD_TAB_HEADER = 483;

class CTabButton : public CDialog {
 public:
  explicit CTabButton(CWnd* parent = nullptr);
  ~CTabButton() override;

  virtual void ShowUnselected();
  virtual void ShowSelected();

  BOOL OnEraseBkgnd(CDC* dc) override;
  void OnDestroy() override;
  // Headers are made with new and never deleted by their owner: each goes with its window, on the
  // last message it gets (the window layer's PostNcDestroy).
  void OnNcDestroy();
  void PostNcDestroy() override { OnNcDestroy(); }
  // Enter and Esc never close a header.
  void OnOK() override {}
  void OnCancel() override {}

  HWND m_hNotifyWnd = nullptr;
  BOOL IsSelected() const { return m_selected; }

 protected:
  // Loads a picture and shapes the window to it; false (nothing changed) when it cannot be loaded.
  bool ShowPicture(UINT id);
  void RedrawNow();

  CBitmap m_bitmap;
  int m_cursorX = 0;
  int m_cursorY = 0;
  BOOL m_moved = FALSE;
  BOOL m_timerRunning = FALSE;
  BOOL m_selected = FALSE;
};

// What tells one header from another: its pictures, its message and its first picture.
struct TabHeaderSpec {
  int offset;        // x along the row
  UINT message;      // sent to the notify window on a click
  UINT normal, hover, pressed;
  UINT initial;      // picture shown from initialisation, 0 for none
};

// The header behaviour shared by all eight; each subclass only names its spec.
class CTabHeader : public CTabButton {
 public:
  explicit CTabHeader(const TabHeaderSpec& spec) : spec_(spec) {}
  const TabHeaderSpec& Spec() const { return spec_; }

  BOOL OnInitDialog() override;
  void ShowUnselected() override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnTimer(UINT id) override;
  void OnDestroy() override;

 private:
  TabHeaderSpec spec_;
};

enum TabHeaderIndex {
  TAB_GENERAL = 0,
  TAB_RECORD,
  TAB_IMAGE,
  TAB_PTZ,
  TAB_IO,
  TAB_AUDIO,
  TAB_MOTION_DETECTION,
  TAB_MOTION_TRACKING,
  TAB_HEADER_COUNT
};
extern const TabHeaderSpec kTabHeaderSpecs[TAB_HEADER_COUNT];

class CGeneralTabHeader : public CTabHeader {
 public:
  CGeneralTabHeader() : CTabHeader(kTabHeaderSpecs[TAB_GENERAL]) {}
};
class CRecordTabHeader : public CTabHeader {
 public:
  CRecordTabHeader() : CTabHeader(kTabHeaderSpecs[TAB_RECORD]) {}
};
class CImageTabHeader : public CTabHeader {
 public:
  CImageTabHeader() : CTabHeader(kTabHeaderSpecs[TAB_IMAGE]) {}
};
class CPTZTabHeader : public CTabHeader {
 public:
  CPTZTabHeader() : CTabHeader(kTabHeaderSpecs[TAB_PTZ]) {}
};
class CIOTabHeader : public CTabHeader {
 public:
  CIOTabHeader() : CTabHeader(kTabHeaderSpecs[TAB_IO]) {}
};
class CAudioTabHeader : public CTabHeader {
 public:
  CAudioTabHeader() : CTabHeader(kTabHeaderSpecs[TAB_AUDIO]) {}
};
class CMotionDetectionTabHeader : public CTabHeader {
 public:
  CMotionDetectionTabHeader() : CTabHeader(kTabHeaderSpecs[TAB_MOTION_DETECTION]) {}
};
class CMotionTrackingTabHeader : public CTabHeader {
 public:
  CMotionTrackingTabHeader() : CTabHeader(kTabHeaderSpecs[TAB_MOTION_TRACKING]) {}
};

// The header of a row position, made with new (retried every 50 ms until it succeeds).
CTabButton* NewTabHeader(int index);

// Creates every header that does not exist yet, in row order, as a child of the main window with
// the main window as its notify window, shown and placed; a newly made General header is then shown
// selected. Call it before the first message that shows a panel can arrive (the dialog's
// initialisation); calling it again only fills gaps.
void CreateTabHeaders(CWnd* mainWnd, CTabButton* (&headers)[TAB_HEADER_COUNT]);

