/*
 * Plays the user for dialog tests: input goes to the Qt widget behind a control, while results are
 * read back through the control's own calls. InitWindows installs the template and string lookups,
 * so it comes before dialogs that use them. MessageBoxes works from a timer and so acts only while
 * events are processed, be it in Pump or in a message box's own loop.
 */
#include "dialog_support.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include "platform/ui/app.h"
#include "res/strings/strings.h"
#include "res/templates/templates.h"
#include "tests/tools/window_layer.h"

namespace dlgtest {

void InitWindows() {
  StartWindowLayerForTest();
  SetResourceHooks([](int) { return QImage(); }, FindDialogTemplate, FindResourceString);
}

void Pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void Choose(CComboBox& combo, int index) {
  auto* c = qobject_cast<QComboBox*>(combo.Widget());
  c->setCurrentIndex(index);
  // Qt sends activated for a user's choice, not for setCurrentIndex, so it is emitted by hand,
  // even if the index was already current.
  emit c->activated(index);
}

void Click(CWnd& control) { QTest::mouseClick(control.Widget(), Qt::LeftButton); }

void ClickItem(CDialog& dlg, UINT id) {
  CWnd* w = dlg.GetDlgItem(id);
  ASSERT_NE(w, nullptr) << id;
  Click(*w);
}

namespace {

// The widget under the centre of a cell, and the point in it.
std::pair<QWidget*, QPoint> CellTarget(CMSFlexGrid& grid, long row, long col) {
  // The cell measures apply to the current cell, so the selection is moved there and put back
  // before the click. They are in twips, 1440 to the inch: at 96 pixels per inch, 720 become 48.
  const long oldRow = grid.GetRow(), oldCol = grid.GetCol();
  grid.SetRow(row);
  grid.SetCol(col);
  const int dx = grid.GetLogPixelsX(), dy = grid.GetLogPixelsY();
  const QRect cell(int(grid.GetCellLeft() * dx / 1440), int(grid.GetCellTop() * dy / 1440),
                   int(grid.GetCellWidth() * dx / 1440), int(grid.GetCellHeight() * dy / 1440));
  // The middle of the part that is in view (a wide column runs past the grid's edge).
  const QPoint centre = (cell & grid.Widget()->rect().adjusted(4, 4, -24, -24)).center();
  grid.SetRow(oldRow);
  grid.SetCol(oldCol);
  QWidget* w = grid.Widget()->childAt(centre);
  return {w, w ? w->mapFrom(grid.Widget(), centre) : centre};
}

}  // namespace

void ClickCell(CMSFlexGrid& grid, long row, long col) {
  auto [w, at] = CellTarget(grid, row, col);
  ASSERT_NE(w, nullptr);
  QTest::mouseClick(w, Qt::LeftButton, {}, at);
}

void DoubleClickCell(CMSFlexGrid& grid, long row, long col) {
  auto [w, at] = CellTarget(grid, row, col);
  ASSERT_NE(w, nullptr);
  QTest::mouseDClick(w, Qt::LeftButton, {}, at);
}

std::vector<std::string> Items(const CComboBox& combo) {
  std::vector<std::string> out;
  for (int i = 0; i < combo.GetCount(); ++i) out.push_back(combo.GetLBText(i).str());
  return out;
}

std::vector<std::string> Row(const CMSFlexGrid& grid, long row) {
  std::vector<std::string> out;
  for (long c = 0; c < grid.GetCols(); ++c) out.push_back(grid.GetTextMatrix(row, c).str());
  return out;
}

MessageBoxes::MessageBoxes() : timer_(new QTimer()) {
  // The lambda holds this, so the destructor deletes the timer and with it the connection.
  QObject::connect(timer_, &QTimer::timeout, [this] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (!box || !box->isVisible() || box->property("answered").toBool()) continue;
      // Marked before the click, which may run code that processes events and brings the timer
      // back to this box.
      box->setProperty("answered", true);
      texts.push_back(box->text().toStdString());
      QAbstractButton* b = nullptr;
      if (!answers_.empty()) {
        // Null if the box lacks that button. The answer is used up all the same, and the first
        // button is clicked.
        b = box->button(answers_.front());
        answers_.pop_front();
      }
      if (!b && !box->buttons().isEmpty()) b = box->buttons().first();
      if (b) b->click();
    }
  });
  timer_->start(10);
}

MessageBoxes::~MessageBoxes() { delete timer_; }

std::vector<std::string> MessageBoxes::Take() {
  std::vector<std::string> out;
  out.swap(texts);
  return out;
}

}  // namespace dlgtest
