#include "mainwindow/TAboutBox.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace tarvex {

TAboutBox::TAboutBox(QWidget* owner) : QDialog(owner) {
  setWindowTitle("About Tarvex");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* panel = new QFrame(this);
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  auto* grid = new QGridLayout(panel);
  auto* icon = new QLabel(panel);
  icon->setPixmap(windowIcon().pixmap(32, 32));
  ProductNameLabel = new QLabel(panel);
  VersionLabel = new QLabel(panel);
  grid->addWidget(icon, 0, 0, 2, 1);
  grid->addWidget(ProductNameLabel, 0, 1, 1, 2);
  grid->addWidget(new QLabel("Version", panel), 1, 1);
  grid->addWidget(VersionLabel, 1, 2);
  auto* credit = new QLabel("ASIO and VST are technologies of Steinberg Media Technologies GmbH.", panel);
  credit->setWordWrap(true);
  grid->addWidget(credit, 2, 0, 1, 3);
  layout->addWidget(panel);
  OKButton = new QPushButton("OK", this);
  OKButton->setDefault(true);
  connect(OKButton, &QPushButton::clicked, this, [this] { done(1); });
  layout->addWidget(OKButton, 0, Qt::AlignHCenter);
}

}  // namespace tarvex
