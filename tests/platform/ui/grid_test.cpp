// The grid and the drop-down list on a real X server: what the dialogs set is what is shown, the
// events come from the user's input only, and a window made over a cell lies above it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <functional>
#include <vector>

#include "platform/ui/app.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/flex_grid.h"
#include "tests/tools/window_layer.h"

namespace {

struct Notice {
  UINT id;
  UINT code;
};

// A top-level window that holds the controls and records their notifications.
class Parent : public CWnd {
 public:
  Parent() {
    Create(nullptr, "grid parent", WS_VISIBLE, CRect(0, 0, 700, 500), nullptr, 0);
    Widget()->show();
    PumpUntil([this] { return Widget()->isVisible(); }, 2000);
  }
  BOOL OnCommand(WPARAM wParam, LPARAM) override {
    notices.push_back({LOWORD(wParam), HIWORD(wParam)});
    if (onNotice) onNotice();
    return TRUE;
  }
  std::vector<Notice> Take() {
    std::vector<Notice> out;
    out.swap(notices);
    return out;
  }
  std::vector<Notice> notices;
  std::function<void()> onNotice;
};

// A grid of the program's own kind: it records the mouse messages and where the current cell was
// when each arrived.
class RecordingGrid : public CMSFlexGrid {
 public:
  struct Mouse {
    UINT message;
    CPoint point;
    long row, col;
  };
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_ERASEBKGND) ++erases;
    if (message == WM_LBUTTONDOWN || message == WM_LBUTTONUP || message == WM_LBUTTONDBLCLK)
      mouse.push_back({message, CPoint(int16_t(LOWORD(uintptr_t(lParam))), int16_t(HIWORD(uintptr_t(lParam)))),
                       GetRow(), GetCol()});
    return CMSFlexGrid::WindowProc(message, wParam, lParam);
  }
  std::vector<Mouse> mouse;
  int erases = 0;
};

constexpr UINT kGridId = 1068;

class Grid : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    StartWindowLayerForTest();
  }
  void SetUp() override {
    ASSERT_TRUE(grid.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(10, 10, 610, 410), &parent, kGridId));
    PumpUntil([this] { return grid.Widget()->isVisible(); }, 2000);
  }
  QTableWidget* Table() { return grid.Widget()->findChild<QTableWidget*>(); }
  // The current cell's rectangle in the grid, in pixels.
  QRect CellPixels() {
    const int dx = grid.GetLogPixelsX(), dy = grid.GetLogPixelsY();
    return QRect(int(grid.GetCellLeft() * dx / 1440), int(grid.GetCellTop() * dy / 1440),
                 int(grid.GetCellWidth() * dx / 1440), int(grid.GetCellHeight() * dy / 1440));
  }
  QRect CellPixels(long row, long col) {
    grid.SetRow(row);
    grid.SetCol(col);
    return CellPixels();
  }
  // The widget under a point of the grid and the point in it.
  std::pair<QWidget*, QPoint> Target(QPoint p) {
    QWidget* w = grid.Widget()->childAt(p);
    return {w, w->mapFrom(grid.Widget(), p)};
  }
  void Click(QPoint p) {
    auto [w, at] = Target(p);
    QTest::mouseClick(w, Qt::LeftButton, {}, at);
  }
  void DoubleClick(QPoint p) {
    auto [w, at] = Target(p);
    QTest::mouseDClick(w, Qt::LeftButton, {}, at);
  }
  QImage Picture() { return grid.Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
  // The bounding box of dark (text) pixels inside a rectangle of the picture.
  static QRect DarkBox(const QImage& img, const QRect& area) {
    QRect box;
    for (int y = area.top() + 2; y < area.bottom() - 1; ++y)
      for (int x = area.left() + 2; x < area.right() - 1; ++x)
        if (qGray(img.pixel(x, y)) < 100) box |= QRect(x, y, 1, 1);
    return box;
  }
  void Fill(long rows, long cols) {
    grid.SetRows(rows);
    grid.SetCols(cols);
    CString t;
    for (long r = 0; r < rows; ++r)
      for (long c = 0; c < cols; ++c) {
        grid.SetRow(r);
        grid.SetCol(c);
        t.Format("r%ldc%ld", r, c);
        grid.SetText(t);
      }
  }

  Parent parent;
  RecordingGrid grid;
};

