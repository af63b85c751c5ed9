/*
 * Drives the address book's dialogs from inside the test process. Modals polls with a timer, which
 * keeps firing inside a modal window's own event loop, and so can answer windows while the code
 * that opened them is still blocked. Scripted steps are used up in the order they were added, one
 * per dialog. Blocking work goes to a second thread, and its completion is picked up by another
 * timer on the UI thread.
 */
#include "tests/panels/address_book/support.h"

#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <atomic>
#include <cstdlib>
#include <memory>

#include "platform/ui/app.h"
#include "res/bitmaps.h"
#include "res/templates/templates.h"
#include "tests/tools/test_files.h"
#include "tests/tools/window_layer.h"

namespace abtest {

void InitUi() {
  StartWindowLayerForTest();
  SetResourceHooks([](int id) { return LoadResourceBitmap(id); }, FindDialogTemplate,
                   [](UINT) -> const char* { return nullptr; });
}

std::string EnterFreshFolder(const std::string& name) {
  std::string dir = testfiles::FreshFolder(name);
  // The working directory belongs to the whole process, so going on after a failure would leave
  // later files in the wrong folder.
  if (chdir(dir.c_str()) != 0) std::abort();
  return dir;
}

Modals::Modals() {
  QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
  timer_.start(20);
}

Modals::~Modals() { timer_.stop(); }

Modals& Modals::Then(std::function<void(CDialog*)> step) {
  steps_.push_back(std::move(step));
  return *this;
}

void Modals::Poll() {
  QWidget* w = QApplication::activeModalWidget();
  if (!w || !w->isVisible()) return;
  // A window stays active until its queued answer runs, and without this check the next tick would
  // answer it twice or spend a second step. A QPointer turns null when its widget dies, so a new
  // window at the same address is not mistaken for it.
  for (const auto& h : handled_)
    if (h == w) return;
  if (auto* box = qobject_cast<QMessageBox*>(w)) {
    handled_.push_back(box);
    boxes.push_back(box->text().toStdString());
    QPointer<QMessageBox> b(box);
    QTimer::singleShot(0, [b] {
      if (!b) return;
      if (!b->buttons().isEmpty())
        b->buttons().first()->click();
      else
        b->accept();
    });
    return;
  }
  QVariant h = w->property("vuroHwnd");
  auto* dialog = h.isValid() ? dynamic_cast<CDialog*>(CWnd::FromHandle(reinterpret_cast<HWND>(uintptr_t(h.toULongLong()))))
                             : nullptr;
  // Without a step left the dialog is not marked as handled, so a step added later still reaches
  // it.
  if (!dialog || steps_.empty()) return;
  handled_.push_back(w);
  dialogs.push_back(dialog->TemplateId());
  auto step = std::move(steps_.front());
  steps_.pop_front();
  // The step looks the dialog up again by handle, as it may be gone by the time the timer fires.
  HWND hwnd = dialog->GetSafeHwnd();
  // From a timer of its own, so a step may open further modal windows.
  QTimer::singleShot(0, [step, hwnd] {
    if (auto* d = dynamic_cast<CDialog*>(CWnd::FromHandle(hwnd))) step(d);
  });
}

void InBackground(std::function<void()> work, std::function<void()> then) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  auto thread = std::make_shared<std::thread>([work, done] {
    work();
    *done = true;
  });
  auto* poll = new QTimer();
  QObject::connect(poll, &QTimer::timeout, [poll, done, thread, then] {
    if (!*done) return;
    // Stopped before then() runs: if then() opens a modal window, its event loop would otherwise
    // fire this timer again and join the thread twice.
    poll->stop();
    thread->join();
    poll->deleteLater();
    then();
  });
  poll->start(20);
}

bool Xdotool(const std::string& args) {
  return std::system(("timeout 10 xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
}

void SetText(CDialog* d, UINT id, const char* text) { d->SetDlgItemText(id, text); }

void SetCheck(CDialog* d, UINT id, bool on) {
  if (auto* c = dynamic_cast<CControl*>(d->GetDlgItem(id))) c->SetCheck(on ? BST_CHECKED : BST_UNCHECKED);
}

void FillSite(CDialog* d, const SiteEntry& e) {
  auto num = [](UINT v) { return std::to_string(v); };
  SetText(d, 1000, e.name);
  SetText(d, 1001, e.address);
  SetCheck(d, 1008, e.dynamicDns);
  SetText(d, 1003, num(e.controlPort).c_str());
  SetText(d, 1002, num(e.videoPort).c_str());
  SetText(d, 1004, num(e.audioTransmitPort).c_str());
  SetText(d, 1005, num(e.audioReceivePort).c_str());
  SetText(d, 1006, e.userId);
  SetText(d, 1007, e.password);
}

SiteEntry Site(const char* name, const char* address, UINT firstPort) {
  SiteEntry e;
  e.name = name;
  e.address = address;
  e.controlPort = firstPort;
  e.videoPort = firstPort + 1;
  e.audioReceivePort = firstPort + 2;
  e.audioTransmitPort = firstPort + 3;
  e.userId = "op";
  e.password = "pw";
  return e;
}

POINT ScreenPoint(CWnd* w, int x, int y) {
  POINT p{x, y};
  w->ClientToScreen(&p);
  return p;
}

}  // namespace abtest
