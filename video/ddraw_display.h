// CDDrawDisplay: the presentation object of one channel pane: an off-screen surface of the
// picture's size in the display's pixel format, which the display thread fills and draws the
// on-screen texts on, and a present step that stretches it onto the pane.
#pragma once

#include <memory>

#include "platform/core/pixels.h"
#include "platform/core/sync.h"
#include "platform/display/surface.h"

class CWnd;

// Orientations of UploadImageOriented.
constexpr int UPLOAD_AS_IS = 0;
constexpr int UPLOAD_ROWS_REVERSED = 1;
constexpr int UPLOAD_MIRRORED = 2;

// What GetPixelFormatCode returns.
constexpr int DISPLAY_FORMAT_YUY2 = 0;
constexpr int DISPLAY_FORMAT_RGB24 = 1;
constexpr int DISPLAY_FORMAT_RGB565 = 2;
constexpr int DISPLAY_FORMAT_RGB555 = 4;
constexpr int DISPLAY_FORMAT_RGB32 = 5;
constexpr int DISPLAY_FORMAT_OTHER = 6;

// The code of a pixel format record, and the bits a pixel of that code takes (0 for other).
int ClassifyPixelFormat(const DisplayPixelFormat& format);
int BitsPerPixelOfFormatCode(int code);
// The channel window's pixel code for a format code, or PIXEL_NONE for a format it does not know.
PixelCode PixelCodeOfFormatCode(int code);

class CDDrawDisplay {
 public:
  CDDrawDisplay();
  ~CDDrawDisplay();
  CDDrawDisplay(const CDDrawDisplay&) = delete;
  CDDrawDisplay& operator=(const CDDrawDisplay&) = delete;

  // UI thread: a surface of width x height in the screen's format, presenting into the window.
  int Create(CWnd* window, int width, int height);
  // As Create, with the pixel format given (tests; a format the surface cannot hold fails).
  int CreateWithFormat(CWnd* window, int width, int height, const DisplayPixelFormat& format);
  void Destroy();
  bool IsCreated() const { return m_objects != nullptr; }

  void UpdateTargetRect();
  int GetPixelFormatCode() const;
  int GetBitsPerPixel() const;
  CDC* GetDC();
  // A context whose drawing is clipped to the areas (which alone the next present makes again).
  CDC* GetDC(const RECT* areas, int count);
  void ReleaseDC(CDC* dc);
  // Copies length bytes of packed rows into the rectangle (the whole surface when null); a source
  // shorter than the rectangle needs, or a rectangle outside the surface, copies nothing (0).
  int UploadImage(const RECT* rect, const BYTE* source, DWORD length);
  // As UploadImage, turning the picture on the way: the source rows last first, or each row's
  // pixels right to left (2 or 4 bytes a pixel), so the picture is copied once.
  int UploadImageOriented(const RECT* rect, const BYTE* source, DWORD length, int orientation);
  // As UploadImageOriented, for a source that stays as it is until the next upload or until
  // ReleaseSource: while the pane shows the picture halved, the surface takes the picture's
  // pixels from the source only where they are drawn on or read, not the whole picture again.
  int UploadImageKept(const RECT* rect, const BYTE* source, DWORD length, int orientation);
  // As UploadImageKept, for a picture in the decoder's planes (the surface's size, kept as a kept
  // source is): they are made into the surface's pixels on the way, only the half-size picture
  // while the pane shows the picture halved, and the rest where it is drawn on or read.
  int UploadPlanes(const BYTE* planes, int orientation);
  // The source of a kept upload is about to change or go: the surface takes what it still needs.
  void ReleaseSource(const BYTE* source);
  int FillColor(COLORREF colour, const RECT* rect);
  // Lays the text layer over the surface without a device context (32-bit pixels only); 0 when
  // it cannot, for the caller to draw it through one.
  int DrawLayer(const TextLayer& layer);
  // Stretches the source rectangle of the surface onto the pane; the destination is the pane's
  // client area (the rectangle is accepted for its size, which the pane's own size overrides).
  int Present(const RECT* destination, const RECT& source);
  // The tag the next presents carry to the paint probe (the picture's channel and time stamp).
  void SetPresentTag(uint64_t tag) { m_presentTag = tag; }

  // UI thread: the pane's own painting (the idle pane) shows again until the next present.
  void HideFront();
  // The pane's client size, readable from any thread.
  CSize ClientSize() const;
  DisplaySurface* Surface() { return m_objects ? &m_objects->surface : nullptr; }
  DisplayPresenter* Presenter() { return m_objects ? &m_objects->presenter : nullptr; }

  int m_fullScreen = 0;  // nothing sets it; when set the target is the whole screen

 private:
  struct Objects {
    DisplaySurface surface;
    DisplayPresenter presenter;
    DisplayPixelFormat format;
  };
  std::unique_ptr<Objects> m_objects;
  CWnd* m_window = nullptr;
  RECT m_targetRect{};
  uint64_t m_presentTag = 0;
  int Upload(const RECT* rect, const BYTE* source, DWORD length, int orientation, bool keep);
  // The pane shows a picture of this size halved.
  bool Halved(int width, int height) const;
  CRITICAL_SECTION m_lock;  // kept as the object's own; no operation takes it
};
