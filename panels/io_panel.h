// The I/O panel: for all sixteen channels at once, the eight sensor inputs and four relay outputs of
// each server as small coloured squares. It posts nothing; the replies and the connection states
// colour the squares through SetIndicatorColor.
#pragma once

#include "panels/panel_face.h"

constexpr UINT IDD_IO_PANEL = 318;
constexpr int kIoChannels = 16;
constexpr int kIndicatorsPerChannel = 12;  // 0-7 sensor inputs 1-8, 8-11 relay outputs 1-4
constexpr COLORREF kIndicatorIdle = RGB(150, 150, 150);

class CTabIODlg : public CPanelDlg {
 public:
  explicit CTabIODlg(CWnd* parent = nullptr);

  BOOL OnInitDialog() override;

  // A new colour repaints the panel; the same colour again only its square. Other indexes do nothing.
  void SetIndicatorColor(int channel, int indicator, COLORREF colour);
  COLORREF IndicatorColor(int channel, int indicator) const;

  // In the panel: the square of an indicator (its black frame included) and a channel's label.
  static RECT IndicatorRect(int channel, int indicator);
  static RECT LabelRect(int channel);
  // The template's controls, in the order the panel collects them.
  static UINT IndicatorId(int channel, int indicator);
  static UINT LabelId(int channel);

 protected:
  void DrawFace(CDC* dc) override;

 private:
  COLORREF m_colours[kIoChannels * kIndicatorsPerChannel];
};
