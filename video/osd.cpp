// The texts over a channel's picture: channel number, connection notices, camera name with the
// server's date and time, status letters, users on the server and the frame rate. Each is drawn
// outlined: four times in black, shifted by a pixel, then in its colour.
#include "video/osd.h"

#include <cmath>

#include "platform/core/datetime.h"
#include "platform/display/surface.h"
#include "video/mpeg4_wnd.h"

namespace {

constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kRed = 0x0000FF;
constexpr COLORREF kCyan = 0xFFFF00;
constexpr COLORREF kShadow = 0x000000;

// "%d", or "0%d" below 10.
CString TwoDigits(int v) {
  CString s;
  s.Format(v < 10 ? "0%d" : "%d", v);
  return s;
}

}  // namespace

int OsdFontHeight(int rectHeight) {
  int h = rectHeight / 15;
  return h <= 8 ? 10 : h;
}

CString CMPEG4Wnd::OsdStateKey(const RECT& rect) {
  CString key;
  double when = m_config.serverTime.load();
  key.Format("%ld %ld %ld %ld|%d %d %d %d %d %d %d %d|%d %d %d %d %d %d|%d %d %d %.0f|", long(rect.left),
             long(rect.top), long(rect.right), long(rect.bottom), int(m_osdChannel), int(m_osdChannelWithTexts),
             int(m_osdOn), int(m_osdDateTime), int(m_osdCameraName), int(m_osdStatus), int(m_osdConnectUser),
             int(m_osdFrameRate), m_channelNumber, int(m_osdState), int(m_diskOk), int(m_recording), int(m_fps),
             int(m_videoConnection.IsActive()), int(m_config.loginLevel.load()), int(m_config.userCount.load()),
             int(std::isfinite(when)), std::isfinite(when) ? when * 86400.0 : 0.0);
  key += m_config.cameraName.Get();
  return key;
}

void CMPEG4Wnd::DrawOsd(CDC* dc, const RECT& rect) {
  if (!dc) return;
  const int shifts[4][2] = {{-1, 0}, {1, 0}, {0, 1}, {0, -1}};
  for (const auto& s : shifts) {
    CRect r(rect);
    r.OffsetRect(s[0], s[1]);
    DrawOsdTexts(dc, r, 1);
  }
  DrawOsdTexts(dc, rect, 0);
}

int CMPEG4Wnd::DrawOsdTexts(CDC* dc, const RECT& rect, int shadow) {
  auto colour = [shadow](COLORREF c) { return shadow ? kShadow : c; };
  dc->SetBkMode(TRANSPARENT);
  CFont font;
  // Output and clipping precision stroke, quality 1, variable pitch of the roman family.
  font.CreateFont(OsdFontHeight(rect.bottom - rect.top), 0, 0, 0, 0, 0, 0, 0, 0, 3, 2, 1, 0x12, "Arial");
  CFont* old = dc->SelectObject(&font);
  CRect r(rect);

  if (m_osdChannel || (m_osdChannelWithTexts && m_osdOn)) {
    CString t;
    t.Format("CH %d", m_channelNumber);
    dc->SetTextColor(colour(kWhite));
    dc->DrawText(t, &r, DT_LEFT | DT_BOTTOM | DT_SINGLELINE);
  }
  int state = m_osdState;
  if (state == PANE_RECONNECTING) {
    dc->SetTextColor(colour(kRed));
    dc->DrawText("TRYING TO RECONNECT...", &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  if (state == PANE_CONNECTING) {
    dc->SetTextColor(colour(kRed));
    dc->DrawText("Connecting...", &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    dc->SelectObject(old);
    return 1;
  }
  if (!m_diskOk && m_recording == 1 && state != PANE_RECONNECTING) {
    dc->SetTextColor(colour(kRed));
    dc->DrawText("DISK IS FULL", &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }

  if (m_osdOn && (m_videoConnection.IsActive() || state == PANE_RECONNECTING)) {
    COleDateTime when(m_config.serverTime.load());
    int year = when.GetYear();
    // The empty date (1899) and one that cannot be read show no camera name and no time.
    bool dateValid = year >= 0 && year != 1899;
    CString camera = m_config.cameraName.Get();
    if (dateValid && (m_osdDateTime || m_osdCameraName)) {
      CString t;
      if (m_osdDateTime) {
        t.Format("[%s]  %s/%s/%d, %s:%s:%s", camera.GetString(), TwoDigits(when.GetMonth()).GetString(),
                 TwoDigits(when.GetDay()).GetString(), year, TwoDigits(when.GetHour()).GetString(),
                 TwoDigits(when.GetMinute()).GetString(), TwoDigits(when.GetSecond()).GetString());
      } else {
        t.Format("[%s]", camera.GetString());
      }
      dc->SetTextColor(colour(kWhite));
      dc->DrawText(t, &r, DT_LEFT | DT_SINGLELINE);
    }
    int charWidth = AverageCharWidth(font);
    bool guest = false;
    if (m_osdStatus && m_config.loginLevel == 2) {
      dc->SetTextColor(colour(kCyan));
      dc->TextOut(r.right - 2 * charWidth, r.top, "G");
      guest = true;
    }
    if (m_osdStatus && m_recording == 1) {
      dc->SetTextColor(colour(kRed));
      dc->TextOut(r.right - (guest ? 4 : 2) * charWidth, r.top, "R");
    }
    if (m_osdConnectUser) {
      CString t;
      t.Format("%d/40", int(m_config.userCount.load()));
      dc->SetTextColor(colour(kWhite));
      dc->DrawText(t, &r, DT_RIGHT | DT_BOTTOM | DT_SINGLELINE);
    }
    if (m_osdFrameRate) {
      CString t;
      t.Format("%d fps", int(m_fps));
      dc->SetTextColor(colour(kRed));
      dc->DrawText(t, &r, DT_CENTER | DT_BOTTOM | DT_SINGLELINE);
    }
  }
  dc->SelectObject(old);
  return 1;
}
