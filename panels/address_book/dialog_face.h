// What the address book's three dialogs share: a background picture that gives the dialog its
// size and is copied as its background, and a client area that drags the dialog.
#pragma once

#include "platform/ui/dialog.h"

// Loads the picture, sizes the dialog to it and centres it.
void LoadDialogFace(CDialog* dialog, CBitmap* face, UINT bitmapId);
// Copies the picture as the background; false when there is none (the default then paints).
bool PaintDialogFace(CDialog* dialog, const CBitmap& face, CDC* dc);
// The hit test of a dialog dragged by its client area: "client" answers "caption".
inline LRESULT ClientAreaAsCaption(LRESULT hit) { return hit == HTCLIENT ? HTCAPTION : hit; }
