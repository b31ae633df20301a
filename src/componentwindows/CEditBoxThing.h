#pragma once
// The open numeric edit box of an editor window: the window's edit control laid over a value
// label, with the range a typed value is clamped to. GUI thread.

#include <QLabel>
#include <QLineEdit>
#include <QString>

namespace tarvex {

class CEditBoxThing {
 public:
  // The value of an invalid text.
  static constexpr float kInvalid = -2147483648.0f;

  // Moves the edit control into parent (when given) over the label, with the label's text,
  // hides the label, shows and focuses the edit control, and moves the units label after it.
  CEditBoxThing(QLineEdit* edit, QLabel* label, float minimum, float maximum, QLabel* unitsLabel,
                QWidget* parent);

  // A typed number: "-" or a digit first, then digits and at most one ".", not ending in ".";
  // clamped to the range. kInvalid for any other text.
  float ParseValue(const QString& text) const;
  static float ParseValue(const QString& text, float minimum, float maximum);
  // Shows the label again with the value in general format, 6 significant digits.
  void RestoreLabel(float value);

  QLabel* m_pLabel;
  QLabel* m_pUnitsLabel;
  QLineEdit* m_pEdit;
  float m_Minimum;
  float m_Maximum;
};

}  // namespace tarvex
