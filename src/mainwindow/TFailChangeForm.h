#pragma once
// The "Failure" dialog of a component whose settings failed to apply: the error's headline, its
// quoted detail, and the choice to try the settings again (4) or to leave the component failed (5).

#include <QDialog>
#include <string>

class QLabel;
class QPushButton;

namespace tarvex {

class TFailChangeForm : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kTryAgain = 4;
  static constexpr int kIgnore = 5;
  static constexpr int kMaxWidth = 250;

  explicit TFailChangeForm(QWidget* owner);
  // Closing the dialog ignores the failure.
  void reject() override { done(kIgnore); }

  // Splits the error text at its first blank line: the headline above, the detail quoted below
  // "Error message:" (both hidden when the detail is empty). A text without a blank line is all
  // detail.
  void SetMessage(const std::string& text);

  QLabel* Label4;
  QLabel* Label5;
  QLabel* MessageLabel;
  QPushButton* Button1;
  QPushButton* Button2;
};

}  // namespace tarvex
