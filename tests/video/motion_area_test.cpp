// The motion-area editor: the mask's cells as points and back, clicks that toggle, left drags that
// paint, right drags that take a rectangle out, and cells that stay on the picture when the pane
// changes size.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <utility>

#include "video/motion_area.h"

namespace {

using Cell = std::pair<int, int>;  // column, row

// The mask layout written out here, independently of the editor: per row three bytes, cells 0-7
// in byte 0, 8-14 in bits 7-1 of byte 1, 15-22 in byte 2, most significant bit first.
void PutCell(MotionMask& m, int column, int row) {
  int byte = column < 8 ? 0 : column < 15 ? 1 : 2;
  int bit = column < 8 ? 7 - column : column < 15 ? 15 - column : 22 - column;
  m.bytes[3 * row + byte] |= BYTE(1u << bit);
}

MotionMask MaskOf(const std::set<Cell>& cells) {
  MotionMask m;
  for (auto [c, r] : cells) PutCell(m, c, r);
  return m;
}

std::set<Cell> AllCells() {
  std::set<Cell> s;
  for (int r = 0; r < MOTION_ROWS; ++r)
    for (int c = 0; c < MOTION_COLUMNS; ++c) s.insert({c, r});
  return s;
}

std::set<Cell> CellsOf(const MotionAreaEditor& e) {
  MotionAreaView v = e.View();
  std::set<Cell> s;
  for (int r = 0; r < MOTION_ROWS; ++r)
    for (int c = 0; c < MOTION_COLUMNS; ++c)
      if (v.inArea[r][c]) s.insert({c, r});
  return s;
}

bool SameMask(const MotionMask& a, const MotionMask& b) { return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0; }

// A 4x4-layout pane and a full-screen one, both showing a D1 picture.
const PaneGeometry kSmall{273, 220, 720, 576};
const PaneGeometry kFull{1280, 1024, 720, 576};

// The client point at the middle of a cell.
POINT Middle(const PaneGeometry& g, int column, int row) {
  return POINT{LONG((column * 32 + 16) * g.clientWidth / g.pictureWidth),
               LONG((row * 32 + 16) * g.clientHeight / g.pictureHeight)};
}

TEST(MotionArea, BeginThenApplyGivesTheMaskBack) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 20; ++trial) {
    std::set<Cell> cells;
    for (int r = 0; r < MOTION_ROWS; ++r)
      for (int c = 0; c < MOTION_COLUMNS; ++c)
        if (rng() % 3 == 0) cells.insert({c, r});
    if (trial == 0) cells.clear();
    if (trial == 1) cells = AllCells();
    MotionMask mask = MaskOf(cells);
    MotionAreaEditor e;
    e.Begin(mask, 1);
    EXPECT_EQ(CellsOf(e), cells) << trial;
    EXPECT_EQ(e.PointCount(), int(cells.size())) << trial;
    EXPECT_EQ(e.m_motionEditSaved.m_count.load(), cells.size()) << trial;
    EXPECT_TRUE(SameMask(e.Apply(), mask)) << trial;
    EXPECT_EQ(e.PointCount(), 0);
    EXPECT_EQ(e.m_motionEditSaved.m_count.load(), cells.size()) << "the applied area is kept";
    EXPECT_TRUE(SameMask(e.SavedMask(), mask));
    EXPECT_EQ(e.SavedCameraFlip(), 1);
  }
}

TEST(MotionArea, TheBitBesideCell14MeansCell14) {
  MotionMask fromServer;
  fromServer.bytes[3 * 4 + 1] = 0x01;  // row 4: bit 0 of its middle byte only
  fromServer.bytes[3 * 9 + 1] = 0x03;  // row 9: cell 14 and the bit beside it
  MotionAreaEditor e;
  e.Begin(fromServer, 0);
  EXPECT_EQ(CellsOf(e), (std::set<Cell>{{14, 4}, {14, 9}}));
  EXPECT_EQ(e.PointCount(), 2);  // one point per cell
  MotionMask sent = e.Apply();
  EXPECT_EQ(sent.bytes[3 * 4 + 1], 0x02);
  EXPECT_EQ(sent.bytes[3 * 9 + 1], 0x02);
}

TEST(MotionArea, AClickTogglesItsCell) {
  MotionAreaEditor e;
  e.Begin(MaskOf({{3, 3}}), 0);
  e.LeftDown(Middle(kSmall, 7, 6), kSmall);
  EXPECT_EQ(CellsOf(e), (std::set<Cell>{{3, 3}, {7, 6}}));
  e.LeftDown(Middle(kSmall, 7, 6), kSmall);
  e.LeftDown(Middle(kSmall, 3, 3), kSmall);
  EXPECT_TRUE(CellsOf(e).empty());
  e.LeftDown(Middle(kSmall, 3, 3), kSmall);
  EXPECT_TRUE(SameMask(e.Apply(), MaskOf({{3, 3}})));
}

TEST(MotionArea, ALeftDragPaintsTheCellsItCrosses) {
  MotionAreaEditor e;
  e.Begin(MaskOf({{5, 8}}), 0);
  e.LeftDown(Middle(kSmall, 2, 8), kSmall);
  for (int x = Middle(kSmall, 2, 8).x; x <= Middle(kSmall, 9, 8).x; ++x) e.LeftDrag(POINT{x, Middle(kSmall, 2, 8).y}, kSmall);
  // Back over what is painted: a drag never takes a cell out.
  for (int x = Middle(kSmall, 9, 8).x; x >= Middle(kSmall, 4, 8).x; --x) e.LeftDrag(POINT{x, Middle(kSmall, 2, 8).y}, kSmall);
  std::set<Cell> want;
  for (int c = 2; c <= 9; ++c) want.insert({c, 8});
  EXPECT_EQ(CellsOf(e), want);
  EXPECT_EQ(e.PointCount(), 8);
}

