#pragma once
// The "Delay modification" dialog of a change recorded in Time mode: how many milliseconds the
// replay waits before the change, and, for a setting change, whether it ramps gradually, in steps
// how many samples apart, and whether it continues the previous gradual change. Its result:
// kNoDelay for no delay, d for d ms at once, -d for d ms gradually. GUI thread.

#include <cstdint>

#include "mainwindow/TStepDialog.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;

namespace tarvex {

class TEnterLeaveUpDown;

// Samples between a gradual modification's incremental steps until the user chooses.
constexpr int kDefaultDurationIncrGap = 8;

// The part of TDurationForm its windows share, kept with the application (the reason is at its
// accessor).
struct CDurationChoices {
  // Delay (ms) of the previous gradual modification; 0 none.
  std::int32_t m_PrevGradModDuration = 0;
  // The new gradual modification continues the previous one.
  bool m_MergeWithPrev = false;
  // Samples between the incremental steps of a gradual modification; at least 1.
  std::int32_t m_IncrGap = kDefaultDurationIncrGap;
};

class TDurationForm : public TStepDialog {
  Q_OBJECT
 public:
  static constexpr int kDefaultIncrGap = kDefaultDurationIncrGap;

  // The user's last choices, kept with the application for the next window (each is made anew)
  // and shared with the main timer, which merges gradual changes with them. GUI thread.
  static CDurationChoices& Choices();

  explicit TDurationForm(QWidget* owner);

  // Offers "Modify gradually" (a setting change) or not.
  void ShowGradualControls(bool show);
  void Button1Click() override;
  void ShowDelayTooShort();
  void Step(bool up) override { StepDelay(up); }
  void StepDelay(bool up);
  void GradualModCBoxClick();
  void UpDown2Click(bool up);
  void MergeWithPrevLabelClick();

  QLineEdit* const DelayEditBox;
  QGroupBox* Frame;
  QCheckBox* GradualModCBox;
  QCheckBox* ResetTimerCheckBox;
  QLabel* MergeWithPrevLabel;
  QLabel* Label2;
  QLineEdit* IncrGapEditBox;
  TEnterLeaveUpDown* UpDown2;
};

}  // namespace tarvex
