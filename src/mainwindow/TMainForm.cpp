#include "mainwindow/TMainForm.h"

#include "componentwindows/CIconForms.h"
#include "mainwindow/CChartEditor.h"
#include "mainwindow/CChartMouse.h"
#include "mainwindow/CPlugInTrust.h"
#include "mainwindow/CRecoveryFile.h"
#include "mainwindow/CRateRules.h"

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
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "chart/CChartFile.h"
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
#include "devices/CAsioThing.h"
#include "devices/CMidiIn.h"
#include "devices/CPlugInHolder.h"
#include "devices/CSoundCard.h"
#include "devices/CVst.h"
#include "devices/CWriteFileComp.h"
#include "dsp/TDisplayThread.h"
#include "mainwindow/CChartLayout.h"
#include "mainwindow/CChartPainter.h"
#include "mainwindow/CChartReflector.h"
#include "mainwindow/CComponentIcons.h"
#include "mainwindow/CMainDisplays.h"
#include "mainwindow/CPanelLayout.h"
#include "mainwindow/TChartConnector.h"
#include "mainwindow/TAboutBox.h"
#include "mainwindow/TScopeForm.h"
#include "mainwindow/TSpecForm.h"
#include "mainwindow/THelpWindow.h"
#include "mainwindow/TSaveChartDialog.h"
#include "platform/gui/TApplication.h"
#include "platform/gui/TMessageBox.h"
#include "platform/kernel/DataFolder.h"
#include "platform/kernel/FileNames.h"
#include "platform/kernel/Kernel.h"
#include "platform/registry/TRegistry.h"

namespace tarvex {

namespace {

TMainForm* g_pMainForm = nullptr;

constexpr const char* kFoldersKey = "Software\\Hollenby\\Tarvex\\Folders";
constexpr const char* kRecentKey = "Software\\Hollenby\\Tarvex\\Recent files";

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

constexpr int kIconSize = 23;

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
  static CMainFormServices services;
  return services;
}

TMainForm* TMainForm::Instance() { return g_pMainForm; }

std::uint64_t TMainForm::DefaultTick() { return GetTickCount64(); }

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
  // 1-3: fields, names, version.
  ModComment = CMemoTextInfo{};
  m_pPrevGradualChange = nullptr;
  m_VersionText = std::to_string(m_VersionMajor) + "." + std::to_string(m_VersionMinor);
  Timer1 = new QTimer(this);
  Timer1->setInterval(kStartUpIntervalMs);
  connect(Timer1, &QTimer::timeout, this, &TMainForm::Timer1Timer);

  // 4: folders. The program's own folders sit beside it, or in the user's data folder when the
  // program's folder may not be written.
  m_ProgramFolder = DataFolderFor(tarvex::ProgramFolder());
  m_HelpFolder = ShippedFolderFor(tarvex::ProgramFolder()) + "/" + kHelpFolder;

  // 5: the window pointer, both charts and the editor-window list.
  g_pMainForm = this;
  m_pComponentChart = std::make_unique<CComponentChart>();
  m_WindowPosition = -1;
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

  // 6: the palette.
  for (std::size_t i = 0; i < std::size(kPalette); ++i) {
    m_PaletteImages[i] = new TImage(PalettePanel);
    m_PaletteImages[i]->setObjectName(kPalette[i].name);
    LoadPaletteImage(m_PaletteImages[i], kPalette[i].bitmap, kPalette[i].type, kPalette[i].hint);
    PalettePanel->layout()->addWidget(m_PaletteImages[i]);
    if (kPalette[i].type == 22) m_PaletteImages[i]->hide();
  }
  static_cast<QBoxLayout*>(PalettePanel->layout())->addStretch(1);
  CreateChartEditor();

  // 7: the timer.
  Timer1->start();

  // 9: connector heights from the input card's icon.
  const int iconHeight = kIconSize;
  TwoChannelConnectorHeight = iconHeight + 4;
  OneChannelConnectorHeight = iconHeight / 2 + 4;
  m_SavedPosition = -2;
  m_ChartPath.clear();

  // 10: the application's idle and message hooks, and the keys of every window.
  if (TApplication* app = TApplication::Instance()) {
    app->OnIdle = [this] { AppIdle(); };
    app->OnMessage = [this](std::uint32_t message) { AppMouseDown(message); };
    app->OnKey = [](std::uint16_t key, bool down) { down ? HoldKeyDown(key) : HoldKeyUp(key); };
    app->OnShortCut = [this](QObject* receiver, QKeyEvent* key) { FormShortCut(receiver, key); };
  }
  m_pDeviceMessage.store(&ShowDeviceMessage, std::memory_order_release);
  SetHistoryPump(&PumpMainForm);

  // The loaded plug-in libraries, kept for reuse until the window goes. Their own editors are
  // offered where they can be embedded (X11).
  if (PlugInHolderList == nullptr) PlugInHolderList = new TTypedList<CPlugInHolder>(true);
  InstallIconForms(*this);
  ShuttingDown.store(false, std::memory_order_release);

  // Maximised where a window manager does it; a sensible size where none does.
  resize(1200, 760);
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
  // The menus show the keys; the window fires them itself (FormShortCut), at most ten a second.
  action->setText(action->text() + "\t" + keys.toString(QKeySequence::NativeText));
  m_ShortCuts.emplace_back(keys, action);
}

