/*
 * Carries a pane's picture into a BMP file in steps split over two threads. RequestSnapshot marks
 * the window as pending; TakeSnapshot copies the surface, clears the mark and posts the copy to
 * the UI thread. There RunSnapshotDialogs converts it, shows the preview and, once that ends with
 * IDOK and a name is chosen, writes the file. The pixels move along with the posted task, so the
 * dialogs share no buffer with the drawing.
 */
#include "video/snapshot.h"

#include <cstdio>
#include <cstring>

#include "platform/ui/app.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/ui_thread.h"
#include "video/mpeg4_wnd.h"

namespace {

void Put16(std::vector<BYTE>& v, size_t at, DWORD x) {
  v[at] = BYTE(x);
  v[at + 1] = BYTE(x >> 8);
}
void Put32(std::vector<BYTE>& v, size_t at, DWORD x) {
  for (int i = 0; i < 4; ++i) v[at + size_t(i)] = BYTE(x >> (8 * i));
}

constexpr size_t kInfoHeaderSize = 40;
constexpr size_t kFileHeaderSize = 14;

CMPEG4Wnd* LiveWindow(HWND h) { return dynamic_cast<CMPEG4Wnd*>(CWnd::FromHandle(h)); }

}  // namespace

std::vector<BYTE> BitmapToDib(const SurfacePixels& p, int compression) {
  if (compression == BI_BITFIELDS) return {};
  if (p.width <= 0 || p.height <= 0 || (p.bitsPerPixel != 16 && p.bitsPerPixel != 32)) return {};
  if (p.bytes.size() < size_t(p.pitch) * size_t(p.height)) return {};
  int bits = p.bitsPerPixel;
  // Rows are padded to whole 32-bit units: 3 pixels of 16 bits give (48 + 31) & ~31 = 64 bits, 8
  // bytes, the last 2 left zero by the vector's fill.
  size_t stride = size_t((p.width * bits + 31) & ~31) / 8;
  size_t imageSize = stride * size_t(p.height);
  std::vector<BYTE> dib(kInfoHeaderSize + imageSize, 0);
  Put32(dib, 0, DWORD(kInfoHeaderSize));
  Put32(dib, 4, DWORD(p.width));
  Put32(dib, 8, DWORD(p.height));
  Put16(dib, 12, 1);
  Put16(dib, 14, DWORD(bits));
  Put32(dib, 16, BI_RGB);
  Put32(dib, 20, DWORD(imageSize));
  BYTE* out = dib.data() + kInfoHeaderSize;
  for (int y = 0; y < p.height; ++y) {
    // The file's first row is the picture's last.
    const BYTE* src = p.bytes.data() + size_t(p.height - 1 - y) * size_t(p.pitch);
    BYTE* dst = out + size_t(y) * stride;
    if (bits == 32) {
      for (int x = 0; x < p.width; ++x) {
        std::memcpy(dst + 4 * x, src + 4 * x, 3);
        dst[4 * x + 3] = 0;
      }
    } else {
      for (int x = 0; x < p.width; ++x) {
        WORD v = WORD(src[2 * x] | src[2 * x + 1] << 8);
        // Drops the lowest of the six green bits and moves red and green down one: pure green
        // 0x07E0 becomes 0x03E0.
        if (!p.rgb555) v = WORD(((v >> 11) & 0x1F) << 10 | ((v >> 6) & 0x1F) << 5 | (v & 0x1F));
        dst[2 * x] = BYTE(v);
        dst[2 * x + 1] = BYTE(v >> 8);
      }
    }
  }
  return dib;
}

int SaveDibToBmpFile(const char* path, const std::vector<BYTE>& dib) {
  // BitmapToDib reports failure as an empty vector; refusing it before fopen keeps an existing
  // file from being truncated.
  if (!path || dib.size() < kInfoHeaderSize) return 0;
  std::vector<BYTE> header(kFileHeaderSize, 0);
  header[0] = 'B';
  header[1] = 'M';
  Put32(header, 2, DWORD(dib.size() + kFileHeaderSize));
  // The pixels start at byte 54, 14 + 40, as no colour table lies between.
  Put32(header, 10, DWORD(kFileHeaderSize + kInfoHeaderSize));
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return 0;
  bool ok = std::fwrite(header.data(), 1, header.size(), f) == header.size() &&
            std::fwrite(dib.data(), 1, dib.size(), f) == dib.size();
  // Closes even after a failed write, and counts a failed close too, since buffered bytes may
  // reach the disk only then.
  ok = std::fclose(f) == 0 && ok;
  return ok ? 1 : 0;
}

