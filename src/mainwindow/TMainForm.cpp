#include "mainwindow/TMainForm.h"

#include "mainwindow/CIconForms.h"
#include "mainwindow/CChartEditor.h"
#include "mainwindow/CChartMouse.h"
#include "mainwindow/CPlugInTrust.h"
#include "mainwindow/CRecoveryFile.h"
#include "mainwindow/CTimerPace.h"
#include "mainwindow/CRateRules.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QBoxLayout>
#include <QActionGroup>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QUrl>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "chart/CChartFile.h"
#include "chart/CChartShape.h"
#include "chart/CChartFileReader.h"
#include "chart/CChartFileSaver.h"
#include "chart/CChartStructure.h"
#include "chart/CModifyComp.h"
#include "chart/CModifySRate.h"
#include "chart/CHistory.h"
#include "chart/CUserAction.h"
#include "chart/EngineState.h"
#include "chart/HoldKeys.h"
#include "chart/TProcessingThrd.h"
#include "widgets/TDrawingPanel.h"
#include "widgets/TFileDialogFit.h"
#include "devices/CAsioThing.h"
#include "devices/CMidiIn.h"
#include "devices/CPlugInHolder.h"
#include "devices/CSoundCard.h"
#include "devices/CVst.h"
#include "devices/TAudioDeviceA_CPP.h"
#include "devices/CWriteFileComp.h"
#include "dsp/TDisplayThread.h"
#include "mainwindow/CChartLayout.h"
#include "mainwindow/CChartPainter.h"
#include "mainwindow/CChartReflector.h"
#include "mainwindow/CComponentIcons.h"
#include "mainwindow/CMainDisplays.h"
#include "mainwindow/CMainMenus.h"
#include "mainwindow/CPanelLayout.h"
#include "mainwindow/TChartConnector.h"
#include "mainwindow/TAboutBox.h"
#include "mainwindow/TScopeForm.h"
#include "mainwindow/TSpecForm.h"
#include "mainwindow/THelpWindow.h"
#include "mainwindow/TSaveChartDialog.h"
#include "platform/gui/ApplicationShared.h"
#include "platform/gui/TApplication.h"
#include "platform/gui/TMessageBox.h"
#include "platform/kernel/DataFolder.h"
#include "platform/kernel/FileNames.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/TThread.h"
#include "platform/registry/TRegistry.h"

namespace tarvex {

namespace {

// The main window, kept with the application: the devices' message boxes and the history's
// waits, called from code that holds no window, reach it here.
struct CMainFormInstance {
  TMainForm* m_pForm = nullptr;
};
TMainForm*& MainFormInstance() { return ApplicationShared<CMainFormInstance>().m_pForm; }

struct PaletteEntry {
  const char* name;
  std::uint8_t type;
  const char* bitmap;
  const char* hint;
};

// The palette, in the order the icons are set up.
constexpr PaletteEntry kPalette[23] = {
    {"SigGenImage", 16, "SMALL_SIGGEN", "signal generator"},
    {"CardInImage", 14, "SMALL_CARDIN", "soundcard input"},
    {"ReadFileImage", 15, "SMALL_READFILE", "read file"},
    {"AmplifyImage", 19, "SMALL_AMPLIFY", "volume"},
    {"BalanceImage", 40, "SMALL_BALANCE", "balance"},
    {"LF_FilterImage", 20, "SMALL_LF_FILTER", "low frequency filter"},
    {"BPFImage", 21, "SMALL_FILTER", "band pass filter"},
    {"ExpanderImage", 28, "SMALL_EXPANDER", "expand"},
    {"LimiterImage", 25, "SMALL_LIMITER", "limiter"},
    {"AGCImage", 27, "SMALL_COMPRESSOR", "compressor"},
    {"MuteImage", 26, "SMALL_MUTE", "noise mute"},
    {"SplitImage", 31, "SMALL_FORK", "fork"},
    {"AverageImage", 32, "SMALL_AVERAGE", "average"},
    {"AddImage", 33, "SMALL_ADD", "add"},
    {"DifferenceImage", 34, "SMALL_DIFFERENCE", "difference"},
    {"AmpModImage", 36, "SMALL_AMP_MOD", "amplitude modulation"},
    {"SwapImage", 41, "SMALL_SWAP", "swap"},
    {"DelayImage", 29, "SMALL_DELAY", "delay"},
    {"ReverbImage", 30, "SMALL_ECHO", "echo"},
    {"VstImage", 42, "SMALL_VST", "VST"},
    {"BPF_Image", 22, "SMALL_CX_FILTER", "Band pass filter"},
    {"CardOutImage", 17, "SMALL_LOUDSPEAKER", "loudpeaker"},
    {"WriteFileImage", 18, "SMALL_WRITEFILE", "write file"},
};

constexpr int kIconSize = kChartIconSize;

// The devices' message boxes. A device may speak on the engine's thread: the box is then shown on
// the GUI thread, and the device never waits for it.
void ShowDeviceMessage(const char* text, const char* caption) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return;
  QMetaObject::invokeMethod(app, [text = std::string(text), caption = std::string(caption)] {
    MessageBox(TMainForm::Instance(), text, caption, MB_OK);
  });
}

// The chart save dialog: asks before overwriting, and lets the main window refuse a name before
// it closes (the dialog then stays open).
class TChartSaveDialog final : public QFileDialog {
 public:
  TChartSaveDialog(QWidget* parent, std::function<bool(const std::string&)> canClose)
      : QFileDialog(parent), m_CanClose(std::move(canClose)) {
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
  }
  void accept() override {
    const QStringList files = selectedFiles();
    if (!files.isEmpty() && !m_CanClose(files.front().toStdString())) return;
    QFileDialog::accept();
  }

