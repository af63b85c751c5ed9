// Snapshots: the picture of a pane as a BMP file. The display thread copies the surface; the UI
// thread shows the copy in a preview, asks for a file name and writes the file.
#pragma once

#include <vector>

#include "platform/display/surface.h"
#include "platform/ui/dialog.h"

constexpr UINT IDD_BMP_PREVIEW = 520;
constexpr int BI_RGB = 0;
constexpr int BI_BITFIELDS = 3;

// A packed device-independent bitmap of the pixels: BITMAPINFOHEADER, no colour table (16 and 32
// bits), rows bottom-up. 16-bit pixels are written 5-5-5 as the BMP format defines them, whatever
// the surface held. Empty when it cannot be made (no pixels, or bit fields asked for).
std::vector<BYTE> BitmapToDib(const SurfacePixels& bitmap, int compression);
// The file header and the DIB, creating or replacing the file: 1 when all of it was written.
int SaveDibToBmpFile(const char* path, const std::vector<BYTE>& dib);
// The name the file is written under: as chosen when it holds ".BMP" in any case, else with
// ".BMP" added.
CString SnapshotFileName(const CString& chosen);

// The preview of a snapshot: right click saves, left click closes.
class CBmpPreviewDlg : public CDialog {
 public:
  CBmpPreviewDlg(const SurfacePixels& picture, int width, int height);
  BOOL OnInitDialog() override;
  BOOL OnEraseBkgnd(CDC* dc) override;
  void OnPaint() override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnRButtonDown(UINT flags, CPoint point) override;

 private:
  CBitmap m_picture;
  int m_firstErase = 1;
  int m_width;
  int m_height;
};
