#include "mainwindow/TCursorForm.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <mutex>

#include "widgets/TMyComboBox.h"
#include "dsp/CGraph.h"
#include "dsp/NumberText.h"

namespace tarvex {

namespace {
constexpr const char* kModifyHint = "Use the Edit box below to type in new value";
constexpr const char* kEditHint = "To set new value, press the Enter key OR click on Modify";

TEnterLeaveUpDown* StepUpDown(QWidget* parent, const char* hint) {
  auto* upDown = new TEnterLeaveUpDown(Qt::Vertical, parent);
  upDown->Min = 0;
  upDown->Max = 32000;
  upDown->Position = 16000;
  upDown->setToolTip(hint);
  upDown->setEnabled(false);
  return upDown;
}
}  // namespace

TCursorForm::TCursorForm(QWidget* owner)
    : QDialog(owner, Qt::Tool | Qt::WindowStaysOnTopHint) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(" Cursor for ");
  auto* layout = new QVBoxLayout(this);
  auto* channelRow = new QHBoxLayout;
  Label1 = new QLabel("Channel", this);
  ComboBox1 = new QComboBox(this);
  ComboBox1->addItems({"1", "2"});
  ComboBox1->setCurrentIndex(0);
  channelRow->addWidget(Label1);
  channelRow->addWidget(ComboBox1);
  channelRow->addStretch(1);
  layout->addLayout(channelRow);

  layout->addWidget(new QLabel("cursor at : ", this));
  MaxRadioButton = new QRadioButton("maximum", this);
  MinRadioButton = new QRadioButton("minimum", this);
  SetValueRadioBtn = new QRadioButton("set value", this);
  MaxRadioButton->setChecked(true);
  layout->addWidget(MaxRadioButton);
  layout->addWidget(MinRadioButton);
  auto* setRow = new QHBoxLayout;
  LargeStepUpDown = StepUpDown(this, "large step");
  SmallStepUpDown = StepUpDown(this, "small step");
  ModX_Button = new QPushButton("Modify", this);
  ModX_Button->setToolTip(kModifyHint);
  ModX_Button->setEnabled(false);
  ModX_Button->setAutoDefault(false);  // Enter in the value box applies the value, nothing more
  setRow->addWidget(SetValueRadioBtn);
  setRow->addWidget(LargeStepUpDown);
  setRow->addWidget(SmallStepUpDown);
  setRow->addWidget(ModX_Button);
  layout->addLayout(setRow);
  Edit1 = new QLineEdit(this);
  Edit1->setToolTip(kEditHint);
  Edit1->hide();
  layout->addWidget(Edit1);
  auto* valueRow = new QHBoxLayout;
  XcoordValLabel = new QLabel(this);
  XcoordUnitsLabel = new QLabel(this);
  LevelLabel = new QLabel(" - ", this);
  LevelLabel->hide();
  valueRow->addWidget(XcoordValLabel);
  valueRow->addWidget(XcoordUnitsLabel);
  valueRow->addWidget(LevelLabel);
  valueRow->addStretch(1);
  layout->addLayout(valueRow);
  XcoordValLabel->installEventFilter(this);

  auto* shown = new QGroupBox(" show on graph ", this);
  auto* shownLayout = new QVBoxLayout(shown);
  auto* xRow = new QHBoxLayout;
  X_CoordCheckBox = new QCheckBox("X coordinate", shown);
  XcoordDescrLabel = new QLabel(shown);
  xRow->addWidget(X_CoordCheckBox);
  xRow->addWidget(XcoordDescrLabel);
  xRow->addStretch(1);
  shownLayout->addLayout(xRow);
  Y_CoordCheckBox = new QCheckBox("Y coordinate (level)", shown);
  TotalYCheckBox = new QCheckBox("Total power", shown);
  for (QCheckBox* box : {X_CoordCheckBox, Y_CoordCheckBox, TotalYCheckBox}) box->setChecked(true);
  TotalYCheckBox->hide();
  shownLayout->addWidget(Y_CoordCheckBox);
  shownLayout->addWidget(TotalYCheckBox);
  layout->addWidget(shown);

  connect(ComboBox1, QOverload<int>::of(&QComboBox::activated), this, [this] { ComboBox1Change(); });
  connect(MaxRadioButton, &QRadioButton::clicked, this, [this] { MaxRadioButtonClick(); });
  connect(MinRadioButton, &QRadioButton::clicked, this, [this] { MinRadioButtonClick(); });
  connect(SetValueRadioBtn, &QRadioButton::clicked, this, [this] { SetValueRadioBtnClick(); });
  connect(ModX_Button, &QPushButton::clicked, this, [this] { ModX_ButtonClick(); });
  connect(Edit1, &QLineEdit::returnPressed, this, [this] {
    ApplyTypedValue();
    Edit1->hide();
  });
  for (QCheckBox* box : {X_CoordCheckBox, Y_CoordCheckBox, TotalYCheckBox})
    connect(box, &QCheckBox::clicked, this, [this] { CopyShowFlags(); });
  LargeStepUpDown->OnClick = [this](QObject*, TEnterLeaveUpDown::TUDBtnType b) {
    LargeStepUpDownClick(b == TEnterLeaveUpDown::TUDBtnType::btNext);
  };
  SmallStepUpDown->OnClick = [this](QObject*, TEnterLeaveUpDown::TUDBtnType b) {
    SmallStepUpDownClick(b == TEnterLeaveUpDown::TUDBtnType::btNext);
  };
}

