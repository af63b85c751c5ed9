// The PTZ panel: the pan/tilt/zoom head and the relay outputs of the current channel's server.
// Eighteen keys post UM_PTZ_BUTTON with their kind: six preset and tour functions that act on the
// chosen preset and number, zoom, focus and iris held down, four relay output toggles, and two
// drop-down keys that open the preset list ("PRESET - 0" to "PRESET - 128") and the number list
// ("NUMBER - 0" to "NUMBER - 8") over the fields that show the current choices.
#pragma once

#include <vector>

#include "panels/panel_face.h"

constexpr UINT IDD_PTZ_PANEL = 279;
constexpr UINT IDD_PRESET_LIST = 284;
constexpr UINT IDD_NUMBER_LIST = 317;
constexpr UINT IDC_PRESET_FIELD = 1017;
constexpr UINT IDC_NUMBER_FIELD = 1018;
constexpr UINT IDC_PRESET_LIST = 1020;
constexpr UINT IDC_NUMBER_LIST = 1021;
constexpr int kPickListHeight = 70;

class CTabPTZButtons : public CPanelButton {
 public:
  enum Kind { kMove = 0, kDel, kSave, kPattern, kSwing, kGroup, kZoomIn, kZoomOut, kFocusIn, kFocusOut, kIrisIn,
              kIrisOut, kOutput1, kOutput2, kOutput3, kOutput4, kPresetList, kNumberList, kKinds };
  CTabPTZButtons();
};

// A pop-up list of texts over a field of its owner. A choice, or the list losing the focus, hides it
// and tells the owner; the chosen index is kept.
class CPickListDlg : public CDialog {
 public:
  CPickListDlg(UINT templateId, UINT listId, UINT chosenMessage, const char* format, int count);

  HWND m_hOwnerWnd = nullptr;  // stored by the owner after it has created the list
  std::vector<CString> m_texts;
  CListBox m_list;
  // 0 at first. Closing the list without a choice keeps it.
  int m_selected = 0;

  // Shows the list at the top-left corner of a screen rectangle, as wide as it and 70 high, on top
  // of every other window, with the focus in it.
  void Open(const RECT& field);
  BOOL IsOpen() const { return open_; }
  CString SelectedText() const;

  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnShowWindow(BOOL show, UINT status) override;
  // Enter and Esc do not close the list.
  void OnOK() override {}
  void OnCancel() override {}

 private:
  void Close();
  UINT listId_;
  UINT chosenMessage_;
  bool open_ = false;
};

class CPresetListDlg : public CPickListDlg {
 public:
  CPresetListDlg();
};

class CNumberListDlg : public CPickListDlg {
 public:
  CNumberListDlg();
};

class CTabPTZDlg : public CPanelDlg {
 public:
  explicit CTabPTZDlg(CWnd* parent = nullptr) : CPanelDlg(IDD_PTZ_PANEL, parent) {}

  BOOL OnInitDialog() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  // All eighteen keys disabled with their disabled pictures, or enabled with their normal ones. A
  // relay output that is on then shows released until it is shown pressed again.
  void DisableButtons();
  void EnableButtons();

  // What the preset functions act on: the chosen preset (0 to 128) and number (0 to 8).
  WORD ChosenPreset() const { return WORD(m_presetList.m_selected); }
  WORD ChosenNumber() const { return WORD(m_numberList.m_selected); }

  CTabPTZButtons m_buttons[CTabPTZButtons::kKinds];  // index = kind
  CPresetListDlg m_presetList;
  CNumberListDlg m_numberList;

 protected:
  void DrawFace(CDC* dc) override;

 private:
  void OpenList(CPickListDlg& list, UINT field);
  void DrawField(CDC* dc, UINT field, const CPickListDlg& list, const char* none);
};
