// The motion area of a channel: which cells of the server's grid (32 x 32 picture pixels, 23
// columns by 18 rows) count for motion detection. The operator edits it on the pane with the mouse:
// a left click toggles a cell, a left drag paints cells into the area, a right drag takes a
// rectangle of cells out. Applying sends the area to the server as "SDM" 'A' with the 54-byte mask.
#pragma once

#include <atomic>

#include "common/locked_list.h"
#include "net/channel_config.h"
#include "platform/core/types.h"
#include "video/motion_overlay.h"

// "SDM" bodies: the motion mode ('@' and 0 off, 1 motion detection, 2 motion tracking) and the mask
// ('A' and the 54 mask bytes).
constexpr BYTE kMotionModeCommand = 0x40;
constexpr BYTE kMotionMaskCommand = 0x41;
constexpr int kMotionMaskBodySize = 1 + int(sizeof(MotionMask));  // 55

// A pane shows its whole picture stretched over its client area.
struct PaneGeometry {
  int clientWidth = 0;
  int clientHeight = 0;
  int pictureWidth = 0;
  int pictureHeight = 0;
  // No picture drawn yet, or no area: the mouse edits nothing.
  bool Valid() const { return clientWidth > 0 && clientHeight > 0 && pictureWidth > 0 && pictureHeight > 0; }
  // The picture point under a client point; points off the pane are taken to its nearest edge.
  POINT ToPicture(POINT client) const;
};

// The grid cell of a picture point (its column and row, each kept inside the grid).
POINT MotionCellOf(POINT picture);

// The CLockedList of the cells in the motion area while it is edited, one point per cell.
using CLockedPointList = CLockedList<POINT>;

// What the drawing reads of the editor: which cells are in the area.
struct MotionAreaView {
  bool inArea[MOTION_ROWS][MOTION_COLUMNS] = {};
};

// Runs on the UI thread; the display thread only draws what View() and the cell size give.
class MotionAreaEditor {
 public:
  // Begin: every cell of the mask becomes a point of the area (rows top to bottom, cells left to
  // right); the mask and the camera flip are kept for a cancel.
  void Begin(const MotionMask& mask, int cameraFlip);
  // The mask of the area's cells, which become the saved area; the edited area is emptied.
  MotionMask Apply();
  // Editing ends without a change: the area is emptied.
  void Clear();
  MotionMask SavedMask() const { return m_savedMask; }
  int SavedCameraFlip() const { return m_savedCameraFlip; }

  // The mouse while editing, in the pane's client coordinates. Nothing before the first begin.
  void LeftDown(POINT client, const PaneGeometry& pane);
  void LeftDrag(POINT client, const PaneGeometry& pane);
  void RightDrag(POINT client, const PaneGeometry& pane);
  void RightUp();
  bool Dragging() const { return m_dragging; }

  bool HasCell(POINT cell) const;
  int PointCount() const { return int(m_motionEditCells.m_count.load()); }
  // A copy, for the display thread.
  MotionAreaView View() const;

  // The cell size in picture pixels: 32 from the first begin, 0 before.
  std::atomic<int> m_cellWidth{0};
  std::atomic<int> m_cellHeight{0};
  // The area being edited: one point per cell, in picture coordinates, so that a pane that changes
  // size while it is edited (another layout, full screen) keeps the cells where they are on the
  // picture.
  CLockedPointList m_motionEditCells;
  // The area as editing began with it, and as it was last applied.
  CLockedPointList m_motionEditSaved;
  // A right drag: its start corner (left, top) and end corner (right, bottom), picture
  // coordinates; all 0 when there is none. Whether one is under way is its own flag, since a drag
  // may start at the picture's first pixel.
  RECT m_dragRect{};

 private:
  bool Editable(const PaneGeometry& pane) const { return pane.Valid() && m_cellWidth > 0 && m_cellHeight > 0; }
  // The index of the cell's point, -1 when the cell is not in the area.
  int FindCell(POINT cell) const;
  void AddPoint(POINT picture);
  void EndDrag();

  MotionMask m_savedMask;
  int m_savedCameraFlip = 0;
  POINT m_lastLeftCell{-1, -1};
  bool m_dragging = false;
};