 private:
  std::function<bool(const std::string&)> m_CanClose;
};

// The history's waits for the engine pump the main window's events and idle work.
void PumpMainForm() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  if (TMainForm* form = TMainForm::Instance()) form->AppIdle();
  Sleep(1);
}

}  // namespace

CMainFormServices& MainFormServices() {
  // Kept with the application: the parts install theirs before the main window exists.
  return ApplicationShared<CMainFormServices>();
}

TMainForm* TMainForm::Instance() { return MainFormInstance(); }

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
  // The comment record, the version text and the timer that starts everything.
  m_State.ModComment = CMemoTextInfo{};
  m_State.m_pPrevGradualChange = nullptr;
  m_VersionText = std::to_string(m_VersionMajor) + "." + std::to_string(m_VersionMinor);
  Timer1 = new QTimer(this);
  Timer1->setInterval(kStartUpIntervalMs);
  connect(Timer1, &QTimer::timeout, this, &TMainForm::Timer1Timer);
  m_pTimerPace = std::make_unique<CTimerPace>(Timer1, kTimerIntervalMs, [this] { return TimerQuiet(); },
                                               [] { return NothingChangesWithoutInput(); });

  // The program's own folders sit beside it, or in the user's data folder when the
  // program's folder may not be written.
  m_ProgramFolder = DataFolderFor(tarvex::ProgramFolder());
  m_HelpFolder = ShippedFolderFor(tarvex::ProgramFolder()) + "/" + kHelpFolder;

  // The window pointer, the engine host with the component chart, the drawn chart and the
  // window's parts.
  MainFormInstance() = this;
  m_pEngine = std::make_unique<CEngineHost>([this] { AppIdle(); });
  m_pRecent = std::make_unique<CRecentFiles>(*this);
  m_pFiles = std::make_unique<CChartFileCommands>(*this, m_State);
  m_pHistory = std::make_unique<CHistoryCommands>(*this, m_State, *this);
  m_pFollower = std::make_unique<CHistoryFollower>(*this, m_State, *this);
  m_pFollower->m_RefreshIconForm = [](TImage* icon) { RefreshIconForm(icon); };
  m_pFollower->m_ShowRampedSettings = [](const CImageChart& chart) { ShowRampedSettings(chart); };
  m_pFiles->m_DescribeEditorWindows = [this](CChartStructure& structure) {
    DescribeEditorWindows(*m_pImageChart, structure);
  };
  m_State.m_WindowPosition = -1;
  m_pImageChart = std::make_unique<CImageChart>();
  m_pChangeDeletedHook = &TMainForm::ChangeDeleted;

  BuildControls();
  BuildMenus();
  m_pReflector = std::make_unique<CChartReflector>(*this);
  m_pLayout = std::make_unique<CChartLayout>(*m_pImageChart, DrawingPanel1, ScrollBox1);
  m_pPainter = std::make_unique<CChartPainter>(*this);
  SetLargeChart(false);
  // The chart above the display panel, which gets its share of the height from the start.
  m_pPanels->SetChartPosition(CPanelLayout::kTop);

  // The palette, in its order.
  for (std::size_t i = 0; i < std::size(kPalette); ++i) {
    m_PaletteImages[i] = new TImage(PalettePanel);
    m_PaletteImages[i]->setObjectName(kPalette[i].name);
    LoadPaletteImage(m_PaletteImages[i], kPalette[i].bitmap, kPalette[i].type, kPalette[i].hint);
    PalettePanel->layout()->addWidget(m_PaletteImages[i]);
    if (kPalette[i].type == 22) m_PaletteImages[i]->hide();
  }
  static_cast<QBoxLayout*>(PalettePanel->layout())->addStretch(1);
  CreateChartEditor();

  // The first tick starts the engine.
  Timer1->start();

  m_State.m_SavedPosition = -2;

  // The application's idle and message hooks, and the keys of every window.
  if (TApplication* app = TApplication::Instance()) {
    app->OnIdle = [this] { AppIdle(); };
    app->OnMessage = [this](std::uint32_t message) { AppMouseDown(message); };
    app->OnKey = [](std::uint16_t key, bool down) { down ? HoldKeyDown(key) : HoldKeyUp(key); };
    app->OnShortCut = [this](QObject* receiver, QKeyEvent* key) { FormShortCut(receiver, key); };
  }
  Devices().m_pDeviceMessage.store(&ShowDeviceMessage, std::memory_order_release);
  SetHistoryPump(&PumpMainForm);
  SetRecordNotice([] {
    if (TMainForm* form = Instance()) form->m_pTimerPace->Hurry();
  });
  SetRefusalNotice([](CHistoryRefusal what) {
    if (TMainForm* form = Instance()) form->TellHistoryRefusal(what);
  });
  SetDrawnChart(
      [] {
        const TMainForm* form = Instance();
        return form != nullptr ? form->m_State.m_WindowPosition : HistoryState().m_TargetIndex.load(std::memory_order_acquire);
      },
      [](CChartShape& shape, const CLocation& followed) {
        if (const TMainForm* form = Instance()) shape.Take(*form->m_pImageChart, followed);
      });

  // The loaded plug-in libraries, kept for reuse until the window goes. Their own editors are
  // offered where they can be embedded (X11).
  if (Devices().PlugInHolderList == nullptr) Devices().PlugInHolderList = new TTypedList<CPlugInHolder>(true);
  InstallIconForms(*this);
  Devices().ShuttingDown.store(false, std::memory_order_release);

  // Maximised where a window manager does it; a sensible size where none does (or before it
  // does), never larger than the screen, so that the window does not show past its edges.
  QSize normal(1200, 760);
  if (const QScreen* shown = screen()) normal = normal.boundedTo(shown->availableGeometry().size());
  resize(normal);
  setWindowState(windowState() | Qt::WindowMaximized);
}