CString SnapshotFileName(const CString& chosen) {
  CString upper = chosen;
  upper.MakeUpper();
  return upper.Find(".BMP") >= 0 ? chosen : chosen + ".BMP";
}

CBmpPreviewDlg::CBmpPreviewDlg(const SurfacePixels& picture, int width, int height)
    : CDialog(IDD_BMP_PREVIEW, nullptr), m_width(width), m_height(height) {
  BitmapFromPixels(picture, &m_picture);
}

BOOL CBmpPreviewDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // Sized before it is first shown: the hint above, the picture below it.
  if (m_firstErase && m_width && m_height) {
    m_firstErase = 0;
    // OnPaint draws the picture from row 28, so 352 by 240 gets a dialog of 353 by 269.
    Widget()->resize(m_width + 1, m_height + 29);
  }
  return TRUE;
}

BOOL CBmpPreviewDlg::OnEraseBkgnd(CDC* dc) { return CDialog::OnEraseBkgnd(dc); }

void CBmpPreviewDlg::OnPaint() {
  CPaintDC dc(this);
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(0x969696);
  CFont font;
  font.CreateFont(14, 0, 0, 0, 0, 0, 0, 0, 0, 3, 2, 1, 0x12, "Arial");
  CFont* old = dc.SelectObject(&font);
  CRect client;
  GetClientRect(&client);
  dc.DrawText(" * Right-click to save the picture\r\n * Left-click to close the picture", &client, DT_LEFT);
  dc.SelectObject(old);
  if (!m_picture.IsNull()) dc.DrawImage(0, 28, m_picture.Image());
}

void CBmpPreviewDlg::OnLButtonDown(UINT flags, CPoint point) {
  CDialog::OnLButtonDown(flags, point);
  OnCancel();
}

// OnOK ends DoModal with IDOK, which RunSnapshotDialogs takes as the wish to save; the left
// button's OnCancel ends it without a file.
void CBmpPreviewDlg::OnRButtonDown(UINT flags, CPoint point) {
  CDialog::OnRButtonDown(flags, point);
  OnOK();
}

// Only records the request and asks for a repaint, so 1 means accepted, not saved.
int CMPEG4Wnd::RequestSnapshot(const char* path) {
  if (!m_channel.IsActive(KIND_VIDEO)) return 0;
  m_snapshotPath = path ? path : "";
  m_snapshotPending = 1;
  Invalidate();
  return 1;
}

void CMPEG4Wnd::TakeSnapshot(int width, int height) {
  SurfacePixels pixels;
  DisplaySurface* surface = m_display.Surface();
  if (surface) surface->Capture(width, height, &pixels);
  // Cleared even when there was no surface to capture, so the request does not stay pending.
  m_snapshotPending = 0;
  // The preview and the save dialog belong on the UI thread; this thread draws on meanwhile.
  HWND h = GetSafeHwnd();
  // Takes the handle rather than this: the window is looked up again when the task runs, and
  // without one the picture is dropped.
  PostToUiThread([h, pixels = std::move(pixels), width, height] {
    if (CMPEG4Wnd* w = LiveWindow(h)) w->RunSnapshotDialogs(pixels, width, height);
  });
}

void CMPEG4Wnd::RunSnapshotDialogs(const SurfacePixels& pixels, int width, int height) {
  std::vector<BYTE> dib = BitmapToDib(pixels, BI_RGB);
  CBmpPreviewDlg preview(pixels, width, height);
  if (preview.DoModal() != IDOK) return;
  CString name;
  if (!RunSaveFileDialog(this, "BMP File(*.BMP)", "*.BMP", &name)) {
    m_snapshotPath.Empty();
    return;
  }
  m_snapshotPath = name;
  SaveDibToBmpFile(SnapshotFileName(name), dib);
}
