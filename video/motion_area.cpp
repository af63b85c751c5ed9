/*
 * Lets the operator choose the cells of the picture that form the motion area, and sends the
 * result to the server. MotionAreaMouse passes mouse messages to MotionAreaEditor, which maps pane
 * pixels to picture pixels and those to cells, and keeps a picture point for each chosen cell in
 * m_motionEditCells. DrawMotionGrid draws that list through View. EditMotionArea begins (0),
 * applies (1) or cancels (2) an edit; beginning has to come first, because it saves the mask and
 * the flip that are put back later. m_motionEditState is 0 while an edit is under way.
 */
#include "video/motion_area.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/ui/gdi.h"
#include "video/mpeg4_wnd.h"

namespace {

constexpr COLORREF kGridColour = 0x00FF00;     // green
constexpr COLORREF kOutsideColour = 0xFF00FF;  // magenta
constexpr int kHatchStep = 8;

// The mask bit of row 1 bit 0 is no cell; a server that sets it anyway means the cell beside it.
bool MaskHasCell(const BYTE* row, int column) {
  return MotionCellBit(row, column) || (column == 14 && (row[1] & 1));
}

void FillCellOutside(CDC* dc, CPen* pen, int x, int y, int w, int h) {
  dc->FillSolidRect(x, y, w, 1, kOutsideColour);
  dc->FillSolidRect(x, y + h - 1, w, 1, kOutsideColour);
  dc->FillSolidRect(x, y, 1, h, kOutsideColour);
  dc->FillSolidRect(x + w - 1, y, 1, h, kOutsideColour);
  // Forward-diagonal hatching, as a hatch brush draws it: lines from upper left to lower right.
  const int n = std::min(w, h);
  CPen* old = dc->SelectObject(pen);
  // Each k draws one line from the top edge and one from the left edge. In a 16-pixel cell k = 8
  // gives (8,0) to (15,7) and (0,8) to (7,15); k = 0 would give the same main diagonal twice,
  // hence the skip.
  for (int k = 0; k < n; k += kHatchStep) {
    dc->MoveTo(x + k, y);
    dc->LineTo(x + n - 1, y + n - 1 - k);
    if (k == 0) continue;
    dc->MoveTo(x, y + k);
    dc->LineTo(x + n - 1 - k, y + n - 1);
  }
  // The pen is a local of DrawMotionGrid and must not stay selected once that returns.
  dc->SelectObject(old);
}

}  // namespace

// The position is clamped to the pane first, so a mouse outside it still gives a pixel inside the
// picture: in a pane 360 wide showing a 720 wide picture, x = 400 becomes 359 and then 718. The
// products are 64-bit so that they cannot overflow. A pane that is not valid gives (0, 0).
POINT PaneGeometry::ToPicture(POINT client) const {
  POINT p{};
  if (!Valid()) return p;
  const LONG cx = std::clamp<LONG>(client.x, 0, clientWidth - 1);
  const LONG cy = std::clamp<LONG>(client.y, 0, clientHeight - 1);
  p.x = LONG(int64_t(cx) * pictureWidth / clientWidth);
  p.y = LONG(int64_t(cy) * pictureHeight / clientHeight);
  return p;
}

// A point past the last column or row counts for the last one, so the result can index the mask
// and the view without a further check.
POINT MotionCellOf(POINT picture) {
  POINT c;
  c.x = std::clamp<LONG>(picture.x / MOTION_CELL, 0, MOTION_COLUMNS - 1);
  c.y = std::clamp<LONG>(picture.y / MOTION_CELL, 0, MOTION_ROWS - 1);
  return c;
}

namespace {

// Copied out first: a list's pass may not touch another list.
void CopyPoints(const CLockedPointList& from, CLockedPointList* to) {
  std::vector<POINT> points;
  from.ForEach(0, [&](const POINT& p) { points.push_back(p); });
  to->RemoveAll();
  for (const POINT& p : points) to->AddTail(p);
}

}  // namespace

// Fills the saved list from the mask and copies it to the working list, which the mouse then
// changes. Each cell is stored as the point one pixel inside its upper left corner, which
// MotionCellOf turns back into the same cell.
void MotionAreaEditor::Begin(const MotionMask& mask, int cameraFlip) {
  m_savedMask = mask;
  m_savedCameraFlip = cameraFlip;
  m_cellWidth = MOTION_CELL;
  m_cellHeight = MOTION_CELL;
  m_motionEditSaved.RemoveAll();
  for (int r = 0; r < MOTION_ROWS; ++r)
    for (int c = 0; c < MOTION_COLUMNS; ++c)
      if (MaskHasCell(mask.bytes + 3 * r, c)) m_motionEditSaved.AddTail(POINT{c * MOTION_CELL + 1, r * MOTION_CELL + 1});
  CopyPoints(m_motionEditSaved, &m_motionEditCells);
  // No cell has negative coordinates, so the first left drag is not taken for a repeat.
  m_lastLeftCell = POINT{-1, -1};
  EndDrag();
}

