// The channel window's side of live video: the frame drawing its display thread asks for (motion
// overlay, orientation, snapshot, upload, texts, present), the redraw of the last picture, and the
// live-video parts of the window's construction, creation and destruction.
#include "video/motion_overlay.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/core/wait.h"
#include "platform/ui/app.h"
#include "platform/ui/ui_thread.h"
#include "common/messages.h"
#include "video/mpeg4_wnd.h"

namespace {

constexpr char kColourQualityMessage[] = "Please, check your color quality.";

// The texts' bands and the selection frame's four edges that one frame draws on at most; more
// bands than fit and the whole surface is drawn on.
constexpr int kMaxDrawnAreas = 20;

CMPEG4Wnd* LiveWindow(HWND h) { return dynamic_cast<CMPEG4Wnd*>(CWnd::FromHandle(h)); }

}  // namespace

void CMPEG4Wnd::InitLiveBuffers() {
  m_lastPicture = AllocateZeroed(PICTURE_BUFFER_SIZE);
  m_redrawBuffer = AllocateZeroed(PICTURE_BUFFER_SIZE);
}

int CMPEG4Wnd::CreateLiveDisplay() {
  m_video.OpenDrawingEvent(m_config.channelIndex);
  if (!m_uploadBuffer) m_uploadBuffer = AllocateZeroed(PICTURE_BUFFER_SIZE);
  if (!m_display.Create(this, 720, 576)) return 0;
  m_display.FillColor(0, nullptr);
  return 1;
}

int CMPEG4Wnd::ResetLiveState() {
  m_videoConnection.ZeroFrameSlots();
  PixelCode code = PixelCodeOfFormatCode(m_display.GetPixelFormatCode());
  if (code == PIXEL_NONE) return 0;
  m_video.m_pixelCode = code;
  if (code != PIXEL_RGB565 && code != PIXEL_XRGB32) {
    AfxMessageBox(kColourQualityMessage);
    std::fflush(nullptr);
    std::_Exit(0);
  }
  // The display thread makes MPEG-4 pictures into the surface's pixels itself.
  m_video.m_planesWanted = 1;
  m_video.m_formatIndex = 1;
  m_video.m_decoderStreamTag = 0;
  m_video.m_decoderStreamOption = 0;
  m_osdChannel = 0;
  m_osdChannelWithTexts = 0;
  m_osdOn = 0;
  m_osdDateTime = 0;
  m_osdCameraName = 0;
  m_osdStatus = 0;
  m_osdConnectUser = 0;
  m_osdFrameRate = 0;
  m_snapshotPending = 0;
  m_snapshotPath.Empty();
  return 1;
}

void CMPEG4Wnd::ReleaseLive() {
  StopDisplayThread();
  m_display.ReleaseSource(m_lastPicture);
  m_display.ReleaseSource(m_redrawBuffer);
  m_display.ReleaseSource(m_uploadBuffer);
  FreeZeroed(m_lastPicture);
  FreeZeroed(m_redrawBuffer);
  // Only once the display thread has ended: it may be drawing from it until then.
  FreeZeroed(m_uploadBuffer);
  m_lastPicture = m_redrawBuffer = m_uploadBuffer = nullptr;
}

void CMPEG4Wnd::ReleaseFrameSlots() { m_videoConnection.ReleaseFrameSlots(); }

int CMPEG4Wnd::StartDisplayThread() {
  m_video.OpenDrawingEvent(m_config.channelIndex);
  return m_video.StartDisplayThread(*this);
}

void CMPEG4Wnd::AskDisplayThreadToStop() { m_video.AskDisplayThreadToStop(); }

int CMPEG4Wnd::StopDisplayThread() { return m_video.StopDisplayThread(); }

void CMPEG4Wnd::PostRepaint(bool idle) {
  // While the display thread owns the pane (its video wanted, the channel not reconnecting), the
  // pane's erase paints nothing: nothing is posted, and the UI thread is not woken for it.
  if (!idle && PaneOwnedByDisplay()) return;
  // One repaint waiting is enough; the UI thread takes the latest state when it runs.
  if (!idle && m_repaintPosted.exchange(1)) return;
  HWND h = GetSafeHwnd();
  PostToUiThread([h, idle] {
    CMPEG4Wnd* w = LiveWindow(h);
    if (!w) return;
    if (!idle) w->m_repaintPosted = 0;
    // The connection has gone: the pane's own painting takes over from the last picture.
    if (idle) w->m_display.HideFront();
    // Its erase (OnEraseBkgnd) paints nothing without a main dialog or while the display thread
    // owns the pane: the repaint would be a round of the window's painting for nothing.
    else if (!w->m_host || w->PaneOwnedByDisplay()) return;
    w->Invalidate();
  });
}