void TMainForm::BuildMenus() {
  auto menuButton = [this](const QString& caption, const QString& hint = QString()) {
    auto* menu = new QMenu(caption, this);
    auto* button = new QToolButton(MenuToolBar);
    button->setText(caption);
    button->setToolTip(hint);
    button->setMenu(menu);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    MenuToolBar->addWidget(button);
    return menu;
  };
  File1 = menuButton("&File");
  Open1 = File1->addAction("&Open");
  AddShortCut(Open1, QKeySequence(Qt::CTRL | Qt::Key_O));
  Reopen1 = File1->addMenu("&Reopen");
  File1->addSeparator();
  Save1 = File1->addAction("&Save");
  AddShortCut(Save1, QKeySequence(Qt::CTRL | Qt::Key_S));
  SaveAs1 = File1->addAction("Save &As");
  File1->addSeparator();
  Close1 = File1->addAction("&Close");
  File1->addSeparator();
  Exit1 = File1->addAction("E&xit");
  connect(Open1, &QAction::triggered, this, &TMainForm::Open1Click);
  connect(Save1, &QAction::triggered, this, &TMainForm::Save1Click);
  connect(SaveAs1, &QAction::triggered, this, &TMainForm::Saveas1Click);
  connect(Close1, &QAction::triggered, this, &TMainForm::Close1Click);
  connect(Exit1, &QAction::triggered, this, &TMainForm::Exit1Click);
  Save1->setEnabled(false);

  Edit1 = menuButton("&Edit");
  Undo1 = Edit1->addAction("Undo");
  AddShortCut(Undo1, QKeySequence(Qt::CTRL | Qt::Key_Z));
  Redo1 = Edit1->addAction("Redo");
  AddShortCut(Redo1, QKeySequence(Qt::CTRL | Qt::Key_Y));
  connect(Undo1, &QAction::triggered, this, &TMainForm::Undo1Click);
  connect(Redo1, &QAction::triggered, this, &TMainForm::Redo1Click);
  // Nothing to undo or redo until the first edit.
  Undo1->setEnabled(false);
  Redo1->setEnabled(false);

  Mods1 = menuButton("&Mods", "Modifications");
  Mods1->setToolTip("Modifications");
  BackMenuItem = Mods1->addAction("&Back");
  AddShortCut(BackMenuItem, QKeySequence(Qt::CTRL | Qt::Key_B));
  ForwardMenuItem = Mods1->addAction("&Forward");
  AddShortCut(ForwardMenuItem, QKeySequence(Qt::CTRL | Qt::Key_F));
  Doprev1 = Mods1->addAction("&Do prev timed mods");
  AddShortCut(Doprev1, QKeySequence(Qt::CTRL | Qt::Key_D));
  PauseMenuItem = Mods1->addAction("&Pause");
  AddShortCut(PauseMenuItem, QKeySequence(Qt::CTRL | Qt::Key_P));
  Mods1->addSeparator();
  Clearpreviousmods1 = Mods1->addAction("Clear previous mods");
  AddShortCut(Clearpreviousmods1, QKeySequence(Qt::CTRL | Qt::Key_R));
  Clearfollowingmods1 = Mods1->addAction("Clear following mods");
  AddShortCut(Clearfollowingmods1, QKeySequence(Qt::CTRL | Qt::Key_L));
  Mods1->addSeparator();
  CombineMenuItem = Mods1->addAction("Co&mbine");
  AddShortCut(CombineMenuItem, QKeySequence(Qt::CTRL | Qt::Key_M));
  TimeMenuItem = Mods1->addAction("&Time");
  AddShortCut(TimeMenuItem, QKeySequence(Qt::CTRL | Qt::Key_T));
  Mods1->addSeparator();
  Addcomment1 = Mods1->addAction("Add comment");
  AddShortCut(Addcomment1, QKeySequence(Qt::CTRL | Qt::Key_A));
  connect(Addcomment1, &QAction::triggered, this, [this] {
    if (MainFormServices().AddComment) MainFormServices().AddComment();
    else ModCommentToolButtonClick();
  });
  for (QAction* a : {PauseMenuItem, CombineMenuItem, TimeMenuItem}) a->setCheckable(true);
  for (QAction* a : {BackMenuItem, ForwardMenuItem, Doprev1, Clearpreviousmods1, Clearfollowingmods1})
    a->setEnabled(false);
  connect(BackMenuItem, &QAction::triggered, this, &TMainForm::BackMenuItemClick);
  connect(ForwardMenuItem, &QAction::triggered, this, &TMainForm::ForwardMenuItemClick);
  connect(Doprev1, &QAction::triggered, this, &TMainForm::ReTimeToolButtonClick);
  connect(Clearpreviousmods1, &QAction::triggered, this, &TMainForm::Clearpreviousmods1Click);
  connect(Clearfollowingmods1, &QAction::triggered, this, &TMainForm::Clearfollowingmods1Click);
  connect(PauseMenuItem, &QAction::toggled, this, [](bool on) { m_bPauseMode.store(on, std::memory_order_release); });
  connect(CombineMenuItem, &QAction::toggled, this, &TMainForm::CombineMenuItemClick);
  connect(TimeMenuItem, &QAction::toggled, this, &TMainForm::TimeMenuItemClick);

  View1 = menuButton("&View");
  VisToolbar = View1->addAction("&Toolbar");
  Pallette1 = View1->addAction("Component panel");
  Chart1 = View1->addAction("Chart");
  Spectrum1 = View1->addAction("Spectrum");
  Oscilloscope1 = View1->addAction("Waveform");
  for (QAction* a : {VisToolbar, Pallette1, Chart1, Oscilloscope1, Spectrum1}) {
    a->setCheckable(true);
    a->setChecked(true);
  }
  View1->addSeparator();
  Palletteattop1 = View1->addAction("Comp. panel at to&p");
  Palletteattop1->setCheckable(true);
  Chartonright1 = View1->addMenu("Chart position");
  auto* positions = new QActionGroup(this);
  const std::pair<QAction**, const char*> positionItems[] = {{&top1, "top"}, {&bottom1, "bottom"}, {&left1, "left"}, {&right1, "right"}};
  for (const auto& [item, caption] : positionItems) {
    *item = Chartonright1->addAction(caption);
    (*item)->setCheckable(true);
    positions->addAction(*item);
  }
  top1->setChecked(true);
  LargeChartItem = View1->addAction("&Large chart");
  LargeChartItem->setCheckable(true);
  connect(Oscilloscope1, &QAction::triggered, this, &TMainForm::Oscilloscope1Click);
  connect(Spectrum1, &QAction::triggered, this, &TMainForm::Spectrum1Click);
  connect(VisToolbar, &QAction::triggered, this, &TMainForm::VisToolbarClick);
  connect(Pallette1, &QAction::triggered, this, &TMainForm::Pallette1Click);
  connect(Chart1, &QAction::triggered, this, &TMainForm::Chart1Click);
  connect(Palletteattop1, &QAction::triggered, this, &TMainForm::Palletteattop1Click);
  connect(LargeChartItem, &QAction::triggered, this, &TMainForm::LargeChartItemClick);
  connect(top1, &QAction::triggered, this, [this] { m_pPanels->SetChartPosition(CPanelLayout::kTop); });
  connect(bottom1, &QAction::triggered, this, [this] {
    m_pPanels->SaveSplitRatio();
    m_pPanels->SetChartPosition(CPanelLayout::kBottom);
  });
  connect(left1, &QAction::triggered, this, [this] { m_pPanels->SetChartPosition(CPanelLayout::kLeft); });
  connect(right1, &QAction::triggered, this, [this] { m_pPanels->SetChartPosition(CPanelLayout::kRight); });

  Help1 = menuButton("&Help");
  Contents1 = Help1->addAction("Contents");
  AddShortCut(Contents1, QKeySequence(Qt::Key_F1));
  connect(Contents1, &QAction::triggered, this, &TMainForm::Contents1Click);
  Hollenbywebsite1 = Help1->addAction("Go to web site");
  connect(Hollenbywebsite1, &QAction::triggered, this, &TMainForm::Hollenbywebsite1Click);
  About1 = Help1->addAction("About");
  connect(About1, &QAction::triggered, this, &TMainForm::About1Click);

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

  auto toolButton = [this](QAction* action, const QString& text) {
    auto* button = new QToolButton(ButtonToolBar);
    if (action != nullptr) {
      action->setIconText(text);  // the button shows its caption without the menu's key text
      button->setDefaultAction(action);
    } else {
      button->setText(text);
    }
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    ButtonToolBar->addWidget(button);
    return button;
  };
  OpenToolButton = toolButton(Open1, "Open");
  SaveToolButton = toolButton(Save1, "Save");
  OpenToolButton->setToolTip("Open");
  SaveToolButton->setToolTip("Save");
  ButtonToolBar->addSeparator();
  UndoToolButton = toolButton(Undo1, "Undo");
  RedoToolButton = toolButton(Redo1, "Redo");
  UndoToolButton->setToolTip("Undo previous action");
  RedoToolButton->setToolTip("Redo next action");
  // Undo and Redo are offered in the Edit menu; their buttons stay hidden.
  for (QAction* a : ButtonToolBar->actions())
    if (ButtonToolBar->widgetForAction(a) == UndoToolButton || ButtonToolBar->widgetForAction(a) == RedoToolButton)
      a->setVisible(false);
  BackToolButton = toolButton(BackMenuItem, "Back");
  FrwdToolButton = toolButton(ForwardMenuItem, "Forward");
  ReTimeToolButton = toolButton(Doprev1, "Re-time");
  PauseToolButton = toolButton(PauseMenuItem, "Pause");
  CombineToolButton = toolButton(CombineMenuItem, "Combine");
  TimeToolButton = toolButton(TimeMenuItem, "Time");
  ButtonToolBar->addSeparator();
  ModCommentToolButton = toolButton(Addcomment1, "Comment");
  ModCommentToolButton->setToolTip("Add comment to modification");
  PauseToolButton->setToolTip("Pause execution of modifications");
  BackToolButton->setToolTip("Go back");
  FrwdToolButton->setToolTip("Go forward");
  ReTimeToolButton->setToolTip("do previous timed modifications");
  CombineToolButton->setToolTip("Combine new modifications");
  TimeToolButton->setToolTip("Start/stop timing of new modifications");

  // The chart dialogs start in the program's "Charts" folder.
  ChartOpenDialog = new QFileDialog(this, QString(), QString(), "chart files (*.trx)");
  ChartOpenDialog->setAcceptMode(QFileDialog::AcceptOpen);
  ChartOpenDialog->setFileMode(QFileDialog::ExistingFile);
  ChartOpenDialog->setDefaultSuffix("trx");
  ChartSaveDialog = new TChartSaveDialog(this, [this](const std::string& path) { return ChartSaveDialogCanClose(path); });
  ChartSaveDialog->setNameFilter("chart files (*.trx)");
  for (QFileDialog* dialog : {ChartOpenDialog, ChartSaveDialog}) {
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setDirectory(QString::fromStdString(ChartsFolder()));
  }
  RebuildReopenMenu();
}

void TMainForm::CreateChartEditor() {
  m_pRateRules = std::make_unique<CRateRules>(*m_pImageChart);
  m_pChartEditor = std::make_unique<CChartEditor>(*m_pImageChart, *m_pRateRules);
  m_pChartEditor->m_AnalysedConnector = [this] { return m_pAnalysedConnector.data(); };
  m_pChartEditor->m_StoreFormPositions = [this] { m_pReflector->StoreFormPositions(); };
  m_pChartMouse = new CChartMouse(DrawingPanel1, *m_pImageChart, *m_pChartEditor);
  m_pChartMouse->m_LargeIcons = [this] { return m_bLargeChart; };
  m_pReflector->ComputeSupportedRates = [this](CImageSubGroup* subGroup) {
    m_pRateRules->ComputeSupportedRates(*subGroup);
  };
  m_pChartMouse->m_CaughtUp = [this] { return EngineReplayIndex() == m_WindowPosition; };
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

TScopeForm* TMainForm::ScopeForm() const {
  const auto* displays = dynamic_cast<const CMainDisplays*>(m_pDisplays.get());
  return displays != nullptr ? displays->m_pScopeForm : nullptr;
}

TSpecForm* TMainForm::SpecForm() const {
  const auto* displays = dynamic_cast<const CMainDisplays*>(m_pDisplays.get());
  return displays != nullptr ? displays->m_pSpecForm : nullptr;
}

TDisplayThread* TMainForm::DisplayThread() const {
  const auto* displays = dynamic_cast<const CMainDisplays*>(m_pDisplays.get());
  return displays != nullptr ? displays->DisplayThread() : nullptr;
}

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
  CMainFormServices& services = MainFormServices();
  // 1, 2: the display thread (suspended) and the two display windows.
  m_pDisplays = services.CreateDisplays ? services.CreateDisplays() : std::make_unique<CMainDisplays>();
  if (m_pDisplays) {
    m_pDisplays->CreateThread();
    m_pDisplays->CreateWindows(Scope_Panel, Spec_Panel);
  }
  // 3: folders and recent files.
  InitFolders();
  // 4: the graphs to the engine and the display thread.
  if (m_pDisplays) m_pDisplays->HandOverGraphs();
  // 5: the processing thread, started.
  m_pProcessingThrd = std::make_unique<TProcessingThrd>(true);
  m_pProcessingThrd->m_pChart = m_pComponentChart.get();
  m_pProcessingThrd->Resume();
  // 6, 7: the title; the command line waits in the caption.
  m_BaseTitle = " " + m_ProductName + " " + m_VersionText;
  m_WindowTitle = m_BaseTitle;
  std::string commandLine = windowTitle().toStdString();
  setWindowTitle(QString::fromStdString(m_WindowTitle));
  // 8: one leading double quote, then a trailing one when it is the first quote left.
  if (!commandLine.empty()) {
    if (commandLine.front() == '"') commandLine.erase(0, 1);
    const std::size_t quote = commandLine.find('"');
    if (quote != std::string::npos && quote + 1 == commandLine.size()) commandLine.pop_back();
    if (!commandLine.empty() && !OfferRecovery()) OpenCommandLineChart(commandLine);
  } else {
    OfferRecovery();
  }
  // 9: the display thread runs.
  if (m_pDisplays && m_pDisplays->Thread() != nullptr) m_pDisplays->Thread()->Resume();
}

