/*
 * Defines one process-wide atomic integer that starts at zero.
 */
#include "shell/globals.h"

std::atomic<int> g_UiReady{0};
