#pragma once
// Builders of the controls the editor windows of the signal components share: a captioned value
// with its units above a horizontal slider, a bank of vertical sliders with value labels above
// and number labels below, and the position maps of their binding rows. Pixel positions are in
// the parent's coordinates. GUI thread.

#include <QLabel>
#include <QTabWidget>
#include <QString>
#include <vector>

#include "componentwindows/CControlBinding.h"
#include "componentwindows/TComponentForm.h"
#include "componentwindows/TMyTrackBar.h"

namespace tarvex {

struct TSliderRange {
  int min = 0;
  int max = 100;
  int page = 10;
  int tick = 10;
};

struct TSliderRow {
  QLabel* caption = nullptr;
  QLabel* value = nullptr;  // a TValueLabel when the value can be typed
  QLabel* units = nullptr;
  TMyTrackBar* slider = nullptr;
};

// caption (may be null: no caption label), the value right of it, the units right of the value,
// the slider below, width pixels wide.
TSliderRow AddSliderRow(QWidget* parent, int x, int y, int width, const char* caption,
                        const char* units, TSliderRange range, bool clickable = true);

struct TSliderBank {
  std::vector<TMyTrackBar*> sliders;
  std::vector<QLabel*> values;   // above the sliders; TValueLabel when clickable
  std::vector<QLabel*> numbers;  // below the sliders
};

// count vertical sliders pitch pixels apart, each height pixels high, their minimum at the top.
TSliderBank AddSliderBank(QWidget* parent, int x, int y, int count, int pitch, int height,
                          TSliderRange range, bool clickable = true);

// A new tab sheet at the end of a page control.
QWidget* AddSheet(QTabWidget* pages, const char* caption);

// A label with the window colour (no value label).
QLabel* AddLabel(QWidget* parent, const QString& text, int x, int y);

// Maps between a slider position p and the stored value v. The position of a value is
// truncated toward zero, as the windows show values; a value within a ten-thousandth of a
// position counts as that position, so that a stored float such as 0.029 shows at 29, not 28.
namespace SliderMap {
// v = a p (at least floor), p = trunc(v / a).
CValueMap Scaled(double a, double floor = -1.0e300);
// v = top - p, p = top - trunc(v): the slider's top end gives the largest value.
CValueMap Reversed(double top);
// Truncation of a position from a value, with the tolerance above.
int Trunc(double p);
}  // namespace SliderMap

// Binding rows of the usual kinds (a slider row's value label and units are optional).
CControlBinding SliderBinding(const char* setting, TMyTrackBar* slider, QLabel* value,
                              QLabel* units, const char* unitsText, CValueMap map,
                              CNumberFormat format, float scale = 1.0f);
// A check box: the stored value is 1 or 0, or the map's value of 1 or 0.
CControlBinding CheckBinding(const char* setting, QAbstractButton* box, CValueMap map = {});
// Radio buttons: the map turns the index of the checked button into the stored value.
CControlBinding RadioBinding(const char* setting, std::vector<QAbstractButton*> radios,
                             CValueMap map);
// A drop-down list: the map turns the item index into the stored value.
CControlBinding ComboBinding(const char* setting, QWidget* combo, CValueMap map);

// One binding row per slider of a bank: element k of the setting on slider k, its value label.
std::vector<CControlBinding> BankBindings(const char* setting, const TSliderBank& bank,
                                          const CValueMap& map, CNumberFormat format);

}  // namespace tarvex
