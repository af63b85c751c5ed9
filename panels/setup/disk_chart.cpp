#include "panels/setup/disk_chart.h"

#include <algorithm>

namespace {

// A whole number of degrees within the disc; a tiny drive's margin would be far beyond it.
short Degrees(double angle) { return short(std::clamp(angle, 0.0, 360.0)); }

}  // namespace

DiskChart ComputeDiskChart(bool queried, uint64_t totalBytes, uint64_t freeBytes, int position) {
  DiskChart c;
  c.marginMB = DiskMarginMB(position);
  c.marginText.Format("Margin Space : %.2fMB", c.marginMB);
  if (c.marginText == "Margin Space : 1024.00MB") c.marginText = "Margin Space : 1.0 GB";
  c.sliderText.Format("%0.1f MB", c.marginMB);
  if (c.sliderText == "1024.0 MB") c.sliderText = "1.0 GB";

  c.known = queried && totalBytes > 0;
  if (!c.known) {
    // A size that cannot be read, or is 0, divides nothing.
    c.diskText = "Disk Space : n/a";
    c.usedText = "Used Space : n/a";
    c.freeText = "Free Space : n/a";
    return c;
  }
  c.totalGB = float(double(totalBytes) / double(1ull << 30));
  c.freeGB = float(double(freeBytes) / double(1ull << 30));
  c.usedGB = c.totalGB - c.freeGB;
  c.usedAngle = Degrees(c.usedGB * 1024 / (c.totalGB * 1024) * 360);
  c.marginAngle = Degrees(c.marginMB * 360 / (c.totalGB * 1024));
  c.freeAngle = 360 - c.usedAngle < c.marginAngle ? 0 : short(360 - c.usedAngle - c.marginAngle);
  c.diskText.Format("Disk Space : %.2fGB", double(c.totalGB));
  c.usedText.Format("Used Space : %.2fGB", double(c.usedGB));
  c.freeText.Format("Free Space : %.2fGB", c.freeGB - c.marginMB / 1024);
  return c;
}
