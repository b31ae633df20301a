#include "componentwindows/TDelayForms.h"

#include <algorithm>
#include <string_view>

#include "chart/CVolSettings.h"
#include "componentwindows/TFormRows.h"
#include "dsp/CDelaySettings.h"

namespace tarvex {

// ---- Delay ----

TDelayForm::TDelayForm(QWidget* owner) : TComponentForm(owner) {
  setWindowTitle("Delay");
  resize(300, 70);
  const TSliderRow row = AddSliderRow(this, 12, 10, 280, nullptr, "seconds", {0, kSliderMax, 10, 10});
  DelayNumLabel = row.value;
  DelayUnitsLabel = row.units;
  DelayTBar = row.slider;
  // Positions are hundredths of the ring's length; a ring of no length holds only a delay of 0.
  CValueMap map;
  map.toValue = [this](int p) {
    const double longest = m_pDelaySettings != nullptr ? m_pDelaySettings->m_MaxDelay : 0.0;
    return longest > 0.0 ? longest / kSliderMax * p : 0.0;
  };
  map.toPosition = [this](double v) {
    const double longest = m_pDelaySettings != nullptr ? m_pDelaySettings->m_MaxDelay : 0.0;
    return longest > 0.0 ? SliderMap::Trunc(v * kSliderMax / longest) : 0;
  };
  AddBindings({SliderBinding("Delay", DelayTBar, DelayNumLabel, DelayUnitsLabel, "seconds",
                             std::move(map), {4})});
}

void TDelayForm::BindSettings(CSettings* settings) {
  m_pDelaySettings = dynamic_cast<CDelaySettings*>(settings);
  TComponentForm::BindSettings(settings);
}

void TDelayForm::UpdateControl(CBaseSettingInfo* info) {
  TComponentForm::UpdateControl(info);
  if (info != nullptr && info->HasName("MaxDelay") && m_pDelaySettings != nullptr)
    TComponentForm::UpdateControl(m_pSettings->GetInfo(&m_pDelaySettings->m_Delay));
}

float TDelayForm::ConvertEnteredValue(float value, const char* settingName) {
  if (m_pDelaySettings == nullptr || std::string_view(settingName) != "Delay") return value;
  return std::clamp(value, 0.0f, std::max(0.0f, m_pDelaySettings->m_MaxDelay));
}

// ---- Echo ----

TReverbForm::TReverbForm(QWidget* owner) : TComponentForm(owner) {
  setWindowTitle("Echo");
  resize(300, 250);
  const TSliderRow delay = AddSliderRow(this, 12, 10, 280, "Delay", "mSec", {0, 500, 10, 100});
  Label2 = delay.caption;
  DelayNumLabel = delay.value;
  ShortEchoUnitsLabel = delay.units;
  DelayTBar = delay.slider;
  const TSliderBank bank = AddSliderBank(this, 12, 70, kTaps, 31, 120, {0, 100, 10, 10});
  for (int k = 0; k < kTaps; ++k) {
    m_pSliders[k] = bank.sliders[k];
    m_pLevelLabels[k] = bank.values[k];
    m_pNumLabels[k] = bank.numbers[k];
    m_pNumLabels[k]->setText(QString::number(k));
  }
  auto rows = BankBindings("Levels", bank, SliderMap::Reversed(100.0), {3});
  rows.push_back(SliderBinding("Delay", DelayTBar, DelayNumLabel, ShortEchoUnitsLabel, "mSec",
                               SliderMap::Scaled(1.0), {4}));
  AddBindings(std::move(rows));
}

void TReverbForm::BindSettings(CSettings* settings) {
  m_pReverbSettings = dynamic_cast<CReverbSettings*>(settings);
  TComponentForm::BindSettings(settings);
}

// ---- Balance ----

TBalanceForm::TBalanceForm(QWidget* owner) : TComponentForm(owner) {
  setWindowTitle("Balance");
  resize(300, 70);
  Label1 = AddLabel(this, "L", 12, 10);
  LeftNumLabel = new TValueLabel(this);
  LeftNumLabel->setGeometry(26, 9, 50, 18);
  Label2 = AddLabel(this, "R", 220, 10);
  RightNumLabel = new QLabel(this);
  RightNumLabel->setGeometry(234, 9, 50, 18);
  BalanceMyTBar = new TMyTrackBar(Qt::Horizontal, this);
  BalanceMyTBar->setGeometry(8, 30, 284, 30);
  BalanceMyTBar->SetRange(0, 200);
  BalanceMyTBar->SetPageSize(10);
  BalanceMyTBar->SetFrequency(10);
  // Moving right lowers the left side's level: "Level" = 200 - p.
  AddBindings({SliderBinding("Level", BalanceMyTBar, LeftNumLabel, nullptr, nullptr,
                             SliderMap::Reversed(200.0), {5})});
}

void TBalanceForm::BindSettings(CSettings* settings) {
  m_pBalanceSettings = dynamic_cast<CSingleSetting*>(settings);
  TComponentForm::BindSettings(settings);
}

void TBalanceForm::UpdateControl(CBaseSettingInfo* info) {
  TComponentForm::UpdateControl(info);
  if (info != nullptr && info->HasName("Level") && m_pBalanceSettings != nullptr)
    RightNumLabel->setText(FormatValue(200.0 - m_pBalanceSettings->m_Level, {5}));
}

}  // namespace tarvex
