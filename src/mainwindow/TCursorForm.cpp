#include "mainwindow/TCursorForm.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <mutex>

#include "componentwindows/TMyComboBox.h"
#include "dsp/CGraph.h"
#include "dsp/NumberText.h"

namespace tarvex {

TCursorForm::TCursorForm(QWidget* owner) : QDialog(owner) {
  setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel("channel"));
  ChannelCBox = new QComboBox(this);
  ChannelCBox->addItems({"1", "2"});
  row->addWidget(ChannelCBox);
  layout->addLayout(row);
  MaxRadioButton = new QRadioButton("maximum", this);
  MinRadioButton = new QRadioButton("minimum", this);
  SetRadioButton = new QRadioButton("set value", this);
  for (QRadioButton* b : {MaxRadioButton, MinRadioButton, SetRadioButton}) layout->addWidget(b);
  XCheckBox = new QCheckBox(this);
  YCheckBox = new QCheckBox("level", this);
  TotalYCheckBox = new QCheckBox("total", this);
  for (QCheckBox* b : {XCheckBox, YCheckBox, TotalYCheckBox}) layout->addWidget(b);
  auto* set = new QHBoxLayout;
  ValueEdit = new QLineEdit(this);
  UnitLabel = new QLabel(this);
  StepUpDown = new TEnterLeaveUpDown(Qt::Horizontal, this);
  StepUpDown->Min = -1000000;
  StepUpDown->Max = 1000000;
  auto* setButton = new QPushButton("set", this);
  set->addWidget(ValueEdit);
  set->addWidget(UnitLabel);
  set->addWidget(setButton);
  set->addWidget(StepUpDown);
  layout->addLayout(set);

  connect(ChannelCBox, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
    if (m_pGraph) m_pGraph->SetCursorChannel(index);
  });
  const std::pair<QRadioButton*, int> modes[] = {{MaxRadioButton, 1}, {MinRadioButton, 0}, {SetRadioButton, 2}};
  for (auto [button, mode] : modes)
    connect(button, &QRadioButton::clicked, this, [this, mode = mode] {
      if (m_pGraph) m_pGraph->SetCursorMode(mode);
    });
  for (QCheckBox* b : {XCheckBox, YCheckBox, TotalYCheckBox})
    connect(b, &QCheckBox::clicked, this, [this] { ShowFlags(); });
  connect(ValueEdit, &QLineEdit::returnPressed, this, [this] { SetButtonClick(); });
  connect(setButton, &QPushButton::clicked, this, [this] { SetButtonClick(); });
  StepUpDown->OnClick = [this](QObject*, TEnterLeaveUpDown::TUDBtnType button) {
    if (!m_pGraph) return;
    // The display thread moves the cursor with every new block: read it back under the graph lock.
    std::lock_guard<std::recursive_mutex> lock(m_pGraph->GraphLock());
    const float x = m_pGraph->StepCursor(button == TEnterLeaveUpDown::TUDBtnType::btNext);
    m_pGraph->SetCursorPosition(x);
    ValueEdit->setText(QString::fromStdString(FormatGeneral(m_pGraph->CursorX(m_pGraph->CursorChannel()), 5, 2)));
  };
}

void TCursorForm::Init(CGraph* graph, const QString& windowName, const QString& unit, const QString& axisText,
                       bool showX, bool showTotal) {
  m_pGraph = graph;
  setWindowTitle("cursor: " + windowName);
  UnitLabel->setText(unit);
  XCheckBox->setText(axisText);
  XCheckBox->setChecked(showX);
  YCheckBox->setChecked(graph->ShowYText());
  TotalYCheckBox->setChecked(showTotal);
  ChannelCBox->setCurrentIndex(graph->CursorChannel());
  const int mode = graph->CursorMode();
  (mode == 0 ? MinRadioButton : mode == 2 ? SetRadioButton : MaxRadioButton)->setChecked(true);
  if (QWidget* main = parentWidget()) move(main->mapToGlobal(QPoint(main->width() - width(), 30)));
}

void TCursorForm::ShowFlags() {
  if (m_pGraph) m_pGraph->SetShowFlags(XCheckBox->isChecked(), YCheckBox->isChecked(), TotalYCheckBox->isChecked());
}

void TCursorForm::SetButtonClick() {
  bool ok = false;
  const float x = ValueEdit->text().trimmed().toFloat(&ok);
  if (!ok || !m_pGraph) return;
  m_pGraph->SetCursorPosition(x);
}

}  // namespace tarvex