// A grid of the program's own may fill its cells on its first background erase.
TEST_F(Grid, TheFirstBackgroundEraseArrivesWhenShown) {
  EXPECT_TRUE(PumpUntil([this] { return grid.erases > 0; }, 2000));
}

TEST_F(Grid, StartsAsTheControlDoes) {
  EXPECT_EQ(grid.GetRows(), 2);
  EXPECT_EQ(grid.GetCols(), 2);
  EXPECT_EQ(grid.GetFixedRows(), 1);
  EXPECT_EQ(grid.GetFixedCols(), 1);
  EXPECT_EQ(grid.GetRow(), 1);
  EXPECT_EQ(grid.GetCol(), 1);
  EXPECT_EQ(grid.GetText(), "");
}

TEST_F(Grid, CellsKeepTheirTextThroughRowCountChanges) {
  Fill(5, 3);
  EXPECT_EQ(grid.GetTextMatrix(0, 2), "r0c2");  // the header row
  EXPECT_EQ(grid.GetTextMatrix(4, 1), "r4c1");
  grid.SetRow(4);
  grid.SetRows(3);  // rows 3 and 4 go; the current row stays inside
  EXPECT_EQ(grid.GetRows(), 3);
  EXPECT_EQ(grid.GetRow(), 2);
  EXPECT_EQ(grid.GetTextMatrix(2, 2), "r2c2");
  grid.SetRows(5);  // new rows are empty
  EXPECT_EQ(grid.GetTextMatrix(3, 1), "");
  EXPECT_EQ(grid.GetTextMatrix(4, 2), "");
  grid.SetRows(0);  // never below the fixed row
  EXPECT_EQ(grid.GetRows(), 1);
  EXPECT_EQ(grid.GetRow(), 0);
  EXPECT_EQ(grid.GetTextMatrix(0, 1), "r0c1");
  // The header row's texts are on the screen in the table's header.
  EXPECT_EQ(Table()->horizontalHeaderItem(1)->text(), "r0c1");
}

TEST_F(Grid, RowAndColSetInCodeRaiseNothingAndStayInside) {
  Fill(4, 4);
  parent.Take();
  grid.SetRow(3);
  grid.SetCol(2);
  grid.SetRow(0);
  grid.SetRow(3);
  EXPECT_TRUE(parent.Take().empty());
  grid.SetRow(4);  // outside: refused
  grid.SetCol(-1);
  EXPECT_EQ(grid.GetRow(), 3);
  EXPECT_EQ(grid.GetCol(), 2);
  EXPECT_EQ(grid.GetText(), "r3c2");
}

