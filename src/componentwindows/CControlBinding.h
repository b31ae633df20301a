#pragma once
// One row of an editor window's binding table: which setting element a control shows, how the
// control's position maps to the stored value, and how the value label shows it. The window's
// one change handler and one update routine (TComponentForm) serve every row.
//
// A window declares its table in its constructor, once its controls exist:
//
//   AddBindings({
//       {.setting = "Threshold", .kind = TControlKind::Slider, .control = ThreshTBar,
//        .valueLabel = ThreshNumLabel, .unitsLabel = ThreshUnitsLabel, .units = "dB",
//        .map = CValueMap::Linear(0.1, 0.0), .format = {3}},
//       {.setting = "Band Levels", .element = 3, .kind = TControlKind::Slider,
//        .control = BandTBar[3], .map = CValueMap::Linear(-1.0, 100.0)},   // value = 100 - p
//       {.setting = "Sharp roll-off", .kind = TControlKind::CheckBox, .control = SharpChkBox},
//       {.setting = "Type", .kind = TControlKind::RadioGroup, .radios = {LowRBtn, HighRBtn}},
//   });
//
// BindSettings (the base's) then finds each row's descriptor by name, stores the controls in the
// descriptor's editor bindings, numbers the sliders (Tag = element, setting-info index) and
// connects the controls' user events to the one handler. A window with behaviour of its own
// overrides UpdateControl or handles that control itself and leaves it out of the table.

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>
#include <cmath>
#include <functional>
#include <vector>

namespace tarvex {

enum class TControlKind {
  Slider,      // TMyTrackBar: position
  CheckBox,    // QAbstractButton, checkable: 0 or 1
  ComboIndex,  // QComboBox: item index
  RadioGroup,  // radios: index of the checked button
  UpDown       // TEnterLeaveUpDown: position
};

// Control position p <-> stored value v. Linear: v = a*p + b; the position of a value rounds to
// the nearest whole position (or takes the floor). Custom functions replace both for maps that
// are not linear.
struct CValueMap {
  double a = 1.0;
  double b = 0.0;
  bool floorPosition = false;
  std::function<double(int)> toValue = {};
  std::function<int(double)> toPosition = {};

  static CValueMap Linear(double a, double b) {
    CValueMap map;
    map.a = a;
    map.b = b;
    return map;
  }
  double ToValue(int p) const { return toValue ? toValue(p) : a * p + b; }
  int ToPosition(double v) const {
    if (toPosition) return toPosition(v);
    const double p = (v - b) / a;
    return static_cast<int>(floorPosition ? std::floor(p + 1e-9) : std::lround(p));
  }
};

// How the value label shows the (display-scaled) value: printf-style form and precision.
struct CNumberFormat {
  int precision = 5;
  char form = 'g';
};

struct CControlBinding {
  const char* setting = nullptr;  // the descriptor's name in the window's settings
  int element = 0;
  TControlKind kind = TControlKind::Slider;
  QWidget* control = nullptr;
  std::vector<QAbstractButton*> radios = {};  // RadioGroup only
  QLabel* valueLabel = nullptr;          // clickable for numeric entry when given
  QLabel* unitsLabel = nullptr;          // placed 8 pixels after the value label
  const char* units = nullptr;           // its text (left as it is when null)
  CValueMap map = {};
  CNumberFormat format = {};
  float scale = 1.0f;  // display scale of the setting (shown value = stored value x scale)
  // Filled by the window when it binds its settings.
  int infoIndex = -1;
};

}  // namespace tarvex
