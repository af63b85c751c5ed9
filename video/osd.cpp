// The texts over a channel's picture: channel number, connection notices, camera name with the
// server's date and time, status letters, users on the server and the frame rate. Each is drawn
// outlined: four times in black, shifted by a pixel, then in its colour.
#include "video/osd.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/datetime.h"
#include "platform/ui/gdi.h"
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

// Characters that are not drawn as themselves: controls (C0 and DEL come as single bytes), line
// and paragraph separators, and the format characters that are invisible or change the direction
// of what follows.
bool Invisible(uint32_t c) {
  return (c >= 0x80 && c <= 0x9F) || c == 0xAD || c == 0x061C || c == 0x180E || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF ||
         (c >= 0xFFF9 && c <= 0xFFFB) || (c >= 0xE0000 && c <= 0xE007F);
}

// The longest start of the name, in whole characters, with which "[name]" and the date after it
// are at most width pixels wide.
CString FitName(CDC* dc, const CString& name, const CString& date, int width) {
  auto fits = [&](const std::string& n) { return dc->GetTextExtent("[" + CString(n) + "]" + date).cx <= width; };
  const std::string& s = name.str();
  if (fits(s)) return name;
  std::vector<size_t> ends;  // byte length of each whole-character start
  for (size_t i = 1; i <= s.size(); ++i)
    if (i == s.size() || (BYTE(s[i]) & 0xC0) != 0x80) ends.push_back(i);
  size_t lo = 0, hi = ends.size();  // the first lo characters fit; hi do not
  while (hi - lo > 1) {
    size_t mid = (lo + hi) / 2;
    if (fits(s.substr(0, ends[mid - 1])))
      lo = mid;
    else
      hi = mid;
  }
  return lo == 0 ? CString() : CString(s.substr(0, ends[lo - 1]));
}

}  // namespace

CString OsdServerText(const CString& text) {
  const std::string& in = text.str();
  std::string out;
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    const BYTE lead = BYTE(in[i]);
    if (lead >= 0x20 && lead < 0x7F) {
      out += char(lead);
      ++i;
      continue;
    }
    size_t length = 0;
    uint32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2, code = lead & 0x1Fu;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, code = lead & 0x0Fu;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, code = lead & 0x07u;
    bool ok = length > 0 && i + length <= in.size();
    for (size_t k = 1; ok && k < length; ++k) {
      const BYTE b = BYTE(in[i + k]);
      ok = (b & 0xC0) == 0x80;
      code = code << 6 | (b & 0x3Fu);
    }
    // Overlong forms, surrogates and code points past the last one are not UTF-8.
    ok = ok && !(length == 3 && code < 0x800) && !(length == 4 && (code < 0x10000 || code > 0x10FFFF)) &&
         !(code >= 0xD800 && code <= 0xDFFF);
    if (!ok) {
      out += kOsdPlaceholder;
      ++i;
      continue;
    }
    if (Invisible(code))
      out += kOsdPlaceholder;
    else
      out.append(in, i, length);
    i += length;
  }
  return CString(std::move(out));
}

int OsdFontHeight(int rectHeight) {
  int h = rectHeight / 15;
  return h <= 8 ? 10 : h;
}

CString CMPEG4Wnd::OsdStateKey(const RECT& rect) {
  // Compared at every picture: the values' bytes, not a formatted text.
  double when = m_config.serverTime.load();
  const bool finite = std::isfinite(when);
  // Whole seconds, rounded as the date is shown.
  const double seconds = finite ? std::nearbyint(when * 86400.0) : 0.0;
  const int32_t values[] = {int32_t(rect.left), int32_t(rect.top), int32_t(rect.right), int32_t(rect.bottom),
                            int32_t(m_osdChannel), int32_t(m_osdChannelWithTexts), int32_t(m_osdOn),
                            int32_t(m_osdDateTime), int32_t(m_osdCameraName), int32_t(m_osdStatus),
                            int32_t(m_osdConnectUser), int32_t(m_osdFrameRate), int32_t(m_channelNumber),
                            int32_t(m_osdState), int32_t(m_diskOk), int32_t(m_recording), int32_t(m_fps),
                            int32_t(m_video.m_decoderRefusal), int32_t(m_channel.IsActive(KIND_VIDEO)),
                            int32_t(m_config.loginLevel.load()), int32_t(m_config.userCount.load()), int32_t(finite)};
  std::string key(reinterpret_cast<const char*>(values), sizeof values);
  key.append(reinterpret_cast<const char*>(&seconds), sizeof seconds);
  key += m_config.cameraName.Get().str();
  return CString(std::move(key));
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
  bool diskFull = !m_diskOk && m_recording == 1 && state != PANE_RECONNECTING;
  if (diskFull) {
    dc->SetTextColor(colour(kRed));
    dc->DrawText("DISK IS FULL", &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  // The stream the decoder refuses, with its result code; a line lower when the disk is full.
  int refusal = m_video.m_decoderRefusal;
  if (refusal && state != PANE_RECONNECTING) {
    CString t;
    t.Format("CANNOT DECODE VIDEO [%d]", refusal);
    CRect line(r);
    if (diskFull) line.OffsetRect(0, dc->GetTextExtent(t).cy);
    dc->SetTextColor(colour(kRed));
    dc->DrawText(t, &line, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }

  if (m_osdOn && (m_channel.IsActive(KIND_VIDEO) || state == PANE_RECONNECTING)) {
    COleDateTime when(m_config.serverTime.load());
    int year = when.GetYear();
    // The empty date (1899) and one that cannot be read show no camera name and no time.
    bool dateValid = year >= 0 && year != 1899;
    int charWidth = AverageCharWidth(font);
    if (dateValid && (m_osdDateTime || m_osdCameraName)) {
      CString date;
      if (m_osdDateTime)
        date.Format("  %s/%s/%d, %s:%s:%s", TwoDigits(when.GetMonth()).GetString(), TwoDigits(when.GetDay()).GetString(),
                    year, TwoDigits(when.GetHour()).GetString(), TwoDigits(when.GetMinute()).GetString(),
                    TwoDigits(when.GetSecond()).GetString());
      // The name's field ends where the status letters begin; a longer name is cut to fit it with
      // the date, and nothing is drawn past the field.
      CRect field(r.left, r.top, std::max(r.left, r.right - 4 * charWidth), r.bottom);
      CString name = FitName(dc, OsdServerText(m_config.cameraName.Get()), date, field.Width());
      dc->SetTextColor(colour(kWhite));
      dc->DrawText("[" + name + "]" + date, &field, DT_LEFT | DT_SINGLELINE);
    }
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
