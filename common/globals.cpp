/*
 * Gives the shared flag its single definition.
 */
#include "common/globals.h"

// Constant-initialised, so it already reads 0 during other files' static constructors.
std::atomic<int> g_UiReady{0};
