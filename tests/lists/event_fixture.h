// Event records as the recording code logs them: root/Channel-n/camera/yyyymmdd/yyyymmddhh_0.avi,
// dated by the server clock when the file opened.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

#include "lists/event_records.h"
#include "platform/core/datetime.h"

namespace eventfixture {

inline std::string RecordingPath(const std::string& root, int channel, const std::string& camera, int y, int m, int d,
                                 int h) {
  char day[16], file[32];
  std::snprintf(day, sizeof day, "%04d%02d%02d", y, m, d);
  std::snprintf(file, sizeof file, "%04d%02d%02d%02d_0.avi", y, m, d, h);
  return root + "/Channel-" + std::to_string(channel + 1) + "/" + camera + "/" + day + "/" + file;
}

// channel 0-15.
inline EventRecord Record(const std::string& root, int channel, const std::string& camera, int y, int m, int d, int h,
                          int minute = 7, BYTE sensor = 0) {
  EventRecord r;
  r.channel = BYTE(channel);
  std::snprintf(r.cameraName, sizeof r.cameraName, "%s", camera.c_str());
  std::snprintf(r.path, sizeof r.path, "%s", RecordingPath(root, channel, camera, y, m, d, h).c_str());
  r.sensor = sensor;
  r.date = COleDateTime(y, m, d, h, minute, 30).m_dt;
  return r;
}

// Records no list should hold but a damaged memory or file could: each of these is left out.
inline EventRecord UnterminatedPath() {
  EventRecord r = Record("/r", 2, "Gate", 2007, 7, 5, 3);
  std::memset(r.path, 'x', sizeof r.path);
  std::memset(r.reserved, 'y', sizeof r.reserved);
  r.sensor = 'z';
  std::memset(&r.date, 0x7F, sizeof r.date);
  return r;
}
inline EventRecord UnterminatedCamera() {
  EventRecord r = Record("/r", 2, "Gate", 2007, 7, 5, 4);
  std::memset(r.cameraName, 'c', sizeof r.cameraName);
  return r;
}
inline EventRecord BadDate(double date) {
  EventRecord r = Record("/r", 2, "Gate", 2007, 7, 5, 5);
  r.date = date;
  return r;
}
inline EventRecord BadChannel() {
  EventRecord r = Record("/r", 2, "Gate", 2007, 7, 5, 6);
  r.channel = 20;
  return r;
}

// Record i of a run of recordings: channel i mod 16, "/rec/<i>.avi", an hour apart.
inline EventRecord Numbered(int i) {
  EventRecord r;
  MakeEventRecord(i % kEventChannels, "Cam", "/rec/" + std::to_string(i) + ".avi", COleDateTime(45000.0 + i / 24.0),
                  0, &r);
  return r;
}

}  // namespace eventfixture
