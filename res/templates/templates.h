// The dialog templates by id. Each template lives in a file of its own here and is listed once in
// the table of templates.cpp (a plain table, so linking a static library keeps every template).
#pragma once

#include "platform/ui/dialog.h"

// Null for an id without a template.
const DialogTemplate* FindDialogTemplate(UINT id);

const DialogTemplate* AboutBoxTemplate();         // 100
const DialogTemplate* StartupScreenTemplate();    // 106
const DialogTemplate* EndingScreenTemplate();     // 107
const DialogTemplate* TabHeaderTemplate();        // 483
const DialogTemplate* StartupPasswordTemplate();  // 490
const DialogTemplate* BmpPreviewTemplate();       // 520
const DialogTemplate* SitePropertiesTemplate();   // 164
const DialogTemplate* ServerManagerTemplate();    // 187
const DialogTemplate* GroupNameTemplate();        // 208