bool TMainForm::OfferRecovery() {
  m_pRecovery = std::make_unique<CRecoveryFile>();
  if (!m_pRecovery->Exists()) return false;
  const int answer = MessageBox(this,
                                "Tarvex ended without closing the last time.\nOpen the chart as it was then, "
                                "with its history?",
                                "Recovery", MB_YESNO | MB_ICONQUESTION);
  if (answer != IDYES) {
    m_pRecovery->Remove();
    return false;
  }
  const std::string original = m_pRecovery->OriginalPath();
  if (!OpenChartFile(m_pRecovery->Path(), true)) return false;
  // The chart keeps the name it had: a save goes where it came from, not to the recovery file.
  m_ChartPath = original;
  SetChartCaption();
  return true;
}

void TMainForm::OpenCommandLineChart(const std::string& name) {
  // A relative name is the user's, from the folder the program was started in: kept whole, it
  // reopens from the recent files wherever the program starts next.
  std::error_code error;
  std::filesystem::path path = std::filesystem::absolute(name, error).lexically_normal();
  if (error) path = name;
  std::string reason;
  if (OpenChartFile(path.string(), false, &reason)) return;
  // The workbench starts empty; the shell that started it is told which chart and why.
  std::replace(reason.begin(), reason.end(), '\n', ' ');
  std::fprintf(stderr, "Tarvex: cannot open the chart \"%s\": %s\n", path.string().c_str(), reason.c_str());
}

