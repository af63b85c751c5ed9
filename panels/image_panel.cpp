/*
 * Runs six sliders that share one index: a control id less IDC_RESOLUTION picks the slider, its
 * tool tip and its row in kSettings. A slider change arrives in WindowProc, which posts it on to
 * m_hNotifyWnd and renews the tip from the new position. In the other direction, SetSetting and
 * EnableSetting change a slider by its id. Ids outside the six are ignored.
 */
#include "panels/image_panel.h"

#include <iterator>

#include "common/messages.h"

namespace {

struct SettingSpec {
  int x;
  int minimum, maximum;
  const char* low;   // tip text at position 0; null: the position as a number
  const char* high;  // at position 1
};

const SettingSpec kSettings[kImageSettings] = {
    {23, 0, 1, "wCIF", "wD1"},      {150, 0, 1, "Normal", "Flip"}, {277, 0, 1, "Normal", "Reverse"},
    {404, 0, 1, "VBR", "CBR"},      {531, 1, 31, nullptr, nullptr}, {658, 1, 170, nullptr, nullptr},
};

const PanelLabel kImageLabels[] = {
    {1026, "Resolution", DT_LEFT},        {1028, "CIF", DT_LEFT},    {1027, "D1", DT_RIGHT},
    {1029, "Camera Flip", DT_LEFT},       {1033, "Normal", DT_LEFT}, {1030, "Flip", DT_RIGHT},
    {1034, "PT Direction", DT_LEFT},      {1031, "Normal", DT_LEFT}, {1032, "Reverse", DT_RIGHT},
    {1037, "Rate Control Mode", DT_LEFT}, {1035, "VBR", DT_LEFT},    {1036, "CBR", DT_RIGHT},
    {1040, "Quality", DT_LEFT},           {1038, "1", DT_LEFT},      {1039, "31", DT_LEFT},
    {1043, "Bit Rate", DT_LEFT},          {1041, "1", DT_LEFT},      {1042, "170", DT_LEFT},
};

// Relies on the six ids being consecutive and in the order of kSettings: IDC_QUALITY, 1017, gives
// 4, the row from 1 to 31. The -1 for other ids must be tested before it is used as an index.
int IndexOf(UINT id) { return (id >= IDC_RESOLUTION && id <= IDC_BIT_RATE) ? int(id - IDC_RESOLUTION) : -1; }

// The two-way settings name only their two positions; any other value has no tip.
CString TipFor(int index, int position) {
  // A null low text marks a numeric setting, so index 5 at position 64 reads "64", while index 1
  // at position 1 reads "Flip".
  const SettingSpec& s = kSettings[index];
  CString t;
  if (!s.low)
    t.Format("%d", position);
  else if (position == 0)
    t = s.low;
  else if (position == 1)
    t = s.high;
  return t;
}

}  // namespace

BOOL CTabImageDlg::OnInitDialog() {
  CPanelDlg::OnInitDialog();
  InitFace();
  for (int i = 0; i < kImageSettings; ++i) {
    const SettingSpec& s = kSettings[i];
    InitSlider(m_sliders[i], IDC_RESOLUTION + UINT(i), s.x, 30, s.minimum, s.maximum, s.minimum);
    m_tips[i].Create(this);
    m_tips[i].AddTool(&m_sliders[i], "");
  }
  // Comes last because it sets and disables all six sliders, which the loop above has to create
  // first.
  DisableSettings();
  return TRUE;
}

void CTabImageDlg::DrawFace(CDC* dc) { DrawLabels(dc, kImageLabels, int(std::size(kImageLabels))); }

CBitmapSlider* CTabImageDlg::Setting(UINT id) {
  int i = IndexOf(id);
  return i < 0 ? nullptr : &m_sliders[i];
}

void CTabImageDlg::SetSetting(UINT id, int position) {
  int i = IndexOf(id);
  if (i < 0) return;
  m_sliders[i].SetPos(position);
}

void CTabImageDlg::EnableSetting(UINT id, BOOL enable) {
  if (CBitmapSlider* s = Setting(id)) ShowSliderEnabled(*s, enable);
}

void CTabImageDlg::DisableSettings() {
  for (int i = 0; i < kImageSettings; ++i) {
    SetSetting(IDC_RESOLUTION + UINT(i), 0);
    ShowSliderEnabled(m_sliders[i], FALSE);
  }
}

CString CTabImageDlg::TipText(UINT id) const {
  int i = IndexOf(id);
  CString t;
  // The tip was registered with this slider as its tool, so the same pointer is needed to ask for
  // its text.
  if (i >= 0) m_tips[i].GetText(t, const_cast<CBitmapSlider*>(&m_sliders[i]));
  return t;
}

LRESULT CTabImageDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // wParam holds a control id only in UM_SLIDER_CHANGED; in other messages a value from 1013 to
  // 1018 could mean anything, so the id is not looked up for them.
  int i = message == UM_SLIDER_CHANGED ? IndexOf(UINT(wParam)) : -1;
  if (i >= 0) {
    // Also at the position it had: the main dialog decides whether a command goes out.
    ::PostMessage(m_hNotifyWnd, UM_IMAGE_SETTING, wParam, lParam);
    m_tips[i].UpdateTipText(TipFor(i, m_sliders[i].GetPos()), &m_sliders[i]);
  }
  return CPanelDlg::WindowProc(message, wParam, lParam);
}

// A tool tip control learns of the mouse over its tool from relayed messages. Each slider has its
// own tip control, so a move goes to all six, and then takes its normal way through the base
// class.
BOOL CTabImageDlg::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_MOUSEMOVE)
    for (auto& tip : m_tips) tip.RelayEvent(msg);
  return CPanelDlg::PreTranslateMessage(msg);
}
