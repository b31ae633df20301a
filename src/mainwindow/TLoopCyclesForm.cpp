#include "mainwindow/TLoopCyclesForm.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "chart/CChange.h"
#include "widgets/TMyComboBox.h"

namespace tarvex {

TLoopCyclesForm::TLoopCyclesForm(QWidget* owner)
    : TStepDialog(owner, "Number of cycles", "negative value not allowed!", QString(), kOnceText), Edit1(NumberEdit) {
  Label1 = new QLabel(this);
  Layout->addWidget(Label1);
  AddButtons();
}

void TLoopCyclesForm::Button1Click() {
  const QString text = Edit1->text();
  const int n = text == kEndlessText ? 0 : text == kOnceText ? 1 : IntOf(text, 0);
  NegativeNumberLabel->setVisible(n < 0);
  if (n < 0) return;
  done(n == 0 ? CChange::kEndless : n);
}

void TLoopCyclesForm::StepCycles(bool up) {
  int n = Edit1->text() == kOnceText ? 1 : IntOf(Edit1->text(), 0);
  if (n < 0) n = 0;
  else if (up) n = n < 2000000000 - 1 ? n + 1 : n;
  else if (n != 0) n -= 1;
  const QString text = n == 0 ? kEndlessText : n == 1 ? kOnceText : QString::number(n);
  Edit1->setText(text);
  NegativeNumberLabel->setVisible(text < QStringLiteral("0"));
}

}  // namespace tarvex
