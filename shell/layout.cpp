// The main window's layouts: which channel panes are shown and where (1, 4, 9 or 16 in the video
// area, or spread over the whole screen), the page buttons and the auto-scan, and the current
// channel with its pressed button and framed pane. Which panes and pages comes from
// layout_pages.cpp; this file applies it to the windows and tells the servers.
#include <algorithm>

#include "platform/settings/settings.h"
#include "shell/viewer_dlg.h"

namespace {

constexpr UINT kLayoutMessages[4] = {UM_LAYOUT_1X1, UM_LAYOUT_2X2, UM_LAYOUT_3X3, UM_LAYOUT_4X4};
constexpr int kFullScreenButton = 4;
constexpr int kPreviousButton = 5, kAutoScanButton = 6, kNextButton = 7;

}  // namespace

bool CViewerDlg::OnLayoutMessage(UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case UM_LAYOUT_1X1: ApplyLayout(LAYOUT_1X1); return true;
    case UM_LAYOUT_2X2: ApplyLayout(LAYOUT_2X2); return true;
    case UM_LAYOUT_3X3: ApplyLayout(LAYOUT_3X3); return true;
    case UM_LAYOUT_4X4: ApplyLayout(LAYOUT_4X4); return true;
    case UM_FULL_SCREEN: ApplyFullScreen(); return true;
    case UM_LEAVE_FULL_SCREEN:
      // Also outside full screen (Esc, the right button): the layout is shown afresh.
      m_fullScreen = FALSE;
      m_fullRepaint = FALSE;  // the next paint is the whole window
      Invalidate();
      for (CMPEG4Wnd& w : m_channelWnds)
        if (w.GetSafeHwnd() && w.GetParent() != this) w.SetParent(this);
      PostLayoutMessage();
      return true;
    case UM_PREVIOUS_PAGE:
      TurnPage(PreviousPage(m_layout, m_currentChannel, Shown3x3()), false);
      return true;
    case UM_NEXT_PAGE:
      if (wParam == 1)
        TurnPage(ScanStep(m_layout, m_currentChannel, Shown3x3(), LayoutFlags()), true);
      else
        TurnPage(NextPage(m_layout, m_currentChannel, Shown3x3()), false);
      return true;
    case UM_AUTO_SCAN:
      if (wParam == 1)
        SetTimer(TIMER_AUTO_SCAN, ScanIntervalMs(ReadNumberSetting("ScanInterval", 1)));
      else
        KillTimer(TIMER_AUTO_SCAN);
      return true;
    case UM_SELECT_CHANNEL:
      if (wParam >= WPARAM(kChannels)) return true;
      for (int c = 0; c < kChannels; ++c)
        if (c != int(wParam)) ShowChannelButtonReleased(c);
      m_currentChannel = BYTE(wParam);
      // A channel chosen by its button shows its own 3x3 page: 7 and 8 the first. Only showing
      // the layout again (Esc, the right button, full screen) keeps the page on screen.
      if (m_layout == LAYOUT_3X3) m_page3x3First = wParam <= 8;
      PostLayoutMessage();
      PostMessage(WM_LBUTTONDOWN);
      PostMessage(UM_REFRESH_PANELS, m_currentChannel);
      return true;
    case WM_LBUTTONDOWN:
      SelectCurrentChannel();
      return true;
    case WM_TIMER:
      if (wParam != TIMER_AUTO_SCAN) return false;
      PostMessage(UM_NEXT_PAGE, 1);
      return true;
    default:
      return false;
  }
}

Page3x3 CViewerDlg::Shown3x3() const {
  if (m_layout != LAYOUT_3X3) return PAGE_3X3_NONE;
  return m_page3x3First ? PAGE_3X3_FIRST : PAGE_3X3_SECOND;
}

ChannelFlags CViewerDlg::LayoutFlags() {
  ChannelFlags f;
  for (int c = 0; c < kChannels; ++c) {
    CMPEG4Wnd& w = m_channelWnds[size_t(c)];
    f.controlLoggedIn[c] = ChannelAt(c).IsLoggedIn(KIND_CONTROL) != 0;
    f.recording[c] = w.m_recording != 0;
    f.videoInUse[c] = w.m_channel.IsActive(KIND_VIDEO) != 0;
  }
  return f;
}

void CViewerDlg::PostLayoutMessage() { PostMessage(kLayoutMessages[std::clamp(m_layout, 0, 3)]); }

void CViewerDlg::ApplyLayout(int layout) {
  const Page3x3 shown = Shown3x3();
  const bool all = layout == LAYOUT_4X4;
  for (int k : {kPreviousButton, kAutoScanButton, kNextButton})
    if (m_layoutButtons[size_t(k)].GetSafeHwnd()) m_layoutButtons[size_t(k)].EnableWindow(!all);
  m_layout = layout;
  for (int k = 0; k <= kFullScreenButton; ++k) {
    CLayoutButton& b = m_layoutButtons[size_t(k)];
    if (!b.GetSafeHwnd()) continue;
    if (k == layout)
      b.ShowPressed();
    else
      b.ShowReleased();
  }
  for (CMPEG4Wnd& w : m_channelWnds) {
    w.m_videoShown = 0;
    w.Invalidate();
  }
  const std::vector<int> page = PageChannels(layout, m_currentChannel, shown);
  // Full screen stays full screen: the new layout is spread over the screen.
  ShowPage(page, m_fullScreen != 0);
  for (size_t c = 0; c < m_channelWnds.size(); ++c) {
    if (layout == LAYOUT_1X1 && int(c) != m_currentChannel) continue;
    m_channelWnds[c].m_videoShown = 1;
    m_channelWnds[c].Invalidate();
  }
  if (layout == LAYOUT_3X3) m_page3x3First = PageOf(layout, page) == PAGE_3X3_FIRST;
  if (all) {
    PostMessage(UM_AUTO_SCAN, 0);
    if (m_layoutButtons[kAutoScanButton].GetSafeHwnd()) m_layoutButtons[kAutoScanButton].ShowReleased();
  }
}

