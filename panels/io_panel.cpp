/*
 * Keeps one colour for each of the 16 times 12 indicators in a flat array and paints them as
 * framed squares. SetIndicatorColor stores a colour and asks for a repaint, and DrawFace later
 * reads it back through IndicatorColor. The static functions compute ids and places from the
 * channel and indicator alone, so placing the controls, invalidating and drawing agree.
 */
#include "panels/io_panel.h"

namespace {

constexpr COLORREF kFrame = RGB(0, 0, 0);

bool Valid(int channel, int indicator) {
  return channel >= 0 && channel < kIoChannels && indicator >= 0 && indicator < kIndicatorsPerChannel;
}

}  // namespace

// The array has no initial values of its own, so each square is made idle before anything can
// paint it.
CTabIODlg::CTabIODlg(CWnd* parent) : CPanelDlg(IDD_IO_PANEL, parent) {
  for (COLORREF& c : m_colours) c = kIndicatorIdle;
}

// The ids run in three pieces around the label ids: k = 0 is 1023, k = 1 to 11 are 1034 to 1044,
// and k = 12 to 191 are 1048 to 1227. Channel 1, indicator 0 has k = 12 and so 1048.
UINT CTabIODlg::IndicatorId(int channel, int indicator) {
  int k = channel * kIndicatorsPerChannel + indicator;
  if (k == 0) return 1023;
  if (k <= 11) return UINT(1033 + k);
  return UINT(1048 + (k - 12));
}

UINT CTabIODlg::LabelId(int channel) {
  static const UINT ids[kIoChannels] = {1024, 1025, 1026, 1027, 1028, 1029, 1030, 1031,
                                        1032, 1033, 1045, 1046, 1047, 1228, 1229, 1230};
  // The mask keeps the index inside the sixteen entries; channel 16 would give the id of channel
  // 0.
  return ids[channel & 15];
}

// Eight channels to a row, 120 apart. Channel 9, indicator 8 starts at x = 150, y = 49 and moves
// by 20 and 10, giving 170, 59 to 180, 69. The 40 wide outputs thus leave 20 free on both sides
// under the 80 wide inputs.
RECT CTabIODlg::IndicatorRect(int channel, int indicator) {
  int x = 30 + 120 * (channel % 8), y = channel < 8 ? 17 : 49;
  // The four outputs sit centred under the eight inputs.
  if (indicator >= 8) {
    x += 10 * indicator - 60;
    y += 10;
  } else {
    x += 10 * indicator;
  }
  return RECT{x, y, x + 10, y + 10};
}

RECT CTabIODlg::LabelRect(int channel) {
  int x = 45 + 120 * (channel % 8), y = channel < 8 ? 4 : 37;
  return RECT{x, y, x + 50, y + 12};
}

BOOL CTabIODlg::OnInitDialog() {
  CPanelDlg::OnInitDialog();
  InitFace();
  // Each indicator and label in its place; the labels carry the texts "Ch-0" to "Ch-15".
  for (int ch = 0; ch < kIoChannels; ++ch) {
    for (int j = 0; j < kIndicatorsPerChannel; ++j)
      if (CWnd* w = GetDlgItem(IndicatorId(ch, j))) w->MoveWindow(IndicatorRect(ch, j));
    if (CWnd* w = GetDlgItem(LabelId(ch))) {
      w->MoveWindow(LabelRect(ch));
      CString text;
      text.Format("Ch-%d", ch);
      w->SetWindowText(text);
      // The panel draws "CH-1" to "CH-16" in these places; a label shown would paint its own
      // text over that drawing.
      w->ShowWindow(SW_HIDE);
    }
  }
  return TRUE;
}

void CTabIODlg::SetIndicatorColor(int channel, int indicator, COLORREF colour) {
  if (!Valid(channel, indicator)) return;
  COLORREF& stored = m_colours[channel * kIndicatorsPerChannel + indicator];
  // Compared before the new colour is stored, as afterwards the two would always be equal.
  if (stored != colour) Invalidate(TRUE);
  stored = colour;
  RECT r = IndicatorRect(channel, indicator);
  InvalidateRect(&r, TRUE);
}

COLORREF CTabIODlg::IndicatorColor(int channel, int indicator) const {
  return Valid(channel, indicator) ? m_colours[channel * kIndicatorsPerChannel + indicator] : kIndicatorIdle;
}

void CTabIODlg::DrawFace(CDC* dc) {
  for (int ch = 0; ch < kIoChannels; ++ch) {
    for (int j = 0; j < kIndicatorsPerChannel; ++j) {
      // A black frame, and the colour inside it.
      RECT r = IndicatorRect(ch, j);
      dc->FillSolidRect(r, kFrame);
      dc->FillSolidRect(r.left + 1, r.top + 1, r.right - r.left - 2, r.bottom - r.top - 2, IndicatorColor(ch, j));
    }
    CString text;
    text.Format("CH-%d", ch + 1);
    DrawLabelText(dc, text, LabelRect(ch), DT_CENTER);
  }
}