void TMainForm::BuildControls() {
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);

  // The cool bar: the menu band (menu buttons, tool buttons), the palette band on its own row;
  // the user drags the bands by their handles, within the top of the window.
  MenuToolBar = new QToolBar(this);
  ButtonToolBar = new QToolBar(this);
  PaletteToolBar = new QToolBar(this);
  for (QToolBar* band : {MenuToolBar, ButtonToolBar, PaletteToolBar}) {
    band->setAllowedAreas(Qt::TopToolBarArea);
    band->setFloatable(false);
    addToolBar(Qt::TopToolBarArea, band);
    if (band == ButtonToolBar) addToolBarBreak(Qt::TopToolBarArea);
  }
  PalettePanel = new QWidget(PaletteToolBar);
  auto* palette = new QHBoxLayout(PalettePanel);
  palette->setContentsMargins(4, 2, 4, 2);
  palette->setSpacing(4);
  PaletteToolBar->addWidget(PalettePanel);
  PaletteToolBar->installEventFilter(this);

  // The chart above the graph panel.
  Splitter1 = new QSplitter(Qt::Vertical, central);
  ScrollBox1 = new QScrollArea(Splitter1);
  DrawingPanel1 = new TDrawingPanel(nullptr, RGB(255, 255, 255));
  DrawingPanel1->OnPaint = [this] {
    if (!m_pImageChart->m_pGroups->Empty()) return;
    QPainter p(DrawingPanel1);
    p.setPen(QColor(150, 150, 150));
    p.drawText(DrawingPanel1->rect(), Qt::AlignCenter, "Drop a component from the palette to start a chart");
  };
  ScrollBox1->setWidget(DrawingPanel1);
  ScrollBox1->setWidgetResizable(false);
  BigGraphPanel = new QWidget(Splitter1);
  auto* graphs = new QBoxLayout(QBoxLayout::RightToLeft, BigGraphPanel);
  graphs->setContentsMargins(0, 0, 0, 0);
  Scope_Panel = new QWidget(BigGraphPanel);
  Spec_Panel = new QWidget(BigGraphPanel);
  for (QWidget* panel : {Scope_Panel, Spec_Panel}) {
    // No fixed width: at a large scale two fixed widths side by side outgrow the screen; the
    // display windows' own controls scroll where the panel is narrow.
    panel->setMinimumHeight(230);
    auto* l = new QVBoxLayout(panel);
    l->setContentsMargins(0, 0, 0, 0);
    graphs->addWidget(panel, 1);
  }
  Splitter1->setStretchFactor(0, 3);
  Splitter1->setStretchFactor(1, 2);
  Splitter1->setSizes({460, 240});
  layout->addWidget(Splitter1, 1);
  // The comment of the drawn position sits on the chart itself.
  CommentLabel = new QLabel(DrawingPanel1);
  CommentLabel->setFont(QFont("Verdana"));
  CommentLabel->setCursor(Qt::PointingHandCursor);
  CommentLabel->setStyleSheet("background: rgb(224, 224, 224); padding: 1px;");
  CommentLabel->hide();
  CommentLabel->installEventFilter(this);
  setCentralWidget(central);
  for (QWidget* w : {static_cast<QWidget*>(MenuToolBar), static_cast<QWidget*>(ButtonToolBar),
                     static_cast<QWidget*>(DrawingPanel1)})
    w->installEventFilter(this);
  ScrollBox1->viewport()->installEventFilter(this);
  Splitter1->installEventFilter(this);
  m_pPanels = std::make_unique<CPanelLayout>(CPanelLayout::Areas{
      this, Splitter1, ScrollBox1, BigGraphPanel, Scope_Panel, Spec_Panel, graphs, PaletteToolBar});
  connect(Splitter1, &QSplitter::splitterMoved, this, [this] {
    m_pPanels->SaveSplitRatio();
    if (m_pLayout) m_pLayout->SizeDrawingPanel();
  });
}

void TMainForm::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  m_pPanels->FormResize();
  if (m_pLayout) m_pLayout->SizeDrawingPanel();
}

void TMainForm::AddShortCut(QAction* action, const QKeySequence& keys) {
  // The menus show the keys whatever caption the item takes; the window fires them itself
  // (FormShortCut), at most ten a second, so Qt's own dispatch is left only the open menu.
  action->setShortcut(keys);
  action->setShortcutContext(Qt::WidgetShortcut);
  action->setShortcutVisibleInContextMenu(true);
  m_ShortCuts.emplace_back(keys, action);
}

