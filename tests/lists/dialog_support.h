// What the dialog tests share: the window layer with the real dialog templates, the user's choices
// and clicks, the grid's cells on the screen, and message boxes answered as they come up.
#pragma once

#include <QMessageBox>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/combo_box.h"
#include "platform/ui/dialog.h"
#include "platform/ui/flex_grid.h"

namespace dlgtest {

void InitWindows();
void Pump(int ms);

// The user picks an item of the list (as from its open list, without the popup).
void Choose(CComboBox& combo, int index);
// A click on a button or radio button of a dialog, and on a grid cell.
void Click(CWnd& control);
void ClickItem(CDialog& dlg, UINT id);
void ClickCell(CMSFlexGrid& grid, long row, long col);
void DoubleClickCell(CMSFlexGrid& grid, long row, long col);
// The texts of a list's items.
std::vector<std::string> Items(const CComboBox& combo);
// A row of the grid's texts.
std::vector<std::string> Row(const CMSFlexGrid& grid, long row);

// While one lives, every message box that comes up is read and answered: with the next answer
// queued, else with its first button.
class MessageBoxes {
 public:
  MessageBoxes();
  ~MessageBoxes();
  void Queue(QMessageBox::StandardButton answer) { answers_.push_back(answer); }
  std::vector<std::string> Take();
  std::vector<std::string> texts;

 private:
  std::deque<QMessageBox::StandardButton> answers_;
  class QTimer* timer_;
};

}  // namespace dlgtest
