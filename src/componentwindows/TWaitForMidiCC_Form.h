#pragma once
// The "MIDI control of setting" dialog: waits for the next control-change message and makes its
// controller the slider's, or removes the controller, and sets the slider positions that
// controller values 0 and 127 stand for. It records nothing and registers nothing: it leaves the
// old and new control records and the change flags, from which the window records one MIDI
// assignment that takes effect when it is executed. GUI thread; the capture is written by the
// MIDI input's thread.

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <cstdint>

#include "chart/CModifySRate.h"
#include "componentwindows/TComponentForm.h"

namespace tarvex {

class TMyTrackBar;
class TComponentForm;


class TWaitForMidiCC_Form : public QDialog {
  Q_OBJECT
 public:
  explicit TWaitForMidiCC_Form(QWidget* owner);
  ~TWaitForMidiCC_Form() override;

  void SetTrackBar(TMyTrackBar* slider);
  void Timer1Timer();
  void WaitSpeedButtonClick();
  void NoneButtonClick();
  void StopWaiting();
  void ShowController();
  void MinMaxEditBoxKeyPress(QLineEdit* sender, int key);
  void OKButtonClick();
  // Closed without OK (Esc, the close box): nothing to record.
  void reject() override;

  QLabel* CurrentCCValueLabel = nullptr;
  QToolButton* WaitSpeedButton = nullptr;
  QLabel* WaitingLabel = nullptr;
  QLabel* WaitingDotsLabel = nullptr;
  QLineEdit* MinEditBox = nullptr;
  QLineEdit* MaxEditBox = nullptr;
  QLabel* Label3 = nullptr;
  QCheckBox* CloseSoonChkBox = nullptr;
  QPushButton* OKButton = nullptr;
  QPushButton* NoneButton = nullptr;
  QTimer* Timer1 = nullptr;

  // What the dialog leaves: the control records and the change flags.
  const CMidiLearnResult& Result() const { return m_Result; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // The slider shows what it showed before the dialog opened (the dialog was not confirmed).
  void RestoreSlider();
  // While the dialog is open the slider follows a captured controller (the user tries it before
  // OK); when the dialog ends it goes back to the controller it had, and off the MIDI input's
  // list when it was not on it, until a recorded assignment executes.
  void FollowCapturedController(const std::uint8_t learned[3]);
  void EndFollowing();

  int m_Ticks = 0;
  bool m_bFollowing = false;
  bool m_bWasListed = false;
  QPointer<TMyTrackBar> m_pSlider;
  // What the dialog leaves; its owner takes it after the dialog closed.
  CMidiLearnResult m_Result;
  bool m_bDone = false;
  bool m_bMadeInput = false;
  int m_OrigMin = 0;
  int m_OrigMax = 0;
};

// Shows the dialog for the slider of the window, modally; true when it closed with a change to
// record (MidiLearnFlags not 0).
bool RunMidiLearnDialog(TComponentForm* form, TMyTrackBar* slider);

}  // namespace tarvex
