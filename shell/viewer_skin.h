// What the main window paints over its skin: the two fixed pictures, the status panel with the
// digital clock, the free-space gauge of the record drive and the version text, and the style of
// the speed slider's labels. Plain inputs, so each piece can be drawn and checked on its own.
//
// The main window's background erase: PaintMainSkin, then DrawStatusPanel with the time and the
// record drive's space as they are, once the first paint is done. The tab headers are child windows
// made once at initialisation; Qt repaints them over their parent by itself.
#pragma once

#include <cstdint>

#include "platform/ui/gdi.h"

class CWnd;

constexpr UINT IDB_CLOCK_DIGIT_0 = 452;  // 0-8 follow in order; 9 is 451
constexpr UINT IDB_CLOCK_DIGIT_9 = 451;
constexpr UINT IDB_SKIN_PICTURE_523 = 523;
constexpr UINT IDB_SKIN_PICTURE_507 = 507;
constexpr COLORREF kStatusColour = RGB(7, 123, 231);
constexpr int kGaugeWidth = 37;
constexpr char kHddFreeText[] = "HDD Free : ";
constexpr char kVersionText[] = "Version : 1.0.3.5";

// The record drive's space; unknown leaves the gauge frame empty.
struct DiskSpace {
  bool known = false;
  uint64_t freeBytes = 0;
  uint64_t totalBytes = 0;
};

// The skin over the client area, then picture 523 at (985, 926) and 507 at (1125, 30).
void PaintMainSkin(CDC* dc, const CBitmap& skin, const RECT& client);

// The panel whose top-left corner is origin ((1130, 895) in the main window). Year is taken as
// 16 bits and the other fields as bytes, as the clock timer passes them (-1 for a field it could not
// convert).
void DrawStatusPanel(CDC* dc, CPoint origin, int year, int month, int day, int hour, int minute, int second,
                     const DiskSpace& disk);

// Picture of a clock digit.
UINT ClockDigitBitmap(int digit);
// Filled pixels of the gauge: trunc(free / total x 37), 0 for a volume that reports no size.
int GaugeFillPixels(uint64_t freeBytes, uint64_t totalBytes);

// Asks for the bytes free to the caller and the total bytes of the volume with that root.
using DiskSpaceQuery = bool (*)(const char* root, uint64_t* freeBytes, uint64_t* totalBytes);
// The record drive named by the "Drive" setting: its first letter followed by ":\" is the root
// asked. An empty setting or a failed query gives an unknown space.
DiskSpace RecordDriveSpace(const char* driveSetting, DiskSpaceQuery query);

// The speed slider's labels 1073, 1074 and 1075 of the main window read "1", "1000" and "Speed" in
// grey RGB(150, 150, 150), "Arial" of height 14, over the skin; a label too narrow for its text is
// widened. Changes nothing when called again.
void StyleSpeedSliderLabels(CWnd* mainDlg);
