// The string table by id.
#pragma once

#include "platform/core/types.h"

// Null for an id without a string.
const char* FindResourceString(UINT id);