bool CMPEG4Wnd::PaneOwnedByDisplay() const {
  // As OnEraseBkgnd decides; every flag read here is atomic, for the display thread.
  return !m_channel.IsReconnecting(KIND_CONTROL) && !m_channel.IsReconnecting(KIND_VIDEO) &&
         m_channel.IsWanted(KIND_VIDEO);
}

void CMPEG4Wnd::DrawPicture(PictureSlot& slot) {
  m_drawLock.Lock();
  m_display.SetPresentTag(uint64_t(m_config.channelIndex) << 32 | slot.timeStamp);
  DrawFrame(slot.picture, slot.formatIndex, slot.width, slot.height, slot.pixelCode);
  // The drawn picture becomes the last picture and the old one's buffer the slot's: the next
  // picture overwrites it whole, so no copy is needed either way.
  std::swap(slot.picture, m_lastPicture);
  // The surface may take pixels from the picture it was given last (now the last picture) until
  // the next one; the buffer going back to the decoder is not that one, unless no picture was
  // uploaded this time.
  m_display.ReleaseSource(slot.picture);
  m_lastFormatIndex = slot.formatIndex;
  m_lastWidth = slot.width;
  m_lastHeight = slot.height;
  m_lastPixelCode = slot.pixelCode;
  m_drawLock.Unlock();
}

void CMPEG4Wnd::DrawFrame(BYTE* picture, int formatIndex, int pictureWidth, int pictureHeight, PixelCode layout) {
  // The picture's own size where it has one of its own (an MPEG-4 stream of a size the formats do
  // not name), else its format's.
  int width = FormatWidth(formatIndex), height = FormatHeight(formatIndex);
  if (pictureWidth > 0 && pictureHeight > 0) width = pictureWidth, height = pictureHeight;
  if (!picture || width == 0 || !m_display.IsCreated()) return;
  m_drawLock.Lock();
  m_refusalKey.Empty();
  m_pictureWidth = width;
  m_pictureHeight = height;
  PixelCode pixelCode = m_video.m_pixelCode;
  size_t n = size_t(width) * size_t(height) * size_t(PixelCodeBytes(pixelCode));
  // The decoder's planes go to the surface as they are, made into its pixels on the way, at the
  // size the pane shows them. The motion overlay draws into the picture in the display's pixels,
  // and a picture that does not fill the surface is copied into a part of it: those are made
  // into the display's pixels first, as the decoder would have given them.
  bool planes = layout == PIXEL_PLANES_420;
  DisplaySurface* surface = m_display.Surface();
  if (planes && (m_video.m_motionDetectionOn || !surface || width != surface->Width() || height != surface->Height())) {
    // The surface may still take pixels from the picture this buffer held last.
    m_display.ReleaseSource(m_uploadBuffer);
    if (!m_uploadBuffer || !ConvertPlanesToPixels(picture, width, height, pixelCode, m_uploadBuffer)) {
      m_drawLock.Unlock();
      return;
    }
    picture = m_uploadBuffer;
    planes = false;
  }

  if (m_video.m_motionDetectionOn && !planes) {
    HWND main = m_hMainWnd;
    WPARAM channel = m_config.channelIndex;
    MotionMask mask = m_config.motionMask;
    // The main dialog is waited for at most 100 ms, so this thread never hangs on the UI thread.
    DrawMotionOverlay(picture, width, height, pixelCode, m_video.m_motionStatus, mask, [main, channel] {
      uintptr_t result = 0;
      SendMessageTimeout(main, UM_MOTION_DETECTION_ALARM, channel, 0, SMTO_NORMAL, 100, &result);
    });
  }

  // The surface still holds the previous picture with its texts: that is the snapshot.
  if (m_snapshotPending == 1) TakeSnapshot(width, height);

  // The decoder's rows run bottom-up: camera flip 0 shows them reversed, 1 mirrors each row
  // instead (together a half turn). The turn happens as the picture is copied to the surface.
  int orientation = UPLOAD_AS_IS;
  if (pixelCode == PIXEL_XRGB32 || pixelCode == PIXEL_RGB565) {
    int flip = m_config.cameraFlip;
    orientation = flip == 0 ? UPLOAD_ROWS_REVERSED : flip == 1 ? UPLOAD_MIRRORED : UPLOAD_AS_IS;
  }
  RECT area{0, 0, width, height};
  // The picture stays as it is until the next one is drawn (it becomes the last picture), so the
  // surface need not copy all of it while the pane shows it halved.
  if (planes)
    m_display.UploadPlanes(picture, orientation);
  else
    m_display.UploadImageKept(&area, picture, DWORD(n), orientation);

  RECT osd{width / 160, height / 120, width - width / 160, height - height / 120};
  CString key = OsdStateKey(osd);
  if (key != m_osdKey) {
    DrawOsd(m_osdLayer.Begin(width, height), osd);
    m_osdLayer.End();
    m_osdKey = key;
  }
  const bool selected = m_selected != 0;
  const bool editing = m_motionEditState == 0;
  // Unless the motion area is being edited, the drawing below touches only the texts' bands and
  // the frame's edges; the context is clipped to them, and the present makes only them again.
  RECT areas[kMaxDrawnAreas];
  int count = m_osdLayer.Areas(areas, kMaxDrawnAreas - 4);
  if (selected && count >= 0) {
    areas[count++] = RECT{0, 0, width, 1};
    areas[count++] = RECT{0, height - 1, width, height};
    areas[count++] = RECT{0, 0, 1, height};
    areas[count++] = RECT{width - 1, 0, width, height};
  }
  CDC* dc = nullptr;
  if (editing || count < 0) {
    dc = m_display.GetDC();
  } else if (m_display.DrawLayer(m_osdLayer)) {
    // The texts and the frame without a device context: the painter's own arithmetic, without
    // setting a painter up for every picture.
    if (selected)
      for (int i = count - 4; i < count; ++i) m_display.FillColor(m_frameColour, &areas[i]);
  } else if (count > 0) {
    dc = m_display.GetDC(areas, count);
  }
  if (dc) {
    m_osdLayer.DrawOver(dc);
    if (selected) {
      COLORREF c = m_frameColour;
      dc->FillSolidRect(0, 0, width, 1, c);
      dc->FillSolidRect(0, height - 1, width, 1, c);
      dc->FillSolidRect(0, 0, 1, height, c);
      dc->FillSolidRect(width - 1, 0, 1, height, c);
    }
    if (editing) DrawMotionGrid(dc, area);
    m_display.ReleaseDC(dc);
  }
  m_display.Present(nullptr, area);
  m_frameCount++;
  m_drawLock.Unlock();
}