void TMainForm::BuildMenus() {
  CMainMenus::Build(*this);

  // The icon popup menu: Analyse shows the icon's signal in the displays (or stops showing it);
  // Help opens the help page of the icon's component type.
  PopupMenu1 = new QMenu(this);
  Delete1 = PopupMenu1->addAction("&Delete");
  connect(Delete1, &QAction::triggered, this, [this] {
    auto* icon = qobject_cast<TImage*>(PopupMenu1->property("chartIcon").value<QObject*>());
    if (icon != nullptr && MainFormServices().DeleteIcon) MainFormServices().DeleteIcon(icon);
    else if (icon != nullptr) m_pChartEditor->Delete(icon);
  });
  ShowHideForm1 = PopupMenu1->addAction("&Show/hide dialog");
  connect(ShowHideForm1, &QAction::triggered, this, [this] {
    auto* icon = qobject_cast<TImage*>(PopupMenu1->property("chartIcon").value<QObject*>());
    if (icon != nullptr && MainFormServices().ShowHideForm) MainFormServices().ShowHideForm(icon);
  });
  HelpItem = PopupMenu1->addAction("&Help");
  connect(HelpItem, &QAction::triggered, this, [this] {
    HelpItemClick(qobject_cast<TImage*>(PopupMenu1->property("chartIcon").value<QObject*>()));
  });
  // The connector popup menu: Disconnect belongs to the editing rules; Analyse shows the signal
  // at the connector in the displays (or, on the analysed connector, stops showing it).
  PopupMenu2 = new QMenu(this);
  Disconnect1 = PopupMenu2->addAction("&Disconnect");
  connect(Disconnect1, &QAction::triggered, this, [this] {
    auto* connector = qobject_cast<TBetterBevel*>(PopupMenu2->property("connector").value<QObject*>());
    if (connector != nullptr && MainFormServices().DisconnectConnector) {
      MainFormServices().DisconnectConnector(connector);
    } else if (const CLocation* at = ConnectorLocation(connector)) {
      m_pChartMouse->ClearHighlight();
      m_pChartEditor->Disconnect(*at, false);
    }
  });
  Analyse1 = PopupMenu2->addAction("&Analyse");
  Analyse1->setCheckable(true);
  connect(Analyse1, &QAction::triggered, this, [this] {
    Analyse1Click(qobject_cast<TBetterBevel*>(PopupMenu2->property("connector").value<QObject*>()));
  });

  // The chart dialogs start in the program's "Charts" folder.
  ChartOpenDialog = new QFileDialog(this, QString(), QString(), "chart files (*.trx)");
  ChartOpenDialog->setAcceptMode(QFileDialog::AcceptOpen);
  ChartOpenDialog->setFileMode(QFileDialog::ExistingFile);
  ChartOpenDialog->setDefaultSuffix("trx");
  ChartSaveDialog = new TChartSaveDialog(this, [this](const std::string& path) { return ChartSaveDialogCanClose(path); });
  ChartSaveDialog->setNameFilter("chart files (*.trx)");
  for (QFileDialog* dialog : {ChartOpenDialog, ChartSaveDialog}) {
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    FitFileDialogColumns(dialog);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setDirectory(QString::fromStdString(ChartsFolder()));
  }
  RebuildReopenMenu();
}

void TMainForm::CreateChartEditor() {
  m_pRateRules = std::make_unique<CRateRules>(*m_pImageChart);
  m_pChartEditor = std::make_unique<CChartEditor>(*m_pImageChart, *m_pRateRules);
  m_pChartEditor->m_AnalysedConnector = [this] { return m_State.m_pAnalysedConnector.data(); };
  m_pChartEditor->m_StoreFormPositions = [this] { m_pReflector->StoreFormPositions(); };
  m_pChartMouse = new CChartMouse(DrawingPanel1, *m_pImageChart, *m_pChartEditor);
  m_pChartMouse->m_LargeIcons = [this] { return m_bLargeChart; };
  m_pReflector->ComputeSupportedRates = [this](CImageSubGroup* subGroup) {
    m_pRateRules->ComputeSupportedRates(*subGroup);
  };
  m_pChartMouse->m_CaughtUp = [this] { return EngineReplayIndex() == m_State.m_WindowPosition; };
  for (TImage* icon : m_PaletteImages)
    if (icon != nullptr) m_pChartMouse->AttachPalette(icon);
}

void TMainForm::LoadPaletteImage(TImage* icon, const char* bitmapName, std::uint8_t type, const char* hint) {
  delete icon->Tag;
  icon->Tag = new CImageInfo(type);
  (void)bitmapName;
  icon->setPixmap(ComponentIcon(type, false, false, devicePixelRatioF()));
  icon->setFixedSize(kIconSize, kIconSize);
  icon->setToolTip(hint);
}

TMainForm::~TMainForm() { FormDestroy(); }

void TMainForm::Oscilloscope1Click() {
  if (TScopeForm* form = ScopeForm()) form->SetVisible(Oscilloscope1->isChecked());
  m_pPanels->ApplyGraphPanelVisibility(Oscilloscope1->isChecked(), Spectrum1->isChecked());
}

void TMainForm::Spectrum1Click() {
  if (TSpecForm* form = SpecForm()) form->SetVisible(Spectrum1->isChecked());
  m_pPanels->ApplyGraphPanelVisibility(Oscilloscope1->isChecked(), Spectrum1->isChecked());
}

