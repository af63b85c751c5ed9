/*
 * Presents a grid of text cells on top of a Qt table, with sizes given in twips and input passed
 * on as window messages. Grid row 0 lives in the table's horizontal header while there is a fixed
 * row, so grid rows and table rows differ by fixedRows_. The grid keeps its own current cell in
 * row_ and col_ and mirrors it into the table. An event filter takes mouse and key input from the
 * table, moves that cell, and the parent then hears of it through WM_COMMAND. Cell text and a
 * cell's own colours and alignment are stored in the Qt items.
 */
#include "platform/ui/flex_grid.h"

#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTableWidget>
#include <algorithm>

QWidget* NewWndWidget(CWnd* owner, QWidget* parent, Qt::WindowFlags flags);
CWnd* FindWndByWidget(QWidget* w);
int QtKeyToVirtualKey(const QKeyEvent* e);

namespace {

// What a cell keeps of its own besides its text; a missing value follows the grid and the column.
constexpr int kOwnAlignmentRole = Qt::UserRole + 1;
constexpr int kOwnBackRole = Qt::UserRole + 2;
constexpr int kOwnForeRole = Qt::UserRole + 3;

constexpr int kTwipsPerInch = 1440;

// The result is truncated: 20 pixels at 96 dpi give 300 twips. A dpi of zero or less yields 0
// instead of a division by zero.
long PixelsToTwips(int pixels, int dpi) { return dpi > 0 ? long(pixels) * kTwipsPerInch / dpi : 0; }
// Adding half the divisor rounds to the nearest pixel: 100 twips at 96 dpi come to 10320 / 1440,
// which is 7.
int TwipsToPixels(long twips, int dpi) { return int((twips * dpi + kTwipsPerInch / 2) / kTwipsPerInch); }

// The whole trimmed text must parse as a number: " 12.5 " passes, while "12 kg" and an empty cell
// do not.
bool LooksNumeric(const QString& text) {
  bool ok = false;
  text.trimmed().toDouble(&ok);
  return ok;
}

// A specific alignment packs two choices into one number, the horizontal one as a / 3 and the
// vertical one as a % 3. So 7 gives right (7 / 3 = 2) and middle (7 % 3 = 1). General alignment,
// and a value out of range, goes by the text instead, which also keeps the table lookups within
// bounds.
Qt::Alignment ToQtAlignment(short a, const QString& text) {
  if (a == flexAlignGeneral || a < 0 || a > flexAlignGeneral)
    return (LooksNumeric(text) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
  static const Qt::Alignment horizontal[3] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
  static const Qt::Alignment vertical[3] = {Qt::AlignTop, Qt::AlignVCenter, Qt::AlignBottom};
  return horizontal[a / 3] | vertical[a % 3];
}

// The header row takes the height the grid gives it, not the one its texts ask for.
class GridHeader : public QHeaderView {
 public:
  explicit GridHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}
  QSize sizeHint() const override {
    QSize s = QHeaderView::sizeHint();
    if (height_ >= 0) s.setHeight(height_);
    return s;
  }
  QSize minimumSizeHint() const override {
    QSize s = QHeaderView::minimumSizeHint();
    if (height_ >= 0) s.setHeight(height_);
    return s;
  }
  // Height in pixels; while it is negative, Qt's own size hints apply.
  int height_ = -1;
};

class GridTable : public QTableWidget {
 public:
  using QTableWidget::QTableWidget;
  // updateGeometries() is protected in Qt, so this subclass opens it to the grid, which calls it
  // after changing the header height.
  void Relayout() { updateGeometries(); }
};

}  // namespace

// The Qt side of the grid: input on the cells and the header, and the container's size.
class GridEvents : public QObject {
 public:
  GridEvents(QWidget* container, QObject* parent) : QObject(parent), container_(container) {}

