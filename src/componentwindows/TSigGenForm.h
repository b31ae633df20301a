#pragma once
// The editor window of the signal generator: tabs for the sub-group's rate, the level, the
// shape, the frequency and the second output's phase, and below them the panel of the shape
// chosen (rectangle share, chirp sweep and timing, harmonics). It keeps the frequency sliders
// within half the rate and, when the rate is lowered, records the frequency changes the new rate
// forces in the same undo step. GUI thread.

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QTabWidget>
#include <array>

#include "chart/SettingElementTypes.h"
#include "componentwindows/TComponentForm.h"

namespace tarvex {

class CSigGenSettings;
class TVolume_Form;

class TSigGenForm : public TComponentForm {
  Q_OBJECT
 public:
  static constexpr int kHarmonics = 8;
  explicit TSigGenForm(QWidget* owner);

  void SetupControls() override;
  void SampleRateChanged() override;
  void UpdateControl(CBaseSettingInfo* info) override;
  // Frequencies are kept to multiples of 0.5 Hz; a typed chirp on time below 0.1 s becomes 0.1 s,
  // as at the slider's left end.
  float ConvertEnteredValue(float value, const char* settingName) override;
  void BindSettings(CSettings* settings) override;
  void ShowSampleRatePage() override;
  // The frequency slider stays disabled for the shapes that do not use it.
  void UpdateControlStates() override;
  void SampleRateChosen(int rate) override;

  static QString ShapeName(ShapeType shape);
  // The shape named by the combo box's text ("Sin" for any other text).
  ShapeType ShapeFromName() const;
  static ShapeType ShapeFromText(const QString& text);

  QTabWidget* PageControl1 = nullptr;
  QWidget* RateTabSheet = nullptr;
  QWidget* LevelTabSheet = nullptr;
  QWidget* ShapeTabSheet = nullptr;
  QWidget* FreqTabSheet = nullptr;
  QWidget* PhaseTabSheet = nullptr;
  QComboBox* ShapeCBox = nullptr;
  QLabel* FreqTextLabel = nullptr;
  QLabel* FreqNumLabel = nullptr;
  TMyTrackBar* FreqMyTBar = nullptr;
  QGroupBox* PhaseGroup = nullptr;
  QRadioButton* _0_RadioBtn = nullptr;
  QRadioButton* _180_RadioBtn = nullptr;
  QRadioButton* _90_RadioBtn = nullptr;

  QWidget* RectanglePanel = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* RectangleNumLabel = nullptr;
  QLabel* RectPerCentUnitsLabel = nullptr;
  TMyTrackBar* RectangleTBar = nullptr;

  QWidget* ChirpPanel = nullptr;
  QLabel* StartFreqNumLabel = nullptr;
  TMyTrackBar* StartFreqTBar = nullptr;
  QLabel* EndFreqNumLabel = nullptr;
  TMyTrackBar* EndFreqTBar = nullptr;
  QCheckBox* ChirpTriCheckBox = nullptr;
  QLabel* DurationNumLabel = nullptr;
  QLabel* DurationUnitsLabel = nullptr;
  TMyTrackBar* DurationTBar = nullptr;
  QLabel* GapNumLabel = nullptr;
  QLabel* GapUnitsLabel = nullptr;
  TMyTrackBar* OffTimeTBar = nullptr;

  QWidget* HarmonicPanel = nullptr;
  QLabel* FundFreqNumLabel = nullptr;
  TMyTrackBar* FundFreqTBar = nullptr;
  QLabel* FundMaxLabel = nullptr;

  TVolume_Form* m_pLevelPage = nullptr;
  std::array<TMyTrackBar*, kHarmonics> m_pHarmonicBars{};
  std::array<QLabel*, kHarmonics> m_pHarmonicLevelLabels{};
  std::array<QLabel*, kHarmonics> m_pHarmonicFreqLabels{};
  CSigGenSettings* m_pSigGenSettings = nullptr;

 private:
  // The top of the shape panels below the pages.
  int m_PanelTop = 0;

  std::int32_t Rate() const;
  // A frequency above limit is lowered to it (continued), and the slider's MIDI maximum with it.
  void LowerFrequency(float* field, int limit, TMyTrackBar* slider);
  void ShowShape();
  void ShowFrequencyLabel(QLabel* label, float value);
};

}  // namespace tarvex
