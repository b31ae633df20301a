#include "mainwindow/TStepDialog.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "widgets/TMyComboBox.h"

#include "mainwindow/TMainForm.h"

namespace tarvex {

TStepDialog::TStepDialog(QWidget* owner, const QString& caption, const QString& negativeText,
                         const QString& numberCaption, const QString& numberText)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setWindowTitle(caption);
  // Wide enough for the whole caption beside the frame's buttons.
  setMinimumWidth(fontMetrics().horizontalAdvance(caption) + 6 * fontMetrics().height());
  setModal(true);
  Layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  if (!numberCaption.isEmpty()) row->addWidget(new QLabel(numberCaption, this));
  NumberEdit = new QLineEdit(numberText, this);
  UpDown1 = new TEnterLeaveUpDown(Qt::Vertical, this);
  row->addWidget(NumberEdit);
  row->addWidget(UpDown1);
  Layout->addLayout(row);
  NegativeNumberLabel = new QLabel(negativeText, this);
  NegativeNumberLabel->setStyleSheet("color: red;");
  NegativeNumberLabel->hide();
  Layout->addWidget(NegativeNumberLabel);
  Button1 = new QPushButton("OK", this);
  Button1->setDefault(true);
  Button1->setAutoDefault(true);
  Button3 = new QPushButton("Help", this);
  Button3->setAutoDefault(false);
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
  UpDown1->OnClick = [this](QObject*, TEnterLeaveUpDown::TUDBtnType b) { Step(b == TEnterLeaveUpDown::TUDBtnType::btNext); };
}

void TStepDialog::AddButtons() {
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(Button1);
  buttons->addWidget(Button3);
  Layout->addLayout(buttons);
}

int TStepDialog::IntOf(const QString& text, int fallback) {
  bool ok = false;
  const int value = text.trimmed().toInt(&ok, 10);
  return ok ? value : fallback;
}

void TStepDialog::Button3Click() {
  if (TMainForm* form = TMainForm::Instance()) form->ShowHelp(kHelpContext);
}

void TStepDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
    Step(event->key() == Qt::Key_Up);
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace tarvex