  bool eventFilter(QObject* o, QEvent* e) override {
    // The grid is looked up from the container on every event rather than stored, so an event that
    // arrives when no grid is attached to the widget is left to Qt.
    auto* grid = dynamic_cast<CMSFlexGrid*>(FindWndByWidget(container_));
    if (!grid || !grid->table_) return false;
    QWidget* source = qobject_cast<QWidget*>(o);
    const bool cells = o == grid->table_->viewport();
    const bool header = o == grid->table_->horizontalHeader()->viewport();
    switch (e->type()) {
      case QEvent::Resize:
        if (o == container_) grid->LayoutTable();
        return false;
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseMove: {
        // A disabled grid takes no input, however it arrives.
        if ((!cells && !header) || !source->isEnabled()) return false;
        // Qt reports a double click as press, release, double click, release, so the first press
        // has already selected the cell when the double click comes.
        auto* me = static_cast<QMouseEvent*>(e);
        const QPoint pos = me->position().toPoint();
        const bool left = me->button() == Qt::LeftButton;
        if (e->type() == QEvent::MouseMove) {
          grid->MouseMessage(source, WM_MOUSEMOVE, pos, me->buttons());
        } else if (e->type() == QEvent::MouseButtonRelease) {
          if (left || me->button() == Qt::RightButton)
            grid->MouseMessage(source, left ? WM_LBUTTONUP : WM_RBUTTONUP, pos, me->buttons());
        } else if (left) {
          grid->MousePress(source, pos, e->type() == QEvent::MouseButtonDblClick);
        } else if (me->button() == Qt::RightButton) {
          grid->MouseMessage(source, WM_RBUTTONDOWN, pos, me->buttons());
        }
        return true;  // the grid keeps its own current cell; the table neither selects nor edits
      }
      case QEvent::KeyPress: {
        if (o != grid->table_ || !grid->table_->isEnabled()) return false;
        auto* ke = static_cast<QKeyEvent*>(e);
        // A key that moves the current cell stops here and sends no WM_KEYDOWN; the remaining keys
        // with a virtual key code do send one.
        if (grid->KeyPress(ke->key())) return true;
        // Tab and the other keys go on to the window and then to the table (focus moves).
        if (int vk = QtKeyToVirtualKey(ke)) grid->WindowProc(WM_KEYDOWN, WPARAM(vk), 1);
        return ke->key() != Qt::Key_Tab && ke->key() != Qt::Key_Backtab;
      }
      default:
        return false;
    }
  }

 private:
  QWidget* container_;
};

// A width of -1 marks a column whose width was never set, as distinct from a width of 0.
CMSFlexGrid::CMSFlexGrid() : colAlignment_(size_t(cols_), flexAlignGeneral), colTwips_(size_t(cols_), -1) {}

CMSFlexGrid::~CMSFlexGrid() {
  // The window is taken down here, while this class's members and overrides still exist; once the
  // base destructor runs, virtual calls no longer reach them.
  DestroyWindow();
  table_ = nullptr;
}

// Builds the container, the table inside it and the custom header. The header and table types
// chosen here matter later: SetRowHeight casts back to them without a check.
QWidget* CMSFlexGrid::MakeWidget(QWidget* parent, DWORD) {
  QWidget* container = NewWndWidget(this, parent, parent ? Qt::Widget : Qt::Window);
  auto* table = new GridTable(container);
  table_ = table;
  auto* header = new GridHeader(table);
  table->setHorizontalHeader(header);
  header->setSectionsClickable(false);
  header->setHighlightSections(false);
  header->setStretchLastSection(false);
  // Qt would otherwise enforce a minimum section size, and a column could not be made as narrow as
  // 0 pixels.
  header->setMinimumSectionSize(0);
  header->setSectionResizeMode(QHeaderView::Fixed);
  table->verticalHeader()->hide();
  table->verticalHeader()->setMinimumSectionSize(0);
  table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Four pixels are added to the font height, with a floor of 16: a font height of 15 gives rows
  // of 19, one of 10 gives 16. The header starts at the same height.
  const int rowPixels = std::max(16, table->fontMetrics().height() + 4);
  table->verticalHeader()->setDefaultSectionSize(rowPixels);
  header->height_ = rowPixels;
  table->setSelectionMode(QAbstractItemView::NoSelection);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setTabKeyNavigation(false);
  table->setWordWrap(false);
  table->setTextElideMode(Qt::ElideNone);
  table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  table->setFocusPolicy(Qt::StrongFocus);
  // The view stays where it is when code moves the current cell; the keys scroll it themselves.
  table->setAutoScroll(false);
  QPalette pal = table->palette();
  pal.setColor(QPalette::Base, Qt::white);
  pal.setColor(QPalette::Text, Qt::black);
  table->setPalette(pal);
  table->setColumnCount(int(cols_));
  table->setRowCount(int(rows_ - fixedRows_));

  // The container owns the filter as its Qt parent. Four objects are watched because the input is
  // split: resizes come to the container, keys to the table, and mouse events to the two
  // viewports.
  events_ = new GridEvents(container, container);
  container->installEventFilter(events_);
  table->installEventFilter(events_);
  table->viewport()->installEventFilter(events_);
  header->viewport()->installEventFilter(events_);
  table->setGeometry(0, 0, container->width(), container->height());
  // The items are created up front, so that column alignment and fixed column shading show on
  // cells that have not been written to yet.
  building_ = true;
  for (long r = 0; r < rows_; ++r)
    for (long c = 0; c < cols_; ++c) Item(r, c);
  building_ = false;
  return container;
}