void TMainForm::VisToolbarClick() { ButtonToolBar->setVisible(VisToolbar->isChecked()); }

void TMainForm::Pallette1Click() {
  PaletteToolBar->setVisible(Pallette1->isChecked());
  m_pPanels->SetPaletteAtTop(Palletteattop1->isChecked());
}

void TMainForm::Chart1Click() { ScrollBox1->setVisible(Chart1->isChecked()); }

void TMainForm::Palletteattop1Click() { m_pPanels->SetPaletteAtTop(Palletteattop1->isChecked()); }

void TMainForm::CoolBar1Change() {
  // The user moved the palette band: at the top exactly when it no longer starts a row. While
  // it is dragged it floats; its place counts once it is dropped.
  if (!m_pPanels || Palletteattop1 == nullptr || m_pPanels->Arranging() || PaletteToolBar->isWindow()) return;
  const bool top = !toolBarBreak(PaletteToolBar);
  Palletteattop1->setChecked(top);
  m_pPanels->SetPaletteAtTop(top);
}

void TMainForm::LargeChartItemClick() {
  SetLargeChart(LargeChartItem->isChecked());
  LayoutChart(true);
}

void TMainForm::Hollenbywebsite1Click() { QDesktopServices::openUrl(QUrl("https://tarvex.example.org/")); }

// ---- Start-up and shutdown ----

void TMainForm::StartUp() {
  // Start-up runs once, whether the first tick or a caller starts it.
  if (m_bStarted) return;
  m_bStarted = true;
  m_bFirstTick = false;
  m_pEngine->CreateDisplays(Scope_Panel, Spec_Panel);
  // Folders and recent files.
  InitFolders();
  // The graphs to the engine and the display thread, then the engine runs.
  m_pEngine->HandOverGraphs();
  m_pEngine->StartEngine();
  // The title; the command line waits in the caption.
  m_BaseTitle = " " + m_ProductName + " " + m_VersionText;
  m_WindowTitle = m_BaseTitle;
  std::string commandLine = windowTitle().toStdString();
  setWindowTitle(QString::fromStdString(m_WindowTitle));
  // The command line's chart: one leading double quote, then a trailing one when it is the first quote left.
  if (!commandLine.empty() && commandLine.front() == '"') commandLine.erase(0, 1);
  const std::size_t quote = commandLine.find('"');
  if (quote != std::string::npos && quote + 1 == commandLine.size()) commandLine.pop_back();
  // The recovery file is set up whatever the command line holds (quotes alone name no chart).
  if (!OfferRecovery() && !commandLine.empty()) OpenCommandLineChart(commandLine);
  // The display thread runs.
  m_pEngine->ResumeDisplays();
}

void TMainForm::closeEvent(QCloseEvent* event) {
  Timer1->start();
  // The drawn chart has not caught up (a replay runs): no message. A plug-in that hangs keeps it
  // from ever catching up; closing then goes on, leaving the engine to it.
  if (HistoryState().m_TargetIndex.load(std::memory_order_acquire) != m_State.m_WindowPosition &&
      !m_pEngine->HeldByHangingPlugIn()) {
    event->ignore();
    return;
  }
  if (AskSaveChart() == 2) {
    event->ignore();
    return;
  }
  Timer1->stop();
  event->accept();
  for (QWidget* window : QApplication::topLevelWidgets()) {
    QWidget* owner = window->parentWidget();
    while (owner != nullptr && owner != this) owner = owner->parentWidget();
    if (owner == this && window->isVisible()) window->hide();
  }
  emit Closed();
}

void TMainForm::FormDestroy() {
  if (m_bDestroyed) return;
  m_bDestroyed = true;
  Timer1->stop();
  // A workbench that closes leaves nothing to recover.
  m_pFiles->RemoveRecovery();
  // The folders and recent files to the registry; devices handed back.
  SaveRegistrySettings();
  DeleteParkedDevices();
  // The display thread, then the processing thread.
  m_pEngine->StopThreads();
  // The drawn chart (icons, settings copies, editor windows), then the display windows; a thread
  // left running keeps the windows it draws into or feeds.
  m_pImageChart.reset();
  m_pEngine->ReleaseDisplays();
  // The components go knowing the program ends (a plug-in component no longer waits for an idle
  // call); then the low-latency host, whose destructor clears its pointer.
  Devices().ShuttingDown.store(true, std::memory_order_release);
  m_EditorForms.Clear();
  m_pEngine->ReleaseEngine();
  // The application's hooks and the engine's calls into the window are taken back.
  if (TApplication* app = TApplication::Instance()) {
    app->OnIdle = nullptr;
    app->OnMessage = nullptr;
    app->OnKey = nullptr;
    app->OnShortCut = nullptr;
  }
  DeviceMessageFn shown = &ShowDeviceMessage;
  Devices().m_pDeviceMessage.compare_exchange_strong(shown, nullptr, std::memory_order_acq_rel);
  if (m_pChangeDeletedHook == &TMainForm::ChangeDeleted) m_pChangeDeletedHook = nullptr;
  SetHistoryPump(nullptr);
  SetRecordNotice(nullptr);
  SetRefusalNotice(nullptr);
  SetDrawnChart(nullptr, nullptr);
  if (MainFormInstance() == this) MainFormInstance() = nullptr;
}

