#pragma once
// The stay-on-top cursor window of a display graph: which channel the measuring cursor follows,
// whether it sits on the maximum, the minimum or a value the user sets (typed, or stepped by the
// graph's large step or one point at a time), and which coordinates the graph prints beside it.
// It writes its choices straight into the graph, under the graph's lock. GUI thread.

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tarvex {

class CGraph;
class TEnterLeaveUpDown;

class TCursorForm : public QDialog {
  Q_OBJECT
 public:
  // ParseValue's answer for a text that is not a number.
  static constexpr float kNotANumber = -2147483648.0f;
  // Longest text the value box may hold as a number.
  static constexpr int kMaxValueLength = 19;

  explicit TCursorForm(QWidget* owner);

  // Attaches the graph and the control that opened the window (disabled until it closes), takes
  // the graph's cursor mode, places the window and shows it.
  void Init(CGraph* graph, QWidget* opener, bool showX, bool totalPower, bool placeLeft, const QString& windowName,
            const QString& xDescription, const QString& xUnits);

  void ComboBox1Change();
  void MaxRadioButtonClick();
  void MinRadioButtonClick();
  void SetValueRadioBtnClick();
  void EnableSetValue(bool on);
  void LargeStepUpDownClick(bool up);
  void SmallStepUpDownClick(bool up);
  void ModX_ButtonClick();
  void XcoordValLabelClick();
  // The value as a number: a "-" or a digit first, digits and at most one "." after it, not "-"
  // alone, no "." at the end, at most kMaxValueLength characters; otherwise kNotANumber.
  static float ParseValue(const QString& text);

  QLabel* Label1;
  QComboBox* ComboBox1;
  QRadioButton* MaxRadioButton;
  QRadioButton* MinRadioButton;
  QRadioButton* SetValueRadioBtn;
  TEnterLeaveUpDown* LargeStepUpDown;
  TEnterLeaveUpDown* SmallStepUpDown;
  QPushButton* ModX_Button;
  QLineEdit* Edit1;
  QLabel* XcoordValLabel;
  QLabel* XcoordUnitsLabel;
  QLabel* LevelLabel;
  QCheckBox* X_CoordCheckBox;
  QCheckBox* Y_CoordCheckBox;
  QCheckBox* TotalYCheckBox;
  QLabel* XcoordDescrLabel;

 protected:
  void hideEvent(QHideEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Applies the value box's text to the cursor unless it is not a number.
  void ApplyTypedValue();
  void ShowCursorValue();
  void CopyShowFlags();

  CGraph* m_pGraph = nullptr;
  QPointer<QWidget> m_pOpener;
};

}  // namespace tarvex
