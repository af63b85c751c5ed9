/*
 * Describes the PTZ keys in a table and runs the panel with its two pick lists. The keys post to
 * the notify window, so the show-list messages of the drop-down keys have to be passed on from
 * there to the panel's WindowProc. That hides the field and opens the list in its place; the
 * list's Close keeps the choice and posts a chosen message back, upon which the field is shown
 * again and redrawn with the new text.
 */
#include "panels/ptz_panel.h"

#include <iterator>

#include "common/messages.h"

namespace {

using K = KeyAction;

// For lens and output keys lParam is 1 when the key goes on and 0 when it goes off; the function
// keys send 0 with their only message.
constexpr PanelKeyMessage Ptz(int kind, int pressed) { return {UM_PTZ_BUTTON, WPARAM(kind), LPARAM(pressed)}; }

// Preset and tour functions (41 x 24, named).
constexpr PanelKeySpec Function(int kind, int x, UINT normal, UINT pressed, UINT hover, UINT disabled) {
  return {x, 38, normal, pressed, hover, disabled, K::Repeat, Ptz(kind, 0), {}, 0, false};
}
// Zoom, focus and iris, plus (316) or minus (312), held.
constexpr PanelKeySpec Lens(int kind, int x) {
  // Even kinds are the plus keys and odd ones the minus keys: kind 6 gets picture 316, kind 7 gets
  // 312. Shifting the enum by one would swap them.
  return kind % 2 == 0 ? PanelKeySpec{x, 33, 316, 314, 309, 315, K::Held, Ptz(kind, 1), Ptz(kind, 0), 0, false}
                       : PanelKeySpec{x, 33, 312, 310, 313, 311, K::Held, Ptz(kind, 1), Ptz(kind, 0), 0, false};
}
// Relay outputs 1 to 4; the replies show their states.
constexpr PanelKeySpec Output(int kind, int x, UINT normal, UINT pressed, UINT hover, UINT disabled) {
  // The normal picture as `released`, with loadsPressed true, lets ShowReleased and ShowPressed
  // change the picture, which they do not do for the lens and function keys.
  return {x, 33, normal, pressed, hover, disabled, K::Toggle, Ptz(kind, 1), Ptz(kind, 0), normal, true};
}
// The drop-down keys: no hover look.
constexpr PanelKeySpec Opener(int x, UINT message) {
  return {x, 16, 283, 281, 0, 282, K::Opener, {message}, {}, 0, false};
}

// The rows must stand in the order of the Kind enum, because Spec finds a row by kind; the number
// given to a row is also what it posts as wParam.
const PanelKeySpec kPtzKeys[CTabPTZButtons::kKinds] = {
    Function(0, 10, 288, 286, 285, 287),   Function(1, 50, 292, 290, 289, 291),
    Function(2, 90, 296, 294, 293, 295),   Function(3, 250, 299, 297, 300, 298),
    Function(4, 298, 303, 301, 304, 302),  Function(5, 340, 308, 306, 305, 307),
    Lens(6, 490),                          Lens(7, 520),
    Lens(8, 590),                          Lens(9, 620),
    Lens(10, 690),                         Lens(11, 720),
    Output(12, 790, 469, 467, 470, 468),   Output(13, 820, 473, 471, 466, 472),
    Output(14, 850, 477, 475, 478, 476),   Output(15, 880, 481, 479, 474, 480),
    Opener(115, UM_SHOW_PRESET_LIST),      Opener(355, UM_SHOW_NUMBER_LIST),
};

const PanelLabel kPtzLabels[] = {
    {1019, "ZOOM", DT_LEFT}, {1020, "FOCUS", DT_LEFT}, {1021, "IRIS", DT_LEFT}, {1022, "DIGITAL OUT", DT_LEFT}};

}  // namespace

CTabPTZButtons::CTabPTZButtons() : CPanelButton(kPtzKeys, kKinds) {}

// ---- Pick lists ----

CPickListDlg::CPickListDlg(UINT templateId, UINT listId, UINT chosenMessage, const char* format, int count)
    : CDialog(templateId), listId_(listId), chosenMessage_(chosenMessage) {
  for (int i = 0; i < count; ++i) {
    CString t;
    // The texts count from 0, so an index in the list is itself the preset or number.
    t.Format(format, i);
    m_texts.push_back(t);
  }
}

CPresetListDlg::CPresetListDlg() : CPickListDlg(IDD_PRESET_LIST, IDC_PRESET_LIST, UM_PRESET_CHOSEN, "PRESET - %d", 129) {}

CNumberListDlg::CNumberListDlg() : CPickListDlg(IDD_NUMBER_LIST, IDC_NUMBER_LIST, UM_NUMBER_CHOSEN, "NUMBER - %d", 9) {}

BOOL CPickListDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SubclassDlgItem(listId_, &m_list);
  m_list.ResetContent();
  // InsertString puts a text at the given place even in a sorted list box, which keeps list
  // indexes equal to those of m_texts.
  for (size_t i = 0; i < m_texts.size(); ++i) m_list.InsertString(int(i), m_texts[i]);
  return TRUE;
}

CString CPickListDlg::SelectedText() const {
  return (m_selected >= 0 && size_t(m_selected) < m_texts.size()) ? m_texts[size_t(m_selected)] : CString();
}