void CMSFlexGrid::LayoutTable() {
  if (Widget() && table_) table_->setGeometry(Widget()->rect());
}

// Looks a cell up without creating it; null means out of range, not live, or no item yet. With one
// fixed row, grid row 0 is a header item and grid row 3 is table row 2.
QTableWidgetItem* CMSFlexGrid::FindItem(long row, long col) const {
  if (!Live() || row < 0 || row >= rows_ || col < 0 || col >= cols_) return nullptr;
  if (row < fixedRows_) return table_->horizontalHeaderItem(int(col));
  return table_->item(int(row - fixedRows_), int(col));
}

// Like FindItem, but fills an empty place with a new item, which the table then owns. The item is
// enabled but neither selectable nor editable.
QTableWidgetItem* CMSFlexGrid::Item(long row, long col) const {
  if (!Live() || row < 0 || row >= rows_ || col < 0 || col >= cols_) return nullptr;
  if (QTableWidgetItem* it = FindItem(row, col)) return it;
  auto* it = new QTableWidgetItem(QString());
  it->setFlags(Qt::ItemIsEnabled);
  if (row < fixedRows_)
    table_->setHorizontalHeaderItem(int(col), it);
  else
    table_->setItem(int(row - fixedRows_), int(col), it);
  ApplyAlignment(it, row, col);
  ApplyColours(it, row, col);
  return it;
}

// The cell's own alignment wins over the column's. Since general alignment depends on the text,
// this has to run again after each text change: "12" sits right, and "abc" put in its place sits
// left.
void CMSFlexGrid::ApplyAlignment(QTableWidgetItem* it, long, long col) const {
  QVariant own = it->data(kOwnAlignmentRole);
  short a = own.isValid() ? short(own.toInt()) : colAlignment_[size_t(col)];
  it->setData(Qt::TextAlignmentRole, int(ToQtAlignment(a, it->text())));
}

// A cell's own background comes first, then the button colour for fixed columns below the header,
// then the table's default. Storing an empty QVariant clears an earlier brush so that the default
// shows again.
void CMSFlexGrid::ApplyColours(QTableWidgetItem* it, long row, long col) const {
  QVariant back = it->data(kOwnBackRole), fore = it->data(kOwnForeRole);
  if (back.isValid())
    it->setBackground(ToQColor(COLORREF(back.toUInt())));
  else if (row >= fixedRows_ && col < fixedCols_)
    it->setBackground(table_->palette().color(QPalette::Button));
  else
    it->setData(Qt::BackgroundRole, QVariant());
  if (fore.isValid())
    it->setForeground(ToQColor(COLORREF(fore.toUInt())));
  else
    it->setData(Qt::ForegroundRole, QVariant());
}

void CMSFlexGrid::SetRows(long rows) {
  // The count cannot drop below the fixed rows, which keeps the table's row count from going
  // negative.
  rows = std::max(rows, fixedRows_);
  if (!Live()) {
    rows_ = rows;
    return;
  }
  const long old = rows_;
  rows_ = rows;
  table_->setRowCount(int(rows_ - fixedRows_));
  // New rows get their items at once; when the grid shrinks, this loop does not run. Going from 10
  // rows to 4 with row 7 current leaves row 3 current.
  for (long r = old; r < rows_; ++r)
    for (long c = 0; c < cols_; ++c) Item(r, c);
  if (row_ >= rows_) row_ = std::max(0L, rows_ - 1);
  ShowCurrent();
}

