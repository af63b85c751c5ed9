#include "video/motion_area.h"

#include <algorithm>
#include <cstring>

#include "platform/ui/gdi.h"
#include "video/mpeg4_wnd.h"

namespace {

constexpr COLORREF kGridColour = 0x00FF00;     // green
constexpr COLORREF kOutsideColour = 0xFF00FF;  // magenta
constexpr COLORREF kDragColour = 0x000000;
constexpr int kHatchStep = 8;

// The mask bit of row 1 bit 0 is no cell; a server that sets it anyway means the cell beside it.
bool MaskHasCell(const BYTE* row, int column) {
  return MotionCellBit(row, column) || (column == 14 && (row[1] & 1));
}

void FillCellOutside(CDC* dc, CPen* pen, int x, int y) {
  const int n = MOTION_CELL;
  dc->FillSolidRect(x, y, n, 1, kOutsideColour);
  dc->FillSolidRect(x, y + n - 1, n, 1, kOutsideColour);
  dc->FillSolidRect(x, y, 1, n, kOutsideColour);
  dc->FillSolidRect(x + n - 1, y, 1, n, kOutsideColour);
  // Forward-diagonal hatching, as a hatch brush draws it: lines from upper left to lower right.
  CPen* old = dc->SelectObject(pen);
  for (int k = 0; k < n; k += kHatchStep) {
    dc->MoveTo(x + k, y);
    dc->LineTo(x + n - 1, y + n - 1 - k);
    if (k == 0) continue;
    dc->MoveTo(x, y + k);
    dc->LineTo(x + n - 1 - k, y + n - 1);
  }
  dc->SelectObject(old);
}

}  // namespace

POINT PaneGeometry::ToPicture(POINT client) const {
  POINT p{};
  if (!Valid()) return p;
  const LONG cx = std::clamp<LONG>(client.x, 0, clientWidth - 1);
  const LONG cy = std::clamp<LONG>(client.y, 0, clientHeight - 1);
  p.x = LONG(int64_t(cx) * pictureWidth / clientWidth);
  p.y = LONG(int64_t(cy) * pictureHeight / clientHeight);
  return p;
}

POINT MotionCellOf(POINT picture) {
  POINT c;
  c.x = std::clamp<LONG>(picture.x / MOTION_CELL, 0, MOTION_COLUMNS - 1);
  c.y = std::clamp<LONG>(picture.y / MOTION_CELL, 0, MOTION_ROWS - 1);
  return c;
}

void MotionAreaEditor::Begin(const MotionMask& mask, int cameraFlip) {
  std::lock_guard<std::mutex> g(m_lock);
  m_savedMask = mask;
  m_savedCameraFlip = cameraFlip;
  m_cells.clear();
  m_dragging = false;
  m_lastLeftCell = POINT{-1, -1};
  for (int r = 0; r < MOTION_ROWS; ++r)
    for (int c = 0; c < MOTION_COLUMNS; ++c)
      if (MaskHasCell(mask.bytes + 3 * r, c)) m_cells.push_back(POINT{c * MOTION_CELL + 1, r * MOTION_CELL + 1});
}

MotionMask MotionAreaEditor::Apply() {
  std::lock_guard<std::mutex> g(m_lock);
  MotionMask mask;
  for (const POINT& p : m_cells) {
    POINT c = MotionCellOf(p);
    SetMotionCellBit(mask.bytes + 3 * c.y, int(c.x));
  }
  m_cells.clear();
  m_dragging = false;
  return mask;
}

void MotionAreaEditor::Clear() {
  std::lock_guard<std::mutex> g(m_lock);
  m_cells.clear();
  m_dragging = false;
}

MotionMask MotionAreaEditor::SavedMask() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_savedMask;
}

int MotionAreaEditor::SavedCameraFlip() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_savedCameraFlip;
}

int MotionAreaEditor::FindCell(POINT cell) const {
  for (size_t i = 0; i < m_cells.size(); ++i) {
    POINT c = MotionCellOf(m_cells[i]);
    if (c.x == cell.x && c.y == cell.y) return int(i);
  }
  return -1;
}

void MotionAreaEditor::AddPoint(POINT picture) {
  if (FindCell(MotionCellOf(picture)) < 0) m_cells.push_back(picture);
}

void MotionAreaEditor::LeftDown(POINT client, const PaneGeometry& pane) {
  if (!pane.Valid()) return;
  std::lock_guard<std::mutex> g(m_lock);
  POINT p = pane.ToPicture(client);
  POINT cell = MotionCellOf(p);
  int at = FindCell(cell);
  if (at >= 0)
    m_cells.erase(m_cells.begin() + at);
  else
    m_cells.push_back(p);
  m_lastLeftCell = cell;
}

