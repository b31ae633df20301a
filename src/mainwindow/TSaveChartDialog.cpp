#include "mainwindow/TSaveChartDialog.h"

#include <QBoxLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace tarvex {

TSaveChartDialog::TSaveChartDialog(QWidget* owner) : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) {
  setWindowTitle("Chart has changed");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* frame = new QGroupBox(this);
  auto* frameLayout = new QVBoxLayout(frame);
  frameLayout->addWidget(new QLabel("Save chart file?", frame));
  layout->addWidget(frame);
  auto* buttons = new QHBoxLayout;
  OKBtn = new QPushButton("&Yes", this);
  Button1 = new QPushButton("&No", this);
  CancelBtn = new QPushButton("&Cancel", this);
  OKBtn->setDefault(true);
  OKBtn->setAutoDefault(true);
  connect(OKBtn, &QPushButton::clicked, this, [this] { done(6); });
  connect(Button1, &QPushButton::clicked, this, [this] { done(7); });
  connect(CancelBtn, &QPushButton::clicked, this, [this] { done(2); });
  for (QPushButton* b : {OKBtn, Button1, CancelBtn}) buttons->addWidget(b);
  layout->addLayout(buttons);
  setFixedSize(sizeHint());
}

}  // namespace tarvex
