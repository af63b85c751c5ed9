// Program-wide state shared by the shell, the connections and the channel windows.
#pragma once

#include <atomic>

// Set from the main dialog's initialisation until the channel windows are destroyed: connection,
// login, command and recording failures are shown in message boxes only while it is set.
extern std::atomic<int> g_UiReady;

// Caption of those boxes: connection, login and channel-command failures (owned by the main window)
// and device-setting and recording refusals (owned by the channel window).
constexpr char kFailureCaption[] = "Dorurur Idodu Dorave Vivozi";
