// What the Recording page shows of a record drive: its size, used, free and margin space as
// texts, and the angles of the pie. The margin slider's position p (0 to 20) keeps
// p x 46.2 + 100 megabytes free (100 MB to 1024 MB, record_settings.h).
#pragma once

#include <cstdint>

#include "platform/core/cstring.h"
#include "video/record_settings.h"

struct DiskChart {
  // The drive's size could be read and is not 0; otherwise the space texts say "n/a" and there
  // is no pie.
  bool known = false;
  float totalGB = 0;
  float usedGB = 0;
  float freeGB = 0;
  double marginMB = 0;
  // Degrees, whole: used from 0, then free, then margin.
  short usedAngle = 0;
  short marginAngle = 0;
  short freeAngle = 0;
  CString diskText;    // "Disk Space : %.2fGB"
  CString usedText;    // "Used Space : %.2fGB"
  CString freeText;    // "Free Space : %.2fGB", less the margin
  CString marginText;  // "Margin Space : %.2fMB", or "Margin Space : 1.0 GB"
  CString sliderText;  // "%0.1f MB", or "1.0 GB"
};

// queried: whether the drive's space could be read at all.
DiskChart ComputeDiskChart(bool queried, uint64_t totalBytes, uint64_t freeBytes, int position);
