#pragma once
// The editor windows of the three filters: the nine-band filter (band levels labelled with their
// centre frequencies at the sub-group's rate, reset when the rate is about to change), the
// low-frequency filter (a cut-off snapped to the frequencies realisable at the rate) and the
// band-pass filter, which has nothing to edit. GUI thread.

#include <QCheckBox>
#include <QGroupBox>
#include <QRadioButton>
#include <array>

#include "componentwindows/TComponentForm.h"

namespace tarvex {

class CBPF_Settings;
class CFilterSettings;
class CLF_FilterSettings;

class TFilter_Form : public TComponentForm {
  Q_OBJECT
 public:
  static constexpr int kBands = 9;
  explicit TFilter_Form(QWidget* owner);
  void BindSettings(CSettings* settings) override;
  // Band k is labelled k x (rate / 16); without a rate the bands show "-" and cannot be moved.
  void SampleRateChanged() override;
  // Bands stay disabled without a rate when the window's controls are enabled again.
  void UpdateControlStates() override;

  QLabel* Label7 = nullptr;
  QCheckBox* SharpCheckBox = nullptr;
  std::array<TMyTrackBar*, kBands> m_pSliders{};
  std::array<QLabel*, kBands> m_pLevelLabels{};
  std::array<QLabel*, kBands> m_pFreqLabels{};
  CFilterSettings* m_pFilterSettings = nullptr;
};

class TLF_FilterForm : public TComponentForm {
  Q_OBJECT
 public:
  explicit TLF_FilterForm(QWidget* owner);
  void BindSettings(CSettings* settings) override;
  void UpdateControl(CBaseSettingInfo* info) override;
  void SampleRateChanged() override;
  float ConvertEnteredValue(float value, const char* settingName) override;
  // The cut-off stays disabled without a rate when the window's controls are enabled again.
  void UpdateControlStates() override;

  // The realisable cut-off nearest to f at the sub-group's rate (0: off).
  int RealisableCutoff(int f) const;
  // Records the cut-off only when the slider reaches another half period.
  void HPF_CutOffTBarChange();

  QLabel* Label3 = nullptr;
  QLabel* HPF_ValNumLabel = nullptr;
  QLabel* HPF_CutOffUnitsLabel = nullptr;
  TMyTrackBar* HPF_CutOffTBar = nullptr;
  QGroupBox* RadioGroup1 = nullptr;
  QRadioButton* HPF_RadioButton = nullptr;
  QRadioButton* LPF_RadioButton = nullptr;
  QCheckBox* SharpCheckBox = nullptr;
  // Hidden controls of the window's design.
  QRadioButton* RadioButton3 = nullptr;
  QLabel* Label1 = nullptr;
  QCheckBox* SyncWithOthersCheckBox = nullptr;
  CLF_FilterSettings* m_pLFSettings = nullptr;
  // Half period in samples of the cut-off shown (0: none).
  int m_HalfPeriod = 0;

 private:
  std::uint32_t Rate() const;
};

class TBPF_Form : public TComponentForm {
  Q_OBJECT
 public:
  explicit TBPF_Form(QWidget* owner);
  void BindSettings(CSettings* settings) override;
  void UpdateControl(CBaseSettingInfo* info) override { (void)info; }

  CBPF_Settings* m_pBPFSettings = nullptr;
};

}  // namespace tarvex
