/*
 * Draws the tab headers from bitmaps and turns a click on one into a message to its notify window.
 * CreateTabHeaders makes the missing headers through NewTabHeader, gives each its notify window
 * before creating it, and lets PlaceOne position it. ShowPicture swaps bitmap and window shape
 * together, and OnEraseBkgnd paints the result. Hovering works only while m_selected is off: mouse
 * moves store the cursor position, and a polling timer compares against it to decide when the
 * hover picture ends.
 */
#include "skin/tab_button.h"

#include <new>

#include "platform/core/wait.h"
#include "common/messages.h"
#include "skin/bitmap_region.h"

// Indexed by TabHeaderIndex, so the rows must keep the enum's order. Where an initial picture is
// given, it is the pressed one.
const TabHeaderSpec kTabHeaderSpecs[TAB_HEADER_COUNT] = {
    {0, UM_SHOW_GENERAL_PANEL, 132, 130, 131, 131},
    {102, UM_SHOW_RECORD_PANEL, 135, 133, 134, 0},
    {204, UM_SHOW_IMAGE_PANEL, 138, 136, 137, 0},
    {306, UM_SHOW_PTZ_PANEL, 141, 139, 140, 0},
    {408, UM_SHOW_IO_PANEL, 144, 142, 143, 0},
    {510, UM_SHOW_AUDIO_PANEL, 547, 548, 546, 546},
    {646, UM_SHOW_MOTION_DETECTION_PANEL, 533, 531, 532, 0},
    {782, UM_SHOW_MOTION_TRACKING_PANEL, 577, 576, 578, 578},
};

// ---- CTabButton ----

CTabButton::CTabButton(CWnd* parent) : CDialog(IDD_TAB_HEADER, parent) {}

CTabButton::~CTabButton() { m_bitmap.DeleteObject(); }

void CTabButton::RedrawNow() { Invalidate(TRUE); }

void CTabButton::ShowSelected() {
  m_selected = TRUE;
  RedrawNow();
}

void CTabButton::ShowUnselected() {
  m_selected = FALSE;
  RedrawNow();
}

bool CTabButton::ShowPicture(UINT id) {
  CBitmap next;
  if (!next.LoadBitmap(id)) return false;
  m_bitmap.DeleteObject();
  m_bitmap.CreateFromImage(next.Image());
  std::unique_ptr<CRgn> region = CreateBitmapRegion(&m_bitmap, RGB(255, 255, 255));
  SetWindowRgn(region.get(), TRUE);
  return true;
}

BOOL CTabButton::OnEraseBkgnd(CDC* dc) {
  if (m_bitmap.IsNull()) return CDialog::OnEraseBkgnd(dc);  // before its first picture
  RECT r;
  GetClientRect(&r);
  dc->DrawImage(0, 0, m_bitmap.Image(), 0, 0, r.right, r.bottom);
  return TRUE;
}

void CTabButton::OnDestroy() {
  CDialog::OnDestroy();
  KillTimer(TIMER_HOVER);
}

void CTabButton::OnNcDestroy() {
  // The qualified call is needed: a virtual PostNcDestroy would come back here without end.
  // Nothing may touch the object after the delete below.
  CDialog::PostNcDestroy();
  delete this;
}

// ---- CTabHeader ----

BOOL CTabHeader::OnInitDialog() {
  CTabButton::OnInitDialog();
  if (spec_.initial) ShowPicture(spec_.initial);
  return TRUE;
}

void CTabHeader::ShowUnselected() {
  ShowPicture(spec_.normal);
  CTabButton::ShowUnselected();
}

void CTabHeader::OnLButtonDown(UINT, CPoint) {
  // SendMessage returns only after the handler has run, which may have deleted this object, so the
  // handle is saved while m_hWnd can still be read.
  HWND self = m_hWnd;
  if (CWnd* notify = CWnd::FromHandle(m_hNotifyWnd)) notify->SendMessage(spec_.message, 0, 0);
  if (CWnd::FromHandle(self) != this) return;  // the click took the window down with it
  // Set after the message, so this header ends up selected even if the handler has called
  // ShowUnselected on it.
  m_selected = TRUE;
  ShowPicture(spec_.pressed);
  RedrawNow();
}