void CMSFlexGrid::SetCols(long cols) {
  cols = std::max(cols, fixedCols_);
  const long old = cols_;
  cols_ = cols;
  // Both column vectors must have their new size before Item() runs below, since creating an item
  // reads colAlignment_ at its column.
  colAlignment_.resize(size_t(cols_), flexAlignGeneral);
  colTwips_.resize(size_t(cols_), -1);
  if (col_ >= cols_) col_ = std::max(0L, cols_ - 1);
  if (!Live()) return;
  table_->setColumnCount(int(cols_));
  for (long r = 0; r < rows_; ++r)
    for (long c = old; c < cols_; ++c) Item(r, c);
  ShowCurrent();
}

void CMSFlexGrid::SetFixedRows(long fixed) {
  // The table has a single header row to offer, so a request for 5 fixed rows becomes 1.
  fixed = std::clamp(fixed, 0L, 1L);
  if (fixed == fixedRows_) return;
  // The cells keep their places: row 0 moves between the header and the first table row.
  std::vector<CString> first;
  // The texts are read before fixedRows_ changes, because it decides whether row 0 is looked up in
  // the header or in the table. Only text is carried over; a cell's own colours and alignment are
  // not.
  for (long c = 0; c < cols_; ++c) first.push_back(GetTextMatrix(0, c));
  if (Live()) {
    if (fixed == 0) {
      table_->insertRow(0);
      table_->horizontalHeader()->hide();
      for (long c = 0; c < cols_; ++c)
        if (QTableWidgetItem* h = table_->horizontalHeaderItem(int(c))) h->setText(QString());
    } else {
      table_->removeRow(0);
      table_->horizontalHeader()->show();
    }
  }
  // From here on Item(0, c) refers to the new home of row 0. A grid without rows grows to one when
  // a fixed row is asked for.
  fixedRows_ = fixed;
  rows_ = std::max(rows_, fixedRows_);
  for (long c = 0; c < cols_; ++c)
    if (QTableWidgetItem* it = Item(0, c)) {
      it->setText(QString::fromLocal8Bit(first[size_t(c)].GetString()));
      ApplyAlignment(it, 0, c);
      ApplyColours(it, 0, c);
    }
  ShowCurrent();
}

void CMSFlexGrid::SetFixedCols(long fixed) {
  // Fixed columns differ from the others in shading and in how clicks and keys treat them, so
  // recolouring the body cells is enough; text and column widths stay.
  fixedCols_ = std::clamp(fixed, 0L, cols_);
  for (long r = fixedRows_; r < rows_; ++r)
    for (long c = 0; c < cols_; ++c)
      if (QTableWidgetItem* it = FindItem(r, c)) ApplyColours(it, r, c);
}

void CMSFlexGrid::SetRow(long row) {
  // An index out of range is ignored and the current cell stays. Moving it from code does not call
  // OnSelChange, unlike a click or a key.
  if (row < 0 || row >= rows_) return;
  row_ = row;
  ShowCurrent();
}

void CMSFlexGrid::SetCol(long col) {
  if (col < 0 || col >= cols_) return;
  col_ = col;
  ShowCurrent();
}

