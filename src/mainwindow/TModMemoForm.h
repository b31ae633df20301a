#pragma once
// The "Add comment" window: a memo for the comment of the current modification (or of the chart),
// opened on the spot of the chart, growing and shrinking with its wrapped text; Save (1) leaves
// the comment and the window's place in the record its opener gave. GUI thread.

#include <QDialog>
#include <cstdint>

#include "chart/CChange.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace tarvex {

// The part of TModMemoForm its windows share, kept with the application (the reason is at its
// accessor).
struct CChartAreaOrigin {
  std::int16_t ChartAreaTop = 0;
  std::int16_t ChartAreaLeft = 0;
};

class TModMemoForm : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kSaved = 1;
  static constexpr int kHelpContext = 102;
  // The chart area's origin on the screen, recorded when the window is placed; the saved place
  // is relative to it. Kept with the application between the windows (each is made anew). GUI
  // thread.
  static CChartAreaOrigin& ChartArea();

  // saved: where Save leaves the comment (ModComment of the opener).
  TModMemoForm(QWidget* owner, CMemoTextInfo& saved);

  void SaveButtonClick();
  void CancelButtonClick() { reject(); }
  void HelpButtonClick();
  // Sizes the window to the memo's wrapped text.
  void FitLabel();

  QPlainTextEdit* Memo1;
  QWidget* Panel1;
  QPushButton* SaveButton;
  QPushButton* CancelButton;
  QPushButton* HelpButton;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  CMemoTextInfo& ModComment;
  QLabel* m_pMeasure;
  bool m_bResizing = false;
};

}  // namespace tarvex