void CTabHeader::OnMouseMove(UINT, CPoint point) {
  m_cursorX = point.x;
  m_cursorY = point.y;
  if (m_selected) return;
  if (!ShowPicture(spec_.hover)) return;
  RedrawNow();
  m_moved = TRUE;
  if (!m_timerRunning) {
    m_timerRunning = TRUE;
    SetTimer(TIMER_HOVER, 100);
  }
}

// Equal positions mean the cursor still rests on the header. With the last move at (10, 5) and the
// cursor now at (10, 40), the first tick clears m_moved and the next one stops the timer and
// restores the normal picture.
void CTabHeader::OnTimer(UINT id) {
  if (id != TIMER_HOVER) return;
  if (m_selected) {
    KillTimer(TIMER_HOVER);
    m_timerRunning = FALSE;
    return;
  }
  POINT p;
  GetCursorPos(&p);
  ScreenToClient(&p);
  if (p.x == m_cursorX && p.y == m_cursorY) return;
  if (m_moved) {
    m_moved = FALSE;  // the cursor gets one more tick
    return;
  }
  KillTimer(TIMER_HOVER);
  m_timerRunning = FALSE;
  ShowPicture(spec_.normal);
  RedrawNow();
}

void CTabHeader::OnDestroy() {
  CTabButton::OnDestroy();
  KillTimer(TIMER_HOVER);
  KillTimer(TIMER_PRESS_FLASH);
}

// ---- the row ----

namespace {

// Never returns null: it blocks its caller until the allocation succeeds.
template <class T>
CTabButton* NewRetrying() {
  for (;;) {
    if (CTabButton* p = new (std::nothrow) T()) return p;
    WaitMilliseconds(50);
  }
}

}  // namespace

CTabButton* NewTabHeader(int index) {
  switch (index) {
    case TAB_GENERAL: return NewRetrying<CGeneralTabHeader>();
    case TAB_RECORD: return NewRetrying<CRecordTabHeader>();
    case TAB_IMAGE: return NewRetrying<CImageTabHeader>();
    case TAB_PTZ: return NewRetrying<CPTZTabHeader>();
    case TAB_IO: return NewRetrying<CIOTabHeader>();
    case TAB_AUDIO: return NewRetrying<CAudioTabHeader>();
    case TAB_MOTION_DETECTION: return NewRetrying<CMotionDetectionTabHeader>();
    case TAB_MOTION_TRACKING: return NewRetrying<CMotionTrackingTabHeader>();
    default: return nullptr;
  }
}

static void PlaceOne(CWnd* mainWnd, CTabButton* h, int index) {
  RECT client, r;
  mainWnd->GetClientRect(&client);
  h->GetClientRect(&r);
  // The top edge lies 25 pixels above the client bottom: index 2 in a client area 600 high goes to
  // (204, 575).
  POINT at{client.left + kTabHeaderSpecs[index].offset, client.bottom - 25};
  POINT now{0, 0};
  h->ClientToScreen(&now);
  mainWnd->ScreenToClient(&now);
  // The background erase places the headers every time; one already in place is left alone, since
  // restacking it would ask for another paint.
  if (now.x == at.x && now.y == at.y && h->IsWindowVisible()) return;
  h->SetWindowPos(nullptr, at.x, at.y, r.right, r.bottom, SWP_NOSIZE | SWP_SHOWWINDOW);
}

void CreateTabHeaders(CWnd* mainWnd, CTabButton* (&headers)[TAB_HEADER_COUNT]) {
  if (!mainWnd || !mainWnd->GetSafeHwnd()) return;
  for (int i = 0; i < TAB_HEADER_COUNT; ++i) {
    // A header whose window went (it deletes itself then) is made again.
    if (headers[i] && CWnd::FromHandle(headers[i]->m_hWnd) == headers[i]) continue;
    CTabButton* h = NewTabHeader(i);
    h->m_hNotifyWnd = mainWnd->GetSafeHwnd();
    if (!h->Create(IDD_TAB_HEADER, mainWnd)) {
      delete h;
      headers[i] = nullptr;
      continue;
    }
    headers[i] = h;
    h->ShowWindow(SW_SHOW);
    PlaceOne(mainWnd, h, i);
    h->Invalidate();
    // OnInitDialog has already loaded the pressed picture for General, so only the flag and a
    // repaint are left to do.
    if (i == TAB_GENERAL) h->ShowSelected();
  }
}