// Builds the mask from the points' cells, three bytes a row: row 2 starts at byte 6. Where in its
// cell a point lies makes no difference.
MotionMask MotionAreaEditor::Apply() {
  CopyPoints(m_motionEditCells, &m_motionEditSaved);
  MotionMask mask;
  m_motionEditSaved.ForEach(0, [&](const POINT& p) {
    const POINT c = MotionCellOf(p);
    SetMotionCellBit(mask.bytes + 3 * c.y, int(c.x));
  });
  m_motionEditCells.RemoveAll();
  EndDrag();
  return mask;
}

void MotionAreaEditor::Clear() {
  m_motionEditCells.RemoveAll();
  EndDrag();
}

void MotionAreaEditor::EndDrag() {
  m_dragging = false;
  m_dragRect = RECT{};
}

// Gives the list index of the first point in the cell, or -1. Points are compared by cell, as a
// click stores the exact pixel hit. The index holds only until the list changes.
int MotionAreaEditor::FindCell(POINT cell) const {
  int at = -1, i = 0;
  m_motionEditCells.ForEach(0, [&](const POINT& p) {
    const POINT c = MotionCellOf(p);
    if (at < 0 && c.x == cell.x && c.y == cell.y) at = i;
    ++i;
  });
  return at;
}

void MotionAreaEditor::AddPoint(POINT picture) {
  if (FindCell(MotionCellOf(picture)) < 0) m_motionEditCells.AddTail(picture);
}

// A click toggles its cell, while LeftDrag only adds cells.
void MotionAreaEditor::LeftDown(POINT client, const PaneGeometry& pane) {
  if (!Editable(pane)) return;
  const POINT p = pane.ToPicture(client);
  const POINT cell = MotionCellOf(p);
  const int at = FindCell(cell);
  if (at >= 0)
    m_motionEditCells.RemoveAt(uint32_t(at));
  else
    m_motionEditCells.AddTail(p);
  // Remembered so that a small movement after the click does not add back the cell it has just
  // removed.
  m_lastLeftCell = cell;
}

void MotionAreaEditor::LeftDrag(POINT client, const PaneGeometry& pane) {
  if (!Editable(pane)) return;
  const POINT p = pane.ToPicture(client);
  const POINT cell = MotionCellOf(p);
  if (cell.x == m_lastLeftCell.x && cell.y == m_lastLeftCell.y) return;
  m_lastLeftCell = cell;
  AddPoint(p);
}

void MotionAreaEditor::RightDrag(POINT client, const PaneGeometry& pane) {
  if (!Editable(pane)) return;
  const POINT p = pane.ToPicture(client);
  // The rectangle starts at the first move with the button held, not at the press, so a right
  // click without a move leaves the area as it was.
  if (!m_dragging) {
    m_dragging = true;
    m_dragRect.left = p.x;
    m_dragRect.top = p.y;
  }
  m_dragRect.right = p.x;
  m_dragRect.bottom = p.y;
}

void MotionAreaEditor::RightUp() {
  if (!m_dragging) return;
  // Every cell the rectangle touches goes out of the area, the cells of both corners included.
  const POINT a = MotionCellOf(POINT{m_dragRect.left, m_dragRect.top});
  const POINT b = MotionCellOf(POINT{m_dragRect.right, m_dragRect.bottom});
  // Both corners have to be read before this, which zeroes the rectangle.
  EndDrag();
  // The drag may run in any direction: from cell (5,4) to (2,1) it clears columns 2 to 5 and rows
  // 1 to 4.
  const LONG left = std::min(a.x, b.x), right = std::max(a.x, b.x);
  const LONG top = std::min(a.y, b.y), bottom = std::max(a.y, b.y);
  m_motionEditCells.RemoveIf([&](const POINT& p) {
    const POINT c = MotionCellOf(p);
    return c.x >= left && c.x <= right && c.y >= top && c.y <= bottom;
  });
}

bool MotionAreaEditor::HasCell(POINT cell) const { return FindCell(cell) >= 0; }

// Turns the list into a table in one pass, so the drawing need not search the list for every cell.
MotionAreaView MotionAreaEditor::View() const {
  MotionAreaView v;
  m_motionEditCells.ForEach(0, [&](const POINT& p) {
    const POINT c = MotionCellOf(p);
    v.inArea[c.y][c.x] = true;
  });
  return v;
}

// ---- the channel window's side ----

