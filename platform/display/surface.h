// What the channel panes need of the screen: its pixel format, an off-screen surface in that
// format that any thread may fill and draw on, and a present step that hands the finished picture
// to the UI thread, which alone paints the window.
#pragma once

#include <QRegion>
#include <atomic>
#include <memory>
#include <mutex>

#include "platform/core/cstring.h"
#include "platform/core/types.h"
#include "platform/core/window_messages.h"
#include "platform/ui/gdi.h"

#include <vector>

class CWnd;
class TextLayer;

// The surface's pixel format, in the terms of the DirectDraw record the channel windows classify.
constexpr DWORD DDPF_FOURCC = 0x00000004;
constexpr DWORD DDPF_RGB = 0x00000040;
struct DisplayPixelFormat {
  DWORD flags = 0;
  DWORD fourCC = 0;
  DWORD rgbBitCount = 0;
  DWORD rBitMask = 0;
  DWORD gBitMask = 0;
  DWORD bBitMask = 0;
};

// The format a screen of this X depth shows: 16 = RGB 5-6-5, 15 = RGB 5-5-5, 24 or 32 = 32-bit
// XRGB; any other depth has no RGB format (flags 0).
DisplayPixelFormat PixelFormatForDepth(int depth);
// The primary screen's depth (0 when there is no screen). UI thread.
int ScreenDepth();

// Pixels copied off a surface: rows top-down, pitch bytes each, in the surface's own format
// (16 bits: 5-6-5, or 5-5-5 when rgb555; 32 bits: 0x00RRGGBB little-endian).
struct SurfacePixels {
  int width = 0;
  int height = 0;
  int bitsPerPixel = 0;
  bool rgb555 = false;
  int pitch = 0;
  std::vector<BYTE> bytes;
};
// A bitmap showing the pixels (for drawing them on a window); false when there are none.
bool BitmapFromPixels(const SurfacePixels& pixels, CBitmap* bitmap);

// A picture the surface takes its pixels from only where and when it needs them (a pane that shows
// it halved needs only its half-size picture until something draws on it or reads it). It gives
// the pixels as the surface is to hold them: turned, in the surface's format, 32-bit pixels with
// their unused top byte set. It must stay as it is until the surface lets go of it (the next
// whole upload, or ReleaseSource of its memory).
class SurfaceSource {
 public:
  virtual ~SurfaceSource() = default;
  // Surface rows [top, bottom) and columns [left, right): row top at out, rows pitch bytes apart.
  virtual void Read(int left, int top, int right, int bottom, BYTE* out, int pitch) const = 0;
  // Rows [from, to) of the half-size picture (width / 2 x height / 2, each pixel the mean of a
  // 2 x 2 block): row from at out, rows pitch bytes apart.
  virtual void ReadHalf(int from, int to, BYTE* out, int pitch) const = 0;
  // The memory it reads, by which ReleaseSource names it.
  virtual const BYTE* Memory() const = 0;
};

// An off-screen picture in one of the RGB formats above. Lock/Unlock and GetDC/ReleaseDC may be
// called from any thread; each holds the surface against the others until given back.
class DisplaySurface {
 public:
  DisplaySurface() = default;
  DisplaySurface(const DisplaySurface&) = delete;
  DisplaySurface& operator=(const DisplaySurface&) = delete;

  // False for a format the surface cannot hold (no RGB flag, or another bit count).
  bool Create(int width, int height, const DisplayPixelFormat& format);
  void Destroy();
  bool IsCreated() const { return !image_.isNull(); }
  int Width() const { return image_.width(); }
  int Height() const { return image_.height(); }
  const DisplayPixelFormat& Format() const { return format_; }

  // The pixels for writing: rows of *pitch bytes, top row first. False when not created.
  bool Lock(BYTE** bits, int* pitch);
  void Unlock();
  // Copies a picture of packed rows into the rectangle, one pass over it: the source rows last
  // first when reverseRows, each row's pixels right to left when mirror (16- and 32-bit pixels);
  // 32-bit pixels get their unused top byte set. halve: the picture will be shown on a pane of at
  // most half its size, so the half-size picture the present needs is made from the same pass.
  // False when not created, while a device context is out, or for a rectangle outside the surface.
  // keep: the source stays as it is until the next upload or ReleaseSource (the caller's word).
  // With it, a whole upload whose half-size picture is wanted makes only that: the surface takes
  // the picture's pixels from the source where and when they are drawn on or read, and a pane
  // that shows the half-size picture never needs the rest.
  bool Upload(const RECT& rect, const BYTE* source, bool reverseRows, bool mirror, bool halve, bool keep = false);
  // A whole upload from a source of the surface's size: with halve, only the half-size picture is
  // made and the source kept, as a kept upload does; without, all of it is taken at once.
  bool UploadFrom(std::unique_ptr<SurfaceSource> source, bool halve);
  // The source is about to change or go: when the surface still takes pixels from it, it takes
  // them all now and lets go of it.
  void ReleaseSource(const BYTE* source);
  // A device context drawing on the surface; null when not created. Give it back with ReleaseDC.
  CDC* GetDC();
  // As GetDC, its drawing clipped to the given areas: what the present has made of the rest of
  // the surface stays good, so only these areas are made again.
  CDC* GetDC(const RECT* areas, int count);
  void ReleaseDC(CDC* dc);
  // Fills the rectangle (the whole surface when null) with a colour.
  bool Fill(COLORREF colour, const RECT* rect);
  // Lays the text layer over the surface, as TextLayer::DrawOver does through a device context,
  // without one. False, and nothing drawn, for a surface of 16-bit pixels or while a context is
  // out: DrawOver then.
  bool DrawLayer(const TextLayer& layer);
  // A copy of the top-left width x height pixels (clipped to the surface).
  bool Capture(int width, int height, SurfacePixels* out);

