#include "componentwindows/TWaitForMidiCC_Form.h"

#include <QKeyEvent>
#include <cmath>

#include "componentwindows/SliderMidiInput.h"
#include "componentwindows/TComponentForm.h"
#include "componentwindows/TMyTrackBar.h"
#include "devices/CMidiIn.h"
#include "platform/gui/TMessageBox.h"

namespace tarvex {

namespace {
QLabel* AddLabel(const char* text, QWidget* parent, int x, int y) {
  auto* label = new QLabel(text, parent);
  label->move(x, y);
  label->adjustSize();
  return label;
}

QString NumberText(float v) { return QString::number(static_cast<double>(v), 'g', 7); }
}  // namespace

TWaitForMidiCC_Form::TWaitForMidiCC_Form(QWidget* owner)
    : QDialog(owner, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint) {
  setWindowTitle("MIDI control of setting");
  setModal(true);
  resize(330, 250);
  AddLabel("Current channel/ control number:", this, 10, 10);
  CurrentCCValueLabel = AddLabel("None", this, 220, 10);
  WaitSpeedButton = new QToolButton(this);
  WaitSpeedButton->setText("Wait");
  WaitSpeedButton->setCheckable(true);
  WaitSpeedButton->setChecked(true);
  WaitSpeedButton->setGeometry(10, 36, 60, 24);
  AddLabel("Next message for controlling this setting", this, 80, 40);
  WaitingLabel = AddLabel("Waiting for next MIDI CC message", this, 10, 68);
  WaitingDotsLabel = AddLabel(" . . . . . .", this, 220, 68);
  WaitingDotsLabel->setFixedWidth(90);
  AddLabel("Minimum", this, 10, 98);
  MinEditBox = new QLineEdit(this);
  MinEditBox->setGeometry(80, 95, 80, 22);
  AddLabel("Maximum", this, 170, 98);
  MaxEditBox = new QLineEdit(this);
  MaxEditBox->setGeometry(240, 95, 80, 22);
  Label3 = new QLabel("To set a new value for min or max press the Enter key, or to cancel press Esc", this);
  Label3->setWordWrap(true);
  Label3->setGeometry(10, 122, 310, 32);
  Label3->hide();
  CloseSoonChkBox = new QCheckBox("Close after receiving next valid message", this);
  CloseSoonChkBox->setChecked(true);
  CloseSoonChkBox->move(10, 160);
  CloseSoonChkBox->adjustSize();
  OKButton = new QPushButton("OK", this);
  OKButton->setGeometry(150, 210, 80, 28);
  OKButton->setAutoDefault(false);
  NoneButton = new QPushButton("None", this);
  NoneButton->setGeometry(240, 210, 80, 28);
  NoneButton->setAutoDefault(false);
  auto* help = new QPushButton("Help", this);
  help->hide();

  connect(WaitSpeedButton, &QToolButton::clicked, this, [this] { WaitSpeedButtonClick(); });
  connect(NoneButton, &QPushButton::clicked, this, [this] { NoneButtonClick(); });
  connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
  for (QLineEdit* box : {MinEditBox, MaxEditBox}) {
    box->installEventFilter(this);
    connect(box, &QLineEdit::textEdited, this, [this] { Label3->show(); });
  }

  if (Devices().CurrentMidiIn.load(std::memory_order_acquire) == nullptr) {
    SliderMidiInput();
    m_bMadeInput = true;
  }
  if (CMidiIn* input = Devices().CurrentMidiIn.load(std::memory_order_acquire)) {
    input->ClearLearned();
    input->m_bLearn.store(true, std::memory_order_release);
  }
  m_Result.MidiLearnFlags = 0;
  Timer1 = new QTimer(this);
  Timer1->setInterval(333);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  Timer1->start();
  MinEditBox->setFocus();
}

TWaitForMidiCC_Form::~TWaitForMidiCC_Form() {
  CMidiIn* input = Devices().CurrentMidiIn.load(std::memory_order_acquire);
  if (input == nullptr) return;
  input->m_bLearn.store(false);
  // An input opened for this dialog alone goes with it; a recorded assignment opens it again
  // when it executes.
  if (m_bMadeInput && input->SliderCount() == 0 && !input->m_bFeedsPlugIns.load()) delete input;
}

void TWaitForMidiCC_Form::SetTrackBar(TMyTrackBar* slider) {
  m_pSlider = slider;
  m_Result.MidiLearnNew = CMidiControlInfo{};
  if (QWidget* window = slider->window()) {
    const QPoint at = slider->mapTo(window, QPoint(0, 0));
    move(window->x() + at.x(), window->y() + at.y() + 80);
  }
  ShowController();
  m_OrigMin = slider->MidiMin();
  m_OrigMax = slider->MidiMax();
  // A slider without a range offers its whole range.
  if (slider->MidiMin() == 0 && slider->MidiMax() == 0) {
    slider->m_MidiMin.store(slider->Min());
    slider->m_MidiMax.store(slider->Max());
  }
  m_Result.MidiLearnOld = CMidiControlInfo{};
  m_Result.MidiLearnOld.m_Status = slider->m_Identity[0].load();
  m_Result.MidiLearnOld.m_Controller = slider->m_Identity[1].load();
  m_Result.MidiLearnOld.m_Min = static_cast<float>(slider->MidiMin());
  m_Result.MidiLearnOld.m_Max = static_cast<float>(slider->MidiMax());
  m_Result.MidiLearnNew = m_Result.MidiLearnOld;
  ShowController();
  slider->SetSel();
  MinEditBox->setText(QString::number(slider->MidiMin()));
  MaxEditBox->setText(QString::number(slider->MidiMax()));
}

void TWaitForMidiCC_Form::Timer1Timer() {
  CMidiIn* input = Devices().CurrentMidiIn.load(std::memory_order_acquire);
  if (!WaitSpeedButton->isChecked() && m_Ticks < 5) {
    m_Ticks = (m_Ticks + 1) % 5;
    if (m_Ticks == 0) {
      if (isVisible()) activateWindow();
      m_Ticks = 5;
    }
    return;
  }
  std::uint8_t learned[3] = {0, 0, 0};
  if (input != nullptr) input->GetLearned(learned);
  if (learned[0] != 0) {
    // Taken into the new record only: the slider joins the input when the assignment executes.
    m_Result.MidiLearnNew.m_Status = learned[0];
    m_Result.MidiLearnNew.m_Controller = learned[1];
    input->ClearLearned();
    if (CloseSoonChkBox->isChecked()) {
      OKButtonClick();
      return;
    }
    m_Ticks = 5;
    StopWaiting();
    NoneButton->setEnabled(true);
    ShowController();
    if (m_pSlider) {
      m_pSlider->SetBackground(QColor(TComponentForm::kMidiSliderColour));
      FollowCapturedController(learned);
      if (m_pSlider->isEnabled()) m_pSlider->setFocus();
    }
    return;
  }
  if (input != nullptr && input->m_bLearn.load(std::memory_order_acquire)) {
    static const char* const kDots[3] = {" . . . . . .", "  . . . . . .", "   . . . . . ."};
    m_Ticks = (m_Ticks + 1) % 3;
    WaitingDotsLabel->setText(kDots[m_Ticks]);
  }
}

void TWaitForMidiCC_Form::FollowCapturedController(const std::uint8_t learned[3]) {
  CMidiIn* input = SliderMidiInput();
  if (!m_bFollowing) {
    m_bFollowing = true;
    m_bWasListed = CMidiIn::InputOf(m_pSlider) != nullptr;
  }
  const std::uint8_t identity[2] = {learned[0], learned[1]};
  m_pSlider->SetNextData(identity);
  if (CMidiIn::InputOf(m_pSlider) == nullptr) input->AddSlider(m_pSlider);
  // The captured message itself moves the slider now; later ones reach it through the input.
  m_pSlider->RespondToMidiCC(learned[2]);
  m_pSlider->SetToNextPosition();
}

void TWaitForMidiCC_Form::EndFollowing() {
  if (!m_bFollowing || !m_pSlider) return;
  m_bFollowing = false;
  const std::uint8_t identity[2] = {m_Result.MidiLearnOld.m_Status, m_Result.MidiLearnOld.m_Controller};
  m_pSlider->SetNextData(identity);
  if (!m_bWasListed)
    if (CMidiIn* input = CMidiIn::InputOf(m_pSlider)) input->RemoveSlider(m_pSlider);
  int dropped = 0;
  m_pSlider->TakeMidiTarget(dropped);  // a move computed for the tried controller goes too
}

void TWaitForMidiCC_Form::WaitSpeedButtonClick() {
  const bool down = WaitSpeedButton->isChecked();
  if (CMidiIn* input = Devices().CurrentMidiIn.load(std::memory_order_acquire)) input->m_bLearn.store(down);
  WaitingLabel->setVisible(down);
  WaitingDotsLabel->setVisible(down);
  if (down && m_pSlider && m_pSlider->MidiMin() == 0 && m_pSlider->MidiMax() == 0) {
    m_pSlider->m_MidiMin.store(m_pSlider->Min());
    m_pSlider->m_MidiMax.store(m_pSlider->Max());
  }
}

void TWaitForMidiCC_Form::NoneButtonClick() {
  if (CMidiIn* input = Devices().CurrentMidiIn.load(std::memory_order_acquire)) input->m_bLearn.store(false);
  m_Result.MidiLearnNew.m_Status = 0;
  m_Result.MidiLearnNew.m_Controller = 0;
  if (m_bFollowing && m_pSlider) {
    const std::uint8_t none[2] = {0, 0};
    m_pSlider->SetNextData(none);
  }
  StopWaiting();
  NoneButton->setEnabled(false);
  CurrentCCValueLabel->setText("None");
  if (m_pSlider) {
    m_pSlider->SetBackground(QColor(TComponentForm::kWindowColour));
    if (m_pSlider->isEnabled()) m_pSlider->setFocus();
  }
}

void TWaitForMidiCC_Form::StopWaiting() {
  WaitSpeedButton->setChecked(false);
  WaitingLabel->hide();
  WaitingDotsLabel->hide();
}

void TWaitForMidiCC_Form::ShowController() {
  const bool has = m_Result.MidiLearnNew.m_Status != 0 || m_Result.MidiLearnNew.m_Controller != 0;
  CurrentCCValueLabel->setText(has ? QString("%1 / %2").arg((m_Result.MidiLearnNew.m_Status & 15) + 1).arg(m_Result.MidiLearnNew.m_Controller)
                                   : QString("None"));
  CurrentCCValueLabel->adjustSize();
}

void TWaitForMidiCC_Form::MinMaxEditBoxKeyPress(QLineEdit* sender, int key) {
  if (!m_pSlider) return;
  if (key == 13) {
    Label3->hide();
    if (MinEditBox->text() != NumberText(m_Result.MidiLearnNew.m_Min)) {
      m_Result.MidiLearnNew.m_Min = static_cast<float>(m_pSlider->SetMidiMin(MinEditBox->text().toUtf8().constData()));
      MinEditBox->setText(NumberText(m_Result.MidiLearnNew.m_Min));
    }
    if (MaxEditBox->text() != NumberText(m_Result.MidiLearnNew.m_Max)) {
      m_Result.MidiLearnNew.m_Max = static_cast<float>(m_pSlider->SetMidiMax(MaxEditBox->text().toUtf8().constData()));
      MaxEditBox->setText(NumberText(m_Result.MidiLearnNew.m_Max));
    }
    (sender == MinEditBox ? MaxEditBox : MinEditBox)->setFocus();
  } else if (key == 27) {
    Label3->hide();
    MinEditBox->setText(QString::number(m_pSlider->MidiMin()));
    MaxEditBox->setText(QString::number(m_pSlider->MidiMax()));
    CloseSoonChkBox->setFocus();
  }
}

void TWaitForMidiCC_Form::OKButtonClick() {
  if (m_bDone) return;
  Timer1->stop();
  EndFollowing();
  const bool has = m_Result.MidiLearnNew.m_Status != 0 || m_Result.MidiLearnNew.m_Controller != 0 || m_Result.MidiLearnOld.m_Status != 0 ||
                   m_Result.MidiLearnOld.m_Controller != 0;
  const bool minChanged = m_Result.MidiLearnNew.m_Min != m_Result.MidiLearnOld.m_Min;
  const bool maxChanged = m_Result.MidiLearnNew.m_Max != m_Result.MidiLearnOld.m_Max;
  std::uint8_t flags = 0;
  if (has) {
    if (minChanged) flags |= CModMidi::kMin;
    if (maxChanged) flags |= CModMidi::kMax;
  } else if (minChanged || maxChanged) {
    MessageBox(this, "Cannot set Minimum or Maximum without a MIDI message from a MIDI controller.", " Warning", MB_OK);
  }
  if (m_Result.MidiLearnNew.m_Status != m_Result.MidiLearnOld.m_Status || m_Result.MidiLearnNew.m_Controller != m_Result.MidiLearnOld.m_Controller) {
    flags |= CModMidi::kController;
    if (m_Result.MidiLearnNew.m_Status == 0 && m_Result.MidiLearnNew.m_Controller == 0) {
      if (m_Result.MidiLearnNew.m_Min != 0.0f) {
        m_Result.MidiLearnNew.m_Min = 0.0f;
        flags |= CModMidi::kMin;
      }
      if (m_Result.MidiLearnNew.m_Max != 0.0f) {
        m_Result.MidiLearnNew.m_Max = 0.0f;
        flags |= CModMidi::kMax;
      }
    }
  }
  m_Result.MidiLearnFlags = flags;
  if (!has && m_pSlider) {
    // A slider without any controller keeps no range (it was never registered).
    m_pSlider->ClearMidiStuff();
  } else if (m_pSlider) {
    // The slider shows its assignment as it stands until the recorded change executes.
    RestoreSlider();
  }
  m_bDone = true;
  done(1);
}

void TWaitForMidiCC_Form::RestoreSlider() {
  if (!m_pSlider) return;
  m_pSlider->m_MidiMin.store(m_OrigMin);
  m_pSlider->m_MidiMax.store(m_OrigMax);
  const bool had = m_Result.MidiLearnOld.m_Status != 0 || m_Result.MidiLearnOld.m_Controller != 0;
  m_pSlider->SetBackground(QColor(had ? TComponentForm::kMidiSliderColour : TComponentForm::kWindowColour));
  m_pSlider->SetSel();
}

void TWaitForMidiCC_Form::reject() {
  // Closed without OK: nothing to record, and the slider as it was.
  Timer1->stop();
  EndFollowing();
  m_Result.MidiLearnFlags = 0;
  RestoreSlider();
  m_bDone = true;
  QDialog::reject();
}

void TWaitForMidiCC_Form::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Control) {
    OKButtonClick();
    return;
  }
  QDialog::keyPressEvent(event);
}