void CPickListDlg::Open(const RECT& field) {
  int width = field.right - field.left;
  open_ = true;
  SetWindowPos(nullptr, field.left, field.top, width, kPickListHeight, SWP_SHOWWINDOW);
  m_list.MoveWindow(0, 0, width, kPickListHeight);
  m_list.ShowWindow(SW_SHOW);
  m_list.SetFocus();
}

void CPickListDlg::Close() {
  if (!open_) return;
  // Cleared before the window is hidden: hiding it leads to OnShowWindow and to the list losing
  // the focus, and both call Close again. Those calls now return at once, so the owner is told
  // once for each opening.
  open_ = false;
  // A list closed without a choice (nothing selected in it) keeps the choice it had.
  int sel = m_list.GetCurSel();
  if (sel != LB_ERR) m_selected = sel;
  // Posted rather than sent, so the owner handles it after the list has been hidden.
  if (m_hOwnerWnd) ::PostMessage(m_hOwnerWnd, chosenMessage_, 0, 0);
  ShowWindow(SW_HIDE);
}

BOOL CPickListDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  UINT code = HIWORD(wParam);
  if (LOWORD(wParam) == listId_ && (code == LBN_SELCHANGE || code == LBN_KILLFOCUS)) {
    Close();
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}

// The toolkit hides a drop-down itself when the user clicks elsewhere: that is the list losing the focus.
void CPickListDlg::OnShowWindow(BOOL show, UINT) {
  if (!show) Close();
}

// ---- The panel ----

BOOL CTabPTZDlg::OnInitDialog() {
  CPanelDlg::OnInitDialog();
  InitFace();
  for (int kind : {16, 17, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15})
    m_buttons[kind].CreateKey(this, m_hNotifyWnd, kind);
  for (auto [field, list] : {std::pair<UINT, CPickListDlg*>{IDC_PRESET_FIELD, &m_presetList},
                             std::pair<UINT, CPickListDlg*>{IDC_NUMBER_FIELD, &m_numberList}}) {
    if (CWnd* f = GetDlgItem(field)) f->ShowWindow(SW_SHOW);
    if (list->Create(list->TemplateId(), this)) {
      // open_ is still false here, so this hide posts no chosen message.
      list->ShowWindow(SW_HIDE);
      list->m_hOwnerWnd = GetSafeHwnd();
    }
  }
  return TRUE;
}

void CTabPTZDlg::DrawField(CDC* dc, UINT field, const CPickListDlg& list, const char* none) {
  CWnd* f = GetDlgItem(field);
  RECT r;
  // A field is hidden while its list is open, and nothing is drawn for it then.
  if (!f || !f->IsWindowVisible() || !ControlRect(field, &r)) return;
  // White with the default pen's black edge, and the choice in the middle.
  CBrush white(RGB(255, 255, 255));
  CBrush* old = dc->SelectObject(&white);
  CPen* oldPen = dc->SelectObject(static_cast<CPen*>(nullptr));
  dc->Rectangle(r.left, r.top, r.right, r.bottom);
  dc->SelectObject(oldPen);
  dc->SelectObject(old);
  white.DeleteObject();
  // A negative index shows the `none` text; one past the last text gives an empty string.
  CString text = list.m_selected < 0 ? CString(none) : list.SelectedText();
  DrawLabelText(dc, text, r, DT_CENTER);
}

void CTabPTZDlg::DrawFace(CDC* dc) {
  DrawLabels(dc, kPtzLabels, int(std::size(kPtzLabels)));
  DrawField(dc, IDC_PRESET_FIELD, m_presetList, "PRESET - 0");
  DrawField(dc, IDC_NUMBER_FIELD, m_numberList, "NUMBER - 0");
}

void CTabPTZDlg::OpenList(CPickListDlg& list, UINT field) {
  CWnd* f = GetDlgItem(field);
  // Checked before the field is hidden: without a list window no chosen message would come to show
  // the field again.
  if (!f || !list.GetSafeHwnd()) return;
  RECT r;
  // Screen coordinates, as Open places the list's own window with them.
  f->GetWindowRect(&r);
  f->ShowWindow(SW_HIDE);
  Invalidate(TRUE);
  list.Open(r);
}

LRESULT CTabPTZDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case UM_SHOW_PRESET_LIST: OpenList(m_presetList, IDC_PRESET_FIELD); break;
    case UM_SHOW_NUMBER_LIST: OpenList(m_numberList, IDC_NUMBER_FIELD); break;
    case UM_PRESET_CHOSEN:
    case UM_NUMBER_CHOSEN:
      if (CWnd* f = GetDlgItem(message == UM_PRESET_CHOSEN ? IDC_PRESET_FIELD : IDC_NUMBER_FIELD)) f->ShowWindow(SW_SHOW);
      Invalidate(TRUE);
      break;
    default: break;
  }
  // The messages handled above go on to the base class as well.
  return CPanelDlg::WindowProc(message, wParam, lParam);
}

void CTabPTZDlg::DisableButtons() {
  for (auto& b : m_buttons) b.ShowDisabled();
}

void CTabPTZDlg::EnableButtons() {
  for (auto& b : m_buttons) b.ShowEnabled();
}
