#pragma once
// The cursor window of a graph: chooses the cursor's channel, its mode (maximum, minimum, a set
// value) and which of its texts show, and places it at a typed value or by large steps.

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace tarvex {

class CGraph;
class TEnterLeaveUpDown;

class TCursorForm : public QDialog {
  Q_OBJECT
 public:
  explicit TCursorForm(QWidget* owner);

  // Captions and units from the graph's window, check boxes and mode from the graph.
  void Init(CGraph* graph, const QString& windowName, const QString& unit, const QString& axisText, bool showX,
            bool showTotal);
  // The value in the edit box to the cursor; a text that is no number does nothing.
  void SetButtonClick();

  QComboBox* ChannelCBox;
  QRadioButton* MaxRadioButton;
  QRadioButton* MinRadioButton;
  QRadioButton* SetRadioButton;
  QCheckBox* XCheckBox;
  QCheckBox* YCheckBox;
  QCheckBox* TotalYCheckBox;
  QLineEdit* ValueEdit;
  QLabel* UnitLabel;
  TEnterLeaveUpDown* StepUpDown;

 private:
  void ShowFlags();

  CGraph* m_pGraph = nullptr;
};

}  // namespace tarvex
