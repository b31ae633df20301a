#include "mainwindow/TDurationForm.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>

#include "chart/CChange.h"
#include "widgets/TMyComboBox.h"
#include "platform/gui/TMessageBox.h"
#include "platform/gui/ApplicationShared.h"

namespace tarvex {

namespace {

// A label that acts on a click, as the caption of the merge box does.
class TClickLabel : public QLabel {
 public:
  TClickLabel(const QString& text, QWidget* parent, std::function<void()> onClick)
      : QLabel(text, parent), m_OnClick(std::move(onClick)) {}

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && isEnabled()) m_OnClick();
  }

 private:
  std::function<void()> m_OnClick;
};

}  // namespace

CDurationChoices& TDurationForm::Choices() { return ApplicationShared<CDurationChoices>(); }

TDurationForm::TDurationForm(QWidget* owner)
    : TStepDialog(owner, "Delay modification", "negative value not allowed !", "Delay in milliseconds", "0"),
      DelayEditBox(NumberEdit) {
  Frame = new QGroupBox(this);
  auto* frame = new QVBoxLayout(Frame);
  GradualModCBox = new QCheckBox("Modify gradually", Frame);
  frame->addWidget(GradualModCBox);
  auto* mergeRow = new QHBoxLayout;
  ResetTimerCheckBox = new QCheckBox(Frame);
  MergeWithPrevLabel =
      new TClickLabel("Merge with previous gradual modification", Frame, [this] { MergeWithPrevLabelClick(); });
  mergeRow->addWidget(ResetTimerCheckBox);
  mergeRow->addWidget(MergeWithPrevLabel, 1);
  frame->addLayout(mergeRow);
  auto* gapRow = new QHBoxLayout;
  IncrGapEditBox = new QLineEdit(Frame);
  IncrGapEditBox->setMaximumWidth(70);
  UpDown2 = new TEnterLeaveUpDown(Qt::Vertical, Frame);
  UpDown2->Position = 3;
  Label2 = new QLabel("samples between incremental  mods", Frame);
  gapRow->addWidget(IncrGapEditBox);
  gapRow->addWidget(UpDown2);
  gapRow->addWidget(Label2, 1);
  frame->addLayout(gapRow);
  Layout->addWidget(Frame);
  for (QWidget* w : std::initializer_list<QWidget*>{ResetTimerCheckBox, MergeWithPrevLabel, Label2, IncrGapEditBox,
                                                    UpDown2})
    w->setEnabled(false);

  AddButtons();

  connect(GradualModCBox, &QCheckBox::clicked, this, [this] { GradualModCBoxClick(); });
  UpDown2->OnClick = [this](QObject*, TEnterLeaveUpDown::TUDBtnType b) {
    UpDown2Click(b == TEnterLeaveUpDown::TUDBtnType::btNext);
  };
}

void TDurationForm::ShowGradualControls(bool show) {
  GradualModCBox->setEnabled(show);
  for (QWidget* w : std::initializer_list<QWidget*>{ResetTimerCheckBox, MergeWithPrevLabel, IncrGapEditBox, UpDown2,
                                                    Label2})
    w->setVisible(show);
}

void TDurationForm::Button1Click() {
  const int d = IntOf(DelayEditBox->text(), 0);
  NegativeNumberLabel->setVisible(d < 0);
  if (d < 0) return;
  const bool merging = ResetTimerCheckBox->isChecked();
  if (merging && d < Choices().m_PrevGradModDuration) {
    ShowDelayTooShort();
    return;
  }
  if (d == 0) {
    done(CChange::kNoDelay);
  } else if (GradualModCBox->isChecked()) {
    Choices().m_MergeWithPrev = merging;
    Choices().m_PrevGradModDuration = d;
    // A step period below one sample would never end the ramp.
    Choices().m_IncrGap = std::max(1, IntOf(IncrGapEditBox->text(), Choices().m_IncrGap));
    done(-d);
  } else {
    Choices().m_PrevGradModDuration = 0;
    done(d);
  }
}

void TDurationForm::ShowDelayTooShort() {
  MessageBox(this,
             "The delay of this merged modification must be greater than or equal to that of the previous one.\n"
             "This is necessary so that execution of modifications will be completed in the same order in which "
             "they are created.\n\n Please select a value greater than or equal to " +
                 std::to_string(Choices().m_PrevGradModDuration),
             "Delay too short", MB_OK);
}

void TDurationForm::StepDelay(bool up) {
  int v = IntOf(DelayEditBox->text(), 0);
  v -= v % 1000;  // toward zero
  if (v < 0) v = 0;
  else if (up) v += 1000;
  else if (v != 0) v -= 1000;
  DelayEditBox->setText(QString::number(v));
  NegativeNumberLabel->hide();
}

void TDurationForm::GradualModCBoxClick() {
  const bool g = GradualModCBox->isChecked();
  const bool canMerge = g && Choices().m_PrevGradModDuration != 0;
  ResetTimerCheckBox->setEnabled(canMerge);
  MergeWithPrevLabel->setEnabled(canMerge);
  for (QWidget* w : std::initializer_list<QWidget*>{IncrGapEditBox, UpDown2, Label2}) w->setEnabled(g);
  if (g) {
    IncrGapEditBox->setText(QString::number(kDefaultIncrGap));
    IncrGapEditBox->setStyleSheet("background: white;");
  } else {
    ResetTimerCheckBox->setChecked(false);
    IncrGapEditBox->clear();
  }
}

void TDurationForm::UpDown2Click(bool up) {
  int v = IntOf(IncrGapEditBox->text(), kDefaultIncrGap);
  // Never below one sample between steps: halving 1 stays 1 (and a typed 0 steps from 1).
  v = std::max(1, v);
  if (up) v = v <= (1 << 29) ? v * 2 : v;
  else v = std::max(1, v / 2);
  Choices().m_IncrGap = v;
  IncrGapEditBox->setText(QString::number(v));
}

void TDurationForm::MergeWithPrevLabelClick() { ResetTimerCheckBox->setChecked(!ResetTimerCheckBox->isChecked()); }

}  // namespace tarvex