void TMainForm::ChangeDeleted(CChange* change) {
  if (MainFormInstance() != nullptr && MainFormInstance()->m_State.m_pPrevGradualChange == change)
    MainFormInstance()->m_State.m_pPrevGradualChange = nullptr;
}

// ---- Folders and recent files ----

std::string TMainForm::ChartsFolder() const { return m_ProgramFolder + "/" + kChartsFolder; }

void TMainForm::ClearUndoRedo() {
  tarvex::ClearUndoRedo();
  Undo1->setEnabled(false);
  Redo1->setEnabled(false);
  Undo1->setText("Undo");
  Redo1->setText("Redo");
}

// ---- Main timer ----

void TMainForm::Timer1Timer() {
  // Start-up on the first tick.
  if (m_bFirstTick) {
    m_bFirstTick = false;
    Timer1->stop();
    StartUp();
    Timer1->setInterval(kTimerIntervalMs);
    Timer1->start();
    m_State.Busy = false;
    return;
  }
  // A tick that arrives inside a modal dialog's loop of a previous tick.
  if (m_State.Busy) {
    m_pFollower->NestedTick();
    return;
  }
  // The ordinary interval while the tick runs: a dialog it opens gets no tick loop.
  m_State.Busy = true;
  PaceTimer(kTimerIntervalMs);
  const bool catchingUp = m_pFollower->Tick();
  // While the drawn chart is behind the engine, the next tick follows as soon as the window has
  // painted, so that a long replay is drawn in its own time rather than a budget per interval.
  if (catchingUp) PaceTimer(0);
  if (std::string text = m_pFiles->TakeLoadShortText(); !text.empty())
    MessageBox(this, text, "Open chart", MB_OK | MB_ICONWARNING);
  ReportStalledPlugIn();
  m_pFiles->UpdateRecovery();
  m_pTimerPace->AfterTick();
  m_State.Busy = false;
}

void TMainForm::ReportStalledPlugIn() {
  if (const std::string notice = m_pEngine->TakePlugInStallNotice(); !notice.empty())
    MessageBox(this, notice, "Plug-in", MB_OK | MB_ICONWARNING);
}

bool TMainForm::TimerQuiet() const {
  const std::int32_t target = HistoryState().m_TargetIndex.load(std::memory_order_acquire);
  if (m_State.m_WindowPosition != target || !EngineAtTarget() || m_pFiles->LoadPending() || HistoryState().m_bNavigating) return false;
  // The recovery file is written a second after the edits pause: the timer waits for it.
  if (m_pFiles->RecoveryPending()) return false;
  if (HistoryState().m_pChangeToTime != nullptr || m_pChartEditor->RateCheckPending() || m_State.RefreshFormsRequest || m_State.m_pPendingDeletion ||
      m_State.m_bConnectorRepaintPending || HistoryState().m_LoopStartIndex >= 0 || !EngineListsEmpty())
    return false;
  // A parked display thread has had no signal to show for a while.
  if (Displays() != nullptr && Displays()->Thread() != nullptr && !Displays()->Thread()->Suspended()) return false;
  if (m_pEngine->CardRunning()) return false;
  const CMainFormServices& services = MainFormServices();
  return !services.VstFormOpen || !services.VstFormOpen();
}

bool TMainForm::NothingChangesWithoutInput() {
  // A controller's input moves sliders, and plug-ins want their idle calls, only when the GUI
  // thread wakes (AppIdle); everything else that comes without input wakes it with an event.
  if (Devices().CurrentMidiIn.load(std::memory_order_acquire) != nullptr) return false;
  const std::unique_lock<std::recursive_mutex> lock(Devices().VstListLock, std::try_to_lock);
  return lock.owns_lock() && Devices().VstList.Empty();
}

bool TMainForm::EngineListsEmpty() {
  // The engine appends to them while it edits: read inside the timer's hold (a dialog it opened),
  // or holding the engine off for this look alone; an engine mid-edit counts as busy.
  const bool held = EngineState().m_bUpdating.load(std::memory_order_acquire);
  const bool empty = (held || HoldEngineChanges()) && EngineState().m_FailedComponents.Empty() &&
                     EngineState().m_ServicedComponents.Empty();
  if (!held) ReleaseEngineChanges();
  return empty;
}

void TMainForm::PaceTimer(int intervalMs) {
  // A timer stopped by its owner (a test or bench driving the ticks) stays stopped.
  if (Timer1->isActive() && Timer1->interval() != intervalMs) Timer1->setInterval(intervalMs);
}

// ---- Idle work, messages, keys, help ----

void TMainForm::AppIdle() {
  // Anything that happened without input (a change recorded by code or a controller, the engine
  // moving) brings the slowed timer back to its pace.
  if (m_pTimerPace->Slowed() && !TimerQuiet()) m_pTimerPace->Hurry();
  IdleVstComponents();
  // The MIDI input's thread only computes the sliders' targets; they move here.
  CMidiIn::SetSlidersToNextPositions();
  ReopenClaimedDevices();
  KickDeviceWatchdogs();
}

