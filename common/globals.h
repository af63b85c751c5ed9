// Program-wide state shared by the shell, the connections and the channel windows.
#pragma once

#include <atomic>

// Set from the main dialog's initialisation until the channel windows are destroyed: connection,
// login, command and recording failures are shown in message boxes only while it is set.
extern std::atomic<int> g_UiReady;
