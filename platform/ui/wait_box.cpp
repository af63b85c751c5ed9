/*
 * Holds the caller in a nested event loop until the work reports its end or the wait is cancelled.
 * One QEventLoop on Run's stack serves two phases: a silent one cut off by a timer, then, if
 * neither end has come, one under a modal box. Finish reaches that loop through loop_, which is
 * null outside Run.
 */
#include "platform/ui/wait_box.h"

#include <QEventLoop>
#include <QLabel>
#include <QProgressDialog>
#include <QTimer>
#include <cstdio>

#include "platform/ui/app.h"
#include "platform/ui/wnd.h"

CWaitBox::CWaitBox(CWnd* owner, const char* caption, const char* text, int delayMs)
    : owner_(owner), caption_(caption ? caption : ""), text_(text ? text : ""), delayMs_(delayMs) {}

void CWaitBox::Finish() {
  finished_ = true;
  if (loop_) loop_->quit();
}

bool CWaitBox::Run() {
  if (finished_) return true;
  if (ModalLoopsRefused()) return false;
  bool cancelled = false;
  QEventLoop loop;
  loop_ = &loop;
  ModalLoopCancel end([&] {
    cancelled = true;
    loop.quit();
  });
  // A short wait shows nothing and lets no click start something else meanwhile.
  QTimer later;
  later.setSingleShot(true);
  QObject::connect(&later, &QTimer::timeout, &loop, [&] { loop.quit(); });
  later.start(delayMs_);
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  later.stop();

  // The timer's quit sets neither flag, so both still false means the delay ran out first.
  if (!finished_ && !cancelled) {
    std::fprintf(stderr, "[wait box] %s: %s\n", caption_.c_str(), text_.c_str());
    std::fflush(stderr);
    QProgressDialog box(owner_ && owner_->Widget() ? owner_->Widget()->window() : nullptr);
    box.setWindowTitle(QString::fromLocal8Bit(caption_.c_str()));
    auto* label = new QLabel(&box);
    label->setTextFormat(Qt::PlainText);  // a site's name is shown as it is written
    box.setLabel(label);
    box.setLabelText(QString::fromLocal8Bit(text_.c_str()));
    box.setCancelButtonText(QStringLiteral("Cancel"));
    box.setRange(0, 0);  // no end to show: a busy bar
    box.setAutoReset(false);
    box.setAutoClose(false);
    box.setMinimumDuration(0);
    box.setWindowModality(Qt::ApplicationModal);
    auto cancel = [&] {
      cancelled = true;
      loop.quit();
    };
    QObject::connect(&box, &QProgressDialog::canceled, &loop, cancel);
    QObject::connect(&box, &QDialog::rejected, &loop, cancel);
    box.show();
    // quit() has no effect on a loop that is not running, so an end that came while the box was
    // being shown would be lost without this check.
    if (!finished_ && !cancelled) loop.exec();
    box.hide();
  }
  loop_ = nullptr;
  // A cancel wins even if Finish came as well.
  return !cancelled;
}
