// Ends asked of the program from outside it: a termination signal (TERM, HUP or INT), the end of
// the desktop session (the session manager's word to die at a logout), and the loss of the
// display, on which the toolkit ends the process itself (X displays are watched). The program answers each with its
// ordered end; a second signal meanwhile ends the process at once.
#pragma once

#include <functional>

struct EndRequestHandlers {
  // On the UI thread, from its event loop: end the program in order, asking nobody. The argument is
  // the signal, or 0 for the end of the session. Called once.
  std::function<void(int signal)> leave;
  // The display is gone and the toolkit is about to end the process with exit(): on the UI thread,
  // before exit() destroys any static object (or, should the toolkit not say so first, inside
  // exit()), end what the program holds without any window or event loop; true when there was
  // anything to end, and the process then ends at once with status 1.
  std::function<bool()> displayLost;
};

// From now until StopWatchingEndRequests. A signal that was ignored when the program started (as
// nohup or a background job starts it) stays ignored.
void WatchEndRequests(EndRequestHandlers handlers);
void StopWatchingEndRequests();

// The signal that asked for the end of this run, 0 if none.
int EndingSignal();
// After the ordered end: the process ends by that signal, as its parent expects of a program the
// signal ended. Nothing when there was none.
void EndByEndingSignal();