void TCursorForm::Init(CGraph* graph, QWidget* opener, bool showX, bool totalPower, bool placeLeft,
                       const QString& windowName, const QString& xDescription, const QString& xUnits) {
  XcoordUnitsLabel->setText(xUnits);
  XcoordDescrLabel->setText(xDescription);
  setWindowTitle(windowTitle() + windowName);
  X_CoordCheckBox->setChecked(showX);
  ModX_Button->setVisible(showX);
  TotalYCheckBox->setChecked(totalPower);
  m_pGraph = graph;
  m_pOpener = opener;
  if (opener != nullptr) opener->setEnabled(false);
  const int mode = graph != nullptr ? graph->CursorMode() : 1;
  (mode == 0 ? MinRadioButton : mode == 2 ? SetValueRadioBtn : MaxRadioButton)->setChecked(true);
  EnableSetValue(mode == 2);
  if (graph != nullptr) {
    ComboBox1->setCurrentIndex(graph->CursorChannel());
    Y_CoordCheckBox->setChecked(graph->ShowYText());
  }
  ShowCursorValue();
  adjustSize();
  const QWidget* main = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
  const int left = placeLeft || main == nullptr ? 100 : main->width() - width() - 80;
  move(main != nullptr ? main->mapToGlobal(QPoint(left, 30)) : QPoint(left, 30));
  show();
}

void TCursorForm::ComboBox1Change() {
  bool ok = false;
  const int number = ComboBox1->currentText().toInt(&ok);
  if (m_pGraph) m_pGraph->SetCursorChannel((ok ? number : 1) - 1);
  ShowCursorValue();
}

void TCursorForm::MaxRadioButtonClick() {
  if (m_pGraph) m_pGraph->SetCursorMode(1);
  EnableSetValue(false);
  Edit1->hide();
}

void TCursorForm::MinRadioButtonClick() {
  if (m_pGraph) m_pGraph->SetCursorMode(0);
  EnableSetValue(false);
  Edit1->hide();
}

void TCursorForm::SetValueRadioBtnClick() {
  if (m_pGraph) m_pGraph->SetCursorMode(2);
  EnableSetValue(true);
}

void TCursorForm::EnableSetValue(bool on) {
  LargeStepUpDown->setEnabled(on);
  SmallStepUpDown->setEnabled(on);
  ModX_Button->setEnabled(on);
}

void TCursorForm::LargeStepUpDownClick(bool up) {
  if (!m_pGraph) return;
  // The display thread moves the cursor with every new block: step and place it under the lock.
  std::lock_guard<std::recursive_mutex> lock(m_pGraph->GraphLock());
  m_pGraph->SetCursorPosition(m_pGraph->StepCursor(up));
  ShowCursorValue();
}

void TCursorForm::SmallStepUpDownClick(bool up) {
  if (!m_pGraph) return;
  m_pGraph->StepCursorPoint(up);
  ShowCursorValue();
}

void TCursorForm::ModX_ButtonClick() {
  Edit1->setVisible(!Edit1->isVisible());
  ModX_Button->setToolTip(Edit1->isVisible() ? kEditHint : kModifyHint);
  if (Edit1->isVisible() && Edit1->isEnabled()) {
    if (m_pGraph) {
      std::lock_guard<std::recursive_mutex> lock(m_pGraph->GraphLock());
      Edit1->setText(QString::fromStdString(FormatGeneral(m_pGraph->CursorX(m_pGraph->CursorChannel()), 5, 2)));
    }
    Edit1->setFocus();
  } else if (!Edit1->isVisible()) {
    ApplyTypedValue();
  }
}

void TCursorForm::XcoordValLabelClick() {
  if (!LargeStepUpDown->isEnabled()) return;
  Edit1->show();
  Edit1->setFocus();
}

void TCursorForm::ApplyTypedValue() {
  const float value = ParseValue(Edit1->text());
  if (value == kNotANumber || !m_pGraph) return;
  m_pGraph->SetCursorPosition(value);
  ShowCursorValue();
}

void TCursorForm::ShowCursorValue() {
  if (!m_pGraph) return;
  std::lock_guard<std::recursive_mutex> lock(m_pGraph->GraphLock());
  XcoordValLabel->setText(QString::fromStdString(FormatGeneral(m_pGraph->CursorX(m_pGraph->CursorChannel()), 5, 2)));
}

void TCursorForm::CopyShowFlags() {
  if (!m_pGraph) return;
  m_pGraph->SetShowFlags(X_CoordCheckBox->isChecked(), Y_CoordCheckBox->isChecked(), TotalYCheckBox->isChecked());
}

float TCursorForm::ParseValue(const QString& text) {
  // A longer text is not a number (it never reaches a fixed-size buffer).
  if (text.isEmpty() || text.size() > kMaxValueLength || text == "-" || text.endsWith('.')) return kNotANumber;
  if (text[0] != '-' && !text[0].isDigit()) return kNotANumber;
  bool point = false;
  for (qsizetype i = 1; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == '.' && !point) {
      point = true;
    } else if (!(c >= '0' && c <= '9')) {
      return kNotANumber;
    }
  }
  if (text[0].isDigit() && !(text[0] >= '0' && text[0] <= '9')) return kNotANumber;  // other scripts' digits
  bool ok = false;
  const float value = text.toFloat(&ok);
  return ok ? value : kNotANumber;
}

void TCursorForm::hideEvent(QHideEvent* event) {
  // Closed, or put away with Escape: the graph window's control opens it again.
  if (m_pOpener) m_pOpener->setEnabled(true);
  QDialog::hideEvent(event);
}

void TCursorForm::mousePressEvent(QMouseEvent* event) {
  Edit1->hide();  // a click on the window puts the value box away
  QDialog::mousePressEvent(event);
}

bool TCursorForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == XcoordValLabel && event->type() == QEvent::MouseButtonPress) XcoordValLabelClick();
  return QDialog::eventFilter(watched, event);
}

}  // namespace tarvex