// Copies row_ and col_ into the table's selection model. The fixed row is not part of the table's
// model, so a current cell there becomes an invalid index. NoUpdate moves the current index
// without selecting anything.
void CMSFlexGrid::ShowCurrent() {
  if (!Live()) return;
  QItemSelectionModel* sel = table_->selectionModel();
  if (row_ >= fixedRows_ && row_ < rows_ && col_ < cols_)
    sel->setCurrentIndex(table_->model()->index(int(row_ - fixedRows_), int(col_)), QItemSelectionModel::NoUpdate);
  else
    sel->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

CString CMSFlexGrid::GetText() const { return GetTextMatrix(row_, col_); }

// Gives an empty string for a cell out of range as well as for an empty one.
CString CMSFlexGrid::GetTextMatrix(long row, long col) const {
  QTableWidgetItem* it = FindItem(row, col);
  return it ? CString(it->text().toLocal8Bit().toStdString()) : CString();
}

void CMSFlexGrid::SetText(const char* text) {
  QTableWidgetItem* it = Item(row_, col_);
  if (!it) return;
  it->setText(QString::fromLocal8Bit(text ? text : ""));
  // The new text may switch a generally aligned cell between left and right.
  ApplyAlignment(it, row_, col_);
}

// Reads the current cell's own colour for the given role. 0 means it has none, even if the cell is
// shaded as part of a fixed column.
COLORREF CMSFlexGrid::CellColour(int role) const {
  QTableWidgetItem* it = FindItem(row_, col_);
  return it && it->data(role).isValid() ? COLORREF(it->data(role).toUInt()) : 0;
}

void CMSFlexGrid::SetCellColour(int role, COLORREF colour) {
  QTableWidgetItem* it = Item(row_, col_);
  if (!it) return;
  // Colour 0 removes the cell's own colour, so the cell follows the grid again.
  it->setData(role, colour ? QVariant(uint(colour)) : QVariant());
  ApplyColours(it, row_, col_);
}

COLORREF CMSFlexGrid::GetCellBackColor() const { return CellColour(kOwnBackRole); }
void CMSFlexGrid::SetCellBackColor(COLORREF colour) { SetCellColour(kOwnBackRole, colour); }
COLORREF CMSFlexGrid::GetCellForeColor() const { return CellColour(kOwnForeRole); }
void CMSFlexGrid::SetCellForeColor(COLORREF colour) { SetCellColour(kOwnForeRole, colour); }

short CMSFlexGrid::GetCellAlignment() const {
  QTableWidgetItem* it = FindItem(row_, col_);
  if (!it) return flexAlignGeneral;
  QVariant own = it->data(kOwnAlignmentRole);
  return own.isValid() ? short(own.toInt()) : colAlignment_[size_t(col_)];
}

void CMSFlexGrid::SetCellAlignment(short alignment) {
  QTableWidgetItem* it = Item(row_, col_);
  if (!it || alignment < flexAlignLeftTop || alignment > flexAlignGeneral) return;
  it->setData(kOwnAlignmentRole, int(alignment));
  ApplyAlignment(it, row_, col_);
}

short CMSFlexGrid::GetColAlignment(long col) const {
  return col >= 0 && col < cols_ ? colAlignment_[size_t(col)] : flexAlignGeneral;
}

void CMSFlexGrid::SetColAlignment(long col, short alignment) {
  if (col < 0 || col >= cols_ || alignment < flexAlignLeftTop || alignment > flexAlignGeneral) return;
  colAlignment_[size_t(col)] = alignment;
  // Cells with an alignment of their own keep it, because ApplyAlignment prefers that one.
  for (long r = 0; r < rows_; ++r)
    if (QTableWidgetItem* it = FindItem(r, col)) ApplyAlignment(it, r, col);
}

long CMSFlexGrid::GetColWidth(long col) const {
  if (col < 0 || col >= cols_) return 0;
  // A width that was set is returned exactly as given. Measuring it would lose precision: 100
  // twips become 7 pixels at 96 dpi, and those read back as 105.
  if (colTwips_[size_t(col)] >= 0 || !Live()) return std::max(0L, colTwips_[size_t(col)]);
  return PixelsToTwips(table_->horizontalHeader()->sectionSize(int(col)), GetLogPixelsX());
}

void CMSFlexGrid::SetColWidth(long col, long twips) {
  if (col < 0 || col >= cols_ || twips < 0) return;
  colTwips_[size_t(col)] = twips;
  if (Live()) table_->horizontalHeader()->resizeSection(int(col), TwipsToPixels(twips, GetLogPixelsX()));
}

long CMSFlexGrid::GetRowHeight(long row) const {
  if (row < 0 || row >= rows_ || !Live()) return 0;
  // The header returns the twips it was given if they are above 0, and is measured otherwise. Body
  // rows are always measured, so they read back rounded to whole pixels.
  if (row < fixedRows_) return headerTwips_ > 0 ? headerTwips_ : PixelsToTwips(table_->horizontalHeader()->height(), GetLogPixelsY());
  return PixelsToTwips(table_->verticalHeader()->sectionSize(int(row - fixedRows_)), GetLogPixelsY());
}

void CMSFlexGrid::SetRowHeight(long row, long twips) {
  if (row < 0 || row >= rows_ || twips < 0 || !Live()) return;
  int pixels = TwipsToPixels(twips, GetLogPixelsY());
  if (row < fixedRows_) {
    headerTwips_ = twips;
    // Storing the height alone changes nothing on screen. The table asks the header for its size
    // hint when it recomputes its geometry, hence the Relayout() that follows.
    static_cast<GridHeader*>(table_->horizontalHeader())->height_ = pixels;
    static_cast<GridTable*>(table_)->Relayout();
  } else {
    table_->verticalHeader()->resizeSection(int(row - fixedRows_), pixels);
  }
}

// The rectangle is in pixels of the container, not of the table's viewport, and follows the scroll
// position, so a cell scrolled out of view can have negative coordinates. A cell out of range
// gives an empty rectangle.
QRect CMSFlexGrid::CellRect(long row, long col) const {
  if (!Live() || row < 0 || row >= rows_ || col < 0 || col >= cols_) return QRect();
  QHeaderView* h = table_->horizontalHeader();
  const int x = table_->viewport()->mapTo(Widget(), QPoint(h->sectionViewportPosition(int(col)), 0)).x();
  const int w = h->sectionSize(int(col));
  if (row < fixedRows_) {
    QPoint top = h->mapTo(Widget(), QPoint(0, 0));
    return QRect(x, top.y(), w, h->height());
  }
  QHeaderView* v = table_->verticalHeader();
  const int r = int(row - fixedRows_);
  const int y = table_->viewport()->mapTo(Widget(), QPoint(0, v->sectionViewportPosition(r))).y();
  return QRect(x, y, w, v->sectionSize(r));
}

// These four describe the current cell in twips from the container's corner; without a live table
// they come to 0.
long CMSFlexGrid::GetCellLeft() const { return PixelsToTwips(CellRect(row_, col_).x(), GetLogPixelsX()); }
long CMSFlexGrid::GetCellTop() const { return PixelsToTwips(CellRect(row_, col_).y(), GetLogPixelsY()); }
long CMSFlexGrid::GetCellWidth() const { return PixelsToTwips(CellRect(row_, col_).width(), GetLogPixelsX()); }
long CMSFlexGrid::GetCellHeight() const { return PixelsToTwips(CellRect(row_, col_).height(), GetLogPixelsY()); }

// Empties the cells but keeps the row and column counts, widths, column alignments and the current
// cell.
void CMSFlexGrid::Clear() {
  for (long r = 0; r < rows_; ++r)
    for (long c = 0; c < cols_; ++c) {
      QTableWidgetItem* it = FindItem(r, c);
      if (!it) continue;
      it->setText(QString());
      it->setData(kOwnAlignmentRole, QVariant());
      it->setData(kOwnBackRole, QVariant());
      it->setData(kOwnForeRole, QVariant());
      // The cell's own values are gone by now, so both calls fall back to the column and grid
      // settings.
      ApplyAlignment(it, r, c);
      ApplyColours(it, r, c);
    }
}

int CMSFlexGrid::GetLogPixelsX() const { return Widget() ? Widget()->logicalDpiX() : 96; }
int CMSFlexGrid::GetLogPixelsY() const { return Widget() ? Widget()->logicalDpiY() : 96; }

// Takes a point in container pixels. The header is tried first because it lies outside the table's
// viewport, where rowAt() and columnAt() do not reach. On false, *row and *col are left untouched.
bool CMSFlexGrid::HitTest(CPoint point, long* row, long* col) const {
  if (!Live()) return false;
  const QPoint p(point.x, point.y);
  for (long r = 0; r < rows_ && r < fixedRows_; ++r)
    for (long c = 0; c < cols_; ++c)
      if (CellRect(r, c).contains(p) && table_->horizontalHeader()->isVisible()) {
        *row = r;
        *col = c;
        return true;
      }
  const QPoint v = table_->viewport()->mapFrom(Widget(), p);
  if (!table_->viewport()->rect().contains(v)) return false;
  const int r = table_->rowAt(v.y()), c = table_->columnAt(v.x());
  // Qt answers -1 for the empty area below the last row or to the right of the last column.
  if (r < 0 || c < 0) return false;
  *row = r + fixedRows_;
  *col = c;
  return true;
}

bool CMSFlexGrid::ClickToCell(const QPoint& gridPos, long* row, long* col) const {
  // The header row is no valid target for a click. *row and *col may have been written even when
  // this returns false.
  if (!HitTest(CPoint(gridPos.x(), gridPos.y()), row, col) || *row < fixedRows_) return false;
  // A click on a fixed column picks the row, at the first column that is not fixed.
  if (*col < fixedCols_ && fixedCols_ < cols_) *col = fixedCols_;
  return true;
}

void CMSFlexGrid::MouseMessage(QWidget* source, UINT message, const QPoint& pos, Qt::MouseButtons buttons) {
  // The position arrives relative to one of the two viewports and is sent relative to the
  // container.
  const QPoint p = source->mapTo(Widget(), pos);
  UINT flags = 0;
  if (buttons & Qt::LeftButton) flags |= MK_LBUTTON;
  if (buttons & Qt::RightButton) flags |= MK_RBUTTON;
  // Each coordinate is cut to 16 bits; a drag to x = -5 is packed as 0xFFFB, which reads as -5
  // again when taken as a signed 16-bit value.
  WindowProc(message, flags, MAKELPARAM(unsigned(p.x()) & 0xFFFF, unsigned(p.y()) & 0xFFFF));
}

void CMSFlexGrid::MousePress(QWidget* source, const QPoint& pos, bool doubleClick) {
  // The handle is kept now, because after the message is handled this object may no longer be the
  // one behind it.
  const HWND self = GetSafeHwnd();
  const QPoint p = source->mapTo(Widget(), pos);
  long r = 0, c = 0;
  const bool onCell = ClickToCell(p, &r, &c);
  // The current cell moves before the message goes out, so handlers of the press already see the
  // clicked cell.
  if (onCell) {
    row_ = r;
    col_ = c;
    ShowCurrent();
  }
  table_->setFocus(Qt::MouseFocusReason);
  MouseMessage(source, doubleClick ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, pos, Qt::LeftButton);
  // The handlers may have closed the window.
  if (!onCell || CWnd::FromHandle(self) != this) return;
  if (doubleClick)
    OnDblClick();
  else
    OnSelChange();
}

bool CMSFlexGrid::KeyPress(int key) {
  // Without at least one cell outside the fixed rows and columns there is nowhere to move, and the
  // key is left to the caller.
  if (rows_ <= fixedRows_ || cols_ <= fixedCols_) return false;
  const long firstRow = fixedRows_, lastRow = rows_ - 1, firstCol = fixedCols_, lastCol = cols_ - 1;
  // A page is the number of default-height rows that fit: a viewport of 200 pixels with rows of 20
  // gives 10. Both inner limits keep the divisor and the step at 1 or more.
  const int page = std::max(1, table_->viewport()->height() / std::max(1, table_->verticalHeader()->defaultSectionSize()));
  // A current cell in a fixed row or column is first brought into the movable area, then moved.
  long r = std::clamp(row_, firstRow, lastRow), c = std::clamp(col_, firstCol, lastCol);
  switch (key) {
    case Qt::Key_Up: --r; break;
    case Qt::Key_Down: ++r; break;
    case Qt::Key_Left: --c; break;
    case Qt::Key_Right: ++c; break;
    case Qt::Key_PageUp: r -= page; break;
    case Qt::Key_PageDown: r += page; break;
    case Qt::Key_Home: c = firstCol; break;
    case Qt::Key_End: c = lastCol; break;
    default: return false;
  }
  r = std::clamp(r, firstRow, lastRow);
  c = std::clamp(c, firstCol, lastCol);
  if (r != row_ || c != col_) {
    row_ = r;
    col_ = c;
    ShowCurrent();
    // Automatic scrolling is off, so the cell has to be brought into view explicitly.
    table_->scrollTo(table_->model()->index(int(row_ - fixedRows_), int(col_)));
    // The notification comes last, after the cell and the view are settled, and no member is used
    // after it. At an edge nothing changes and none is sent, yet the key still counts as handled.
    OnSelChange();
  }
  return true;
}

// Tells the parent by a direct call, so its handler has finished when this returns. The low word
// of WPARAM holds the control's id, the high word the notification code. Without a parent nothing
// is sent.
void CMSFlexGrid::OnSelChange() {
  if (CWnd* p = GetParent())
    p->WindowProc(WM_COMMAND, WPARAM((GetDlgCtrlID() & 0xFFFF) | (GRIDN_SELCHANGE << 16)), LPARAM(m_hWnd));
}

void CMSFlexGrid::OnDblClick() {
  if (CWnd* p = GetParent())
    p->WindowProc(WM_COMMAND, WPARAM((GetDlgCtrlID() & 0xFFFF) | (GRIDN_DBLCLICK << 16)), LPARAM(m_hWnd));
}
