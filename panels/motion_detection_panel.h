// The Motion Detection panel: motion detection on and off, editing of the motion area in the
// channel window, and the detection sensitivity (0 to 7). Its keys and slider post to the main
// dialog; the replies show the channel's modes through the setters.
#pragma once

#include "panels/panel_face.h"

constexpr UINT IDD_MOTION_DETECTION_PANEL = 530;
constexpr UINT IDC_SENSITIVITY = 1088;

class CTabMotionDetectionButtons : public CPanelButton {
 public:
  enum Kind { kDetection = 0, kAreaEditing, kKinds };
  CTabMotionDetectionButtons();
};

class CTabMotionDetectionDlg : public CPanelDlg {
 public:
  explicit CTabMotionDetectionDlg(CWnd* parent = nullptr) : CPanelDlg(IDD_MOTION_DETECTION_PANEL, parent) {}

  BOOL OnInitDialog() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  // The slider enabled with the blue thumb, or disabled with the grey one.
  void EnableSensitivity(BOOL enable);
  // The key (0 detection, 1 area editing) enabled, showing off or on. The key's state follows what
  // it shows, so that its next press switches it the other way.
  void ShowButtonOff(int button);
  void ShowButtonOn(int button);
  // Both keys and the slider enabled (thumb 277); the keys keep their pictures.
  void EnableControls();
  // The keys with their disabled pictures, the slider with the grey thumb; all disabled.
  void DisableControls();

  CTabMotionDetectionButtons m_buttons[CTabMotionDetectionButtons::kKinds];  // index = kind
  CBitmapSlider m_sensitivity;

 protected:
  void DrawFace(CDC* dc) override;
};
