#pragma once
// The shape shared by the history's number dialogs: no close box (only a valid OK closes them),
// the Up and Down keys step their number, "Help" opens the history's help page, and a red
// warning for a negative entry. The hold keys reach the application's key filter as from any
// window.

#include <QDialog>
#include <QString>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tarvex {

class TEnterLeaveUpDown;

class TStepDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kHelpContext = 102;

  // The integer a text shows, or fallback when it is not one.
  static int IntOf(const QString& text, int fallback);

  // Escape and the window manager's close do nothing: the dialog closes with a valid OK only.
  void reject() override {}
  // One step of the dialog's number (the Up key and the upper button of its up-down step up).
  virtual void Step(bool up) = 0;
  // OK: closes the dialog with its result when the entry is valid.
  virtual void Button1Click() = 0;
  void Button3Click();

  // The number's edit box and up-down, and the warning under them.
  QLineEdit* NumberEdit;
  TEnterLeaveUpDown* UpDown1;
  QLabel* NegativeNumberLabel;
  QPushButton* Button1;
  QPushButton* Button3;

 protected:
  // The number's row (after its caption, when there is one) and the warning; the subclass adds
  // its own controls to Layout and then calls AddButtons.
  TStepDialog(QWidget* owner, const QString& caption, const QString& negativeText, const QString& numberCaption,
              const QString& numberText);
  void AddButtons();
  void keyPressEvent(QKeyEvent* event) override;

  QVBoxLayout* Layout;
};

}  // namespace tarvex