void CViewerDlg::ApplyFullScreen() {
  m_fullScreen = TRUE;
  // The main window is never kept above the others here, so it has no topmost band to leave.
  for (int k = 0; k <= LAYOUT_4X4; ++k)
    if (m_layoutButtons[size_t(k)].GetSafeHwnd()) m_layoutButtons[size_t(k)].ShowReleased();
  for (CMPEG4Wnd& w : m_channelWnds) {
    w.m_videoShown = 0;
    w.Invalidate();
  }
  const std::vector<int> page = PageChannels(m_layout, m_currentChannel, Shown3x3());
  ShowPage(page, true);
  if (m_layout == LAYOUT_3X3) m_page3x3First = PageOf(m_layout, page) == PAGE_3X3_FIRST;
  for (CMPEG4Wnd& w : m_channelWnds) {
    w.m_videoShown = 1;
    w.Invalidate();
  }
}

void CViewerDlg::ShowPage(const std::vector<int>& page, bool fullScreen) {
  bool onPage[kChannels] = {};
  for (int c : page) onPage[c] = true;
  // Off the page: hidden in the main window, under the video area.
  for (int c = 0; c < kChannels; ++c) {
    CMPEG4Wnd& w = m_channelWnds[size_t(c)];
    if (onPage[c] || !w.GetSafeHwnd()) continue;
    if (w.GetParent() != this) w.SetParent(this);
    w.SetWindowPos(nullptr, kVideoArea.left, kVideoArea.top, kVideoArea.width, kVideoArea.height,
                   SWP_HIDEWINDOW | SWP_NOZORDER);
  }
  PanePlace screen;
  CWnd* desktop = fullScreen ? GetDesktopWindow() : nullptr;
  if (desktop) {
    CRect r;
    desktop->GetWindowRect(&r);
    screen = PanePlace{r.left, r.top, r.Width(), r.Height()};
  }
  for (size_t i = 0; i < page.size(); ++i) {
    CMPEG4Wnd& w = m_channelWnds[size_t(page[i])];
    if (!w.GetSafeHwnd()) continue;
    PanePlace p = WindowPane(m_layout, int(i));
    if (desktop) {
      // Over every other window: a child of the desktop window, in screen coordinates.
      if (w.GetParent() != desktop) w.SetParent(desktop);
      p = ScreenPane(m_layout, int(i), screen);
    }
    w.SetWindowPos(nullptr, p.left, p.top, p.width, p.height, SWP_SHOWWINDOW);
  }
  for (auto [c, shown] : PageImc(page, LayoutFlags())) {
    const BYTE body = BYTE(shown);
    m_channelWnds[size_t(c)].m_channel.SendCommand(KIND_CONTROL, "IMC", &body, 1);
  }
}

void CViewerDlg::TurnPage(const PageStep& step, bool scan) {
  if (!step.moves) return;
  m_currentChannel = BYTE(step.current);
  if (m_layout == LAYOUT_3X3) {
    // The page is chosen here; showing it at once keeps its flag true to the screen.
    m_page3x3First = step.page == PAGE_3X3_FIRST;
    SendMessage(scan && m_fullScreen ? UM_FULL_SCREEN : UM_LAYOUT_3X3);
  } else if (scan && m_fullScreen) {
    SendMessage(UM_FULL_SCREEN);
  } else {
    PostLayoutMessage();
  }
  PostMessage(WM_LBUTTONDOWN);
}

void CViewerDlg::SelectCurrentChannel() {
  const int cur = m_currentChannel;
  CMPEG4Wnd& w = m_channelWnds[size_t(cur)];
  w.m_selected = 1;
  for (int c = 0; c < kChannels; ++c) {
    if (c == cur) continue;
    CMPEG4Wnd& other = m_channelWnds[size_t(c)];
    // The previous current channel, and any other still framed, lose the frame.
    if (other.m_selected.exchange(0) && !other.m_channel.IsActive(KIND_VIDEO)) other.Invalidate();
    ShowChannelButtonReleased(c);
  }
  if (m_channelButtons[size_t(cur)].GetSafeHwnd()) m_channelButtons[size_t(cur)].ShowPressed();
  // An idle pane shows its frame by painting itself; with video the display thread draws it.
  if (!w.m_channel.IsActive(KIND_VIDEO)) w.Invalidate();

  const ChannelConfig& cfg = w.m_config;
  if (ChannelAt(cur).IsLoggedIn(KIND_VIDEO) && cfg.loginLevel == 1 && w.m_selected) {
    EnablePtzPad();
    EnablePtzPanelButtons();
    EnableSpeedSlider();
    SetSpeedSliderPos(cfg.rssItems[0].item38);
    if (w.m_channel.IsActive(KIND_VIDEO)) {
      RecordPanelEnableButtons();
      AudioPanelEnableAudioButtons();
      AudioPanelShowListen(w.m_channel.IsActive(KIND_VOICE_RECV));
      AudioPanelShowTalk(w.m_channel.IsActive(KIND_VOICE_SEND));
    }
  } else {
    DisablePtzPad();
    DisablePtzPanelButtons();
    DisableSpeedSlider();
    if (AnyInUse(KIND_VIDEO))
      RecordPanelEnableAllChannelButtons();
    else
      RecordPanelDisableButtons();
    AudioPanelDisableAudioButtons();
  }
}
