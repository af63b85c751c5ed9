// CMSFlexGrid: a grid of text cells over QTableWidget, driven the way the program's dialogs drive
// their grid control: a current cell (Row, Col) through which Text, the cell colours and the cell
// alignment are read and written, row and column sizes in twips, cell geometry in twips, Clear,
// and the DblClick and SelChange events.
//
// Row 0 is the fixed header row (FixedRows 1, the default): it stays in view when the rows scroll.
// The first FixedCols columns (1 by default) are shaded as fixed cells. A click on a cell makes it
// the current cell (a click on a fixed column takes the first column that is not fixed) before the
// mouse messages reach the window, and raises SelChange; the arrow keys move the current cell. A
// double click on a data row raises DblClick. Setting Row or Col in code raises nothing.
//
// The events go to the parent as WM_COMMAND (the grid's id, GRIDN_SELCHANGE or GRIDN_DBLCLICK),
// through OnSelChange and OnDblClick, which a grid of the program's own may override. Its mouse
// messages (OnLButtonDown, OnLButtonUp, ...) arrive in the grid's coordinates, and windows created
// as its children (a drop-down list over a cell) lie above the cells.
#pragma once

#include <vector>

#include "platform/ui/wnd.h"

class QTableWidget;
class QTableWidgetItem;

// The grid's alignments.
constexpr short flexAlignLeftTop = 0;
constexpr short flexAlignLeftCenter = 1;
constexpr short flexAlignLeftBottom = 2;
constexpr short flexAlignCenterTop = 3;
constexpr short flexAlignCenterCenter = 4;
constexpr short flexAlignCenterBottom = 5;
constexpr short flexAlignRightTop = 6;
constexpr short flexAlignRightCenter = 7;
constexpr short flexAlignRightBottom = 8;
constexpr short flexAlignGeneral = 9;  // numbers right, other text left, centred vertically

// Notification codes of WM_COMMAND from the grid: the control's event ids (SelChange 69, and the
// stock DblClick event -601 as a 16-bit code).
constexpr UINT GRIDN_SELCHANGE = 69;
constexpr UINT GRIDN_DBLCLICK = 0xFDA7;

class CMSFlexGrid : public CWnd {
 public:
  CMSFlexGrid();
  ~CMSFlexGrid() override;

  long GetRows() const { return rows_; }
  // At least FixedRows; rows beyond the new count go, new rows are empty. Row is kept inside.
  void SetRows(long rows);
  long GetCols() const { return cols_; }
  void SetCols(long cols);
  long GetFixedRows() const { return fixedRows_; }
  void SetFixedRows(long fixed);  // 0 or 1
  long GetFixedCols() const { return fixedCols_; }
  void SetFixedCols(long fixed);

  // The current cell. A value outside the grid is refused and the current cell stays.
  long GetRow() const { return row_; }
  void SetRow(long row);
  long GetCol() const { return col_; }
  void SetCol(long col);

  // Of the current cell.
  CString GetText() const;
  void SetText(const char* text);
  CString GetTextMatrix(long row, long col) const;
  // 0 means the grid's own colour (black is RGB(0, 0, 1)).
  COLORREF GetCellBackColor() const;
  void SetCellBackColor(COLORREF colour);
  COLORREF GetCellForeColor() const;
  void SetCellForeColor(COLORREF colour);
  // flexAlign...; a cell without an alignment of its own follows its column's.
  short GetCellAlignment() const;
  void SetCellAlignment(short alignment);

  short GetColAlignment(long col) const;
  void SetColAlignment(long col, short alignment);
  // Twips (1440 a logical inch).
  long GetColWidth(long col) const;
  void SetColWidth(long col, long twips);
  long GetRowHeight(long row) const;
  void SetRowHeight(long row, long twips);

  // The current cell's rectangle in the grid's client area, in twips, as it is shown now.
  long GetCellLeft() const;
  long GetCellTop() const;
  long GetCellWidth() const;
  long GetCellHeight() const;

  // Empties every cell and drops every cell's colours and alignment; the row and column counts,
  // sizes and column alignments stay.
  void Clear();

  // The grid's pixels per logical inch, for turning twips into pixels.
  int GetLogPixelsX() const;
  int GetLogPixelsY() const;

  // The cell under a point of the grid's client area; false when there is none.
  bool HitTest(CPoint point, long* row, long* col) const;

 protected:
  // The events; the base tells the parent.
  virtual void OnSelChange();
  virtual void OnDblClick();

  QWidget* MakeWidget(QWidget* parent, DWORD style) override;

 private:
  friend class GridEvents;
  struct Cell;
  // The item of a cell, made when first needed; row 0 of a grid with a fixed row is the header.
  QTableWidgetItem* Item(long row, long col) const;
  QTableWidgetItem* FindItem(long row, long col) const;
  void ApplyAlignment(QTableWidgetItem* item, long row, long col) const;
  void ApplyColours(QTableWidgetItem* item, long row, long col) const;
  // The current cell's own colour of a kind (0: none), and setting it.
  COLORREF CellColour(int role) const;
  void SetCellColour(int role, COLORREF colour);
  QRect CellRect(long row, long col) const;  // pixels, in the grid's client area
  void ShowCurrent();
  // Input on the cells: the current cell moves, then the window's handlers and the events run.
  void MousePress(QWidget* source, const QPoint& pos, bool doubleClick);
  void MouseMessage(QWidget* source, UINT message, const QPoint& pos, Qt::MouseButtons buttons);
  bool KeyPress(int key);
  bool ClickToCell(const QPoint& gridPos, long* row, long* col) const;
  void LayoutTable();
  // The table is there: the window is up (or being made).
  bool Live() const { return table_ && (Widget() || building_); }

  QTableWidget* table_ = nullptr;
  class QObject* events_ = nullptr;
  long rows_ = 2;
  long cols_ = 2;
  long fixedRows_ = 1;
  long fixedCols_ = 1;
  long row_ = 1;
  long col_ = 1;
  std::vector<short> colAlignment_;
  std::vector<long> colTwips_;
  long headerTwips_ = 0;
  bool building_ = false;
};