TEST_F(Grid, ColoursAlignmentAndClear) {
  Fill(4, 3);
  grid.SetRow(2);
  grid.SetCol(1);
  EXPECT_EQ(grid.GetCellBackColor(), 0u);  // the grid's own colour
  grid.SetCellBackColor(RGB(1, 1, 1));
  grid.SetCellForeColor(RGB(255, 255, 255));
  EXPECT_EQ(grid.GetCellBackColor(), RGB(1, 1, 1));
  EXPECT_EQ(grid.GetCellForeColor(), RGB(255, 255, 255));
  grid.SetColAlignment(2, flexAlignRightCenter);
  grid.SetCellAlignment(flexAlignCenterCenter);
  EXPECT_EQ(grid.GetCellAlignment(), flexAlignCenterCenter);
  grid.SetCol(2);
  EXPECT_EQ(grid.GetCellAlignment(), flexAlignRightCenter);  // the column's
  grid.SetColWidth(2, 2000);

  // What is on the screen: a dark cell with light text, white cells around it.
  QApplication::processEvents();
  QImage img = Picture();
  const QRect dark = CellPixels(2, 1);
  EXPECT_EQ(img.pixel(dark.left() + 3, dark.top() + 2), qRgb(1, 1, 1));
  const QRect plain = CellPixels(3, 1);
  EXPECT_EQ(img.pixel(plain.left() + 3, plain.top() + 2), qRgb(255, 255, 255));

  grid.Clear();
  EXPECT_EQ(grid.GetRows(), 4);
  EXPECT_EQ(grid.GetCols(), 3);
  grid.SetRow(2);
  grid.SetCol(1);
  EXPECT_EQ(grid.GetText(), "");
  EXPECT_EQ(grid.GetCellBackColor(), 0u);
  EXPECT_EQ(grid.GetCellForeColor(), 0u);
  EXPECT_EQ(grid.GetCellAlignment(), flexAlignGeneral);
  EXPECT_EQ(grid.GetColAlignment(2), flexAlignRightCenter);  // a column's setting stays
  EXPECT_EQ(grid.GetColWidth(2), 2000);
  EXPECT_EQ(grid.GetTextMatrix(0, 0), "");
}

TEST_F(Grid, TextSitsWhereTheAlignmentPutsIt) {
  grid.SetRows(4);
  grid.SetCols(2);
  grid.SetColWidth(1, 4000);
  struct Case {
    long row;
    short alignment;
  } cases[] = {{1, flexAlignLeftCenter}, {2, flexAlignCenterCenter}, {3, flexAlignRightCenter}};
  for (const Case& c : cases) {
    grid.SetRow(c.row);
    grid.SetCol(1);
    grid.SetText("MMMM");
    grid.SetCellAlignment(c.alignment);
  }
  grid.SetRow(0);  // no current cell among the data rows: no focus frame in the picture
  QApplication::processEvents();
  const QImage img = Picture();
  for (const Case& c : cases) {
    const QRect cell = CellPixels(c.row, 1);
    const QRect text = DarkBox(img, cell);
    ASSERT_FALSE(text.isEmpty()) << "row " << c.row;
    const int left = text.left() - cell.left(), right = cell.right() - text.right();
    if (c.alignment == flexAlignLeftCenter) {
      EXPECT_LT(left, 10) << right;
    } else if (c.alignment == flexAlignCenterCenter) {
      EXPECT_NEAR(left, right, 3);
    } else {
      EXPECT_LT(right, 10) << left;
    }
    EXPECT_NEAR(text.center().y(), cell.center().y(), 3);
  }
}

TEST_F(Grid, SizesInTwipsAndCellGeometry) {
  Fill(4, 3);
  const int dx = grid.GetLogPixelsX(), dy = grid.GetLogPixelsY();
  grid.SetColWidth(0, 1200);
  grid.SetColWidth(1, 1700);
  grid.SetRowHeight(0, 300);
  grid.SetRowHeight(2, 450);
  EXPECT_EQ(grid.GetColWidth(1), 1700);
  const QRect c00 = CellPixels(0, 0), c01 = CellPixels(0, 1), c11 = CellPixels(1, 1), c21 = CellPixels(2, 1),
              c31 = CellPixels(3, 1);
  EXPECT_NEAR(c00.width(), 1200 * dx / 1440, 1);
  EXPECT_NEAR(c01.width(), 1700 * dx / 1440, 1);
  EXPECT_NEAR(c00.height(), 300 * dy / 1440, 1);
  EXPECT_NEAR(c21.height(), 450 * dy / 1440, 1);
  // Cells follow one another.
  EXPECT_NEAR(c01.left(), c00.left() + c00.width(), 1);
  EXPECT_NEAR(c11.top(), c01.top() + c01.height(), 1);
  EXPECT_NEAR(c31.top(), c21.top() + c21.height(), 1);
  EXPECT_EQ(c11.left(), c01.left());
  // The header is on the screen where the geometry says.
  QHeaderView* h = Table()->horizontalHeader();
  EXPECT_NEAR(h->mapTo(grid.Widget(), QPoint(0, 0)).y(), c00.top(), 1);
  EXPECT_NEAR(h->height(), c00.height(), 1);
}

