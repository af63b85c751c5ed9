// Bitmap resources by id: the skin, buttons, dialog faces, digits and icons of the viewer.
#pragma once

#include <QImage>

// The bitmap of that resource id; a null image when there is none. Opaque bitmaps come as
// Format_RGB32 (exact colours: white marks where a shaped window is see-through), icons with
// alpha as Format_ARGB32.
QImage LoadResourceBitmap(int id);
bool HasResourceBitmap(int id);