 private:
  friend class DisplayPresenter;
  // The surface halved (each pixel the mean of a 2 x 2 block), brought up to date. Under lock_.
  const QImage& HalfPicture();
  void NoteDrawn(const QRect& area);
  // The surface's pixels in the area (clipped to it) taken from the kept source, where not yet
  // taken; everything, and the source let go, for RealiseAll. Under lock_.
  void Realise(const QRect& area);
  void RealiseAll();
  void ForgetSource();
  // Keeps the source, whose half-size picture is the surface's. Under lock_.
  void KeepHalved(std::unique_ptr<SurfaceSource> source);
  // The kept source's half-size picture is made into half_ only when something other than the
  // present wants it, or the source is about to go: the present makes the pane's picture from its
  // rows as it goes. Under lock_.
  void MakePendingHalf();
  void DropHalf();
  // The surface's pixels under the 2 x 2 blocks of the areas drawn on since the half-size picture
  // was made, taken from the kept source. Under lock_.
  void RealiseDrawnBlocks();
  // Row j of the pending half-size picture (width / 2 pixels) into out, mended where drawn on;
  // RealiseDrawnBlocks first. Under lock_.
  void PendingHalfRow(int j, BYTE* out);

  std::recursive_mutex lock_;
  QImage image_;
  DisplayPixelFormat format_;
  std::unique_ptr<QPainter> painter_;
  std::unique_ptr<CDC> dc_;
  QImage half_;
  bool halfValid_ = false;       // half_ shows the surface, but for the areas in drawn_
  bool halfPending_ = false;     // half_ is yet to be made from kept_ (it is kept_'s half)
  std::vector<QRect> drawn_;     // drawn on since half_ was made
  // The picture of the last kept upload, while the surface has not taken all of it.
  std::unique_ptr<SurfaceSource> kept_;
  QRegion realised_;             // what the surface has taken from it
};

// The window side: a front buffer shown over the window's own painting. Present runs on any thread
// (it scales the picture to the window's size there and queues a repaint); the paint itself runs
// on the UI thread.
class DisplayPresenter {
 public:
  DisplayPresenter();
  ~DisplayPresenter();
  DisplayPresenter(const DisplayPresenter&) = delete;
  DisplayPresenter& operator=(const DisplayPresenter&) = delete;

  // UI thread. The window must have its widget.
  bool Attach(CWnd* window);
  void Detach();
  bool IsAttached() const;
  // Shows the source rectangle of the surface stretched to the window's client area. The tag goes
  // to the paint probe when the picture is painted.
  bool Present(DisplaySurface& surface, const RECT& source, uint64_t tag = 0);
  // UI thread: the window's own painting shows again until the next present.
  void Hide();
  // The client area's size, readable from any thread.
  CSize ClientSize() const;
  // Frames shown so far by the UI thread's paint (tests and benchmarks).
  uint64_t PaintedFrames() const;
  // Present calls so far; with PaintedFrames it tells a benchmark what reached the screen.
  uint64_t PresentedFrames() const;
  // The UI thread's paints of the window's picture so far, a picture painted again included, and
  // those of them that had to scale it to the window (tests and benchmarks).
  uint64_t PaintEvents() const;
  uint64_t ScaledPaints() const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

// Called on the UI thread with a picture's tag each time a new picture has been painted
// (measurements); none by default.
void SetPaintProbe(void (*probe)(uint64_t tag));

// Texts drawn once into a transparent layer and laid over each picture until they change: text
// layout costs far more than laying the few rows that hold them over a picture.
class TextLayer {
 public:
  TextLayer();
  ~TextLayer();
  TextLayer(const TextLayer&) = delete;
  TextLayer& operator=(const TextLayer&) = delete;
  // A context drawing into a new, transparent layer of width x height; give it back with End.
  CDC* Begin(int width, int height);
  // Ends the drawing and notes which rows of the layer hold anything.
  void End();
  // Lays the layer over what the context draws on, its top-left corner at (0, 0).
  void DrawOver(CDC* dc) const;
  // The rectangles DrawOver draws in, at most max of them into out: their count, or -1 when
  // there are more.
  int Areas(RECT* out, int max) const;

 private:
  friend class DisplaySurface;
  QImage image_;
  std::unique_ptr<QPainter> painter_;
  std::unique_ptr<CDC> dc_;
  std::vector<QRect> bands_;
};
