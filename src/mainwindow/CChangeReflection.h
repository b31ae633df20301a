#pragma once
// What the history's follow-up and commands ask of the drawn chart: to show an executed change.
// The main window implements it; a test stands in for it through TMainForm::SetChangeReflection.

namespace tarvex {

class CChange;

// GUI thread only.
class CChangeReflection {
 public:
  virtual ~CChangeReflection() = default;
  // Makes an executed change (undo: its undoing) in the drawn chart.
  virtual void ReflectChange(CChange* change, bool undo) = 0;
};

}  // namespace tarvex