void TMainForm::closeEvent(QCloseEvent* event) {
  Timer1->start();
  if (m_TargetIndex.load(std::memory_order_acquire) != m_WindowPosition) {
    event->ignore();  // the drawn chart has not caught up (a replay runs): no message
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

bool TMainForm::AtSavedChart() const {
  // Steps through the history that end where the chart was saved or opened change nothing the
  // file holds: the same modifications at the same position.
  if (m_SavedPosition < -1 || m_TargetIndex.load(std::memory_order_acquire) != m_SavedPosition) return false;
  for (int i = 0; i <= m_CurrentAction; ++i)
    if (!m_UserActions.Get(i)->IsNavigation()) return false;
  return true;
}

int TMainForm::AskSaveChart() {
  if (m_CurrentAction == -1 || m_bTutorialChart || AtSavedChart()) return 7;
  TSaveChartDialog dialog(this);
  const int answer = dialog.exec();
  // A failed, refused or cancelled save keeps the chart open: nothing is lost.
  if (answer == 6) return SaveChart(false) ? 6 : 2;
  return answer == 7 ? 7 : 2;
}

void TMainForm::PumpWhileWaiting() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  // The engine may be waiting for a device the idle work reopens.
  AppIdle();
  Sleep(1);
}

bool TMainForm::WaitFor(const std::function<bool()>& done, std::uint64_t timeoutMs) {
  const std::uint64_t start = Now();
  while (!done()) {
    if (Now() - start > timeoutMs) return false;
    PumpWhileWaiting();
  }
  return true;
}

bool TMainForm::StopThread(TThread* thread, const std::function<bool()>& idle, const std::function<void()>& destroy,
                           const std::function<void()>& leave) {
  if (thread == nullptr) return false;
  const auto atRest = [thread] { return thread->Suspended() || thread->Finished(); };
  bool timedOut = !WaitFor([&] { return idle() || atRest(); }, m_ThreadStopTimeoutMs);
  // A thread that did not come to rest is told to end first, so that a call it waits for on
  // the GUI thread gives up and the thread reaches its safe point.
  if (timedOut) thread->Terminate();
  // The suspension is asked for and awaited within a bound: a thread stuck in a call (a driver,
  // a plug-in) never reaches its safe point, and an unbounded wait would hang the shutdown.
  if (!atRest()) {
    thread->RequestSuspend();
    if (!WaitFor(atRest, m_ThreadEndTimeoutMs)) timedOut = true;
  }
  // Destroying joins: the thread must have ended first. One that does not is left running.
  thread->Terminate();
  if (!WaitFor([thread] { return thread->Finished(); }, m_ThreadEndTimeoutMs)) {
    leave();
    return true;
  }
  destroy();
  return timedOut;
}

bool TMainForm::StopDisplayThread() {
  if (!m_pDisplays) return false;
  if (m_bDisplayThreadLeftBehind) return true;
  CDisplayWindows* displays = m_pDisplays.get();
  return StopThread(displays->Thread(), [displays] { return displays->ThreadIdle(); },
                    [displays] { displays->DestroyThread(); }, [this] { m_bDisplayThreadLeftBehind = true; });
}

bool TMainForm::StopProcessingThread() {
  TProcessingThrd* thread = m_pProcessingThrd.get();
  const auto leave = [this] {
    (void)m_pProcessingThrd.release();  // still running: never destroyed, never joined
    m_bEngineLeftBehind = true;
  };
  // A sound server's thread stuck inside a cycle (a plug-in that hangs) keeps the engine in use:
  // the engine is then left behind rather than destroyed under it.
  const auto destroy = [this, leave] {
    if (WaitFor([] { return m_EngineUsers.load(std::memory_order_acquire) == 0; }, m_ThreadEndTimeoutMs))
      m_pProcessingThrd.reset();
    else
      leave();
  };
  return StopThread(thread, [thread] { return thread->m_bIdle.load(std::memory_order_acquire); }, destroy, leave);
}

void TMainForm::FormDestroy() {
  if (m_bDestroyed) return;
  m_bDestroyed = true;
  Timer1->stop();
  // A workbench that closes leaves nothing to recover.
  if (m_pRecovery) m_pRecovery->Remove();
  // 1, 2: registry; devices handed back.
  SaveRegistrySettings();
  DeleteParkedDevices();
  // 3, 4: the display thread, then the processing thread.
  if (m_pDisplays) m_pDisplays->PrepareStop();
  StopDisplayThread();
  StopProcessingThread();
  // 5, 6: the drawn chart (icons, settings copies, editor windows), the display windows. A
  // thread left running keeps the windows it draws into or feeds.
  m_pImageChart.reset();
  if (m_pDisplays) {
    if (m_bDisplayThreadLeftBehind || m_bEngineLeftBehind) m_pDisplays->LeaveBehind();
    else m_pDisplays->DeleteWindows();
  }
  m_pDisplays.reset();
  // 7-9: the components go knowing the program ends (a plug-in component no longer waits for
  // an idle call); then the low-latency host, whose destructor clears its pointer.
  ShuttingDown.store(true, std::memory_order_release);
  m_EditorForms.Clear();
  if (m_bEngineLeftBehind) {
    // The engine may still be in a component, the host or a plug-in's code: its chart, host,
    // lists and plug-in libraries stay until the process ends.
    (void)m_pComponentChart.release();
  } else {
    m_pComponentChart.reset();
    delete m_pAsioThing.load(std::memory_order_acquire);
    // 11, 12: the lists. Components are gone, so the engine's lists hold stale identities only.
    m_JustCreated.Clear();
    m_JustDeleted.Clear();
    m_FailedComponents.Clear();
    m_ChangeList.Clear();
    m_UserActions.Clear();
    m_CurrentAction = -1;
    m_TargetIndex.store(-1, std::memory_order_release);
    // The holders close their editors and effects and free their libraries.
    delete PlugInHolderList;
    PlugInHolderList = nullptr;
  }
  // 14: palette infos go with their icons.
  if (TApplication* app = TApplication::Instance()) {
    app->OnIdle = nullptr;
    app->OnMessage = nullptr;
    app->OnKey = nullptr;
    app->OnShortCut = nullptr;
  }
  DeviceMessageFn shown = &ShowDeviceMessage;
  m_pDeviceMessage.compare_exchange_strong(shown, nullptr, std::memory_order_acq_rel);
  if (m_pChangeDeletedHook == &TMainForm::ChangeDeleted) m_pChangeDeletedHook = nullptr;
  SetHistoryPump(nullptr);
  if (g_pMainForm == this) g_pMainForm = nullptr;
}

void TMainForm::ChangeDeleted(CChange* change) {
  if (g_pMainForm != nullptr && g_pMainForm->m_pPrevGradualChange == change)
    g_pMainForm->m_pPrevGradualChange = nullptr;
}

// ---- Folders and recent files ----

void TMainForm::InitFolders() {
  MakeProgramFolders(m_ProgramFolder);
  // The "Charts" folder may only now exist: the chart dialogs start there, not in the folder the
  // program was started from.
  for (QFileDialog* dialog : {ChartOpenDialog, ChartSaveDialog})
    dialog->setDirectory(QString::fromStdString(ChartsFolder()));
  // An installed program keeps its tutorial chart with its shipped files; the user's own
  // "Charts" folder gets a copy, so that the chart dialogs find it.
  const std::string shipped = ShippedFolderFor(tarvex::ProgramFolder()) + "/" + kChartsFolder + "/" + m_TutorialChartName;
  const std::string own = ChartsFolder() + "/" + m_TutorialChartName;
  std::error_code error;
  if (shipped != own && std::filesystem::exists(shipped, error) && !std::filesystem::exists(own, error))
    std::filesystem::copy_file(shipped, own, error);
  VstFolder = m_ProgramFolder + "/" + kVstFolder;
  MidiFolder = m_ProgramFolder + "/" + kMidiFolder;
  LoadAllowedPlugIns();
  TRegistry registry;
  if (registry.OpenKey(kFoldersKey, false)) {
    const std::string vst = registry.ReadString("VST");
    const std::string midi = registry.ReadString("MIDI");
    if (!vst.empty() && std::filesystem::is_directory(vst)) VstFolder = vst;
    if (!midi.empty() && std::filesystem::is_directory(midi)) MidiFolder = midi;
    registry.CloseKey();
  }
  m_RecentFiles.clear();
  if (registry.OpenKey(kRecentKey, false)) {
    for (int i = 0; i < kMaxRecentFiles; ++i) {
      std::string name = registry.ReadString(std::to_string(i));
      // An empty value ends the list; so does a damaged one (a control character).
      if (name.empty() || std::any_of(name.begin(), name.end(), [](char c) { return c >= 1 && c <= 30; })) break;
      // A bare name is a chart of the program's "Charts" folder.
      if (name.find('/') == std::string::npos) name = m_ProgramFolder + "/" + kChartsFolder + "/" + name;
      m_RecentFiles.push_back(name);
    }
    registry.CloseKey();
  }
  RebuildReopenMenu();
}

void TMainForm::SaveRegistrySettings() {
  TRegistry registry;
  if (registry.OpenKey(kFoldersKey, true)) {
    registry.WriteString("VST", VstFolder);
    registry.WriteString("MIDI", MidiFolder);
    registry.CloseKey();
  }
  registry.DeleteKey(kRecentKey);
  if (registry.OpenKey(kRecentKey, true)) {
    const std::string charts = m_ProgramFolder + "/" + kChartsFolder + "/";
    for (std::size_t i = 0; i < m_RecentFiles.size(); ++i) {
      const std::string& path = m_RecentFiles[i];
      const bool inCharts = path.rfind(charts, 0) == 0 && path.find('/', charts.size()) == std::string::npos;
      registry.WriteString(std::to_string(i), inCharts ? path.substr(charts.size()) : path);
    }
    registry.CloseKey();
  }
}

void TMainForm::AddToRecentList() {
  if (m_ChartPath.empty()) return;
  std::erase(m_RecentFiles, m_ChartPath);
  m_RecentFiles.insert(m_RecentFiles.begin(), m_ChartPath);
  if (m_RecentFiles.size() > static_cast<std::size_t>(kMaxRecentFiles)) m_RecentFiles.resize(kMaxRecentFiles);
  RebuildReopenMenu();
}

void TMainForm::RebuildReopenMenu() {
  if (Reopen1 == nullptr) return;
  Reopen1->clear();
  const std::string charts = m_ProgramFolder + "/" + kChartsFolder + "/";
  for (std::size_t i = 0; i < m_RecentFiles.size(); ++i) {
    const std::string& path = m_RecentFiles[i];
    const bool inCharts = path.rfind(charts, 0) == 0 && path.find('/', charts.size()) == std::string::npos;
    std::string text = "&";
    text += std::to_string(i);
    text += "   ";
    text += inCharts ? path.substr(charts.size()) : path;
    QAction* item = Reopen1->addAction(QString::fromStdString(text));
    connect(item, &QAction::triggered, this, [this, i] { RecentFileItemClick(static_cast<int>(i)); });
    // The open chart is the first entry: reopening it is pointless.
    if (i == 0 && !m_ChartPath.empty()) item->setEnabled(false);
  }
  if (!m_RecentFiles.empty()) {
    Reopen1->addSeparator();
    QAction* clear = Reopen1->addAction("      Clear list");
    connect(clear, &QAction::triggered, this, [this] {
      if (MessageBox(this, "Do you want to clear the list of recently opened files?", "     Clear list?",
                     MB_YESNO | MB_ICONQUESTION) == IDYES)
        ClearRecentMenu();
    });
  }
  Reopen1->setEnabled(!m_RecentFiles.empty());
}

void TMainForm::RecentFileItemClick(int index) {
  if (index < 0 || index >= static_cast<int>(m_RecentFiles.size())) return;
  const std::string path = m_RecentFiles[static_cast<std::size_t>(index)];
  // The engine first finishes what it was doing; a chart it never leaves is closed all the same.
  if (m_pProcessingThrd)
    WaitFor([this] { return m_pProcessingThrd->m_bIdle.load(std::memory_order_acquire) || m_pProcessingThrd->Suspended(); },
            m_EngineWaitMs);
  if (CloseChart(false) != 2) OpenChartFile(path, false);
  ResumeEngine();
}

void TMainForm::ClearRecentMenu() {
  m_RecentFiles.clear();
  RebuildReopenMenu();
}

std::string TMainForm::ChartsFolder() const { return m_ProgramFolder + "/" + kChartsFolder; }

void TMainForm::SetChartCaption() {
  if (m_ChartPath.empty()) {
    setWindowTitle(QString::fromStdString(m_WindowTitle));
    return;
  }
  const std::string fileName = std::filesystem::path(m_ChartPath).filename().string();
  setWindowTitle(QString::fromStdString(" " + fileName + " - " + m_WindowTitle));
}

bool TMainForm::OpenChartFile(const std::string& path, bool noRecent, std::string* reason) {
  auto fail = [reason](std::string why) {
    if (reason != nullptr) *reason = std::move(why);
    return false;
  };
  const std::string found = FindPathIgnoringCase(path);
  std::error_code error;
  if (!std::filesystem::is_regular_file(found, error))
    return fail(std::filesystem::exists(found, error) ? "not a file" : "no such file");
  CChartFileReader reader{CTextCoding(m_ProgramFolder)};
  // A file that cannot be read is passed over quietly.
  if (!reader.Open(found)) return fail(reader.ErrorText());
  m_bLoading = true;
  std::unique_ptr<CChartFile> file;
  try {
    file = CChartFile::Read(reader);
  } catch (const EChartFileError& e) {
    m_bLoading = false;
    MessageBox(this, e.what(), e.Caption(), MB_OK);
    return fail(e.what());
  }
  reader.Close();
  // A file of a newer version opens, with a word that not everything is shown as intended.
  if (!file->m_NoticeText.empty()) MessageBox(this, file->m_NoticeText, file->m_NoticeCaption, MB_OK);
  m_bTutorialChart = file->m_bTutorialChart;
  m_ChartComment = file->m_ChartMemo;
  m_SavedFilePosition = file->m_SavedIndex;
  m_LoadedChanges = std::move(file->m_LoadedChanges);
  // The engine builds the saved chart from the structure's modifications like any edit; the
  // timer puts the file's history in their place once they are applied and drawn.
  std::vector<std::unique_ptr<CChange>> structure =
      CChartStructure::OrderForBuilding(std::move(file->m_StructureChanges));
  std::int32_t recorded = 0;
  m_RefusalsBeforeLoad = m_pProcessingThrd ? m_pProcessingThrd->m_RefusedChanges.load(std::memory_order_acquire) : 0;
  for (std::unique_ptr<CChange>& change : structure)
    if (UpdateChangeList(std::move(change), false, true)) ++recorded;
  m_LoadChangeCount = recorded;
  m_ChartPath = found;
  if (!noRecent) AddToRecentList();
  SetChartCaption();
  m_bLoading = false;
  // A file without a structure has nothing to wait for.
  if (m_LoadChangeCount == 0) FinishChartLoad();
  return true;
}

bool TMainForm::IsLoadReplayDone() const {
  return m_LoadChangeCount != 0 && m_LoadChangeCount == m_WindowPosition + 1 && m_pProcessingThrd &&
         m_pProcessingThrd->m_AppliedIndex.load(std::memory_order_acquire) == m_WindowPosition;
}

void TMainForm::FinishChartLoad() {
  m_LoadChangeCount = 0;
  // A component or link of the file that found no place in the rebuilt chart is missing from it:
  // the person is told, rather than shown a chart that looks whole.
  const std::uint32_t refused =
      m_pProcessingThrd ? m_pProcessingThrd->m_RefusedChanges.load(std::memory_order_acquire) - m_RefusalsBeforeLoad : 0;
  if (refused != 0)
    m_LoadShortText = "The chart " + std::filesystem::path(m_ChartPath).filename().string() +
                      " did not open as it was saved: " + std::to_string(refused) +
                      (refused == 1 ? " component or link" : " components or links") +
                      " of it found no place in the chart and " + (refused == 1 ? "is" : "are") +
                      " missing. Its history may no longer fit the chart.";
  // The display thread is kept out while the list is replaced.
  TDisplayThread* display = DisplayThread();
  bool displaySuspended = false;
  if (display != nullptr && !display->Suspended() && !display->Finished()) {
    display->RequestSuspend();
    displaySuspended = WaitFor([display] { return display->Suspended() || display->Finished(); }, m_EngineWaitMs);
  }
  {
    const auto lock = LockHistory();
    const auto chart = LockChart();
    while (!m_ChangeList.Empty()) DiscardChange(m_ChangeList.Count() - 1);
    for (std::unique_ptr<CChange>& change : m_LoadedChanges) m_ChangeList.Add(change.release());
    m_LoadedChanges.clear();
    // The rebuilt chart is the state at the saved position of the loaded history.
    if (m_pProcessingThrd)
      m_pProcessingThrd->Reset(m_SavedFilePosition);
    else
      m_TargetIndex.store(m_SavedFilePosition, std::memory_order_release);
  }
  m_WindowPosition = m_SavedFilePosition;
  m_SavedPosition = m_SavedFilePosition;
  // The changes that rebuilt the structure are not undoable.
  ClearUndoRedo();
  m_pChangeToTime = nullptr;
  UpdateDoPrevious();
  ShowModCommentAtPosition();  // the loaded history's comment at the saved position
  if (displaySuspended) display->Resume();
}

bool TMainForm::SuspendEngine() {
  TProcessingThrd* engine = m_pProcessingThrd.get();
  if (engine == nullptr || engine->Finished()) return true;
  engine->RequestSuspend();
  if (WaitFor([engine] { return engine->Suspended() || engine->Finished(); }, m_EngineWaitMs)) return true;
  engine->Resume();  // withdraws the request
  return false;
}

bool TMainForm::WithEngineHeld(const std::function<void()>& work, bool readsOnly) {
  return RunWithEngineHeld([this](const std::function<bool()>& done) { return WaitFor(done, m_EngineWaitMs); },
                           work, readsOnly);
}

void TMainForm::ResumeEngine() {
  if (m_pProcessingThrd && m_pProcessingThrd->Suspended()) m_pProcessingThrd->Resume();
}

void TMainForm::ClearUndoRedo() {
  tarvex::ClearUndoRedo();
  Undo1->setEnabled(false);
  Redo1->setEnabled(false);
  Undo1->setText("Undo");
  Redo1->setText("Redo");
}

void TMainForm::Open1Click() {
  m_bMergeWindow = false;
  ChartOpenDialog->selectFile(QString());
  if (ChartOpenDialog->exec() != QDialog::Accepted || ChartOpenDialog->selectedFiles().isEmpty()) return;
  const std::string path = ChartOpenDialog->selectedFiles().front().toStdString();
  if (CloseChart(false) != 2) OpenChartFile(path, false);
  ResumeEngine();
}

void TMainForm::Save1Click() {
  // The history is cleared once the chart is in its file, so that closing asks again only after
  // further edits.
  if (SaveChart(false)) ClearUndoRedo();
}

void TMainForm::Saveas1Click() {
  if (SaveChart(true)) ClearUndoRedo();
}

void TMainForm::Close1Click() {
  CloseChart(false);
  ResumeEngine();
}

bool TMainForm::ChartSaveDialogCanClose(const std::string& path) {
  const std::filesystem::path chosen(path);
  if (chosen.has_extension() && chosen.extension().string() != ".trx") {
    MessageBox(this, "File must have extension .trx", "", MB_OK);
    return false;
  }
  if (chosen.filename().string() == m_TutorialChartName) {
    // Only the real tutorial chart, known by its first four bytes, is protected.
    std::uint8_t magic[4] = {};
    std::FILE* file = std::fopen(path.c_str(), "rb");
    const bool read = file != nullptr && std::fread(magic, 1, 4, file) == 4;
    if (file != nullptr) std::fclose(file);
    const std::uint32_t value = static_cast<std::uint32_t>(magic[0]) | static_cast<std::uint32_t>(magic[1]) << 8 |
                                static_cast<std::uint32_t>(magic[2]) << 16 | static_cast<std::uint32_t>(magic[3]) << 24;
    if (read && value == kTutorialMagic) {
      MessageBox(this,
                 m_TutorialChartName + " cannot be modified or over-written.\n" +
                     "If you wish to save your current chart, please\nselect another file name.",
                 "Read-only file", MB_OK);
      return false;
    }
  }
  return true;
}

bool TMainForm::SaveChart(bool asNew) {
  std::string path = m_ChartPath;
  if (asNew || path.empty()) {
    // Propose the first "ChartN.trx" that does not exist in the Charts folder.
    const std::string folder = ChartsFolder();
    ChartSaveDialog->setDirectory(QString::fromStdString(folder));
    for (int i = 1; i <= 100; ++i) {
      const std::string name = "Chart" + std::to_string(i) + ".trx";
      std::error_code error;
      if (!std::filesystem::exists(folder + "/" + name, error)) {
        ChartSaveDialog->selectFile(QString::fromStdString(name));
        break;
      }
    }
    // A cancelled dialog saves nothing, and a close that asked to save does not go on.
    if (ChartSaveDialog->exec() != QDialog::Accepted || ChartSaveDialog->selectedFiles().isEmpty()) return false;
    path = ChartSaveDialog->selectedFiles().front().toStdString();
    if (!path.empty() && !std::filesystem::path(path).has_extension()) path += ".trx";
  }
  CChartFileSaver saver;
  if (saver.RefusesTutorial(path, m_bTutorialChart)) {
    MessageBox(this, saver.ErrorText(), saver.ErrorCaption(), MB_OK);
    return false;
  }
  if (!WriteChartFile(path)) return false;
  // The chart takes the name only once the file holds it.
  if (path != m_ChartPath) {
    m_ChartPath = path;
    AddToRecentList();
  }
  SetChartCaption();
  m_SavedPosition = m_WindowPosition;
  return true;
}

bool TMainForm::WriteChartFile(const std::string& path, bool quiet) {
  CChartFileSaver saver;
  bool saved = false;
  // The chart is described with the engine held (the low-latency host's callback goes on running
  // the chart unless a ramp writes settings meanwhile); the file is written holding only the
  // modification list, which the callback may find held without losing its cycle. The list is
  // edited on this thread only, and the structure and the applied position are taken together.
  CChartStructure structure;
  std::int32_t applied = m_WindowPosition;
  const bool held = WithEngineHeld([&] {
    structure.Describe(*m_pComponentChart, m_pAnalysed.load(std::memory_order_acquire));
    // Editor-window positions are the drawn chart's: those read from the file or remembered from
    // shown windows (where the platform reports positions) are saved again, with the MIDI links.
    m_pReflector->StoreFormPositions();
    DescribeEditorWindows(*m_pImageChart, structure);
    // The structure is the engine's chart: the saved position is the one it has applied.
    if (m_pProcessingThrd) applied = m_pProcessingThrd->m_AppliedIndex.load(std::memory_order_acquire);
  }, true);
  if (held) {
    const auto lock = LockHistory();
    saved = saver.SaveChart(path, m_ChartComment, applied, m_ChangeList, structure, CTextCoding(m_ProgramFolder));
  }
  if (!held) {
    if (!quiet)
      MessageBox(this, "The chart could not be saved as " + path + ".\nThe engine did not pause for the save.",
                 "Save chart", MB_OK | MB_ICONERROR);
    return false;
  }
  if (!saved && !quiet) MessageBox(this, saver.ErrorText(), saver.ErrorCaption(), MB_OK | MB_ICONERROR);
  return saved;
}

int TMainForm::CloseChart(bool noQuestion) {
  m_bMergeWindow = false;
  const int result = noQuestion ? 7 : AskSaveChart();
  if (result == 2) return 2;
  Timer1->stop();
  m_bTutorialChart = false;
  TProcessingThrd* engine = m_pProcessingThrd.get();
  if (engine != nullptr) {
    // The engine deletes its components on its own thread; meanwhile the write-file and plug-in
    // components finish their work here, and devices waiting for a reopen are served.
    engine->m_bClearChart.store(true, std::memory_order_release);
    engine->Wake();
    const bool cleared = WaitFor(
        [this, engine] {
          {
            // The engine deletes components (which leave the list) holding the lock.
            std::unique_lock<std::mutex> lock(m_HistoryMutex, std::try_to_lock);
            if (lock.owns_lock())
              for (int i = 0; i < m_ServicedComponents.Count(); ++i) m_ServicedComponents.Get(i)->Tick(this);
          }
          return !engine->m_bClearChart.load(std::memory_order_acquire) &&
                 m_pAsioThing.load(std::memory_order_acquire) == nullptr;
        },
        m_EngineWaitMs);
    if (!cleared || !SuspendEngine()) {
      engine->m_bClearChart.store(false, std::memory_order_release);
      Timer1->start();
      MessageBox(this, "The chart could not be closed: the engine did not let go of it in time.", "Close chart",
                 MB_OK | MB_ICONERROR);
      return 2;
    }
  }
  m_pImageChart->Clear();
  LayoutChart(false);
  ClearUndoRedo();
  m_FailedComponents.Clear();
  ClearHistory();
  m_LoadedChanges.clear();
  m_LoadChangeCount = 0;
  m_pAnalysed.store(nullptr, std::memory_order_release);
  m_pAnalysedSubGroup.store(nullptr, std::memory_order_release);
  // No signal: both display windows drop their rings and erase the last trace.
  RequestGraphSampleRate(0);
  m_pAnalysedConnector = nullptr;
  m_pPendingDeletion = nullptr;
  m_pChartEditor->Reset();
  m_pChartMouse->Reset();
  m_pPrevGradualChange = nullptr;
  m_WindowPosition = -1;
  setWindowTitle(QString::fromStdString(m_WindowTitle));
  Save1->setEnabled(false);
  m_ChartPath.clear();
  RebuildReopenMenu();  // the first entry may be reopened again
  m_SavedPosition = -2;
  ResumeEngine();
  // Only one input card and one loudspeaker may be in a chart: both may be dropped again.
  for (TImage* icon : m_PaletteImages) {
    const CImageInfo* info = GetImageInfo(icon);
    if (info != nullptr && (info->m_Type == 14 || info->m_Type == 17)) EnablePaletteIcon(info->m_Type, true);
  }
  Timer1->start();
  Doprev1->setEnabled(false);
  m_ChartComment = CMemoTextInfo{};
  ModComment = CMemoTextInfo{};
  CommentLabel->clear();
  CommentLabel->hide();
  return result;
}

// ---- Main timer ----

std::int32_t TMainForm::EngineReplayIndex() const {
  return m_pProcessingThrd ? m_pProcessingThrd->m_ReplayIndex.load(std::memory_order_acquire) : -1;
}

void TMainForm::Timer1Timer() {
  // 1: start-up on the first tick.
  if (m_bFirstTick) {
    m_bFirstTick = false;
    Timer1->stop();
    StartUp();
    Timer1->setInterval(kTimerIntervalMs);
    Timer1->start();
    Busy = false;
    return;
  }
  // 2: a tick that arrives inside a modal dialog's loop of a previous tick.
  if (Busy) {
    if (WriteOptionsOpen.load(std::memory_order_acquire)) RefreshIfReplayMoved();
    return;
  }
  // 3. The ordinary interval while the tick runs: a dialog it opens gets no tick loop.
  Busy = true;
  PaceTimer(kTimerIntervalMs);
  CMainFormServices& services = MainFormServices();
  // 4: the delay dialog of a change recorded in Time mode; 5: else the rate check.
  if (CanSetDuration()) {
    CChange* change = m_pChangeToTime;
    const int d = AskChangeDuration(m_pPrevGradualChange);
    // Read after the dialog: its loop may have let the previous change be deleted (the field
    // is cleared then), or the change to time itself (cut by a new edit).
    CChange* previous = m_pPrevGradualChange;
    m_pPrevGradualChange = nullptr;
    if (m_pChangeToTime == change) {
      std::uint32_t duration = 0;
      if (d == CChange::kNoDelay) {
        duration = 0;
      } else if (d < 0) {
        duration = static_cast<std::uint32_t>(-static_cast<std::int64_t>(d));
        if (services.MakeGradual) services.MakeGradual(change, previous);
        m_pPrevGradualChange = change;
      } else {
        duration = static_cast<std::uint32_t>(d);
      }
      {
        // The engine reads the delays of the changes in the list.
        const auto lock = LockHistory();
        change->m_Duration = duration;
      }
      m_pChangeToTime = nullptr;
    }
  } else if (FileRateCheckForm != nullptr) {
    if (services.CheckChosenFileRate) services.CheckChosenFileRate();
    else m_pChartEditor->ServeRateCheck();
  }
  // 6: device objects handed back by deleted sound cards.
  DeleteParkedDevices();
  // 7, 8: history controls; the loop's cycles.
  UpdateHistoryControls();
  if (LoopMarkActive() && !m_ChangeList.Empty()) {
    const auto ask = [&services] { return services.AskLoopCycles ? services.AskLoopCycles() : 1; };
    m_ChangeList.Last()->SetLoopCycles(ask);
    m_LoopStartIndex = -1;
    Doprev1->setEnabled(true);
  }
  // 9: the displays.
  if (m_pDisplays) m_pDisplays->RefreshWindows();
  // 10: the analysed connector's marker is confirmed inside the hold below (the engine's chart
  // is read only there).
  // 11: hold the engine off its changes. When it is already applying some, the lists and the
  // chart it edits are left alone until a later tick (the engine never waits for the timer).
  bool catchingUp = false;
  if (HoldEngineChanges()) {
    // 12, 13: icons let go of deleted components before icons are linked to created ones
    // (once their icons exist): a new component may sit at the address just freed, and the
    // deletion notice of its predecessor must not unlink it.
    TTypedList<CComponent> deleted(false), created(false);
    TakeComponentNotices(deleted, created, EngineReplayIndex() == m_WindowPosition);
    for (CComponent* component : deleted) ForgetComponent(component);
    for (CComponent* component : created)
      if (CSettings* settings = GetIconSettings(component)) settings->m_pComponent = component;
    // 14-16: refresh, follow the engine, a deletion waiting for its disconnection.
    RefreshIfReplayMoved();
    catchingUp = FollowEngineReplay();
    ConfirmAnalysedConnector();
    // A deletion in progress goes on once its last disconnection is drawn.
    if (m_pChartEditor->DeletionInProgress() && m_WindowPosition == m_ChangeList.Count() - 1)
      m_pChartEditor->ContinueDeletion();
    if (m_pChartEditor->m_pPendingDeletion) m_pPendingDeletion = std::exchange(m_pChartEditor->m_pPendingDeletion, nullptr);
    if (m_pPendingDeletion) {
      if (services.DeleteComponent) services.DeleteComponent(m_pPendingDeletion);
      else m_pChartEditor->DeleteComponent(m_pPendingDeletion);
    }
    m_pPendingDeletion = nullptr;
    // 17: a chart load whose structure is built and drawn.
    if (IsLoadReplayDone()) FinishChartLoad();
    // 18: file commands and the palette.
    const std::int32_t target = m_TargetIndex.load(std::memory_order_acquire);
    const bool engineAtTarget = EngineReplayIndex() == target;
    Save1->setEnabled(m_CurrentAction != -1 && engineAtTarget && m_LoadChangeCount == 0);
    SaveAs1->setEnabled(engineAtTarget && m_LoadChangeCount == 0);
    PalettePanel->setEnabled(m_WindowPosition == target);
    // 19: failed components, each until it stays off the list.
    std::vector<CComponent*> failed(m_FailedComponents.begin(), m_FailedComponents.end());
    for (CComponent* component : failed) {
      while (m_FailedComponents.IndexOf(component) >= 0) {
        if (!services.HandleFailedComponent) m_FailedComponents.Remove(component);
        else if (!services.HandleFailedComponent(component)) break;  // its icon is not drawn yet
      }
    }
    // 20: editor windows after a navigation.
    if (m_WindowPosition == target && RefreshFormsRequest) {
      for (QWidget* form : m_EditorForms)
        if (services.RefreshForm) services.RefreshForm(form);
      RefreshFormsRequest = false;
    }
    if (m_WindowPosition == target && m_bNavigating && EngineAtTarget()) m_bNavigating = false;
  }
  // 21, 22.
  ReleaseEngineChanges();
  // While the drawn chart is behind the engine, the next tick follows as soon as the window has
  // painted, so that a long replay is drawn in its own time rather than a budget per interval.
  if (catchingUp) PaceTimer(0);
  if (!m_LoadShortText.empty()) MessageBox(this, std::exchange(m_LoadShortText, {}), "Open chart", MB_OK | MB_ICONWARNING);
  if (m_pRecovery) m_pRecovery->Update(*this);
  Busy = false;
}

void TMainForm::PaceTimer(int intervalMs) {
  // A timer stopped by its owner (a test or bench driving the ticks) stays stopped.
  if (Timer1->isActive() && Timer1->interval() != intervalMs) Timer1->setInterval(intervalMs);
}

bool TMainForm::CanSetDuration() const {
  return m_pChangeToTime != nullptr && m_WindowPosition == m_TargetIndex.load(std::memory_order_acquire) &&
         !m_bDurationDialogOpen;
}

int TMainForm::AskChangeDuration(CChange* previous) {
  const bool timeMode = m_bTimeHold.load(std::memory_order_acquire) || m_bTimeMode.load(std::memory_order_acquire);
  if (!timeMode) return 0;
  m_bDurationDialogOpen = true;
  const int result =
      MainFormServices().AskDuration ? MainFormServices().AskDuration(m_pChangeToTime, previous) : CChange::kNoDelay;
  m_bDurationDialogOpen = false;
  CChange::MarkLoopStart(result);
  return result;
}

bool TMainForm::LoopMarkActive() const {
  return m_LoopStartIndex != -1 && m_LoopStartIndex != -2 && m_bLoopArmed && !TimeToolButton->isDown() &&
         !m_bDurationDialogOpen;
}

void TMainForm::UpdateHistoryControls() {
  if (m_bChangeRecorded) m_bChangeRecorded = false;
  Undo1->setEnabled(CanUndo());
  Undo1->setText(UndoCaption());
  Redo1->setEnabled(CanRedo());
  Redo1->setText(RedoCaption());
  const std::int32_t target = m_TargetIndex.load(std::memory_order_acquire);
  const bool busy = m_bHistoryCommandRunning || m_LoadChangeCount != 0;
  BackMenuItem->setEnabled(!busy && target >= 0);
  ForwardMenuItem->setEnabled(!busy && target < m_ChangeList.Count() - 1);
  // The clear commands cut at the drawn position: offered once the drawn chart shows the target.
  const bool drawnAtTarget = m_WindowPosition == target;
  Clearpreviousmods1->setEnabled(BackMenuItem->isEnabled() && drawnAtTarget);
  Clearfollowingmods1->setEnabled(ForwardMenuItem->isEnabled() && drawnAtTarget);
  const std::pair<QAction*, bool> toggles[] = {
      {PauseMenuItem, m_bPauseHold.load(std::memory_order_acquire)},
      {CombineMenuItem, m_bCombineHold.load(std::memory_order_acquire)},
      {TimeMenuItem, m_bTimeHold.load(std::memory_order_acquire)}};
  for (const auto& [action, held] : toggles) {
    // A held key shows the button down and disabled; releasing it restores the toggle.
    action->setEnabled(!held);
    const bool mode = action == PauseMenuItem   ? m_bPauseMode.load(std::memory_order_acquire)
                      : action == CombineMenuItem ? m_bCombineMode.load(std::memory_order_acquire)
                                                  : m_bTimeMode.load(std::memory_order_acquire);
    QToolButton* button = action == PauseMenuItem ? PauseToolButton : action == CombineMenuItem ? CombineToolButton : TimeToolButton;
    button->setDown(held || mode);
  }
}

void TMainForm::RefreshIfReplayMoved() {
  // Inside the timer's hold already, or holding the engine off for this refresh alone; the
  // serviced list changes while the engine edits.
  const bool held = m_bUpdating.load(std::memory_order_acquire);
  if (held || HoldEngineChanges()) {
    for (CComponent* component : m_ServicedComponents) component->Tick(this);
    RefreshComponentForms();
  }
  if (!held) ReleaseEngineChanges();
}

void TMainForm::RefreshComponentForms() {
  // The editor windows show their live components' state (they are built with their own issue):
  // here each component's display record is handed on and cleared.
  if (!m_pImageChart) return;
  for (CChartIterator<CImageChart> it(*m_pImageChart); !it.Done();) {
    TImage* icon = it.Next();
    CImageInfo* info = GetImageInfo(icon);
    RefreshIconForm(icon);
    if (info == nullptr || !info->m_pSettings || info->m_pSettings->m_pComponent == nullptr) continue;
    CComponent* component = info->m_pSettings->m_pComponent;
    if (component->GetInfoForDisplay() != nullptr) component->ClearInfoForDisplay();
  }
}

const std::atomic<std::int32_t>* TMainForm::GetEngineIndexToFollow() const {
  const TProcessingThrd* engine = m_pProcessingThrd.get();
  if (engine == nullptr) return nullptr;
  // Paused, the drawn chart shows the changes that are due although the engine applies none.
  if (m_bPauseHold.load(std::memory_order_acquire) || m_bPauseMode.load(std::memory_order_acquire))
    return &engine->m_ReplayIndex;
  if (engine->m_ExecutedIndex.load(std::memory_order_acquire) == engine->m_ReplayIndex.load(std::memory_order_acquire))
    return &engine->m_ExecutedIndex;
  return nullptr;  // still applying: nothing to follow yet
}

bool TMainForm::FollowEngineReplay() {
  if (m_bUndoRunning && !m_bUndoDrawsBack) return false;
  const std::atomic<std::int32_t>* followed = GetEngineIndexToFollow();
  if (followed == nullptr) return false;
  CMainFormServices& services = MainFormServices();
  TProcessingThrd* engine = m_pProcessingThrd.get();
  const auto reflect = [this, &services](std::int32_t index, bool back) {
    if (index < 0 || index >= m_ChangeList.Count()) return;
    if (services.ReflectChange) services.ReflectChange(m_ChangeList.Get(index), back);
    else ReflectChange(m_ChangeList.Get(index), back);
  };
  // Where the drawn chart goes: the followed position, except that setting changes drawn ahead of
  // the engine (DrawRecordedSettingChanges) stay drawn until the target itself goes below them.
  const auto reach = [this, followed] {
    const std::int32_t to = std::min(followed->load(std::memory_order_acquire), m_ChangeList.Count() - 1);
    return to < m_WindowPosition
               ? std::max(to, std::min(m_TargetIndex.load(std::memory_order_acquire), m_WindowPosition))
               : to;
  };
  // A re-marked change and those after it are reflected again: setting changes, which the engine
  // applied again. A mark behind a change of the structure that the drawn chart reached ahead of
  // the engine (drawn while paused) is left alone: reflecting that change again would insert or
  // delete a second time, and the window wrote the re-marked values into the copies already.
  std::int32_t marked = engine->m_MarkedIndex.load(std::memory_order_acquire);
  for (std::int32_t i = std::max(marked, 0); marked != -2 && i <= m_WindowPosition && i < m_ChangeList.Count(); ++i)
    if (m_ChangeList.Get(i)->ReExecuteMark() == nullptr) marked = -2;
  const std::int32_t start = m_WindowPosition;
  m_bReplaying = true;
  if (marked != -2) {
    // The marked changes are drawn again from the mark on. Those the engine has since undone (a
    // command moved the target back after the mark) are drawn back first, so that the settings
    // copies lose their values.
    const std::int32_t to = reach();
    for (; m_WindowPosition >= 0 && marked <= m_WindowPosition; --m_WindowPosition)
      if (m_WindowPosition > to) reflect(m_WindowPosition, true);
  }
  // A long run is followed over several ticks, so that no tick keeps the window from painting
  // for long; the layout below still comes once per tick.
  QElapsedTimer spent;
  spent.start();
  bool outOfTime = false;
  for (;;) {
    const std::int32_t to = reach();
    if (to == m_WindowPosition) break;
    const bool back = to < m_WindowPosition;
    // While Undo waits for the engine to take its changes back, the drawn chart follows it back
    // too: Undo then takes those changes out of the list, and they could no longer be drawn
    // undone. Forward steps wait for the command's end.
    if (m_bUndoRunning && !back) break;
    if (!back) ++m_WindowPosition;
    reflect(m_WindowPosition, back);
    if (back) --m_WindowPosition;
    if (marked != -2) break;  // one change per tick while a re-execute mark is followed
    if (spent.elapsed() >= kFollowBudgetMs) {
      outOfTime = reach() != m_WindowPosition;
      break;
    }
  }
  m_bReplaying = false;
  // Whether the step ending here was timed: once, for where the drawn chart now stands.
  if (m_WindowPosition != start) {
    DrawingPanel1->update();  // connector lines left out while the chart was stepped
    UpdateDoPrevious();
    ShowModCommentAtPosition();  // the comment of the modification reached
  }
  engine->m_MarkedIndex.store(-2, std::memory_order_release);
  // One layout for all of this tick's reflections.
  if (m_pReflector->m_bLayoutDue) LayoutChart(false);
  return outOfTime;
}

void TMainForm::UpdateDoPrevious() {
  bool timed = false;
  for (std::int32_t i = std::min(m_WindowPosition, m_ChangeList.Count() - 1); i >= 0; --i) {
    const CChange* change = m_ChangeList.Get(i);
    if (change->m_Duration != 0) {
      timed = true;
      break;
    }
    if (i == 0 || !m_ChangeList.Get(i - 1)->m_bCombined) break;
  }
  Doprev1->setEnabled(timed);
}

// ---- History commands ----

void TMainForm::DrawRecordedSettingChanges() {
  // An editor window writes a setting change into the icon's settings copy as it records it, before
  // the drawn chart reaches the change on a later tick. A command that moves the target back or
  // takes the change out must find it drawn, or the copy would keep a value the chart no longer
  // has. Only plain setting changes are drawn ahead of the engine here; anything else (a
  // structure change, a timed or gradual step of a replay) is left for the engine to reach.
  const std::int32_t target = std::min(m_TargetIndex.load(std::memory_order_acquire), m_ChangeList.Count() - 1);
  for (std::int32_t i = m_WindowPosition + 1; i <= target; ++i) {
    const CChange* change = m_ChangeList.Get(i);
    if (dynamic_cast<const CModifyComp*>(change) == nullptr || change->m_Duration != 0 || change->IsGradual()) return;
  }
  CMainFormServices& services = MainFormServices();
  while (m_WindowPosition < target) {
    ++m_WindowPosition;
    if (services.ReflectChange) services.ReflectChange(m_ChangeList.Get(m_WindowPosition), false);
    else ReflectChange(m_ChangeList.Get(m_WindowPosition), false);
  }
}

void TMainForm::RunHistoryCommand(const std::function<void()>& command) {
  if (m_bHistoryCommandRunning || m_LoadChangeCount != 0) return;
  m_bHistoryCommandRunning = true;
  DrawRecordedSettingChanges();
  command();
  m_bHistoryCommandRunning = false;
  UpdateHistoryControls();
}

void TMainForm::Undo1Click() {
  RunHistoryCommand([this] {
    const bool clearPrevious = CanUndo() && m_UserActions.Get(m_CurrentAction)->IsClearPrevious();
    m_bUndoRunning = true;
    m_bUndoDrawsBack = !clearPrevious;
    CUserAction* action = CanUndo() ? m_UserActions.Get(m_CurrentAction) : nullptr;
    const bool undone = Undo();
    m_bUndoDrawsBack = false;
    // Undoing "Clear previous mods" puts the cleared changes back in front of an unchanged chart.
    if (undone && clearPrevious) m_WindowPosition = m_TargetIndex.load(std::memory_order_acquire);
    else if (undone && action != nullptr) ReflectUndoneAction(*action);
    m_bUndoRunning = false;
  });
}

void TMainForm::ReflectUndoneAction(const CUserAction& action) {
  // Undo has taken the action's changes out of the list once the engine had undone them; the
  // drawn chart takes back, from the action's own copies, those it had drawn.
  // An undone step back or forward leaves its changes in the list: the drawn chart follows the
  // engine through them as for any step.
  if (action.m_pAdded->Empty()) return;
  const std::int32_t target = m_TargetIndex.load(std::memory_order_acquire);
  const TTypedList<CChange>& added = *action.m_pAdded;
  while (m_WindowPosition > target) {
    const int k = m_WindowPosition - target - 1;
    if (k < 0 || k >= added.Count()) break;
    if (MainFormServices().ReflectChange) MainFormServices().ReflectChange(added.Get(k), true);
    else ReflectChange(added.Get(k), true);
    --m_WindowPosition;
  }
  m_WindowPosition = std::min(m_WindowPosition, target);
  if (m_pReflector->m_bLayoutDue) LayoutChart(false);
}

void TMainForm::Redo1Click() {
  RunHistoryCommand([this] {
    const bool clearPrevious = CanRedo() && m_UserActions.Get(m_CurrentAction + 1)->IsClearPrevious();
    m_bUndoRunning = true;
    if (Redo() && clearPrevious) m_WindowPosition = -1;
    m_bUndoRunning = false;
  });
}

void TMainForm::BackMenuItemClick() {
  RunHistoryCommand([this] {
    if (GoBack()) RefreshFormsRequest = true;
  });
}

void TMainForm::ForwardMenuItemClick() {
  RunHistoryCommand([this] {
    if (GoForward()) RefreshFormsRequest = true;
  });
}

void TMainForm::ReTimeToolButtonClick() {
  RunHistoryCommand([this] {
    Doprev1->setEnabled(false);
    if (!GoBack()) return;
    RefreshFormsRequest = true;
    // The engine undoes the step and the drawn chart follows; then the step plays again with its
    // delays.
    if (!WaitFor([this] { return m_WindowPosition == m_TargetIndex.load(std::memory_order_acquire); },
                 m_HistoryWaitMs.load(std::memory_order_acquire)))
      return;
    GoForward();
  });
}

void TMainForm::Clearpreviousmods1Click() {
  RunHistoryCommand([this] {
    if (m_WindowPosition != m_TargetIndex.load(std::memory_order_acquire)) return;
    m_bUndoRunning = true;
    if (ClearPreviousMods()) m_WindowPosition = -1;
    m_bUndoRunning = false;
  });
}

void TMainForm::Clearfollowingmods1Click() {
  RunHistoryCommand([this] {
    if (m_WindowPosition != m_TargetIndex.load(std::memory_order_acquire)) return;
    ClearFollowingMods();
  });
}

void TMainForm::CombineMenuItemClick(bool on) { SetCombineMode(on); }

void TMainForm::TimeMenuItemClick(bool on) {
  // A new timed run starts: no gradual change to continue.
  m_pPrevGradualChange = nullptr;
  SetTimeMode(on);
}

void TMainForm::Analyse1Click(TBetterBevel* connector) {
  const CLocation* at = ConnectorLocation(connector);
  if (at == nullptr || connector->width() == 5) return;
  CLocation previous;
  if (const CLocation* analysed = ConnectorLocation(m_pAnalysedConnector)) {
    previous = *analysed;
    previous.m_Connector = 0;
  }
  // On the analysed connector the command ends the analysis.
  CLocation next;
  if (connector != m_pAnalysedConnector) {
    next = *at;
    next.m_Connector = 0;
  }
  auto change = std::make_unique<CAnalyse>(previous.IsNone() ? nullptr : &previous, next, 0, 0);
  UpdateChangeList(std::move(change), false, false);
}

void TMainForm::ConfirmAnalysedConnector() {
  bool confirmed = false;
  if (const CLocation* at = ConnectorLocation(m_pAnalysedConnector)) {
    const CComponent* analysed = m_pAnalysed.load(std::memory_order_acquire);
    if (analysed != nullptr) {
      CLocation before = *at, after = *at;
      before.m_Connector = after.m_Connector = 0;
      const bool output = analysed->m_bAnalyseOutput.load(std::memory_order_acquire);
      if (output && before.m_Index > 0) {
        --before.m_Index;
        confirmed = m_pComponentChart->GetComponent(&before) == analysed;
      } else if (!output) {
        confirmed = m_pComponentChart->GetComponent(&after) == analysed;
      }
    }
  }
  if (confirmed != m_pPainter->m_bAnalysedConfirmed && m_pAnalysedConnector) m_pAnalysedConnector->update();
  m_pPainter->m_bAnalysedConfirmed = confirmed;
  m_bConnectorRepaintPending = m_pAnalysedConnector && !confirmed;
}

// ---- Idle work, messages, keys, help ----

void TMainForm::AppIdle() {
  IdleVstComponents();
  // The MIDI input's thread only computes the sliders' targets; they move here.
  CMidiIn::SetCurrentSlidersToNextPositions();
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
  if (widget == nullptr || widget->window() != this) return false;
  const std::uint64_t now = Now();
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
  if (!m_pHelpWindow->ShowPage(m_HelpFolder, context))
    MessageBox(this, "The help page " + THelpWindow::PageName(context) + " was not found in\n" + m_HelpFolder + ".",
               "Help", MB_OK | MB_ICONERROR);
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
  const CLocation loc = GetComponentLocation(*m_pComponentChart, component);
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

void TMainForm::SetConnectorHeight(int channels, TBetterBevel* bevel) {
  if (channels == 1) bevel->setFixedHeight(OneChannelConnectorHeight);
  else if (channels == 2) bevel->setFixedHeight(TwoChannelConnectorHeight);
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

void TMainForm::LayoutChart(bool reloadIcons) {
  if (m_bLoading) return;
  m_pLayout->LayoutChart(reloadIcons);
  m_pReflector->m_bLayoutDue = false;
  if (std::exchange(m_pReflector->m_bPlaceFormsDue, false) && m_pReflector->PlaceForms) m_pReflector->PlaceForms();
  DrawingPanel1->update();
}

void TMainForm::PaintConnector(TChartConnector* connector, QPainter& painter) {
  m_pPainter->PaintConnector(connector, painter);
}

void TMainForm::IconPopup(TImage* icon, QPoint at) {
  const CImageInfo* info = GetImageInfo(icon);
  if (info == nullptr) return;
  PopupMenu1->setProperty("chartIcon", QVariant::fromValue<QObject*>(icon));
  const CMainFormServices& services = MainFormServices();
  const bool atTarget = m_WindowPosition == m_TargetIndex.load(std::memory_order_acquire);
  Delete1->setEnabled(atTarget && (services.DeleteIcon || m_pChartEditor->CanDelete(icon)));
  ShowHideForm1->setEnabled(CChartStructure::TypeHasEditor(info->m_Type) && static_cast<bool>(services.ShowHideForm));
  PopupMenu1->popup(icon->mapToGlobal(at));
}

void TMainForm::ConnectorPopup(TBetterBevel* connector, QPoint at) {
  if (ConnectorLocation(connector) == nullptr) return;
  PopupMenu2->setProperty("connector", QVariant::fromValue<QObject*>(connector));
  const bool atTarget = m_WindowPosition == m_TargetIndex.load(std::memory_order_acquire);
  Disconnect1->setEnabled(atTarget && (MainFormServices().DisconnectConnector || m_pChartMouse->m_bConnected));
  Analyse1->setEnabled(atTarget && connector->isEnabled() && connector->width() != 5);
  Analyse1->setChecked(connector == m_pAnalysedConnector);
  PopupMenu2->popup(connector->mapToGlobal(at));
}

void TMainForm::ImageDblClick(TImage* icon) {
  if (icon != nullptr && MainFormServices().ShowForm) MainFormServices().ShowForm(icon);
}

void TMainForm::ImageClick(TImage* icon) {
  const CImageInfo* info = GetImageInfo(icon);
  QWidget* window = info != nullptr ? info->m_pForm.data() : nullptr;
  if (window == nullptr || !window->isVisible()) return;
  window->raise();
  window->activateWindow();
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
