#include "mainwindow/TFailChangeForm.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace tarvex {

TFailChangeForm::TFailChangeForm(QWidget* owner) : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) {
  setWindowTitle("Failure");
  setModal(true);
  setMaximumWidth(kMaxWidth);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 10, 10, 10);
  Label4 = new QLabel(this);
  Label4->setWordWrap(true);
  Label5 = new QLabel("Error message:", this);
  QFont italic = Label5->font();
  italic.setItalic(true);
  Label5->setFont(italic);
  MessageLabel = new QLabel("-", this);
  MessageLabel->setWordWrap(true);
  for (QLabel* l : {Label4, Label5, MessageLabel}) layout->addWidget(l);
  auto* buttons = new QHBoxLayout;
  Button1 = new QPushButton("Try again", this);
  Button2 = new QPushButton("Ignore", this);
  Button1->setDefault(true);
  connect(Button1, &QPushButton::clicked, this, [this] { done(kTryAgain); });
  connect(Button2, &QPushButton::clicked, this, [this] { done(kIgnore); });
  buttons->addWidget(Button1);
  buttons->addWidget(Button2);
  layout->addLayout(buttons);
}

void TFailChangeForm::SetMessage(const std::string& text) {
  // The labels span the dialog less their margin and 10 pixels.
  const int width = kMaxWidth - layout()->contentsMargins().left() - 10;
  Label4->setFixedWidth(width);
  MessageLabel->setFixedWidth(width);
  const std::size_t split = text.find("\n\n");
  const std::string headline = split == std::string::npos ? std::string() : text.substr(0, split);
  const std::string detail = split == std::string::npos ? text : text.substr(split + 2);
  Label4->setText(QString::fromStdString(headline));
  MessageLabel->setText(QString::fromStdString("\"" + detail + "\""));
  const bool shown = !detail.empty();
  Label5->setVisible(shown);
  MessageLabel->setVisible(shown);
  adjustSize();
}

}  // namespace tarvex