void TMainForm::AppMouseDown(std::uint32_t message) {
  CMainFormServices& services = MainFormServices();
  if (!services.VstFormOpen || !services.VstFormOpen()) return;
  if (message == WM_LBUTTONDOWN) {
    if (services.VstEditorMouseDown) services.VstEditorMouseDown();
  } else if (message == WM_LBUTTONUP) {
    RefreshComponentForms();
    if (services.CommitVstEditorChanges) services.CommitVstEditorChanges();
  }
}

bool TMainForm::FormShortCut(QObject* receiver, QKeyEvent* key) {
  auto* widget = qobject_cast<QWidget*>(receiver);
  // A key typed at a window is its focused control's.
  if (widget != nullptr && widget->isWindow() && widget->focusWidget() != nullptr) widget = widget->focusWidget();
  if (widget == nullptr || !TakesShortCuts(widget)) return false;
  // A control that uses the key itself (a value box's select-all) keeps it.
  if (widget->window() != this) {
    QKeyEvent probe(QEvent::ShortcutOverride, key->key(), key->modifiers(), key->text());
    probe.ignore();
    QCoreApplication::sendEvent(widget, &probe);
    if (probe.isAccepted()) return false;
  }
  const std::uint64_t now = m_pEngine->Now();
  if (!m_bShortCutStampSet) {
    m_ShortCutStamp = now - (kShortCutGapMs + 1);
    m_bShortCutStampSet = true;
  }
  if (now - m_ShortCutStamp <= kShortCutGapMs) return false;
  const QKeySequence pressed(key->keyCombination());
  for (const auto& [keys, action] : m_ShortCuts) {
    if (keys != pressed || !action->isEnabled()) continue;
    action->trigger();
    m_ShortCutStamp = now;
    return true;
  }
  return false;
}

bool TMainForm::TakesShortCuts(const QWidget* widget) const {
  const QWidget* window = widget->window();
  if (window == this) return true;
  // The edits are this window's: its shortcuts work from the editor windows too, but not while a
  // modal dialog waits, and not in a text a person types (its own editing keys).
  if (m_EditorForms.IndexOf(window) < 0 || QApplication::activeModalWidget() != nullptr) return false;
  return qobject_cast<const QLineEdit*>(widget) == nullptr && qobject_cast<const QAbstractSpinBox*>(widget) == nullptr &&
         qobject_cast<const QTextEdit*>(widget) == nullptr && qobject_cast<const QPlainTextEdit*>(widget) == nullptr;
}

void TMainForm::MenuTBarChartDblClick() { ClearHoldKeys(); }

void TMainForm::Contents1Click() {
  // With an editor window active, F1 belongs to that window.
  for (QWidget* form : m_EditorForms)
    if (form->isActiveWindow()) return;
  std::error_code error;
  std::filesystem::current_path(m_ProgramFolder, error);
  ShowHelp(0);
}

void TMainForm::HelpItemClick(TImage* icon) {
  if (const CImageInfo* info = GetImageInfo(icon)) ShowHelp(HelpContextOfComponentType(info->m_Type));
}

void TMainForm::ShowHelp(int context) {
  if (!m_pHelpWindow) m_pHelpWindow = new THelpWindow(this);
  if (!m_pHelpWindow->isVisible()) {
    // Placed by its frame, so that its title bar stays on the screen and off the menu bar: the
    // first time beside the chart, clear of the editor windows and of a dialog waiting; later
    // where it was left.
    if (m_pHelpWindow->testAttribute(Qt::WA_Moved)) {
      m_pHelpWindow->PlaceAt(OnMainScreen(*this, *m_pHelpWindow, m_pHelpWindow->pos()));
    } else {
      const QWidget* modal = QApplication::activeModalWidget();
      const std::optional<QRect> dialog = modal != nullptr ? std::optional(modal->frameGeometry()) : std::nullopt;
      m_pHelpWindow->PlaceAt(PlaceOtherWindow(*this, *m_pHelpWindow, dialog, DrawingPanel1->mapToGlobal(QPoint(0, 0)),
                                           dialog ? std::vector<QRect>{*dialog} : std::vector<QRect>{}));
    }
  }
  if (!m_pHelpWindow->ShowPage(m_HelpFolder, context))
    MessageBox(this, "The help page " + THelpWindow::PageName(context) + " was not found in\n" + m_HelpFolder + ".",
               "Help", MB_OK | MB_ICONERROR);
}

QPoint TMainForm::PlaceWindow(const QWidget& window, std::optional<QRect> beside, QPoint wanted,
                              const std::vector<QRect>& others) {
  return PlaceOtherWindow(*this, window, beside, wanted, others);
}

void TMainForm::About1Click() {
  TAboutBox box(this);
  box.ProductNameLabel->setText(QString::fromStdString(m_ProductName));
  box.VersionLabel->setText(QString::fromStdString(m_VersionText));
  box.exec();
}

// ---- The drawn chart ----

int TMainForm::GetSeriesCount(const CLocation* loc) const {
  const CImageSeries* series = m_pImageChart->GetSeries(loc);
  return series != nullptr ? series->m_pItems->Count() : 0;
}

CLocation* TMainForm::GetConnectionEndImage(CImageSeries* series, bool output) const {
  if (series == nullptr) return nullptr;
  if (output) return ConnectorLocation(series->m_pTrailingConnector);
  if (series->m_pItems->Empty()) return nullptr;
  const CImageInfo* info = GetImageInfo(series->m_pItems->Get(0));
  return info != nullptr ? ConnectorLocation(info->m_pConnector) : nullptr;
}

