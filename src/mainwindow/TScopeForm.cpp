#include "mainwindow/TScopeForm.h"

#include <QBoxLayout>
#include <cmath>

#include "dsp/COscilloscope.h"
#include "dsp/NumberText.h"
#include "mainwindow/TCursorForm.h"
#include "platform/draw/TCanvasImageQt.h"

namespace tarvex {

namespace {

float TextNumber(const TMyComboBox* box) { return box->currentText().toFloat(); }

}  // namespace

void ColourCheckBox(QCheckBox* box) {
  box->setAutoFillBackground(true);
  QPalette p = box->palette();
  p.setColor(QPalette::Window, box->isChecked() ? QColor(225, 225, 225) : ToQColor(clBtnFace));
  box->setPalette(p);
}

TScopeForm::TScopeForm(QWidget* parent) : TGraphForm(parent) {
  resize(400, 184);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  auto* panel3 = new QWidget(this);
  auto* rows = new QVBoxLayout(panel3);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  ScopeControlPanel = Row(panel3);
  OscTrigCtrPanel = Row(panel3);
  rows->addWidget(ScopeControlPanel);
  rows->addWidget(OscTrigCtrPanel);

  MyTimeScaleCBox = Combo({"0.05", "0.1", "0.2", "0.5", "1", "2", "5", "10"}, 47, "milliseconds per division");
  TimeScaleUpDown = new TEnterLeaveUpDown(Qt::Vertical);
  TimeScaleUpDown->Position = 50;
  TimeScaleUpDown->setToolTip("milliseconds per division");
  MyTimeScaleLabel = Label("mS/div ", "milliseconds per division");
  MyVertCBox = Combo({"0.1", "0.2", "0.5", "1", "2", "5", "10"}, 43, "amplification");
  VertUpDown = new TEnterLeaveUpDown(Qt::Vertical);
  VertUpDown->Position = 50;
  VertUpDown->setToolTip("amplification");
  MyVertLabel = Label("ampl. ", "amplification");
  OscPauseCheckBox = new QCheckBox("Pause");
  CursorButton = new QPushButton("adjust cursor");
  QLayout* row1 = ScopeControlPanel->layout();
  row1->addWidget(Group(ScopeControlPanel, {MyTimeScaleLabel, MyTimeScaleCBox, TimeScaleUpDown}));
  row1->addWidget(Group(ScopeControlPanel, {MyVertLabel, MyVertCBox, VertUpDown}));
  row1->addWidget(OscPauseCheckBox);
  row1->addWidget(CursorButton);

  MyTrigEdgeCBox = Combo({"pos", "neg"}, 45, "slope or peak");
  MyTrigEdgeLabel = Label("edge ", "trigger edge");
  MyTrigModeCBox = Combo({"single", "re-trig", "continuous"}, 53, "trigger mode");
  MyTrigModeLabel = Label("mode ", "trigger mode");
  PeakTrigCheckBox = new QCheckBox("Peak");
  PeakTrigCheckBox->setChecked(true);
  Label1 = new QLabel("Level");
  Label1->setToolTip("trigger level");
  UpDown1 = new TEnterLeaveUpDown(Qt::Vertical);
  UpDown1->Min = -50;
  UpDown1->Max = 50;
  UpDown1->Increment = 5;
  UpDown1->setToolTip("trigger level");
  MyTrigChnlCBox = Combo({"1", "2"}, 39, "trigger channel");
  MyTrigChnlLabel = Label(" chnl #  ", "trigger channel");
  MyTrigPosCBox = Combo({"Left", "Right", "Centre"}, 57, "trigger position");
  MyTrigPosLabel = Label("position", nullptr);
  QLayout* row2 = OscTrigCtrPanel->layout();
  row2->addWidget(Group(OscTrigCtrPanel, {MyTrigEdgeLabel, MyTrigEdgeCBox}));
  row2->addWidget(Group(OscTrigCtrPanel, {MyTrigModeLabel, MyTrigModeCBox}));
  row2->addWidget(PeakTrigCheckBox);
  row2->addWidget(Group(OscTrigCtrPanel, {Label1, UpDown1}));
  row2->addWidget(Group(OscTrigCtrPanel, {MyTrigChnlLabel, MyTrigChnlCBox}));
  row2->addWidget(Group(OscTrigCtrPanel, {MyTrigPosLabel, MyTrigPosCBox}));
  outer->addWidget(panel3);

  auto* middle = new QHBoxLayout;
  middle->setSpacing(0);
  RH_Osc_Y_Bevel = new TBetterBevel(this);
  RH_Osc_Y_Bevel->setFixedWidth(48);
  OscDrawingPanel = new TDrawingPanel(this);
  Osc_Y_Bevel = new TBevelWithCanvas(this);
  Osc_Y_Bevel->setFixedWidth(27);
  middle->addWidget(RH_Osc_Y_Bevel);
  middle->addWidget(OscDrawingPanel, 1);
  middle->addWidget(Osc_Y_Bevel);
  outer->addLayout(middle, 1);
  Osc_X_Bevel = new TBevelWithCanvas(this);
  Osc_X_Bevel->setFixedHeight(34);
  outer->addWidget(Osc_X_Bevel);

  // Hover records and their links.
  LinkCombo(MyVertCBox, m_Hover[0], MyVertLabel, VertUpDown);
  LinkCombo(MyTimeScaleCBox, m_Hover[1], MyTimeScaleLabel, TimeScaleUpDown);
  LinkCombo(MyTrigChnlCBox, m_Hover[2], MyTrigChnlLabel, nullptr, false);
  LinkCombo(MyTrigEdgeCBox, m_Hover[3], MyTrigEdgeLabel, nullptr);
  LinkCombo(MyTrigModeCBox, m_Hover[4], MyTrigModeLabel, nullptr);
  LinkCombo(MyTrigPosCBox, m_Hover[6], MyTrigPosLabel, nullptr);

  MyTimeScaleCBox->OnClick = [this](QObject*) { MyTimeScaleCBoxClick(); };
  TimeScaleUpDown->OnClick = [this](QObject*, auto b) { TimeScaleUpDownClick(b); };
  MyVertCBox->OnClick = [this](QObject*) { MyVertCBoxClick(); };
  VertUpDown->OnClick = [this](QObject*, auto b) { VertUpDownClick(b); };
  connect(OscPauseCheckBox, &QCheckBox::clicked, this, [this] { OscPauseCheckBoxClick(); });
  MyTrigEdgeCBox->OnClick = [this](QObject*) { MyTrigEdgeCBoxClick(); };
  MyTrigEdgeCBox->OnDblClick = [this](QObject*) { MyTrigEdgeCBoxDblClick(); };
  MyTrigModeCBox->OnClick = [this](QObject*) { MyTrigModeCBoxClick(); };
  connect(PeakTrigCheckBox, &QCheckBox::clicked, this, [this] { PeakTrigCheckBoxClick(); });
  UpDown1->OnClick = [this](QObject*, auto b) { UpDown1Click(b); };
  MyTrigChnlCBox->OnClick = [this](QObject*) { MyTrigChnlCBoxClick(); };
  MyTrigPosCBox->OnClick = [this](QObject*) { MyTrigPosCBoxClick(); };
  connect(CursorButton, &QPushButton::clicked, this, [this] { CursorButtonClick(); });
  RH_Osc_Y_Bevel->OnPaint = [this] { RH_Osc_Y_BevelPaint(); };
  Osc_Y_Bevel->OnPaint = [this] { RH_Osc_Y_BevelPaint(); };
  OscDrawingPanel->OnPaint = [this] { DrawingPanelPaint(); };
  OscDrawingPanel->OnResize = [this] { FormResize(); };
  ColourCheckBox(OscPauseCheckBox);
  ColourCheckBox(PeakTrigCheckBox);
}

TScopeForm::~TScopeForm() = default;

void TScopeForm::CreateGraph() {
  WaitForShowing(OscDrawingPanel);
  m_TrigRecord = TriggerSettings{1.0f, true, TrigMode::Continuous, 10};
  m_DisplayRecord = GraphSettings{};
  m_DisplayRecord.m_bXLog = false;
  m_DisplayRecord.m_XStart = 0.0f;
  m_DisplayRecord.m_XDivisions = 5;
  m_DisplayRecord.m_VertGain = 0.5f;
  m_DisplayRecord.m_bYLog = false;
  m_DisplayRecord.m_bInterpolate = true;
  m_DisplayRecord.m_TrigPosition = TrigPosition::Centre;
  m_DisplayRecord.m_TrigChannel = 1;
  auto graph = std::make_unique<COscilloscope>(OscDrawingPanel, Osc_X_Bevel, RH_Osc_Y_Bevel, Osc_Y_Bevel,
                                               &m_DisplayRecord, &m_TrigRecord);
  const GraphSettings r = graph->Requested();
  const TriggerSettings t = graph->RequestedTrigger();
  SelectComboItemByText(MyVertCBox, ShortestText(2.0f * r.m_VertGain));
  SelectComboItemByText(MyTimeScaleCBox, ShortestText(t.m_MsPerDiv));
  SelectComboItemByText(MyTrigModeCBox, "continuous");
  SelectComboItemByText(MyTrigPosCBox, "Centre");
  SelectComboItemByText(MyTrigChnlCBox, std::to_string(r.m_TrigChannel));
  SelectComboItemByText(MyTrigEdgeCBox, "pos");
  UpDown1->Position = m_TrigRecord.m_Level;
  m_pScope = graph.get();
  m_pGraph = std::move(graph);
}

void TScopeForm::SetVisible(bool shown) {
  setVisible(shown);
  OscDrawingPanel->SetVisible(shown);
  if (parentWidget()) parentWidget()->setVisible(shown);
}

void TScopeForm::UpdateControlPanels() {
  FitControlPanel(ScopeControlPanel);
  FitControlPanel(OscTrigCtrPanel);
}

bool TScopeForm::StepCombo(TMyComboBox* box, TEnterLeaveUpDown::TUDBtnType button) {
  const int index = box->currentIndex();
  if (button == TEnterLeaveUpDown::TUDBtnType::btPrev) {
    if (index <= 0) return false;
    box->setCurrentIndex(index - 1);
  } else {
    if (index + 1 >= box->count()) return false;
    box->setCurrentIndex(index + 1);
  }
  return true;
}

void TScopeForm::MyTimeScaleCBoxClick() {
  if (!m_pScope) return;
  const long double t = TextNumber(MyTimeScaleCBox);
  std::int32_t rate;
  {
    std::lock_guard<std::recursive_mutex> lock(m_pScope->GraphLock());
    rate = m_pScope->Active().m_SampleRate;
  }
  // The samples of five divisions plus one. Divided by 1000 rather than multiplied by 0.001,
  // which is not exact: 1 ms at 48000 Hz is 240 samples, and 239.999... would lose one.
  const auto length = static_cast<std::int32_t>(t * 5.0L * rate / 1000.0L + 1.0L);
  m_pScope->ModifyRequestedTrigger([&](TriggerSettings& s) { s.m_MsPerDiv = static_cast<float>(t); });
  m_pScope->ModifyRequested([&](GraphSettings& s) { s.m_BlockLength = length; });
}

void TScopeForm::TimeScaleUpDownClick(TEnterLeaveUpDown::TUDBtnType button) {
  if (StepCombo(MyTimeScaleCBox, button)) MyTimeScaleCBoxClick();
}

void TScopeForm::MyVertCBoxClick() {
  if (!m_pScope) return;
  const float gain = TextNumber(MyVertCBox) * 0.5f;
  m_pScope->ModifyRequested([&](GraphSettings& s) { s.m_VertGain = gain; });
}

void TScopeForm::VertUpDownClick(TEnterLeaveUpDown::TUDBtnType button) {
  if (StepCombo(MyVertCBox, button)) MyVertCBoxClick();
}

void TScopeForm::OscPauseCheckBoxClick() {
  if (m_pScope) m_pScope->SetPause(OscPauseCheckBox->isChecked());
  ColourCheckBox(OscPauseCheckBox);
}

void TScopeForm::MyTrigEdgeCBoxClick() {
  if (!m_pScope) return;
  const bool pos = MyTrigEdgeCBox->currentText() == "pos";
  m_pScope->ModifyRequestedTrigger([&](TriggerSettings& s) { s.m_bPosEdge = pos; });
}

void TScopeForm::MyTrigEdgeCBoxDblClick() {
  MyTrigEdgeCBox->setCurrentIndex((MyTrigEdgeCBox->currentIndex() + 1) % 2);
  MyTrigEdgeCBoxClick();
}

void TScopeForm::MyTrigModeCBoxClick() {
  if (!m_pScope) return;
  const QString t = MyTrigModeCBox->currentText();
  const TrigMode mode = t == "single" ? TrigMode::Single : t == "re-trig" ? TrigMode::ReTrigger : TrigMode::Continuous;
  m_pScope->ModifyRequestedTrigger([&](TriggerSettings& s) { s.m_Mode = mode; });
}

void TScopeForm::UpDown1Click(TEnterLeaveUpDown::TUDBtnType button) {
  if (m_pScope) m_pScope->StepTriggerLevel(button == TEnterLeaveUpDown::TUDBtnType::btNext, UpDown1->Increment);
}

void TScopeForm::MyTrigChnlCBoxClick() {
  if (!m_pScope) return;
  const int channel = MyTrigChnlCBox->currentText().toInt();  // 0 when not a number
  m_pScope->ModifyRequested([&](GraphSettings& s) { s.m_TrigChannel = channel; });
}

void TScopeForm::PeakTrigCheckBoxClick() {
  if (m_pScope) {
    const bool peak = PeakTrigCheckBox->isChecked();
    m_pScope->ModifyRequested([&](GraphSettings& s) { s.m_bPeak = peak; });
  }
  ColourCheckBox(PeakTrigCheckBox);
}

void TScopeForm::MyTrigPosCBoxClick() {
  if (!m_pScope) return;
  const QString t = MyTrigPosCBox->currentText();
  const TrigPosition pos = t == "Right" ? TrigPosition::Right : t == "Centre" ? TrigPosition::Centre : TrigPosition::Left;
  m_pScope->ModifyRequested([&](GraphSettings& s) { s.m_TrigPosition = pos; });
}

void TScopeForm::RH_Osc_Y_BevelPaint() {
  if (m_pScope) m_pScope->MarkTrigLevel();
}

}  // namespace tarvex

namespace tarvex {

void TScopeForm::CursorButtonClick() {
  if (TCursorForm* form = OpenCursorForm(CursorButton, false, "oscilloscope", "(time)", "mS")) form->TotalYCheckBox->hide();
}

}  // namespace tarvex
