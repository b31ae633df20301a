#pragma once
// The level page: edits a level block ("Level", "Log scale", "Log minimum") with a level slider,
// its value label and units, a log-scale check box and, in log mode, an up-down for the log
// minimum. Embedded in its host window, it shares the host's settings, location and update
// guard; switching between linear and log scale keeps the gain and is one undo step. GUI thread.

#include <QCheckBox>
#include <QLabel>

#include "componentwindows/TComponentForm.h"
#include "widgets/TMyComboBox.h"

namespace tarvex {

class CVolSettings;

class TVolume_Form : public TComponentForm {
  Q_OBJECT
 public:
  explicit TVolume_Form(QWidget* owner);

  // Binds the page to a block of the host's settings (name: the level's setting name, "Level"
  // when null) and shows it inside its owner.
  void BindLevel(TComponentForm* host, CVolSettings* block, CSettings* settings, const char* name);
  void BindSettings(CSettings* settings) override { (void)settings; }
  // Refreshes every control of the page from the block, whatever info is.
  void UpdateControl(CBaseSettingInfo* info) override;

  void LevelMyTBarChange();
  void LogMinUpDownClick();
  void LogChBoxClick();
  void LevelNumLabelClick();

  TValueLabel* LevelNumLabel = nullptr;
  QLabel* UnitsLabel = nullptr;
  TMyTrackBar* LevelMyTBar = nullptr;
  QCheckBox* LogChBox = nullptr;
  QLabel* MinTextLabel = nullptr;
  QLabel* LogMinNumLabel = nullptr;
  TEnterLeaveUpDown* LogMinUpDown = nullptr;

  bool m_bLogShown = false;
  CVolSettings* m_pLevel = nullptr;
  int m_LinMin = 0;
  int m_LinMax = 200;
  int m_LogMax = 6;

 private:
  CBaseSettingInfo* LevelInfo() const;
  CBaseSettingInfo* LogScaleInfo() const;
  CBaseSettingInfo* LogMinInfo() const;
};

}  // namespace tarvex
