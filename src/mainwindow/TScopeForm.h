#pragma once
// The oscilloscope window: the traces over time with controls for the time base, the
// amplification, pause, the cursor and the trigger.

#include <QCheckBox>
#include <QFrame>
#include <QPushButton>

#include "widgets/TBevelWithCanvas.h"
#include "widgets/TDrawingPanel.h"
#include "dsp/GraphTypes.h"
#include "mainwindow/TGraphForm.h"

namespace tarvex {

class COscilloscope;

class TScopeForm : public TGraphForm {
  Q_OBJECT
 public:
  explicit TScopeForm(QWidget* parent);
  ~TScopeForm() override;

  void CreateGraph() override;
  void SetVisible(bool shown) override;
  void UpdateControlPanels() override;
  COscilloscope* Scope() const { return m_pScope; }

  // Event handlers (GUI thread).
  void MyTimeScaleCBoxClick();
  void TimeScaleUpDownClick(TEnterLeaveUpDown::TUDBtnType button);
  void MyVertCBoxClick();
  void VertUpDownClick(TEnterLeaveUpDown::TUDBtnType button);
  void OscPauseCheckBoxClick();
  void MyTrigEdgeCBoxClick();
  void MyTrigEdgeCBoxDblClick();
  void MyTrigModeCBoxClick();
  void UpDown1Click(TEnterLeaveUpDown::TUDBtnType button);
  void MyTrigChnlCBoxClick();
  void PeakTrigCheckBoxClick();
  void MyTrigPosCBoxClick();
  void RH_Osc_Y_BevelPaint();
  void CursorButtonClick();

  // Design controls.
  TDrawingPanel* OscDrawingPanel;
  TBevelWithCanvas* Osc_X_Bevel;
  TBetterBevel* RH_Osc_Y_Bevel;
  TBevelWithCanvas* Osc_Y_Bevel;
  QFrame* ScopeControlPanel;
  QFrame* OscTrigCtrPanel;
  TMyComboBox* MyTimeScaleCBox;
  TEnterLeaveUpDown* TimeScaleUpDown;
  TLabelWithMouseLeave* MyTimeScaleLabel;
  TMyComboBox* MyVertCBox;
  TEnterLeaveUpDown* VertUpDown;
  TLabelWithMouseLeave* MyVertLabel;
  QCheckBox* OscPauseCheckBox;
  QPushButton* CursorButton;
  TMyComboBox* MyTrigEdgeCBox;
  TLabelWithMouseLeave* MyTrigEdgeLabel;
  TMyComboBox* MyTrigModeCBox;
  TLabelWithMouseLeave* MyTrigModeLabel;
  QCheckBox* PeakTrigCheckBox;
  QLabel* Label1;
  TEnterLeaveUpDown* UpDown1;
  TMyComboBox* MyTrigChnlCBox;
  TLabelWithMouseLeave* MyTrigChnlLabel;
  TMyComboBox* MyTrigPosCBox;
  TLabelWithMouseLeave* MyTrigPosLabel;

 private:
  // Moves a combo box one item up or down; true when it moved.
  static bool StepCombo(TMyComboBox* box, TEnterLeaveUpDown::TUDBtnType button);

  CBoxHoverInfo m_Hover[7];  // amplification, time scale, channel, edge, mode, (unused), position
  COscilloscope* m_pScope = nullptr;
  TriggerSettings m_TrigRecord;
  GraphSettings m_DisplayRecord;
};

// The tint of a ticked pause or peak box.
void ColourCheckBox(QCheckBox* box);

}  // namespace tarvex
