#pragma once
// The spectrum window: the spectrum with controls for the axis scales, pause, the cursor, the
// block length and the analysis window, and up-downs beside the graph for the level range.

#include <QCheckBox>
#include <QFrame>
#include <QPushButton>

#include "widgets/TBevelWithCanvas.h"
#include "widgets/TDrawingPanel.h"
#include "dsp/GraphTypes.h"
#include "mainwindow/TGraphForm.h"

namespace tarvex {

class CSpec;

class TSpecForm : public TGraphForm {
  Q_OBJECT
 public:
  explicit TSpecForm(QWidget* parent);
  ~TSpecForm() override;

  void CreateGraph() override;
  void SetVisible(bool shown) override;
  void UpdateControlPanels() override;
  void RefreshFromGraph() override;
  CSpec* Spec() const { return m_pSpec; }

  // Event handlers (GUI thread).
  void Y_LogLinCBoxClick();
  void Y_LogLinCBoxDblClick();
  void X_LogLinCBoxClick();
  void X_LogLinCBoxDblClick();
  void LogX_MinUpDownClick();
  void LogY_MaxClick(TEnterLeaveUpDown::TUDBtnType button);
  void LogY_MinClick(TEnterLeaveUpDown::TUDBtnType button);
  void MyWndwCBoxClick();
  void MyBLCBoxClick();
  void SpecPauseCheckBoxClick();
  void Spec_Y_BevelPaint();
  void Spec_X_BevelPaint();
  void FormResizeSpec();
  void CursorButtonClick();

  TDrawingPanel* SpecDrawingPanel;
  TBevelWithCanvas* Spec_X_Bevel;
  TBetterBevel* Spec_Y_Bevel;
  QFrame* Bevel3;
  TEnterLeaveUpDown* LogY_Max;
  TEnterLeaveUpDown* LogY_Min;
  TEnterLeaveUpDown* LogX_MinUpDown;
  QFrame* SpecControlPanel;
  QFrame* FFTCtrlPanel;
  TMyComboBox* Y_LogLinCBox;
  TLabelWithMouseLeave* MyY_LogLinLabel;
  TMyComboBox* X_LogLinCBox;
  TLabelWithMouseLeave* MyX_LogLinLabel;
  QCheckBox* SpecPauseCheckBox;
  QPushButton* CursorButton;
  TMyComboBox* MyBLCBox;
  TLabelWithMouseLeave* MySampleLabel;
  TMyComboBox* MyWndwCBox;
  TLabelWithMouseLeave* MyWndwLabel;

 private:
  void resizeEvent(QResizeEvent* event) override;

  CBoxHoverInfo m_Hover[4];  // Y scale, X scale, block length, window
  CSpec* m_pSpec = nullptr;
  WindowType m_WindowType = WindowType::Hanning;
  GraphSettings m_DisplayRecord;
  int m_LogYMaxKept = 0;
  int m_LogYMinKept = 0;
};

}  // namespace tarvex
