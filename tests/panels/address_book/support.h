// What the address book's window tests share: the window layer with the program's own resources,
// a runner for the modal windows that come up (our dialogs get scripted steps, message boxes are
// read and closed), real input through xdotool on a thread of its own, and small fillers.
#pragma once

#include <QPointer>
#include <QTimer>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "panels/address_book/site_check.h"
#include "platform/ui/dialog.h"

namespace abtest {

void InitUi();

// A fresh folder of the run's own as the working directory ("ServerList.lst" lives there).
std::string EnterFreshFolder(const std::string& name);

// Takes the modal windows as they come up. Each of our dialogs gets the next step, run from the
// event loop (a step may open further modal windows); each message box has its text kept and is
// closed with its first button.
class Modals {
 public:
  Modals();
  ~Modals();
  Modals& Then(std::function<void(CDialog*)> step);
  std::vector<std::string> boxes;
  size_t StepsLeft() const { return steps_.size(); }
  // Every dialog the steps got, in order.
  std::vector<UINT> dialogs;

 private:
  void Poll();
  QTimer timer_;
  std::deque<std::function<void(CDialog*)>> steps_;
  std::vector<QPointer<QWidget>> handled_;
};

// Runs work (xdotool, say) on a thread of its own while the UI thread goes on; then() runs on the
// UI thread once the work is done.
void InBackground(std::function<void()> work, std::function<void()> then);

// Real input: one xdotool command line (its arguments), bounded in time; true on success.
bool Xdotool(const std::string& args);

// The dialog's controls.
void SetText(CDialog* d, UINT id, const char* text);
void SetCheck(CDialog* d, UINT id, bool on);
// Every control of the site dialog from the entry (ports as decimal texts).
void FillSite(CDialog* d, const SiteEntry& e);
SiteEntry Site(const char* name, const char* address = "127.0.0.1", UINT firstPort = 7777);

// A screen point of a window's client area.
POINT ScreenPoint(CWnd* w, int x, int y);

}  // namespace abtest