TEST_F(Grid, AClickMakesTheCellCurrentBeforeTheButtonComesUp) {
  Fill(5, 4);
  grid.SetRow(1);
  grid.SetCol(1);
  parent.Take();
  const QRect cell = CellPixels(3, 2);
  grid.SetRow(1);
  grid.SetCol(1);
  grid.mouse.clear();
  Click(cell.center());
  EXPECT_EQ(grid.GetRow(), 3);
  EXPECT_EQ(grid.GetCol(), 2);
  ASSERT_EQ(grid.mouse.size(), 2u);
  EXPECT_EQ(grid.mouse[0].message, UINT(WM_LBUTTONDOWN));
  EXPECT_EQ(grid.mouse[1].message, UINT(WM_LBUTTONUP));
  EXPECT_EQ(grid.mouse[1].row, 3);  // already current when the button came up
  EXPECT_EQ(grid.mouse[1].col, 2);
  EXPECT_NEAR(grid.mouse[1].point.x, cell.center().x(), 1);  // in the grid's own coordinates
  EXPECT_NEAR(grid.mouse[1].point.y, cell.center().y(), 1);
  std::vector<Notice> n = parent.Take();
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0].id, kGridId);
  EXPECT_EQ(n[0].code, GRIDN_SELCHANGE);

  // A click on a fixed column picks its row at the first free column; one on the header nothing.
  const QRect fixed = CellPixels(4, 0), header = CellPixels(0, 3);
  grid.SetRow(1);
  grid.SetCol(3);
  Click(fixed.center());
  EXPECT_EQ(grid.GetRow(), 4);
  EXPECT_EQ(grid.GetCol(), 1);
  EXPECT_EQ(parent.Take().size(), 1u);
  Click(header.center());
  EXPECT_EQ(grid.GetRow(), 4);
  EXPECT_EQ(grid.GetCol(), 1);
  EXPECT_TRUE(parent.Take().empty());
}

TEST_F(Grid, DoubleClickOnADataRowOnly) {
  Fill(4, 3);
  const QRect data = CellPixels(2, 2), header = CellPixels(0, 1);
  parent.Take();
  DoubleClick(data.center());
  std::vector<Notice> n = parent.Take();
  ASSERT_FALSE(n.empty());
  EXPECT_EQ(n.back().code, GRIDN_DBLCLICK);
  EXPECT_EQ(grid.GetRow(), 2);
  EXPECT_EQ(grid.GetCol(), 2);
  DoubleClick(header.center());
  for (const Notice& x : parent.Take()) EXPECT_NE(x.code, GRIDN_DBLCLICK);
}

TEST_F(Grid, ArrowKeysMoveTheCurrentCellWithinTheDataCells) {
  Fill(4, 3);
  grid.SetRow(1);
  grid.SetCol(1);
  Table()->setFocus();
  parent.Take();
  QTest::keyClick(Table(), Qt::Key_Down);
  EXPECT_EQ(grid.GetRow(), 2);
  QTest::keyClick(Table(), Qt::Key_Right);
  EXPECT_EQ(grid.GetCol(), 2);
  EXPECT_EQ(parent.Take().size(), 2u);
  QTest::keyClick(Table(), Qt::Key_Right);  // the last column: nowhere to go, nothing raised
  QTest::keyClick(Table(), Qt::Key_PageDown);
  EXPECT_EQ(grid.GetRow(), 3);
  EXPECT_EQ(parent.Take().size(), 1u);
  QTest::keyClick(Table(), Qt::Key_Up);
  QTest::keyClick(Table(), Qt::Key_Up);
  QTest::keyClick(Table(), Qt::Key_Up);  // never into the header row
  EXPECT_EQ(grid.GetRow(), 1);
  QTest::keyClick(Table(), Qt::Key_Home);
  EXPECT_EQ(grid.GetCol(), 1);  // nor into the fixed column
}