void CMPEG4Wnd::DrawRefusal() {
  int format = m_video.m_formatIndex;
  if (!FormatWidth(format)) format = 2;
  int width = FormatWidth(format), height = FormatHeight(format);
  if (!m_display.IsCreated()) return;
  m_drawLock.Lock();
  // Drawn again only when its texts change (the server's time, for one).
  RECT osd{width / 160, height / 120, width - width / 160, height - height / 120};
  CString key = OsdStateKey(osd);
  if (key == m_refusalKey) {
    m_drawLock.Unlock();
    return;
  }
  m_refusalKey = key;
  RECT area{0, 0, width, height};
  m_display.FillColor(0, &area);
  if (CDC* dc = m_display.GetDC()) {
    DrawOsd(dc, osd);
    m_display.ReleaseDC(dc);
  }
  m_display.Present(nullptr, area);
  m_drawLock.Unlock();
}

void CMPEG4Wnd::RedrawLastFrame() {
  // The display thread exchanges the last picture's buffer under the lock.
  m_drawLock.Lock();
  if (!m_lastPicture || !m_redrawBuffer) {
    m_drawLock.Unlock();
    return;
  }
  int format = m_lastFormatIndex;
  int width = m_lastWidth > 0 ? m_lastWidth : FormatWidth(format);
  int height = m_lastHeight > 0 ? m_lastHeight : FormatHeight(format);
  size_t n = PictureBytes(m_lastPixelCode, width, height);
  m_display.ReleaseSource(m_redrawBuffer);
  std::memcpy(m_redrawBuffer, m_lastPicture, std::min(n, size_t(PICTURE_BUFFER_SIZE)));
  DrawFrame(m_redrawBuffer, format, width, height, m_lastPixelCode);
  m_drawLock.Unlock();
}
