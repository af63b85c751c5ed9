// A wait in the event loop for work that ends by itself (a network request, say), with a way out.
// Paints, timers and posted messages go on throughout. For the first moment user input is held
// back; once the work takes longer, a modal box with a text and a Cancel button comes up and the
// input goes to it (the program's other windows take none while it is up).
#pragma once

#include <string>

class CWnd;
class QEventLoop;

class CWaitBox {
 public:
  CWaitBox(CWnd* owner, const char* caption, const char* text, int delayMs = 1000);
  CWaitBox(const CWaitBox&) = delete;
  CWaitBox& operator=(const CWaitBox&) = delete;

  // Runs the event loop until Finish (true) or the operator's Cancel (false). An end of the
  // program cancels it too (CancelModalLoops), and once modal loops are refused it returns false
  // at once.
  bool Run();
  // The work has ended; Run returns. Called before Run, Run returns at once.
  void Finish();

 private:
  CWnd* owner_;
  std::string caption_;
  std::string text_;
  int delayMs_;
  bool finished_ = false;
  QEventLoop* loop_ = nullptr;
};
