#include "mainwindow/TModMemoForm.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>
#include <cstring>

#include "chart/CChange.h"
#include "mainwindow/TMainForm.h"
#include "platform/gui/ApplicationShared.h"

namespace tarvex {

CChartAreaOrigin& TModMemoForm::ChartArea() { return ApplicationShared<CChartAreaOrigin>(); }

TModMemoForm::TModMemoForm(QWidget* owner, CMemoTextInfo& saved) : QDialog(owner, Qt::Tool), ModComment(saved) {
  setWindowTitle("Add comment");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  Memo1 = new QPlainTextEdit(this);
  Memo1->setFont(QFont("Verdana"));
  Memo1->setMinimumHeight(20);
  layout->addWidget(Memo1, 1);
  Panel1 = new QWidget(this);
  auto* buttons = new QHBoxLayout(Panel1);
  buttons->setContentsMargins(4, 4, 4, 4);
  SaveButton = new QPushButton("Save", Panel1);
  CancelButton = new QPushButton("Cancel", Panel1);
  HelpButton = new QPushButton("Help", Panel1);
  for (QPushButton* b : {SaveButton, CancelButton, HelpButton}) {
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  layout->addWidget(Panel1);
  // Measures the wrapped text; never shown.
  m_pMeasure = new QLabel(Memo1);
  m_pMeasure->setFont(Memo1->font());
  m_pMeasure->move(1, 1);
  m_pMeasure->setAttribute(Qt::WA_TranslucentBackground);
  m_pMeasure->hide();
  connect(SaveButton, &QPushButton::clicked, this, [this] { SaveButtonClick(); });
  connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });
  connect(HelpButton, &QPushButton::clicked, this, [this] { HelpButtonClick(); });
  connect(Memo1, &QPlainTextEdit::textChanged, this, [this] { FitLabel(); });
}

void TModMemoForm::SaveButtonClick() {
  CMemoTextInfo comment;
  comment.SetText(Memo1->toPlainText().toStdString());
  comment.m_Top = static_cast<std::int16_t>(y() - ChartArea().ChartAreaTop);
  comment.m_Left = static_cast<std::int16_t>(x() - ChartArea().ChartAreaLeft);
  comment.m_Width = static_cast<std::int16_t>(Memo1->width());
  ModComment = comment;
  done(kSaved);
}

void TModMemoForm::HelpButtonClick() {
  if (TMainForm* form = TMainForm::Instance()) form->ShowHelp(kHelpContext);
}

void TModMemoForm::FitLabel() {
  m_pMeasure->setWordWrap(false);
  m_pMeasure->setText(Memo1->toPlainText());
  const int width = std::max(1, Memo1->width() - 11);
  m_pMeasure->setFixedWidth(width);
  m_pMeasure->setWordWrap(true);
  const int height = std::max(m_pMeasure->heightForWidth(width), m_pMeasure->fontMetrics().height());
  m_bResizing = true;
  resize(this->width(), height + Panel1->sizeHint().height() + 12);
  m_bResizing = false;
}

void TModMemoForm::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  if (!m_bResizing) FitLabel();
}

}  // namespace tarvex
