/*
 * Fits a dialog to its background bitmap, then paints that bitmap over the client area.
 */
#include "panels/address_book/dialog_face.h"

void LoadDialogFace(CDialog* dialog, CBitmap* face, UINT bitmapId) {
  face->LoadBitmap(bitmapId);
  if (!face->IsNull()) {
    CSize size = face->GetSize();
    dialog->MoveWindow(0, 0, size.cx, size.cy, FALSE);
  }
  // Centring comes last because it depends on the final size.
  dialog->CenterWindow();
}

bool PaintDialogFace(CDialog* dialog, const CBitmap& face, CDC* dc) {
  if (face.IsNull() || !dc) return false;
  RECT r;
  dialog->GetClientRect(&r);
  dc->DrawImage(0, 0, face.Image(), 0, 0, r.right, r.bottom);
  return true;
}
