#include "componentwindows/TOverWriteForm.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace tarvex {

TOverWriteForm::TOverWriteForm(QWidget* owner) : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) {
  setWindowTitle("");
  setModal(true);
  setStyleSheet("QLabel { color: green; font-family: Arial; }");
  auto* layout = new QVBoxLayout(this);
  Label4 = new QLabel("Over-write mode only !", this);
  Label4->setStyleSheet("color: blue; font-weight: bold;");
  Label1 = new QLabel(" - ", this);
  Label1->setWordWrap(true);
  Label1->setMinimumWidth(200);
  Label2 = new QLabel("Because of this, the file cannot  be appended.", this);
  Label3 = new QLabel("Choose over-write mode to destroy the file's ", this);
  Label6 = new QLabel("existing contents,", this);
  Label5 = new QLabel("or choose Cancel to select another file", this);
  for (QLabel* l : {Label4, Label1, Label2, Label3, Label6, Label5}) layout->addWidget(l);
  auto* buttons = new QHBoxLayout;
  O_WButton = new QPushButton("Over-write", this);
  Button2 = new QPushButton("Cancel", this);
  connect(O_WButton, &QPushButton::clicked, this, [this] { done(1); });
  connect(Button2, &QPushButton::clicked, this, [this] { done(2); });
  buttons->addWidget(O_WButton);
  buttons->addWidget(Button2);
  layout->addLayout(buttons);
}

}  // namespace tarvex
