#pragma once
// The editor windows of the delay (delay time as a share of the ring's length), the echo (tap
// spacing in milliseconds and nine tap levels) and the balance (one slider between left and
// right). Every control is a row of the binding table. GUI thread.

#include <array>

#include "componentwindows/TComponentForm.h"

namespace tarvex {

class CDelaySettings;
class CReverbSettings;
class CSingleSetting;

class TDelayForm : public TComponentForm {
  Q_OBJECT
 public:
  static constexpr int kSliderMax = 100;
  explicit TDelayForm(QWidget* owner);
  void BindSettings(CSettings* settings) override;
  // A new ring length moves the delay slider, whose positions are shares of it.
  void UpdateControl(CBaseSettingInfo* info) override;
  // A typed delay is limited to 0 .. "MaxDelay": the component's ring holds no more.
  float ConvertEnteredValue(float value, const char* settingName) override;

  QLabel* DelayNumLabel = nullptr;
  QLabel* DelayUnitsLabel = nullptr;
  TMyTrackBar* DelayTBar = nullptr;
  CDelaySettings* m_pDelaySettings = nullptr;
};

class TReverbForm : public TComponentForm {
  Q_OBJECT
 public:
  static constexpr int kTaps = 9;
  explicit TReverbForm(QWidget* owner);
  void BindSettings(CSettings* settings) override;

  QLabel* Label2 = nullptr;
  QLabel* DelayNumLabel = nullptr;
  QLabel* ShortEchoUnitsLabel = nullptr;
  TMyTrackBar* DelayTBar = nullptr;
  std::array<TMyTrackBar*, kTaps> m_pSliders{};
  std::array<QLabel*, kTaps> m_pLevelLabels{};
  std::array<QLabel*, kTaps> m_pNumLabels{};
  CReverbSettings* m_pReverbSettings = nullptr;
};

class TBalanceForm : public TComponentForm {
  Q_OBJECT
 public:
  explicit TBalanceForm(QWidget* owner);
  void BindSettings(CSettings* settings) override;
  // The right side's label shows 200 - "Level" beside the bound left one.
  void UpdateControl(CBaseSettingInfo* info) override;

  QLabel* Label1 = nullptr;
  QLabel* LeftNumLabel = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* RightNumLabel = nullptr;
  TMyTrackBar* BalanceMyTBar = nullptr;
  CSingleSetting* m_pBalanceSettings = nullptr;
};

}  // namespace tarvex
