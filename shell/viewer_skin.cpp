/*
 * Paints the main window's background layer and restyles the speed slider's labels.
 * RecordDriveSpace turns a drive setting into a DiskSpace, which DrawStatusPanel passes through
 * GaugeFillPixels to get the width of the bar. Date and time fields are cut to two or four decimal
 * digits, and each digit is drawn from its own bitmap resource. The painting functions keep
 * nothing between calls: they load their pictures, pens and brushes and release them again.
 */
#include "shell/viewer_skin.h"

#include <cmath>

#include "platform/ui/dialog.h"
#include "platform/ui/wnd.h"

void PaintMainSkin(CDC* dc, const CBitmap& skin, const RECT& client) {
  // Without a skin the two fixed pictures are still painted.
  if (!skin.IsNull())
    dc->DrawImage(0, 0, skin.Image(), 0, 0, client.right - client.left, client.bottom - client.top);
  struct Fixed {
    UINT id;
    int x, y;
  };
  for (Fixed f : {Fixed{IDB_SKIN_PICTURE_523, 985, 926}, Fixed{IDB_SKIN_PICTURE_507, 1125, 30}}) {
    CBitmap b;
    if (b.LoadBitmap(f.id)) dc->DrawImage(f.x, f.y, b.Image());
    b.DeleteObject();
  }
}

// The resource ids are not in digit order: 0 gives 452 and 8 gives 460, but 9 gives 451. The
// argument must be 0 to 9.
UINT ClockDigitBitmap(int digit) { return digit == 9 ? IDB_CLOCK_DIGIT_9 : UINT(IDB_CLOCK_DIGIT_0 + digit); }

int GaugeFillPixels(uint64_t freeBytes, uint64_t totalBytes) {
  if (totalBytes == 0) return 0;
  // Dividing as doubles first avoids overflowing 64 bits: 50 free of 100 gives 18.5, so 18 pixels.
  double f = std::trunc(double(freeBytes) / double(totalBytes) * kGaugeWidth);
  if (f > kGaugeWidth) return kGaugeWidth;
  return f < 0 ? 0 : int(f);
}

DiskSpace RecordDriveSpace(const char* driveSetting, DiskSpaceQuery query) {
  DiskSpace d;
  if (!driveSetting || !*driveSetting || !query) return d;
  // Only the first character counts, so "D:\Rec" asks for "D:\".
  char root[4] = {driveSetting[0], ':', '\\', '\0'};
  d.known = query(root, &d.freeBytes, &d.totalBytes);
  return d;
}

namespace {

void DrawDigits(CDC* dc, int x, int y, const int* digits, int count) {
  for (int i = 0; i < count; ++i) {
    CBitmap b;
    // A digit whose picture is missing leaves a gap; the others keep their places, because x
    // depends on i.
    if (!b.LoadBitmap(ClockDigitBitmap(digits[i]))) continue;
    CSize s = b.GetSize();
    CDC src;
    src.CreateCompatibleDC(dc);
    CBitmap* old = src.SelectObject(&b);
    // Each digit is stretched by 3 pixels both ways and advances by its width plus 4: 10-pixel
    // bitmaps are drawn 13 wide at offsets 0, 14 and 28.
    dc->StretchBlt(x + i * (s.cx + 4), y, s.cx + 3, s.cy + 3, &src, 0, 0, s.cx, s.cy, SRCCOPY);
    src.SelectObject(old);
  }
}

void DrawPair(CDC* dc, int x, int y, unsigned value) {
  int d[2] = {int(value / 10 % 10), int(value % 10)};
  DrawDigits(dc, x, y, d, 2);
}

}  // namespace

void DrawStatusPanel(CDC* dc, CPoint origin, int year, int month, int day, int hour, int minute, int second,
                     const DiskSpace& disk) {
  const int x0 = origin.x, y0 = origin.y;
  // The unsigned casts keep the digits in 0 to 9 for negative input: a year of -1 becomes 65535
  // and shows 5535, a month of -1 becomes 255 and shows 55.
  unsigned y4 = unsigned(uint16_t(year)) % 10000;
  int yd[4] = {int(y4 / 1000), int(y4 / 100 % 10), int(y4 / 10 % 10), int(y4 % 10)};
  DrawDigits(dc, x0 + 5, y0 + 4, yd, 4);
  DrawPair(dc, x0 + 65, y0 + 4, unsigned(uint8_t(month)) % 100);
  DrawPair(dc, x0 + 95, y0 + 4, unsigned(uint8_t(day)) % 100);
  DrawPair(dc, x0 + 33, y0 + 29, unsigned(uint8_t(hour)) % 100);
  DrawPair(dc, x0 + 65, y0 + 29, unsigned(uint8_t(minute)) % 100);
  DrawPair(dc, x0 + 96, y0 + 29, unsigned(uint8_t(second)) % 100);

  // The texts and the gauge sit at fixed places of the panel: (1140, 950) and on for its usual origin.
  CPen pen(PS_SOLID, 1, kStatusColour);
  CBrush fill(kStatusColour);
  CBrush hollow;
  CPen* oldPen = dc->SelectObject(&pen);
  CBrush* oldBrush = dc->SelectObject(&hollow);
  int oldMode = dc->SetBkMode(TRANSPARENT);
  COLORREF oldColour = dc->SetTextColor(kStatusColour);

  CRect label(x0 + 10, y0 + 55, x0 + 80, y0 + 70);
  dc->DrawText(kHddFreeText, &label, DT_LEFT | DT_SINGLELINE);
  CRect frame(x0 + 85, y0 + 55, x0 + 85 + kGaugeWidth, y0 + 70);
  dc->Rectangle(frame.left, frame.top, frame.right, frame.bottom);
  if (disk.known) {
    int f = GaugeFillPixels(disk.freeBytes, disk.totalBytes);
    if (f > 0) dc->FillRect(CRect(frame.left, frame.top, frame.left + f, frame.bottom), &fill);
  }
  CRect version(x0 + 10, y0 + 70, x0 + 122, y0 + 85);
  dc->DrawText(kVersionText, &version, DT_CENTER | DT_SINGLELINE);

  // The old objects go back before the pen is deleted, since GDI does not delete a pen that is
  // still selected.
  dc->SetTextColor(oldColour);
  dc->SetBkMode(oldMode);
  dc->SelectObject(oldBrush);
  dc->SelectObject(oldPen);
  pen.DeleteObject();
  fill.DeleteObject();
}

void StyleSpeedSliderLabels(CWnd* mainDlg) {
  if (!mainDlg) return;
  CFont font;
  font.CreateFont(14, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, "Arial");
  struct Label {
    UINT id;
    const char* text;
  };
  for (Label l : {Label{1073, "1"}, Label{1074, "1000"}, Label{1075, "Speed"}}) {
    auto* c = dynamic_cast<CControl*>(mainDlg->GetDlgItem(l.id));
    if (!c) continue;
    if (c->GetWindowText() != CString(l.text)) c->SetWindowText(l.text);
    c->SetFont(&font);
    c->SetTextColor(RGB(150, 150, 150));
    // "Speed" is wider than its 30-pixel label in this face: widen the label rather than cut the word.
    CDC measure;
    // The extent depends on the selected font, so the label's own font is measured.
    measure.SelectObject(&font);
    CSize text = measure.GetTextExtent(l.text);
    RECT r;
    c->GetClientRect(&r);
    if (text.cx > r.right) c->SetWindowPos(nullptr, 0, 0, text.cx, r.bottom, SWP_NOMOVE | SWP_NOZORDER);
  }
  font.DeleteObject();
}