TEST(MotionArea, ARightDragTakesOutEveryCellItsRectangleTouches) {
  struct Drag {
    const char* name;
    Cell from, to;
  } drags[] = {{"down and right", {3, 4}, {6, 7}}, {"up and left", {6, 7}, {3, 4}}, {"one cell", {10, 10}, {10, 10}},
               {"to the last column", {20, 0}, {22, 1}}, {"from the first cell", {0, 0}, {2, 2}}};
  for (const Drag& d : drags) {
    for (const PaneGeometry& g : {kSmall, kFull}) {
      MotionAreaEditor e;
      e.Begin(MaskOf(AllCells()), 0);
      POINT a = Middle(g, d.from.first, d.from.second), b = Middle(g, d.to.first, d.to.second);
      const int steps = 10;
      for (int i = 0; i <= steps; ++i)
        e.RightDrag(POINT{a.x + (b.x - a.x) * i / steps, a.y + (b.y - a.y) * i / steps}, g);
      EXPECT_TRUE(e.Dragging()) << d.name;
      const POINT start = g.ToPicture(a), end = g.ToPicture(b);
      EXPECT_EQ(e.m_dragRect.left, start.x) << d.name;
      EXPECT_EQ(e.m_dragRect.top, start.y) << d.name;
      EXPECT_EQ(e.m_dragRect.right, end.x) << d.name;
      EXPECT_EQ(e.m_dragRect.bottom, end.y) << d.name;
      e.RightUp();
      std::set<Cell> want = AllCells();
      for (int c = std::min(d.from.first, d.to.first); c <= std::max(d.from.first, d.to.first); ++c)
        for (int r = std::min(d.from.second, d.to.second); r <= std::max(d.from.second, d.to.second); ++r)
          want.erase({c, r});
      EXPECT_EQ(CellsOf(e), want) << d.name << " on " << g.clientWidth;
      EXPECT_FALSE(e.Dragging());
      EXPECT_EQ(e.m_dragRect.left | e.m_dragRect.top | e.m_dragRect.right | e.m_dragRect.bottom, 0) << d.name;
    }
  }
}

TEST(MotionArea, ADragThatLeavesThePaneStopsAtItsEdge) {
  MotionAreaEditor e;
  e.Begin(MaskOf(AllCells()), 0);
  e.RightDrag(Middle(kSmall, 2, 2), kSmall);
  e.RightDrag(POINT{-40, -300}, kSmall);
  e.RightUp();
  std::set<Cell> want = AllCells();
  for (int c = 0; c <= 2; ++c)
    for (int r = 0; r <= 2; ++r) want.erase({c, r});
  EXPECT_EQ(CellsOf(e), want);
  // Beyond the right and bottom edges: the last column and row, which the click takes out.
  e.LeftDown(POINT{5000, 5000}, kSmall);
  EXPECT_FALSE(e.HasCell(POINT{22, 17}));
  EXPECT_TRUE(e.HasCell(POINT{21, 17}));
}

// The operator changes the layout while editing: a cell clicked on the small pane is the same cell
// of the picture on the full-screen pane, and a click there takes it out again.
TEST(MotionArea, CellsStayOnThePictureWhenThePaneChangesSize) {
  MotionAreaEditor e;
  e.Begin(MotionMask{}, 0);
  e.LeftDown(Middle(kSmall, 10, 8), kSmall);
  e.LeftDown(Middle(kSmall, 21, 15), kSmall);
  EXPECT_EQ(CellsOf(e), (std::set<Cell>{{10, 8}, {21, 15}}));
  e.LeftDown(Middle(kFull, 10, 8), kFull);
  EXPECT_EQ(CellsOf(e), (std::set<Cell>{{21, 15}}));
  e.LeftDown(Middle(kFull, 4, 4), kFull);
  EXPECT_TRUE(SameMask(e.Apply(), MaskOf({{21, 15}, {4, 4}})));
}

TEST(MotionArea, WithoutAPictureTheMouseEditsNothing) {
  MotionAreaEditor e;
  // Never begun: no cell size yet.
  EXPECT_EQ(e.m_cellWidth.load(), 0);
  e.LeftDown(Middle(kSmall, 1, 1), kSmall);
  EXPECT_EQ(e.PointCount(), 0);
  e.Begin(MaskOf({{1, 1}}), 0);
  EXPECT_EQ(e.m_cellWidth.load(), 32);
  EXPECT_EQ(e.m_cellHeight.load(), 32);
  const PaneGeometry none{273, 220, 0, 0};
  e.LeftDown(POINT{10, 10}, none);
  e.LeftDrag(POINT{50, 10}, none);
  e.RightDrag(POINT{10, 10}, none);
  e.RightUp();
  EXPECT_EQ(CellsOf(e), (std::set<Cell>{{1, 1}}));
}

TEST(MotionArea, ACifPictureHasItsOwnCells) {
  const PaneGeometry cif{273, 220, 352, 288};
  MotionAreaEditor e;
  e.Begin(MotionMask{}, 0);
  e.LeftDown(Middle(cif, 10, 8), cif);  // the last whole cells of 352 x 288
  e.LeftDown(POINT{272, 219}, cif);     // the bottom-right corner is the same cell
  EXPECT_TRUE(CellsOf(e).empty());
  e.LeftDown(POINT{0, 0}, cif);
  EXPECT_TRUE(SameMask(e.Apply(), MaskOf({{0, 0}})));
}

}  // namespace
