#include "shell/control_reply.h"

#include <cstring>

#include "platform/core/datetime.h"

namespace {

// A value the device sends as a signed byte.
int32_t Signed(BYTE b) { return int32_t(int8_t(b)); }

ControlReply Act(ControlAction a) {
  ControlReply r;
  r.action = a;
  return r;
}

// A reply of exactly one body byte, which is its value.
ControlReply OneByte(ControlAction a, const BYTE* body, int n, bool isSigned) {
  if (n != 1) return {};
  ControlReply r = Act(a);
  r.value = isSigned ? Signed(body[0]) : body[0];
  return r;
}

// "RSC": one value byte, two for item 18 (big-endian), text for item 25.
ControlReply ConfigItem(const BYTE* body, int n) {
  if (n < 1) return {};
  BYTE item = body[0];
  if (item == 25) {
    ControlReply r = Act(ControlAction::CameraName);
    // The server's text, kept as it came up to its first NUL: whoever shows it or builds a path
    // from it treats it as untrusted.
    const char* text = reinterpret_cast<const char*>(body + 1);
    r.text.assign(text, strnlen(text, size_t(n - 1)));
    return r;
  }
  ControlReply r = Act(ControlAction::ConfigItem);
  r.item = item;
  if (item == 18) {
    if (n != 3) return {};
    r.value = body[1] * 256 + body[2];
    return r;
  }
  if (n != 2 || item < 16 || item > 28) return {};
  // Items whose value is unsigned; the others are signed bytes.
  bool plain = item == 16 || item == 17 || item == 20 || item == 24;
  r.value = plain ? body[1] : Signed(body[1]);
  return r;
}

// "RSS": item, record index, value (two bytes, little-endian, for item 38).
ControlReply SettingItem(const BYTE* body, int n) {
  if (n < 2) return {};
  BYTE item = body[0], index = body[1];
  int want = item == 38 ? 4 : (item >= 32 && item <= 37 ? 3 : 0);
  // The block holds two records: a higher index names none and is ignored.
  if (want == 0 || n != want || index > 1) return {};
  ControlReply r = Act(ControlAction::SettingItem);
  r.item = item;
  r.index = index;
  if (item == 38)
    r.value = body[2] + 256 * body[3];
  else
    r.value = (item == 32 || item == 33) ? body[2] : Signed(body[2]);
  return r;
}

// "RSM": the mode, the mask, or one of the six motion bytes.
ControlReply MotionItem(const BYTE* body, int n) {
  if (n < 1) return {};
  BYTE item = body[0];
  if (item == 65) {
    if (n != 55) return {};
    ControlReply r = Act(ControlAction::MotionMask);
    std::memcpy(r.mask.bytes, body + 1, sizeof r.mask.bytes);
    return r;
  }
  if (n != 2) return {};
  if (item >= 66 && item <= 71) {
    ControlReply r = Act(ControlAction::MotionByte);
    r.item = item;
    r.value = body[1];
    return r;
  }
  if (item != 64) return {};
  ControlReply r = Act(ControlAction::MotionMode);
  r.value = Signed(body[1]);
  return r;
}

}  // namespace

ControlReply ReadControlReply(CommandCode code, const BYTE* body, int n) {
  if (n < 0 || (n > 0 && !body)) return {};
  if (code == CMD_CNS) {
    if (n != 4) return {};
    ControlReply r = Act(ControlAction::LoginKey);
    std::memcpy(r.key, body, 4);
    return r;
  }
  if (code == CMD_LGS) {
    ControlReply r = Act(ControlAction::LoginAccepted);
    r.withBody = n != 0;
    return r;
  }
  if (code == CMD_LGW) return n == 0 ? Act(ControlAction::LoginRefused) : ControlReply();
  if (code == CMD_CLS) return n == 0 ? Act(ControlAction::LoginEnded) : ControlReply();
  if (code == CMD_STA) return Act(ControlAction::KeepAlive);
  if (code == CMD_NVS) return OneByte(ControlAction::ServerStatus, body, n, false);
  if (code == CMD_SCF) {
    if (n != 3) return {};
    ControlReply r = Act(ControlAction::SwitchReport);
    r.kind = body[0];
    r.value = body[1];
    r.second = body[2];
    return r;
  }
  if (code == CMD_RUC) return OneByte(ControlAction::UserCount, body, n, false);
  if (code == CMD_RST) {
    if (n != 7) return {};
    ControlReply r = Act(ControlAction::ServerTime);
    r.year = body[0] | body[1] << 8;
    r.month = body[2];
    r.day = body[3];
    r.hour = body[4];
    r.minute = body[5];
    r.secondOfMinute = body[6];
    return r;
  }
  if (code == CMD_RSC) return ConfigItem(body, n);
  if (code == CMD_RSS) return SettingItem(body, n);
  if (code == CMD_RSM) return MotionItem(body, n);
  if (code == CMD_RSU) return OneByte(ControlAction::LoginLevel, body, n, true);
  // "RSN", "AUS", "AUF", "DUS", "DUF", "MUS", "MUF", "UCS", "UCF", "SSA", "FSA", "CSA" are
  // accepted and need nothing; any other code is ignored.
  return {};
}

bool StoreControlReply(ChannelConfig& cfg, const ControlReply& r) {
  switch (r.action) {
    case ControlAction::UserCount: cfg.userCount = BYTE(r.value); return true;
    case ControlAction::LoginLevel: cfg.loginLevel = r.value; return true;
    case ControlAction::ServerTime: {
      if (cfg.loginLevel != 1) return false;
      COleDateTime t;
      bool valid = t.SetDateTime(r.year, r.month, r.day, r.hour, r.minute, r.secondOfMinute) == 0;
      cfg.serverTime = valid ? t.m_dt : 0.0;
      return true;
    }
    case ControlAction::CameraName: cfg.cameraName = CString(r.text.c_str(), int(r.text.size())); return true;
    case ControlAction::ConfigItem:
      switch (r.item) {
        case 16: cfg.item16 = BYTE(r.value); return true;
        case 17: cfg.videoStandard = BYTE(r.value); return true;
        case 18: cfg.bitRate = WORD(r.value); return true;
        case 19: cfg.videoFormat = r.value; return true;
        case 20: cfg.quality = BYTE(r.value); return true;
        case 21: cfg.rateControlMode = r.value; return true;
        case 22: cfg.pictureReference = r.value; return true;
        case 24: cfg.frameRate = BYTE(r.value); return true;
        case 26: cfg.cameraFlip = r.value; return true;
        case 27: cfg.ptDirection = r.value; return true;
        case 28: cfg.item28 = r.value; return true;
        default: return false;  // 23 is the window's
      }
    case ControlAction::SettingItem: {
      if (r.index > 1) return false;
      RssItemRecord& rec = cfg.rssItems[r.index];
      switch (r.item) {
        case 32: rec.item32 = BYTE(r.value); return true;
        case 33: rec.item33 = BYTE(r.value); return true;
        case 34: rec.item34 = r.value; return true;
        case 35: rec.item35 = r.value; return true;
        case 36: rec.item36 = r.value; return true;
        case 37: rec.item37 = r.value; return true;
        case 38: rec.item38 = WORD(r.value); return true;
        default: return false;
      }
    }
    case ControlAction::MotionMode: cfg.motionMode = r.value; return true;
    case ControlAction::MotionMask: cfg.motionMask = r.mask; return true;
    case ControlAction::MotionByte:
      if (r.item < 66 || r.item > 71) return false;
      cfg.motionBytes[r.item - 66] = BYTE(r.value);
      return true;
    default: return false;
  }
}