CSettings* TMainForm::GetIconSettings(const CComponent* component) const {
  const CLocation loc = GetComponentLocation(*ComponentChart(), component);
  const CImageInfo* info = GetImageInfo(m_pImageChart->GetImage(&loc));
  return info != nullptr ? info->m_pSettings.get() : nullptr;
}

void TMainForm::ForgetComponent(const CComponent* component) {
  for (CChartIterator<CImageChart> it(*m_pImageChart); !it.Done();) {
    CImageInfo* info = GetImageInfo(it.Next());
    if (info != nullptr && info->m_pSettings && info->m_pSettings->m_pComponent == component)
      info->m_pSettings->m_pComponent = nullptr;
  }
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == PaletteToolBar && event->type() == QEvent::Move) CoolBar1Change();
  if (watched == CommentLabel && event->type() == QEvent::MouseButtonPress) {
    CommentLabelClick();
    return true;
  }
  // The display panel keeps its share of the splitter, which gets its size only when laid out.
  if (event->type() == QEvent::Resize && watched == Splitter1 && m_pPanels) m_pPanels->FormResize();
  // The drawing panel follows the chart area's size (displays shown or hidden, splitter moved).
  if (event->type() == QEvent::Resize && ScrollBox1 != nullptr && watched == ScrollBox1->viewport() && m_pLayout)
    m_pLayout->SizeDrawingPanel();
  if (event->type() == QEvent::MouseButtonDblClick &&
      (watched == MenuToolBar || watched == ButtonToolBar || watched == DrawingPanel1))
    MenuTBarChartDblClick();
  return QMainWindow::eventFilter(watched, event);
}

void TMainForm::ReflectChange(CChange* change, bool undo) { m_pReflector->ReflectChange(change, undo); }

void TMainForm::SetChangeReflection(CChangeReflection* reflection) {
  CChangeReflection& target = reflection != nullptr ? *reflection : *this;
  m_pHistory->SetReflection(target);
  m_pFollower->SetReflection(target);
}

QWidget* DialogOwnerOf(TMainForm* mainForm) { return mainForm; }

void TMainForm::AskRateCheck(QWidget* form, CRateCheckRequest* request) { m_pChartEditor->AskRateCheck(form, request); }

bool TMainForm::TakeJackRequest(bool input) { return m_pChartEditor->TakeJackRequest(input); }

void TMainForm::LayoutChart(bool reloadIcons) {
  if (m_pFiles->Loading()) return;
  m_pLayout->LayoutChart(reloadIcons);
  m_pReflector->m_bLayoutDue = false;
  if (std::exchange(m_pReflector->m_bPlaceFormsDue, false) && m_pReflector->PlaceForms) m_pReflector->PlaceForms();
  DrawingPanel1->update();
}

QWidget* TMainForm::ChartPanel() const { return DrawingPanel1; }

void TMainForm::PaintConnector(TChartConnector* connector, QPainter& painter) {
  m_pPainter->PaintConnector(connector, painter);
}

void TMainForm::IconPopup(TImage* icon, QPoint at) {
  const CImageInfo* info = GetImageInfo(icon);
  if (info == nullptr) return;
  PopupMenu1->setProperty("chartIcon", QVariant::fromValue<QObject*>(icon));
  const CMainFormServices& services = MainFormServices();
  const bool atTarget = m_State.m_WindowPosition == HistoryState().m_TargetIndex.load(std::memory_order_acquire);
  Delete1->setEnabled(atTarget && (services.DeleteIcon || m_pChartEditor->CanDelete(icon)));
  ShowHideForm1->setEnabled(CChartStructure::TypeHasEditor(info->m_Type) && static_cast<bool>(services.ShowHideForm));
  PopupMenu1->popup(icon->mapToGlobal(at));
}

void TMainForm::ConnectorPopup(TBetterBevel* connector, QPoint at) {
  if (ConnectorLocation(connector) == nullptr) return;
  PopupMenu2->setProperty("connector", QVariant::fromValue<QObject*>(connector));
  const bool atTarget = m_State.m_WindowPosition == HistoryState().m_TargetIndex.load(std::memory_order_acquire);
  Disconnect1->setEnabled(atTarget && (MainFormServices().DisconnectConnector || m_pChartMouse->m_bConnected));
  Analyse1->setEnabled(atTarget && connector->isEnabled() && connector->width() != 5);
  Analyse1->setChecked(connector == m_State.m_pAnalysedConnector);
  PopupMenu2->popup(connector->mapToGlobal(at));
}

void TMainForm::ImageDblClick(TImage* icon) {
  if (icon != nullptr && MainFormServices().ShowForm) MainFormServices().ShowForm(icon);
}

void TMainForm::EnablePaletteIcon(int type, bool enabled) {
  for (TImage* icon : m_PaletteImages) {
    const CImageInfo* info = GetImageInfo(icon);
    if (info == nullptr || info->m_Type != type) continue;
    icon->setEnabled(enabled);
    icon->setPixmap(ComponentIcon(type, false, !enabled, devicePixelRatioF()));
  }
}

void TMainForm::SetLargeChart(bool large) {
  m_bLargeChart = large;
  if (LargeChartItem != nullptr) LargeChartItem->setChecked(large);
  CImageSeries::SetGridSize(large);
}

}  // namespace tarvex
