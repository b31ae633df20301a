#include "mainwindow/TSpecForm.h"

#include <QBoxLayout>

#include "dsp/CSpec.h"
#include "mainwindow/TCursorForm.h"
#include "mainwindow/TScopeForm.h"
#include "platform/gui/TMessageBox.h"

namespace tarvex {

namespace {

constexpr std::int16_t kLogXStarts[4] = {1, 4, 16, 64};

}  // namespace

TSpecForm::TSpecForm(QWidget* parent) : TGraphForm(parent) {
  resize(303, 216);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* panel5 = new QWidget(this);
  auto* rows = new QVBoxLayout(panel5);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  SpecControlPanel = Row(panel5);
  FFTCtrlPanel = Row(panel5);
  rows->addWidget(SpecControlPanel);
  rows->addWidget(FFTCtrlPanel);
  Y_LogLinCBox = Combo({"log", "lin"}, 45, "Y axis scale");
  MyY_LogLinLabel = Label("Y ", nullptr, true);
  X_LogLinCBox = Combo({"log", "lin"}, 46, "X axis scale");
  MyX_LogLinLabel = Label(" X ", nullptr, true);
  SpecPauseCheckBox = new QCheckBox("Pause");
  CursorButton = new QPushButton("adjust cursor");
  QLayout* row1 = SpecControlPanel->layout();
  row1->addWidget(Group(SpecControlPanel, {MyY_LogLinLabel, Y_LogLinCBox}));
  row1->addWidget(Group(SpecControlPanel, {MyX_LogLinLabel, X_LogLinCBox}));
  row1->addWidget(SpecPauseCheckBox);
  row1->addWidget(CursorButton);
  MyBLCBox = Combo({"32", "64", "128", "256", "512", "1024", "2048", "4096", "8192", "16384", "32768"}, 58, nullptr);
  MyBLCBox->setMaxVisibleItems(11);
  MySampleLabel = Label("length ", nullptr);
  MyWndwCBox = Combo({"Flat", "Hamming", "Hanning", "Blackman"}, 75, "window shape");
  MyWndwLabel = Label("window ", "window shape");
  QLayout* row2 = FFTCtrlPanel->layout();
  QFrame* lengthGroup = Group(FFTCtrlPanel, {MySampleLabel, MyBLCBox});
  lengthGroup->setToolTip("samples per FFT");
  row2->addWidget(lengthGroup);
  row2->addWidget(Group(FFTCtrlPanel, {MyWndwLabel, MyWndwCBox}));
  outer->addWidget(panel5);

  auto* middle = new QHBoxLayout;
  middle->setSpacing(0);
  Spec_Y_Bevel = new TBetterBevel(this);
  Spec_Y_Bevel->setFixedWidth(50);
  SpecDrawingPanel = new TDrawingPanel(this);
  SpecDrawingPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Bevel3 = new QFrame(this);
  Bevel3->setFixedWidth(12);
  middle->addWidget(Spec_Y_Bevel);
  middle->addWidget(SpecDrawingPanel, 1);
  middle->addWidget(Bevel3);
  outer->addLayout(middle, 1);
  Spec_X_Bevel = new TBevelWithCanvas(this);
  Spec_X_Bevel->setFixedHeight(34);
  outer->addWidget(Spec_X_Bevel);

  LogY_Max = new TEnterLeaveUpDown(Qt::Vertical, Spec_Y_Bevel);
  LogY_Max->setToolTip("maximum");
  LogY_Min = new TEnterLeaveUpDown(Qt::Vertical, Spec_Y_Bevel);
  LogY_Min->setToolTip("minimum");
  for (TEnterLeaveUpDown* u : {LogY_Max, LogY_Min}) {
    u->Min = -999;
    u->Max = 999;
    u->Position = 0;
  }
  LogY_Max->move(0, 0);
  LogX_MinUpDown = new TEnterLeaveUpDown(Qt::Horizontal, Spec_X_Bevel);
  LogX_MinUpDown->Min = 0;
  LogX_MinUpDown->Max = 3;
  LogX_MinUpDown->Position = 1;
  LogX_MinUpDown->move(0, 0);
  LogX_MinUpDown->hide();

  LinkCombo(Y_LogLinCBox, m_Hover[0], MyY_LogLinLabel, nullptr);
  LinkCombo(X_LogLinCBox, m_Hover[1], MyX_LogLinLabel, nullptr);
  LinkCombo(MyBLCBox, m_Hover[2], MySampleLabel, nullptr);
  LinkCombo(MyWndwCBox, m_Hover[3], MyWndwLabel, nullptr);

  Y_LogLinCBox->OnClick = [this](QObject*) { Y_LogLinCBoxClick(); };
  Y_LogLinCBox->OnDblClick = [this](QObject*) { Y_LogLinCBoxDblClick(); };
  X_LogLinCBox->OnClick = [this](QObject*) { X_LogLinCBoxClick(); };
  X_LogLinCBox->OnDblClick = [this](QObject*) { X_LogLinCBoxDblClick(); };
  LogX_MinUpDown->OnClick = [this](QObject*, auto) { LogX_MinUpDownClick(); };
  LogY_Max->OnClick = [this](QObject*, auto b) { LogY_MaxClick(b); };
  LogY_Min->OnClick = [this](QObject*, auto b) { LogY_MinClick(b); };
  MyWndwCBox->OnClick = [this](QObject*) { MyWndwCBoxClick(); };
  MyBLCBox->OnClick = [this](QObject*) { MyBLCBoxClick(); };
  connect(SpecPauseCheckBox, &QCheckBox::clicked, this, [this] { SpecPauseCheckBoxClick(); });
  connect(CursorButton, &QPushButton::clicked, this, [this] { CursorButtonClick(); });
  Spec_Y_Bevel->OnPaint = [this] { Spec_Y_BevelPaint(); };
  Spec_X_Bevel->OnPaint = [this] { Spec_X_BevelPaint(); };
  SpecDrawingPanel->OnPaint = [this] { DrawingPanelPaint(); };
  SpecDrawingPanel->OnResize = [this] { FormResizeSpec(); };
  ColourCheckBox(SpecPauseCheckBox);
}

TSpecForm::~TSpecForm() = default;

void TSpecForm::CreateGraph() {
  WaitForShowing(SpecDrawingPanel);
  m_DisplayRecord = GraphSettings{};
  m_DisplayRecord.m_VertGain = 1.0f;
  m_DisplayRecord.m_bYLog = true;
  m_DisplayRecord.m_LogMax = 0;
  m_DisplayRecord.m_LogMin = -120;
  m_DisplayRecord.m_HorzDivisions = 0;
  m_DisplayRecord.m_bXLog = false;
  m_DisplayRecord.m_XStart = 4.0f;
  m_DisplayRecord.m_XDivisions = 0;
  m_DisplayRecord.m_BlockLength = 512;
  m_DisplayRecord.m_TrigPosition = TrigPosition::None;
  m_WindowType = WindowType::Hanning;
  auto graph = std::make_unique<CSpec>(SpecDrawingPanel, Spec_X_Bevel, Spec_Y_Bevel, nullptr, &m_DisplayRecord,
                                       &m_WindowType);
  const GraphSettings r = graph->Requested();
  SelectComboItemByText(MyBLCBox, std::to_string(r.m_BlockLength));
  SelectComboItemByText(MyWndwCBox, "Hanning");
  SelectComboItemByText(X_LogLinCBox, r.m_bXLog ? "log" : "lin");
  SelectComboItemByText(Y_LogLinCBox, r.m_bYLog ? "log" : "lin");
  // The box is shown from the event loop, once the graph's drawing is over and its lock free.
  graph->SetMessageHandler([this](const std::string& text, const std::string& caption) {
    QMetaObject::invokeMethod(
        this, [this, text, caption] { MessageBox(this, text, caption, MB_OK); }, Qt::QueuedConnection);
  });
  m_pSpec = graph.get();
  m_pGraph = std::move(graph);
}

void TSpecForm::SetVisible(bool shown) {
  setVisible(shown);
  SpecDrawingPanel->SetVisible(shown);
  if (parentWidget()) parentWidget()->setVisible(shown);
  if (!shown) CloseCursorForm();
}

void TSpecForm::CursorButtonClick() {
  if (TCursorForm* form = OpenCursorForm(CursorButton, true, "spectrum analyser", "(frequency)", "Hz"))
    form->TotalYCheckBox->show();
}

void TSpecForm::UpdateControlPanels() {
  FitControlPanel(SpecControlPanel);
  FitControlPanel(FFTCtrlPanel);
}

void TSpecForm::RefreshFromGraph() {
  if (!m_pSpec) return;
  const std::int32_t shortened = m_pSpec->TakeShortenedBlockLength();
  if (shortened != -1) SelectComboItemByText(MyBLCBox, std::to_string(shortened));
}

void TSpecForm::Y_LogLinCBoxClick() {
  const bool log = Y_LogLinCBox->currentText() == "log";
  if (m_pSpec) m_pSpec->SetYLog(log);
  LogY_Min->setVisible(log);
}

void TSpecForm::Y_LogLinCBoxDblClick() {
  Y_LogLinCBox->setCurrentIndex((Y_LogLinCBox->currentIndex() + 1) % 2);
  Y_LogLinCBoxClick();
}

void TSpecForm::X_LogLinCBoxClick() {
  const bool log = X_LogLinCBox->currentText() == "log";
  if (m_pSpec) m_pSpec->ModifyRequested([&](GraphSettings& s) { s.m_bXLog = log; });
  LogX_MinUpDown->setVisible(log);
}

void TSpecForm::X_LogLinCBoxDblClick() {
  X_LogLinCBox->setCurrentIndex((X_LogLinCBox->currentIndex() + 1) % 2);
  X_LogLinCBoxClick();
}

void TSpecForm::LogX_MinUpDownClick() {
  const float start = kLogXStarts[std::clamp(LogX_MinUpDown->Position, 0, 3)];
  if (m_pSpec) m_pSpec->ModifyRequested([&](GraphSettings& s) { s.m_XStart = start; });
}

void TSpecForm::LogY_MaxClick(TEnterLeaveUpDown::TUDBtnType button) {
  if (!m_pSpec) return;
  if (m_pSpec->ZoomVertical(button == TEnterLeaveUpDown::TUDBtnType::btNext))
    m_LogYMaxKept = LogY_Max->Position;
  else
    LogY_Max->Position = m_LogYMaxKept;
}

void TSpecForm::LogY_MinClick(TEnterLeaveUpDown::TUDBtnType button) {
  if (!m_pSpec) return;
  if (m_pSpec->ShiftLogMinimum(button == TEnterLeaveUpDown::TUDBtnType::btNext))
    m_LogYMinKept = LogY_Min->Position;
  else
    LogY_Min->Position = m_LogYMinKept;
}

void TSpecForm::MyWndwCBoxClick() {
  const QString t = MyWndwCBox->currentText();
  const WindowType type = t == "Flat"      ? WindowType::Flat
                          : t == "Hamming" ? WindowType::Hamming
                          : t == "Blackman" ? WindowType::Blackman
                                            : WindowType::Hanning;
  if (m_pSpec) m_pSpec->SetRequestedWindowType(type);
}

void TSpecForm::MyBLCBoxClick() {
  if (!m_pSpec) return;
  const std::int32_t n = MyBLCBox->currentText().toInt();
  std::int32_t rate, active;
  {
    std::lock_guard<std::recursive_mutex> lock(m_pSpec->GraphLock());
    rate = m_pSpec->Active().m_SampleRate;
    active = m_pSpec->Active().m_BlockLength;
  }
  // Five seconds of samples or more are refused. Without a rate any length is requested; the
  // graph halves it to fit once a rate arrives.
  if (rate > 0 && n / rate >= 5) {
    SelectComboItemByText(MyBLCBox, std::to_string(active));
    return;
  }
  m_pSpec->ModifyRequested([&](GraphSettings& s) { s.m_BlockLength = n; });
}

void TSpecForm::SpecPauseCheckBoxClick() {
  if (m_pSpec) m_pSpec->SetPause(SpecPauseCheckBox->isChecked());
  ColourCheckBox(SpecPauseCheckBox);
}

void TSpecForm::Spec_Y_BevelPaint() {
  if (m_pSpec) m_pSpec->DrawYAxisLabels("");
}

void TSpecForm::Spec_X_BevelPaint() {
  if (m_pSpec) m_pSpec->DrawXAxisLabels(true);
}

void TSpecForm::resizeEvent(QResizeEvent* event) {
  TGraphForm::resizeEvent(event);
  LogY_Min->move(0, Spec_Y_Bevel->height() - LogY_Min->height());
}

void TSpecForm::FormResizeSpec() {
  LogY_Min->move(0, Spec_Y_Bevel->height() - LogY_Min->height());
  FormResize();
}

}  // namespace tarvex