TEST_F(Grid, TheViewStaysWhereItIsWhenCodeMovesTheCurrentCell) {
  Fill(100, 3);
  QScrollBar* bar = Table()->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  grid.SetRow(99);
  grid.SetCol(2);
  QApplication::processEvents();
  EXPECT_EQ(bar->value(), 0);
  // The keys bring the current cell into view.
  grid.SetRow(1);
  Table()->setFocus();
  for (int i = 0; i < 60; ++i) QTest::keyClick(Table(), Qt::Key_Down);
  EXPECT_EQ(grid.GetRow(), 61);
  EXPECT_GT(bar->value(), 0);
  const QRect cell = CellPixels(61, 1);
  EXPECT_TRUE(grid.Widget()->rect().contains(cell.center()));
}

TEST_F(Grid, ADisabledGridTakesNoClicks) {
  Fill(4, 3);
  const QRect cell = CellPixels(3, 2);
  grid.SetRow(1);
  grid.SetCol(1);
  parent.Take();
  grid.EnableWindow(FALSE);
  // Real input: a disabled widget gets none.
  Click(cell.center());
  EXPECT_EQ(grid.GetRow(), 1);
  EXPECT_TRUE(parent.Take().empty());
  EXPECT_EQ(grid.GetTextMatrix(3, 2), "r3c2");  // its texts stay
}

TEST_F(Grid, AListMadeOverACellLiesAboveIt) {
  Fill(5, 3);
  const QRect cell = CellPixels(3, 2);
  CComboBox list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VSCROLL | CBS_DROPDOWNLIST, CRect(10, 10, 200, 100), &grid, 1));
  list.AddString("Off");
  list.AddString("On");
  list.MoveWindow(cell.left(), cell.top(), cell.width(), cell.height(), FALSE);
  list.ShowWindow(SW_SHOW);
  QApplication::processEvents();
  QWidget* top = grid.Widget()->childAt(cell.center());
  ASSERT_NE(top, nullptr);
  EXPECT_TRUE(top == list.Widget() || list.Widget()->isAncestorOf(top));
  RECT r;
  list.GetClientRect(&r);
  EXPECT_EQ(r.right, cell.width());
  EXPECT_EQ(r.bottom, cell.height());
}

// The drop-down list on its own.
TEST_F(Grid, DropDownListTellsTheUsersChoicesOnly) {
  CComboBox list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, CRect(20, 440, 200, 600), &parent, 7));
  // A rectangle reaching over the open list: the control is one line high.
  RECT r;
  list.GetClientRect(&r);
  EXPECT_LT(r.bottom, 40);
  EXPECT_EQ(list.GetCurSel(), CB_ERR);
  EXPECT_EQ(list.AddString("b"), 0);
  EXPECT_EQ(list.AddString("a"), 1);  // not sorted
  EXPECT_EQ(list.InsertString(0, "c"), 0);
  EXPECT_EQ(list.GetCurSel(), CB_ERR);  // adding selects nothing
  EXPECT_EQ(list.GetLBText(1), "b");
  EXPECT_EQ(list.SetCurSel(5), CB_ERR);
  EXPECT_EQ(list.GetCurSel(), CB_ERR);
  parent.Take();
  list.SetCurSel(2);
  EXPECT_TRUE(parent.Take().empty());
  // The user's choice by the keyboard, and the same choice again by the list.
  auto* combo = qobject_cast<QComboBox*>(list.Widget());
  combo->setFocus();
  QTest::keyClick(combo, Qt::Key_Up);
  EXPECT_EQ(list.GetCurSel(), 1);
  std::vector<Notice> n = parent.Take();
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0].id, 7u);
  EXPECT_EQ(n[0].code, CBN_SELCHANGE);
  EXPECT_EQ(list.DeleteString(1), 2);
  EXPECT_EQ(list.GetCurSel(), CB_ERR);  // the selected item went
  list.ResetContent();
  EXPECT_EQ(list.GetCount(), 0);
}

}  // namespace