bool TWaitForMidiCC_Form::eventFilter(QObject* watched, QEvent* event) {
  auto* box = qobject_cast<QLineEdit*>(watched);
  if (box != nullptr && (box == MinEditBox || box == MaxEditBox)) {
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        MinMaxEditBoxKeyPress(box, 13);
        return true;
      }
      if (key == Qt::Key_Escape) {
        MinMaxEditBoxKeyPress(box, 27);
        return true;
      }
      if (key == Qt::Key_Control) {
        OKButtonClick();
        return true;
      }
    } else if (event->type() == QEvent::MouseButtonPress) {
      Label3->show();
    } else if (event->type() == QEvent::FocusOut) {
      Label3->hide();
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TWaitForMidiCC_Form::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange && !isActiveWindow()) m_Ticks = 0;
  QDialog::changeEvent(event);
}

bool RunMidiLearnDialog(TComponentForm* form, TMyTrackBar* slider) {
  QPointer<TWaitForMidiCC_Form> dialog = new TWaitForMidiCC_Form(form);
  dialog->SetTrackBar(slider);
  dialog->exec();
  // The dialog goes with its owner when the icon was deleted meanwhile.
  if (!dialog) return false;
  form->m_MidiLearn = dialog->Result();
  delete dialog.data();
  return form->m_MidiLearn.MidiLearnFlags != 0;
}

}  // namespace tarvex
