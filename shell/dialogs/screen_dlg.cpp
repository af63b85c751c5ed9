/*
 * Defines the two screens, which differ only in their text. Each sizes and centres itself through
 * InitScreen when its dialog is initialised, and draws picture and text together through
 * PaintScreen whenever its background is erased.
 */
#include "shell/dialogs/screen_dlg.h"

CStartupScreenDlg g_StartupScreen;
CEndingScreenDlg g_EndingScreen;

namespace {

constexpr BYTE kDefaultCharset = 1;
constexpr BYTE kVariablePitchSwiss = 0x02 | 0x20;

// Shared by both screens: the picture gives the window its size, centred on the screen.
void InitScreen(CDialog* dlg, CBitmap* background) {
  background->LoadBitmap(IDB_SPLASH);
  if (!background->IsNull()) {
    CSize s = background->GetSize();
    // The zeros are not a position, as SWP_NOMOVE ignores them. Centring comes afterwards because
    // it depends on the final size.
    dlg->SetWindowPos(nullptr, 0, 0, s.cx, s.cy, SWP_NOMOVE | SWP_NOZORDER);
  }
  dlg->CenterWindow();
}

// If the picture did not load, a dark fill takes its place, so the white text stays readable.
void PaintScreen(CDialog* dlg, CDC* dc, CBitmap* background, const char* text) {
  RECT client;
  dlg->GetClientRect(&client);
  if (!background->IsNull())
    dc->DrawImage(0, 0, background->Image(), 0, 0, client.right, client.bottom);
  else
    dc->FillSolidRect(client, RGB(0x1c, 0x20, 0x25));
  CFont font;
  font.CreateFont(16, 0, 0, 0, 0, 0, 0, 0, kDefaultCharset, 0, 0, 0, kVariablePitchSwiss, "Arial");
  int oldMode = dc->SetBkMode(TRANSPARENT);
  COLORREF oldColour = dc->SetTextColor(RGB(255, 255, 255));
  CFont* oldFont = dc->SelectObject(&font);
  dc->DrawText(text, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  // The old font goes back before DeleteObject, since a font must not be deleted while it is
  // selected into a DC.
  dc->SelectObject(oldFont);
  dc->SetTextColor(oldColour);
  dc->SetBkMode(oldMode);
  font.DeleteObject();
}

}  // namespace

BOOL CStartupScreenDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  InitScreen(this, &m_background);
  return TRUE;
}

BOOL CStartupScreenDlg::OnEraseBkgnd(CDC* dc) {
  PaintScreen(this, dc, &m_background, kStartupScreenText);
  return TRUE;
}

BOOL CEndingScreenDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  InitScreen(this, &m_background);
  return TRUE;
}

BOOL CEndingScreenDlg::OnEraseBkgnd(CDC* dc) {
  PaintScreen(this, dc, &m_background, kEndingScreenText);
  return TRUE;
}