int CMPEG4Wnd::EditMotionArea(int action) {
  const bool editing = m_motionEditState == 0;
  int result = 1;
  switch (action) {
    case 0:
      // A second begin would save the emptied mask and the flip already turned off.
      if (editing) return 1;
      m_motionArea.Begin(m_config.motionMask.Get(), m_config.cameraFlip);
      // While editing the picture is shown unflipped and without motion outlines.
      m_config.cameraFlip = 0;
      m_config.motionMask = MotionMask{};
      break;
    case 1: {
      // Outside editing there is no area to apply: the mask and the flip stay as the server has them.
      if (!editing) return 0;
      MotionMask mask = m_motionArea.Apply();
      m_config.motionMask = mask;
      BYTE body[kMotionMaskBodySize];
      body[0] = kMotionMaskCommand;
      std::memcpy(body + 1, mask.bytes, sizeof(mask.bytes));
      // The result only goes back to the caller: the edit ends, and the new mask stays in the
      // configuration, whatever the send returns.
      result = m_channel.SendCommand(KIND_CONTROL, "SDM", body, kMotionMaskBodySize);
      m_config.cameraFlip = m_motionArea.SavedCameraFlip();
      break;
    }
    case 2:
      // Only an edit under way has something to restore: outside one, the mask and the flip are
      // the server's latest.
      if (!editing) return 1;
      m_config.motionMask = m_motionArea.SavedMask();
      m_config.cameraFlip = m_motionArea.SavedCameraFlip();
      m_motionArea.Clear();
      break;
    default:
      return 0;
  }
  // Reached only when the action was carried out; the early returns leave the state alone.
  m_motionEditState = action;
  Invalidate();
  return result;
}

PaneGeometry CMPEG4Wnd::MotionPane() {
  PaneGeometry g;
  CRect r;
  GetClientRect(&r);
  g.clientWidth = r.Width();
  g.clientHeight = r.Height();
  // DrawFrame sets this size with each picture, so clicks map onto the picture last drawn.
  g.pictureWidth = m_pictureWidth;
  g.pictureHeight = m_pictureHeight;
  return g;
}

void CMPEG4Wnd::MotionAreaMouse(UINT message, WPARAM wParam, LPARAM lParam) {
  // Comes before the state check, so the capture is given up even when the edit ended with the
  // button still down.
  if (message == WM_RBUTTONUP && GetCapture() == this) ReleaseCapture();
  if (m_motionEditState != 0) return;
  // The halves of lParam are signed: left of the pane x can be -1, which read as 65535 would be
  // clamped to the right edge instead of the left.
  POINT at{LONG(int16_t(LOWORD(uintptr_t(lParam)))), LONG(int16_t(HIWORD(uintptr_t(lParam))))};
  const UINT buttons = UINT(wParam) & (MK_LBUTTON | MK_RBUTTON);
  switch (message) {
    case WM_LBUTTONDOWN: m_motionArea.LeftDown(at, MotionPane()); break;
    case WM_MOUSEMOVE:
      // Exactly one button must be held; with both down the move does nothing.
      if (buttons == MK_LBUTTON)
        m_motionArea.LeftDrag(at, MotionPane());
      else if (buttons == MK_RBUTTON)
        m_motionArea.RightDrag(at, MotionPane());
      break;
    case WM_RBUTTONUP: m_motionArea.RightUp(); break;
    default: break;
  }
}

// Works in picture pixels, on the surface DrawFrame has just filled, so the grid is scaled to the
// pane together with the picture.
void CMPEG4Wnd::DrawMotionGrid(CDC* dc, const RECT& rect) {
  const int x = rect.left, y = rect.top, width = rect.right - rect.left, height = rect.bottom - rect.top;
  const int cw = m_motionArea.m_cellWidth, ch = m_motionArea.m_cellHeight;
  // A step of zero would keep the loops below from ever ending.
  if (cw <= 0 || ch <= 0) return;
  for (int gx = x + cw; gx < x + width; gx += cw) dc->FillSolidRect(gx, y, 1, height, kGridColour);
  for (int gy = y + ch; gy < y + height; gy += ch) dc->FillSolidRect(x, gy, width, 1, kGridColour);
  // Cells outside the detection area are hatched; the cells in it stay clear.
  const MotionAreaView view = m_motionArea.View();
  CPen hatch(PS_SOLID, 1, kOutsideColour);
  // Cells that would start beyond the picture's right or lower edge are left out, as a small
  // format does not fill the whole table.
  for (int r = 0; r < MOTION_ROWS && r * ch < height; ++r)
    for (int c = 0; c < MOTION_COLUMNS && c * cw < width; ++c)
      if (!view.inArea[r][c]) FillCellOutside(dc, &hatch, x + c * cw, y + r * ch, cw, ch);
}
