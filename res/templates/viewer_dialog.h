/*
 * Declares the getter for the main window's template, id 102.
 */
#pragma once

#include "platform/ui/dialog.h"

const DialogTemplate* ViewerDialogTemplate();
