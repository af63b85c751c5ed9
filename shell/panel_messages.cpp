// The main dialog's side of the control panels: it makes them, shows one at a time in the lower
// strip as the tab headers ask, brings them up to date for a channel, and passes the PTZ panel's
// pick-list requests on to it. The panels' own messages (connect, record, audio, image, motion,
// PTZ commands) are handled with the commands they ask for.
#include "shell/viewer_dlg.h"

namespace {

// The panel of each tab header, in the headers' order.
CPanelDlg* PanelOfTab(CViewerDlg& d, int tab) {
  CPanelDlg* panels[TAB_HEADER_COUNT] = {&d.m_generalPanel, &d.m_recordPanel, &d.m_imagePanel,
                                         &d.m_ptzPanel,     &d.m_ioPanel,     &d.m_audioPanel,
                                         &d.m_motionDetectionPanel, &d.m_motionTrackingPanel};
  return panels[tab];
}

void ShowPanelOfTab(CViewerDlg& d, int tab) {
  for (int i = 0; i < TAB_HEADER_COUNT; ++i) {
    if (CTabButton* h = d.m_tabHeaders[i]) {
      if (i != tab)
        h->ShowUnselected();
      else if (i == TAB_AUDIO)
        h->ShowSelected();
    }
  }
  PanelOfTab(d, tab)->ShowWindow(SW_SHOW);
  for (int i = 0; i < TAB_HEADER_COUNT; ++i)
    if (i != tab) PanelOfTab(d, i)->ShowWindow(SW_HIDE);
}

}  // namespace

void CViewerDlg::CreatePanels() {
  m_audioPanel.SetVolumes(m_streamVolumes);
  m_audioPanel.RestoreVolumes();
  for (int tab = 0; tab < TAB_HEADER_COUNT; ++tab) {
    CPanelDlg* p = PanelOfTab(*this, tab);
    p->SetNotifyWindow(GetSafeHwnd());
    // Hidden until UM_SHOW_GENERAL_PANEL shows the first.
    if (p->CreatePanel(this)) p->ShowWindow(SW_HIDE);
  }
  m_audioPanel.DisableAudioButtons();
  m_motionTrackingPanel.ResetButton();
  m_ptzPanel.DisableButtons();
}

bool CViewerDlg::OnPanelMessage(UINT message, WPARAM wParam, LPARAM) {
  for (int tab = 0; tab < TAB_HEADER_COUNT; ++tab) {
    if (kTabHeaderSpecs[tab].message == message) {
      ShowPanelOfTab(*this, tab);
      return true;
    }
  }
  switch (message) {
    case UM_REFRESH_PANELS:
      RefreshPanels(int(wParam));
      return true;
    case UM_SHOW_PRESET_LIST:
    case UM_SHOW_NUMBER_LIST:
      m_ptzPanel.PostMessage(message, 0, 0);
      return true;
    default:
      return false;
  }
}

void CViewerDlg::RefreshPanels(int c) {
  if (c < 0 || c >= kChannels) return;
  CMPEG4Wnd& w = m_channelWnds[size_t(c)];
  const ChannelConfig& cfg = w.m_config;
  CTabMotionDetectionDlg& md = m_motionDetectionPanel;
  CTabMotionTrackingDlg& mt = m_motionTrackingPanel;

  if (w.m_channel.IsActive(KIND_CONTROL))
    ShowConnectTogglePressed();
  else
    ShowConnectToggleReleased();

  // The channel has one motion mode: the feature that is not on shows off, whatever the channel
  // shown before had on.
  if (cfg.motionMode == 1) {
    md.ShowButtonOn(CTabMotionDetectionButtons::kDetection);
    md.EnableSensitivity(TRUE);
    mt.m_button.ShowReleased();
  } else if (cfg.motionMode == 2) {
    mt.EnableButton();
    mt.m_button.ShowPressed();
    md.ShowButtonOff(CTabMotionDetectionButtons::kDetection);
  } else {
    md.ShowButtonOff(CTabMotionDetectionButtons::kDetection);
    md.EnableSensitivity(FALSE);
    mt.m_button.ShowReleased();
    mt.DisableButton();
  }
  if (m_motionAreaEditing[c])
    md.ShowButtonOn(CTabMotionDetectionButtons::kAreaEditing);
  else
    md.ShowButtonOff(CTabMotionDetectionButtons::kAreaEditing);

  if (w.m_recording) m_recordPanel.m_buttons[CTabRecordButtons::kRecord].ShowPressed();

  CTabImageDlg& image = m_imagePanel;
  if (ChannelAt(c).IsLoggedIn(KIND_VIDEO) && cfg.loginLevel == 1) {
    auto show = [&image](UINT id, int position) {
      image.SetSetting(id, position);
      image.EnableSetting(id, TRUE);
    };
    show(IDC_RESOLUTION, cfg.videoFormat != 0 ? 1 : 0);
    show(IDC_CAMERA_FLIP, cfg.cameraFlip == 1 ? 1 : 0);
    show(IDC_PT_DIRECTION, cfg.ptDirection != 0 ? 1 : 0);
    show(IDC_RATE_CONTROL, cfg.rateControlMode != 0 ? 1 : 0);
    if (cfg.rateControlMode == 0) {
      show(IDC_QUALITY, cfg.quality);
      image.EnableSetting(IDC_BIT_RATE, FALSE);
    } else {
      show(IDC_BIT_RATE, cfg.bitRate);
      image.EnableSetting(IDC_QUALITY, FALSE);
    }
    SetSpeedSliderPos(cfg.rssItems[0].item38);
    ShowSliderEnabled(m_speedSlider, TRUE);
    md.EnableControls();
    mt.EnableButton();
  } else {
    image.DisableSettings();
    SetSpeedSliderPos(0);
    ShowSliderEnabled(m_speedSlider, FALSE);
    md.DisableControls();
    mt.DisableButton();
  }
  image.Invalidate(TRUE);
}
