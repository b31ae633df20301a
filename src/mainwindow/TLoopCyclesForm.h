#pragma once
// The "Number of cycles" dialog of a marked loop: how often the marked run of modifications
// repeats. Its result: n cycles (1 no looping), or kEndless for an endless loop. GUI thread.

#include "mainwindow/TStepDialog.h"

class QLineEdit;

namespace tarvex {

class TEnterLeaveUpDown;

class TLoopCyclesForm : public TStepDialog {
  Q_OBJECT
 public:
  static inline const QString kEndlessText = "infinite loop";
  static inline const QString kOnceText = "1 (no looping)";

  explicit TLoopCyclesForm(QWidget* owner);

  void Button1Click() override;
  void Step(bool up) override { StepCycles(up); }
  void StepCycles(bool up);

  QLineEdit* const Edit1;
  QLabel* Label1;
};

}  // namespace tarvex
