// The eight control panels of the main window's lower strip and the PTZ panel's two pick lists.
// A panel is a child dialog of the main window at (5, 920), as large as its background picture; its
// labels are statics whose texts the panel draws itself, in the places given here.
#include "res/templates/templates.h"

namespace {

constexpr RECT kPanelRect{5, 920, 5 + 975, 920 + 80};

constexpr RECT Box(int x, int y, int w, int h) { return RECT{x, y, x + w, y + h}; }

ControlTemplate Label(UINT id, int x, int y, int w, int h) { return {ControlKind::Static, id, Box(x, y, w, h), nullptr, 0}; }

// A bitmap slider's place; the slider takes the size of its groove picture.
ControlTemplate Slider(UINT id, int x, int y, int w = 103, int h = 16) {
  return {ControlKind::Custom, id, Box(x, y, w, h), nullptr, 0};
}

DialogTemplate Panel(UINT id, std::vector<ControlTemplate> controls) {
  return DialogTemplate{id, kPanelRect, nullptr, WS_CHILD, std::move(controls)};
}

DialogTemplate PickList(UINT id, UINT listId) {
  return DialogTemplate{id, Box(0, 0, 100, 70), nullptr, WS_POPUP | DS_DROPDOWN,
                        {{ControlKind::ListBox, listId, Box(0, 0, 100, 70), nullptr, 0}}};
}

}  // namespace

const DialogTemplate* GeneralPanelTemplate() {
  static const DialogTemplate t = Panel(145, {});
  return &t;
}

const DialogTemplate* RecordPanelTemplate() {
  static const DialogTemplate t = Panel(267, {});
  return &t;
}

const DialogTemplate* ImagePanelTemplate() {
  static const DialogTemplate t = Panel(278, {
      Slider(1013, 23, 30, 100, 50), Slider(1014, 150, 30, 100, 50), Slider(1015, 277, 30, 100, 50),
      Slider(1016, 404, 30, 100, 50), Slider(1017, 531, 30, 100, 50), Slider(1018, 658, 30, 100, 50),
      Label(1026, 23, 15, 60, 20),   Label(1028, 23, 45, 20, 20),   Label(1027, 104, 45, 20, 20),
      Label(1029, 150, 15, 60, 20),  Label(1033, 150, 45, 40, 20),  Label(1030, 229, 45, 20, 20),
      Label(1034, 277, 15, 60, 20),  Label(1031, 277, 45, 35, 20),  Label(1032, 335, 45, 45, 20),
      Label(1037, 404, 15, 90, 20),  Label(1035, 404, 45, 40, 20),  Label(1036, 464, 45, 40, 20),
      Label(1040, 531, 15, 90, 20),  Label(1038, 531, 45, 40, 20),  Label(1039, 621, 45, 40, 20),
      Label(1043, 658, 15, 90, 20),  Label(1041, 658, 45, 40, 20),  Label(1042, 740, 45, 40, 20),
  });
  return &t;
}

const DialogTemplate* PtzPanelTemplate() {
  static const DialogTemplate t = Panel(279, {
      Label(1017, 10, 18, 100, 15),  // the chosen preset
      Label(1018, 250, 18, 100, 15), // the chosen number
      Label(1019, 500, 13, 30, 15),  Label(1020, 595, 13, 40, 15),
      Label(1021, 708, 13, 70, 15),  Label(1022, 812, 13, 70, 15),
  });
  return &t;
}

const DialogTemplate* PresetListTemplate() {
  static const DialogTemplate t = PickList(284, 1020);
  return &t;
}

const DialogTemplate* NumberListTemplate() {
  static const DialogTemplate t = PickList(317, 1021);
  return &t;
}

// 192 indicators, twelve a channel (eight sensor inputs over four relay outputs), and a label a
// channel, in the id orders the panel collects them by.
const DialogTemplate* IoPanelTemplate() {
  static const DialogTemplate t = [] {
    std::vector<ControlTemplate> c;
    std::vector<UINT> indicators = {1023};
    for (UINT id = 1034; id <= 1044; ++id) indicators.push_back(id);
    for (UINT id = 1048; id <= 1227; ++id) indicators.push_back(id);
    for (size_t k = 0; k < indicators.size(); ++k) {
      int ch = int(k / 12), j = int(k % 12);
      int x = 30 + 120 * (ch % 8), y = ch < 8 ? 17 : 49;
      RECT r = j < 8 ? Box(x + 10 * j, y, 10, 10) : Box(x + 10 * j - 60, y + 10, 10, 10);
      c.push_back({ControlKind::Static, indicators[k], r, nullptr, 0});
    }
    const UINT labels[16] = {1024, 1025, 1026, 1027, 1028, 1029, 1030, 1031,
                             1032, 1033, 1045, 1046, 1047, 1228, 1229, 1230};
    for (int ch = 0; ch < 16; ++ch) c.push_back(Label(labels[ch], 45 + 120 * (ch % 8), ch < 8 ? 4 : 37, 50, 12));
    return Panel(318, std::move(c));
  }();
  return &t;
}

const DialogTemplate* MotionDetectionPanelTemplate() {
  static const DialogTemplate t = Panel(530, {
      Slider(1088, 210, 25),
      Label(1090, 222, 9, 80, 15), Label(1091, 210, 36, 30, 15), Label(1089, 310, 36, 30, 15),
  });
  return &t;
}

const DialogTemplate* AudioPanelTemplate() {
  static const DialogTemplate t = Panel(531, {
      Slider(1083, 77, 25), Slider(1084, 265, 25),
      Label(1085, 89, 9, 80, 15),  Label(1086, 77, 36, 30, 15),  Label(1087, 177, 36, 30, 15),
      Label(1088, 290, 9, 80, 15), Label(1089, 266, 36, 80, 15), Label(1090, 366, 36, 80, 15),
  });
  return &t;
}

const DialogTemplate* MotionTrackingPanelTemplate() {
  static const DialogTemplate t = Panel(534, {});
  return &t;
}
