// The on-screen texts' font and the shape of the texts a server sends before they are shown.
#pragma once

#include "platform/core/cstring.h"

// The on-screen texts' font: a fifteenth of the rectangle's height, 10 pixels when that is 8 or
// less.
int OsdFontHeight(int rectHeight);

// What is drawn for a character of a server's text that would not show as itself.
constexpr char kOsdPlaceholder = '?';

// A text from a server as the pane may show it: read as UTF-8, every control character (C0, DEL,
// C1), line and paragraph separator, invisible format or direction character and byte that is not
// UTF-8 becomes one kOsdPlaceholder, so the text can neither start a line of its own nor reorder
// or hide what is drawn after it.
CString OsdServerText(const CString& text);
