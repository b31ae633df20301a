#pragma once
// The editor windows of the dynamics components, which share one settings class: the limiter
// (upper threshold, clip mode, release time), the noise mute (threshold, release time in
// milliseconds, hysteresis) and the compressor or expander (upper and lower thresholds, release
// time, the compressor's maximum compression). Thresholds are level pages on tabs; the rest are
// rows of the binding table. GUI thread.

#include <QCheckBox>
#include <QFrame>
#include <QTabWidget>

#include "componentwindows/TComponentForm.h"

namespace tarvex {

class CDynamicSettings;
class TVolume_Form;

// The release-time tab of the limiter, compressor and expander: 0.1 s to 5 s on a slider of 1 to
// 50, typed in seconds.
class TReleaseTimeTab {
 public:
  static constexpr float kShortest = 0.1f;
  static constexpr float kLongest = 5.0f;
  // Adds the "Timing" tab to pages and its row to the window's table.
  TReleaseTimeTab(TComponentForm* form, QTabWidget* pages);

  QWidget* TimingTabSheet = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* DecayNumLabel = nullptr;
  QLabel* DecayUnitsLabel = nullptr;
  TMyTrackBar* DecayTBar = nullptr;
};

class TLimiterForm : public TComponentForm {
  Q_OBJECT
 public:
  explicit TLimiterForm(QWidget* owner);
  void BindSettings(CSettings* settings) override;
  void SetupControls() override;
  void UpdateControl(CBaseSettingInfo* info) override;

  QTabWidget* PageControl1 = nullptr;
  QWidget* LimitTabSheet = nullptr;
  QCheckBox* ClipCheckBox = nullptr;
  QFrame* ClipBevel = nullptr;
  TReleaseTimeTab m_Release;

  TVolume_Form* m_pLevelPage = nullptr;
  CDynamicSettings* m_pDynSettings = nullptr;
};

class TMuteForm : public TComponentForm {
  Q_OBJECT
 public:
  explicit TMuteForm(QWidget* owner);
  void BindSettings(CSettings* settings) override;
  void SetupControls() override;
  void UpdateControl(CBaseSettingInfo* info) override;

  QTabWidget* PageControl1 = nullptr;
  QWidget* ThresholdTabSheet = nullptr;
  QWidget* TimingTabSheet = nullptr;
  QWidget* HystTabSheet = nullptr;
  QLabel* MuteThrTextLabel = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* DecayNumLabel = nullptr;
  QLabel* DecayUnitsLabel = nullptr;
  TMyTrackBar* DecayMyTrackBar = nullptr;
  QLabel* PlusMinusLabel = nullptr;
  QLabel* HystNumLabel = nullptr;
  QLabel* PerCentTextLabel = nullptr;
  TMyTrackBar* HysteresisTBar = nullptr;

  TVolume_Form* m_pLevelPage = nullptr;
  CDynamicSettings* m_pDynSettings = nullptr;
};

// The compressor (Tag 27) and the expander (Tag 0), which has no maximum-compression box.
class TCompExpForm : public TComponentForm {
  Q_OBJECT
 public:
  explicit TCompExpForm(QWidget* owner);
  void BindSettings(CSettings* settings) override;
  void SetupControls() override;
  void UpdateControl(CBaseSettingInfo* info) override;

  QTabWidget* PageControl1 = nullptr;
  QWidget* UpperTabSheet = nullptr;
  QWidget* LowerTabSheet = nullptr;
  QLabel* UprThrTextLabel = nullptr;
  QLabel* LrThrTextLabel = nullptr;
  QCheckBox* MaxCompCheckBox = nullptr;
  QFrame* MaxComprBevel = nullptr;
  TReleaseTimeTab m_Release;

  TVolume_Form* m_pUpperPage = nullptr;
  TVolume_Form* m_pLowerPage = nullptr;
  CDynamicSettings* m_pDynSettings = nullptr;
};

}  // namespace tarvex