void MotionAreaEditor::LeftDrag(POINT client, const PaneGeometry& pane) {
  if (!pane.Valid()) return;
  std::lock_guard<std::mutex> g(m_lock);
  POINT p = pane.ToPicture(client);
  POINT cell = MotionCellOf(p);
  if (cell.x == m_lastLeftCell.x && cell.y == m_lastLeftCell.y) return;
  m_lastLeftCell = cell;
  AddPoint(p);
}

void MotionAreaEditor::RightDrag(POINT client, const PaneGeometry& pane) {
  if (!pane.Valid()) return;
  std::lock_guard<std::mutex> g(m_lock);
  POINT p = pane.ToPicture(client);
  if (!m_dragging) {
    m_dragging = true;
    m_dragStart = p;
  }
  m_dragEnd = p;
}

void MotionAreaEditor::RightUp() {
  std::lock_guard<std::mutex> g(m_lock);
  if (!m_dragging) return;
  m_dragging = false;
  // Every cell the rectangle touches goes out of the area, the cells of both corners included.
  POINT a = MotionCellOf(m_dragStart), b = MotionCellOf(m_dragEnd);
  const LONG left = std::min(a.x, b.x), right = std::max(a.x, b.x);
  const LONG top = std::min(a.y, b.y), bottom = std::max(a.y, b.y);
  m_cells.erase(std::remove_if(m_cells.begin(), m_cells.end(),
                               [&](const POINT& p) {
                                 POINT c = MotionCellOf(p);
                                 return c.x >= left && c.x <= right && c.y >= top && c.y <= bottom;
                               }),
                m_cells.end());
}

bool MotionAreaEditor::HasCell(POINT cell) const {
  std::lock_guard<std::mutex> g(m_lock);
  return FindCell(cell) >= 0;
}

int MotionAreaEditor::PointCount() const {
  std::lock_guard<std::mutex> g(m_lock);
  return int(m_cells.size());
}

MotionAreaView MotionAreaEditor::View() const {
  std::lock_guard<std::mutex> g(m_lock);
  MotionAreaView v;
  for (const POINT& p : m_cells) {
    POINT c = MotionCellOf(p);
    v.inArea[c.y][c.x] = true;
  }
  v.dragging = m_dragging;
  if (m_dragging) {
    POINT a = MotionCellOf(m_dragStart), b = MotionCellOf(m_dragEnd);
    v.dragCells = RECT{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
  }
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
  g.pictureWidth = m_pictureWidth;
  g.pictureHeight = m_pictureHeight;
  return g;
}

void CMPEG4Wnd::MotionAreaMouse(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_RBUTTONUP && GetCapture() == this) ReleaseCapture();
  if (m_motionEditState != 0) return;
  POINT at{LONG(int16_t(LOWORD(uintptr_t(lParam)))), LONG(int16_t(HIWORD(uintptr_t(lParam))))};
  const UINT buttons = UINT(wParam) & (MK_LBUTTON | MK_RBUTTON);
  switch (message) {
    case WM_LBUTTONDOWN: m_motionArea.LeftDown(at, MotionPane()); break;
    case WM_MOUSEMOVE:
      if (buttons == MK_LBUTTON)
        m_motionArea.LeftDrag(at, MotionPane());
      else if (buttons == MK_RBUTTON)
        m_motionArea.RightDrag(at, MotionPane());
      break;
    case WM_RBUTTONUP: m_motionArea.RightUp(); break;
    default: break;
  }
}

void CMPEG4Wnd::DrawMotionGrid(CDC* dc, const RECT& rect) {
  const int x = rect.left, y = rect.top, width = rect.right - rect.left, height = rect.bottom - rect.top;
  for (int gx = x + MOTION_CELL; gx < x + width; gx += MOTION_CELL) dc->FillSolidRect(gx, y, 1, height, kGridColour);
  for (int gy = y + MOTION_CELL; gy < y + height; gy += MOTION_CELL) dc->FillSolidRect(x, gy, width, 1, kGridColour);
  // Cells outside the detection area are hatched; the cells in it stay clear.
  const MotionAreaView view = m_motionArea.View();
  CPen hatch(PS_SOLID, 1, kOutsideColour);
  for (int r = 0; r < MOTION_ROWS && r * MOTION_CELL < height; ++r)
    for (int c = 0; c < MOTION_COLUMNS && c * MOTION_CELL < width; ++c)
      if (!view.inArea[r][c]) FillCellOutside(dc, &hatch, x + c * MOTION_CELL, y + r * MOTION_CELL);
  // The cells a right drag is about to take out.
  if (view.dragging) {
    CPen pen(PS_SOLID, 1, kDragColour);
    CPen* old = dc->SelectObject(&pen);
    const RECT& d = view.dragCells;
    dc->Rectangle(x + int(d.left) * MOTION_CELL, y + int(d.top) * MOTION_CELL,
                  std::min(x + width, x + int(d.right + 1) * MOTION_CELL),
                  std::min(y + height, y + int(d.bottom + 1) * MOTION_CELL));
    dc->SelectObject(old);
  }
}
