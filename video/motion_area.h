// The motion area of a channel: which cells of the server's grid (32 x 32 picture pixels, 23
// columns by 18 rows) count for motion detection. The operator edits it on the pane with the mouse:
// a left click toggles a cell, a left drag paints cells into the area, a right drag takes a
// rectangle of cells out. Applying sends the area to the server as "SDM" 'A' with the 54-byte mask.
//
// The editor keeps its cells as points in picture coordinates, so a pane that changes size (another
// layout, full screen) while the area is edited keeps them where they were on the picture.
#pragma once

#include <mutex>
#include <vector>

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

// What the drawing reads of the editor: which cells are in the area, and the cells a right drag
// would take out (none while no drag is under way).
struct MotionAreaView {
  bool inArea[MOTION_ROWS][MOTION_COLUMNS] = {};
  bool dragging = false;
  RECT dragCells{};  // columns and rows, inclusive
};

class MotionAreaEditor {
 public:
  // Begin: every cell of the mask becomes a point of the area (rows top to bottom, cells left to
  // right); the mask and the camera flip are kept for a cancel.
  void Begin(const MotionMask& mask, int cameraFlip);
  // The mask of the area's cells; the area is emptied.
  MotionMask Apply();
  // Editing ends without a change: the area is emptied.
  void Clear();
  MotionMask SavedMask() const;
  int SavedCameraFlip() const;

  // The mouse while editing, in the pane's client coordinates.
  void LeftDown(POINT client, const PaneGeometry& pane);
  void LeftDrag(POINT client, const PaneGeometry& pane);
  void RightDrag(POINT client, const PaneGeometry& pane);
  void RightUp();

  bool HasCell(POINT cell) const;
  int PointCount() const;
  // A copy, for the display thread.
  MotionAreaView View() const;

 private:
  // Under the lock.
  int FindCell(POINT cell) const;
  void AddPoint(POINT picture);

  mutable std::mutex m_lock;
  std::vector<POINT> m_cells;  // picture coordinates, one point per cell in the area
  MotionMask m_savedMask;
  int m_savedCameraFlip = 0;
  POINT m_lastLeftCell{-1, -1};
  bool m_dragging = false;
  POINT m_dragStart{};  // picture coordinates
  POINT m_dragEnd{};
};
