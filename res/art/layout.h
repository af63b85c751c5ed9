// Where the program places things over the skin. The skin is drawn around these places and the
// buttons are drawn over the very pixels they will cover, so both must agree.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace art::layout {

inline constexpr QSize kSkin{1280, 1024};
inline constexpr int kCornerRadius = 14;

// Channel panes: 4 x 4 cells of 273 x 220 from (19, 32).
inline constexpr QRect kVideoArea{19, 32, 1092, 880};

inline constexpr int kChannelX[4] = {1129, 1163, 1197, 1231};
inline constexpr int kChannelY[4] = {128, 163, 200, 235};
inline constexpr QSize kChannelButton{32, 33};

// Layout buttons by kind: 1x1, 2x2, 3x3, 4x4, full screen, previous, auto-scan, next.
inline constexpr QPoint kLayoutPos[8] = {{1130, 325}, {1175, 325}, {1220, 325}, {1130, 370},
                                         {1220, 370}, {1130, 415}, {1175, 415}, {1220, 415}};
inline constexpr QSize kLayoutButton{40, 40};
inline constexpr QSize kLayoutWideButton{85, 40};  // 4x4 spans the free place beside it

// Pan/tilt pad by kind: up, then clockwise.
inline constexpr QPoint kPadPos[8] = {{1187, 595}, {1209, 605}, {1222, 630}, {1208, 651},
                                      {1187, 663}, {1163, 653}, {1153, 630}, {1164, 605}};
inline constexpr QSize kPadButton{20, 20};
inline constexpr double kPadCentreX = 1197.5;
inline constexpr double kPadCentreY = 639.5;

inline constexpr QPoint kSpeedSlider{1145, 750};
inline constexpr QSize kSliderChannel{103, 16};
inline constexpr QSize kSliderThumb{8, 16};

inline constexpr QRect kStatusPanel{1130, 895, 130, 89};  // (1130, 895)-(1260, 984)
inline constexpr QSize kDigit{10, 17};

inline constexpr QPoint kBrandPlatePos{1125, 30};
inline constexpr QSize kBrandPlate{142, 70};
inline constexpr QPoint kMakerPlatePos{985, 926};
inline constexpr QSize kMakerPlate{128, 62};

// Control panels sit at (5, 920); their background is copied 5 pixels in from their left edge.
inline constexpr QPoint kPanelPos{5, 920};
inline constexpr int kPanelBitmapShift = 5;
inline constexpr QSize kPanelBackground{975, 80};
inline constexpr QRect kConsole{10, 920, 969, 70};

// Tab headers along the bottom edge.
inline constexpr int kTabX[8] = {0, 102, 204, 306, 408, 510, 646, 782};
inline constexpr int kTabWidth[8] = {100, 100, 100, 100, 100, 134, 134, 134};
inline constexpr int kTabHeight = 25;
inline constexpr int kTabY = 1024 - kTabHeight;

}  // namespace art::layout
