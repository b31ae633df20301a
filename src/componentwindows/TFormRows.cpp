#include "componentwindows/TFormRows.h"

#include <algorithm>
#include <cmath>

namespace tarvex {

namespace {
QLabel* MakeValueLabel(QWidget* parent, bool clickable) {
  if (clickable) return new TValueLabel(parent);
  return new QLabel(parent);
}
}  // namespace

QWidget* AddSheet(QTabWidget* pages, const char* caption) {
  auto* sheet = new QWidget;
  pages->addTab(sheet, caption);
  return sheet;
}

QLabel* AddLabel(QWidget* parent, const QString& text, int x, int y) {
  auto* label = new QLabel(text, parent);
  label->move(x, y);
  label->adjustSize();
  return label;
}

TSliderRow AddSliderRow(QWidget* parent, int x, int y, int width, const char* caption,
                        const char* units, TSliderRange range, bool clickable) {
  TSliderRow row;
  int valueX = x;
  if (caption != nullptr) {
    row.caption = AddLabel(parent, caption, x, y);
    valueX = x + row.caption->width() + 8;
  }
  row.value = MakeValueLabel(parent, clickable);
  row.value->setGeometry(valueX, y - 1, 48, 18);
  if (units != nullptr) row.units = AddLabel(parent, units, valueX + 56, y);
  row.slider = new TMyTrackBar(Qt::Horizontal, parent);
  row.slider->setGeometry(x - 4, y + 20, width, 30);
  row.slider->SetRange(range.min, range.max);
  row.slider->SetPageSize(range.page);
  row.slider->SetFrequency(range.tick);
  return row;
}

TSliderBank AddSliderBank(QWidget* parent, int x, int y, int count, int pitch, int height,
                          TSliderRange range, bool clickable) {
  TSliderBank bank;
  for (int k = 0; k < count; ++k) {
    const int left = x + k * pitch;
    QLabel* value = MakeValueLabel(parent, clickable);
    value->setGeometry(left, y, pitch - 4, 18);
    value->setAlignment(Qt::AlignCenter);
    auto* slider = new TMyTrackBar(Qt::Vertical, parent);
    slider->setGeometry(left + (pitch - 4) / 2 - 12, y + 20, 24, height);
    slider->SetRange(range.min, range.max);
    slider->SetPageSize(range.page);
    slider->SetFrequency(range.tick);
    slider->Tag = k;
    auto* number = new QLabel(parent);
    number->setGeometry(left - 6, y + 24 + height, pitch + 8, 18);
    number->setAlignment(Qt::AlignCenter);
    bank.sliders.push_back(slider);
    bank.values.push_back(value);
    bank.numbers.push_back(number);
  }
  return bank;
}

namespace SliderMap {

int Trunc(double p) {
  if (!std::isfinite(p)) return 0;
  p = std::clamp(p, -1.0e9, 1.0e9);
  return static_cast<int>(p < 0.0 ? p - 1.0e-4 : p + 1.0e-4);
}

CValueMap Scaled(double a, double floor) {
  CValueMap map;
  map.toValue = [a, floor](int p) { return std::max(floor, a * p); };
  map.toPosition = [a](double v) { return Trunc(v / a); };
  return map;
}

CValueMap Reversed(double top) {
  CValueMap map;
  map.toValue = [top](int p) { return top - p; };
  map.toPosition = [top](double v) { return static_cast<int>(top) - Trunc(v); };
  return map;
}

}  // namespace SliderMap

CControlBinding SliderBinding(const char* setting, TMyTrackBar* slider, QLabel* value,
                              QLabel* units, const char* unitsText, CValueMap map,
                              CNumberFormat format, float scale) {
  CControlBinding row;
  row.setting = setting;
  row.kind = TControlKind::Slider;
  row.control = slider;
  row.valueLabel = value;
  row.unitsLabel = units;
  row.units = unitsText;
  row.map = std::move(map);
  row.format = format;
  row.scale = scale;
  return row;
}

CControlBinding CheckBinding(const char* setting, QAbstractButton* box, CValueMap map) {
  CControlBinding row;
  row.setting = setting;
  row.kind = TControlKind::CheckBox;
  row.control = box;
  row.map = std::move(map);
  return row;
}

CControlBinding RadioBinding(const char* setting, std::vector<QAbstractButton*> radios,
                             CValueMap map) {
  CControlBinding row;
  row.setting = setting;
  row.kind = TControlKind::RadioGroup;
  row.control = radios.empty() ? nullptr : radios.front();
  row.radios = std::move(radios);
  row.map = std::move(map);
  return row;
}

CControlBinding ComboBinding(const char* setting, QWidget* combo, CValueMap map) {
  CControlBinding row;
  row.setting = setting;
  row.kind = TControlKind::ComboIndex;
  row.control = combo;
  row.map = std::move(map);
  return row;
}

std::vector<CControlBinding> BankBindings(const char* setting, const TSliderBank& bank,
                                          const CValueMap& map, CNumberFormat format) {
  std::vector<CControlBinding> rows;
  for (std::size_t k = 0; k < bank.sliders.size(); ++k) {
    CControlBinding row =
        SliderBinding(setting, bank.sliders[k], bank.values[k], nullptr, nullptr, map, format);
    row.element = static_cast<int>(k);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace tarvex
