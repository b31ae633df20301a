#pragma once
// The workbench's main window: owns the component chart, the drawn chart, the processing thread
// and the displays; starts them on its first timer tick, follows the engine on every later tick,
// serves devices and plug-ins when the event queue runs dry, and stops everything in order when
// it closes. GUI thread only, unless a member says otherwise.

#include <QMainWindow>
#include <QPointer>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "chart/CChange.h"
#include "chart/CComponentChart.h"
#include "mainwindow/CChartView.h"
#include "mainwindow/CChartFileCommands.h"
#include "mainwindow/CDrawnChartState.h"
#include "mainwindow/CChangeReflection.h"
#include "mainwindow/CEngineHost.h"
#include "mainwindow/CHistoryCommands.h"
#include "mainwindow/CHistoryFollower.h"
#include "mainwindow/CRecentFiles.h"
#include "mainwindow/CImageChart.h"
#include "mainwindow/CMainFormServices.h"
#include "mainwindow/CRateRules.h"
#include "mainwindow/CTickBudget.h"
#include "widgets/CEditorHost.h"

class QAction;
class QFileDialog;
class QKeyEvent;
class QLabel;
class QMenu;
class QScrollArea;
class QSplitter;
class QTimer;
class QToolBar;
class QToolButton;

namespace tarvex {

class CChartEditor;
class CUserAction;
class CChartMouse;
class CRateRules;
class CChartLayout;
class CPanelLayout;
class CChartPainter;
class CChartReflector;
class CRecoveryFile;
class CTimerPace;
class TChartConnector;
class TDisplayThread;
class TDrawingPanel;
class THelpWindow;
class TScopeForm;
class TSpecForm;
class TProcessingThrd;
class TThread;

class TMainForm : public QMainWindow, public CChartView, public CEditorHost, public CChangeReflection {
  Q_OBJECT
 public:
  static constexpr int kStartUpIntervalMs = 500;
  static constexpr int kTimerIntervalMs = 150;
  static constexpr std::uint64_t kThreadStopTimeoutMs = CEngineHost::kThreadStopTimeoutMs;
  static constexpr std::uint64_t kThreadEndTimeoutMs = CEngineHost::kThreadEndTimeoutMs;
  static constexpr std::uint64_t kShortCutGapMs = 100;
  static constexpr int kMaxRecentFiles = CRecentFiles::kMaxRecentFiles;
  // How long one tick follows the engine, without and with the layout it makes due.
  static constexpr qint64 kFollowBudgetMs = CTickBudget::kFollowMs;
  static constexpr qint64 kFollowAndLayoutMs = CTickBudget::kFollowAndLayoutMs;

  explicit TMainForm(QWidget* parent = nullptr);
  // Stops both threads and releases everything in order (the destroy handler).
  ~TMainForm() override;

  // The one main window, or null.
  static TMainForm* Instance();

  // Start-up proper, on the first timer tick.
  void StartUp();
  // One tick of the main timer.
  void Timer1Timer();
  // The running main timer's interval for the ticks to come.
  void PaceTimer(int intervalMs);
  // Whether the tick just run left nothing to follow: the engine and the drawn chart at the
  // target, nothing deferred, no signal for the displays, no running card or plug-in editor.
  bool TimerQuiet() const;
  // Tells the person which plug-in the engine has been stuck in for kPlugInStallMs, once per
  // hang. GUI thread, inside the timer's tick.
  void ReportStalledPlugIn();
  static constexpr std::uint64_t kPlugInStallMs = CEngineHost::kPlugInStallMs;
  // Whether the engine's failed and serviced lists are empty, read with the engine held off them.
  // GUI thread.
  static bool EngineListsEmpty();
  // Whether nothing can change until an event comes (no controller input open, no plug-in
  // wanting idle calls): the quiet timer then stills. GUI thread.
  static bool NothingChangesWithoutInput();
  // The application's idle work.
  void AppIdle();
  // The application's left-button messages (WM_LBUTTONDOWN, WM_LBUTTONUP).
  void AppMouseDown(std::uint32_t message);
  // The window's shortcut handler: fires a menu shortcut at most once per 100 ms; true when it
  // fired one.
  bool FormShortCut(QObject* receiver, QKeyEvent* key);
  // Whether a key typed into the widget may fire this window's shortcuts: in this window and in
  // its editor windows.
  bool TakesShortCuts(const QWidget* widget) const;
  // The menu items the window fires from their keys, with the keys.
  const std::vector<std::pair<QKeySequence, QAction*>>& ShortCuts() const { return m_ShortCuts; }
  // Shows the keys in the item's caption and lets the window fire them (the menu table's builder).
  void AddShortCut(QAction* action, const QKeySequence& keys);
  // A double click on the chart or the tool bars clears the three hold flags.
  void MenuTBarChartDblClick();
  void Contents1Click();
  void HelpItemClick(TImage* icon);
  void About1Click();
  void Exit1Click() { close(); }
  // The help context of a component type: type code - 13.
  static int HelpContextOfComponentType(int type) { return (type - 14) + 1; }
  // Shows a help page (0 the contents); a clear message when the pages are missing.
  void ShowHelp(int context) override;
  QPoint PlaceWindow(const QWidget& window, std::optional<QRect> beside, QPoint wanted,
                     const std::vector<QRect>& others) override;

  // Folders and recent files from the registry, and back (CRecentFiles).
  void InitFolders() { m_pRecent->InitFolders(); }
  void SaveRegistrySettings() { m_pRecent->SaveRegistrySettings(); }
  void AddToRecentList() { m_pRecent->AddToRecentList(); }
  void RecentFileItemClick(int index) { m_pRecent->RecentFileItemClick(index); }
  void ClearRecentMenu() { m_pRecent->ClearRecentMenu(); }
  // The chart-file commands (CChartFileCommands).
  bool OpenChartFile(const std::string& path, bool noRecent, std::string* reason = nullptr) {
    return m_pFiles->OpenChartFile(path, noRecent, reason);
  }
  void OpenCommandLineChart(const std::string& name) { m_pFiles->OpenCommandLineChart(name); }
  bool OfferRecovery() { return m_pFiles->OfferRecovery(); }
  const CRecoveryFile* Recovery() const { return m_pFiles->Recovery(); }
  int AskSaveChart() { return m_pFiles->AskSaveChart(); }
  bool NothingToSave() const { return m_pFiles->NothingToSave(); }
  void Open1Click() { m_pFiles->Open1Click(); }
  void Save1Click() { m_pFiles->Save1Click(); }
  void Saveas1Click() { m_pFiles->Saveas1Click(); }
  void Close1Click() { m_pFiles->Close1Click(); }
  int CloseChart(bool noQuestion) { return m_pFiles->CloseChart(noQuestion); }
  bool SaveChart(bool asNew) { return m_pFiles->SaveChart(asNew); }
  bool ChartSaveDialogCanClose(const std::string& path) { return m_pFiles->ChartSaveDialogCanClose(path); }
  bool WriteChartFile(const std::string& path, bool quiet = false, std::string* failure = nullptr) {
    return m_pFiles->WriteChartFile(path, quiet, failure);
  }
  bool IsLoadReplayDone() const { return m_pFiles->IsLoadReplayDone(); }
  void FinishChartLoad() { m_pFiles->FinishChartLoad(); }
  // Empties the undo history; Undo and Redo disabled with their plain captions.
  void ClearUndoRedo();

  // The history commands of the Edit and Mods menus, and Analyse of the icon popup menu
  // (CHistoryCommands).
  void Undo1Click() { m_pHistory->Undo1Click(); }
  void Redo1Click() { m_pHistory->Redo1Click(); }
  void ReflectUndoneAction(const CUserAction& action) { m_pHistory->ReflectUndoneAction(action); }
  void BackMenuItemClick() { m_pHistory->BackMenuItemClick(); }
  void ForwardMenuItemClick() { m_pHistory->ForwardMenuItemClick(); }
  void ReTimeToolButtonClick() { m_pHistory->ReTimeToolButtonClick(); }
  void Clearpreviousmods1Click() { m_pHistory->Clearpreviousmods1Click(); }
  void Clearfollowingmods1Click() { m_pHistory->Clearfollowingmods1Click(); }
  void CombineMenuItemClick(bool on) { m_pHistory->CombineMenuItemClick(on); }
  void TimeMenuItemClick(bool on) { m_pHistory->TimeMenuItemClick(on); }
  void Analyse1Click(TBetterBevel* connector) { m_pHistory->Analyse1Click(connector); }
  void UpdateHistoryControls() { m_pHistory->UpdateHistoryControls(); }
  void TellHistoryRefusal(CHistoryRefusal what) { m_pHistory->TellRefusal(what); }

  // Waits until done() holds, at most timeoutMs, pumping events, running the idle work (the
  // engine may be waiting for a device it reopens) and sleeping 1 ms per pass; false when it gave
  // up. Every wait of the GUI for the engine goes through it.
  bool WaitFor(const std::function<bool()>& done, std::uint64_t timeoutMs) { return m_pEngine->WaitFor(done, timeoutMs); }
  // Bounded waits for the threads (pumping events and running the idle work); true when a wait
  // gave up. Both suspend and destroy their thread; a thread that does not end within the bounds
  // is left running, never joined, with what it uses (see LeftBehind).
  bool StopDisplayThread() { return m_pEngine->StopDisplayThread(); }
  bool StopProcessingThread() { return m_pEngine->StopProcessingThread(); }

  // The follow-up of the engine (CHistoryFollower).
  void RefreshIfReplayMoved() { m_pFollower->RefreshIfReplayMoved(); }
  void RefreshComponentForms() { m_pFollower->RefreshComponentForms(); }
  const std::atomic<std::int32_t>* GetEngineIndexToFollow() const { return m_pFollower->GetEngineIndexToFollow(); }
  bool FollowEngineReplay() { return m_pFollower->FollowEngineReplay(); }
  void UpdateDoPrevious() { m_pFollower->UpdateDoPrevious(); }
  bool CanSetDuration() const { return m_pFollower->CanSetDuration(); }
  int AskChangeDuration(CChange* previous = nullptr) { return m_pFollower->AskChangeDuration(previous); }
  bool LoopMarkActive() const { return m_pFollower->LoopMarkActive(); }
  // Runs work with the engine held still: the processing thread suspended and the low-latency
  // callback kept off the chart (it plays silence meanwhile). False, nothing run, when the
  // engine did not come to rest within the engine wait.
  bool WithEngineHeld(const std::function<void()>& work) { return m_pEngine->WithEngineHeld(work); }

  // Modification comments: the "Add comment" window on the spot (top, left on the drawn chart),
  // storing its comment in the change at the drawn position or, before the first, in the chart;
  // the label of the drawn position's comment.
  void ModCommentToolButtonClick();
  void CommentLabelClick();
  void EditModComment(int top, int left);
  void ShowModCommentAtPosition();
  // The comment shown and edited at the drawn chart's position: the modification's own, or the
  // chart's before the first modification.
  const CMemoTextInfo* CommentRecordAtPosition() const;
  void PlaceCommentLabel(const CMemoTextInfo& record);
  const CMemoTextInfo& ChartComment() const { return m_pFiles->ChartComment(); }

  // The drawn chart.
  static CImageInfo* GetImageInfo(const TImage* icon) { return icon != nullptr ? icon->Tag : nullptr; }
  int GetSeriesCount(const CLocation* loc) const;
  CLocation* GetConnectionEndImage(CImageSeries* series, bool output) const;
  // The settings copy of the icon at a live component's location, or null.
  CSettings* GetIconSettings(const CComponent* component) const;
  // Clears every icon's reference to a deleted live component.
  void ForgetComponent(const CComponent* component);
  static int ConnectorChannels(const TBetterBevel* bevel) { return tarvex::ConnectorChannels(bevel); }
  static void SetConnectorHeight(int channels, TBetterBevel* bevel) { tarvex::SetConnectorHeight(channels, bevel); }
  // Makes an executed change (undo: its undoing) in the drawn chart; the layout follows once
  // per timer tick (LayoutChart).
  void ReflectChange(CChange* change, bool undo) override;
  // Test seam: the history's follow-up and commands show the changes through reflection instead
  // of this window; null restores the window. The stand-in must outlive its use.
  void SetChangeReflection(CChangeReflection* reflection);
  // Lays the drawn chart out again (not while a chart file is read).
  void LayoutChart(bool reloadIcons);
  CChartReflector& Reflector() const { return *m_pReflector; }
  CChartLayout& Layout() const { return *m_pLayout; }
  CChartPainter& Painter() const { return *m_pPainter; }
  // A connector's paint handler.
  void PaintConnector(TChartConnector* connector, QPainter& painter) override;
  // The context menus of a chart icon and of a connector, at a position in the control.
  void IconPopup(TImage* icon, QPoint at) override;
  void ConnectorPopup(TBetterBevel* connector, QPoint at) override;
  // A double click on a chart icon: shows its editor window and brings it to the front
  // (installed by the editor windows as MainFormServices().ShowForm).
  void ImageDblClick(TImage* icon) override;
  // A click on a chart icon: its editor window, when it exists and is visible, takes the focus.
  static void ImageClick(TImage* icon) { RaiseIconForm(icon); }
  // The palette icon of a type that may be used once per chart: enabled with its normal look,
  // or disabled with its dragging look.
  void EnablePaletteIcon(int type, bool enabled) override;
  bool LargeChart() const override { return m_bLargeChart; }
  QWidget* ChartPanel() const override;
  // Small or large chart icons and grid.
  void SetLargeChart(bool large);

  // State other parts read.
  const std::string& ProductName() const { return m_ProductName; }
  const std::string& VersionText() const { return m_VersionText; }
  const std::string& WindowTitle() const { return m_WindowTitle; }
  const std::string& ProgramFolder() const { return m_ProgramFolder; }
  const std::string& TutorialChartName() const { return m_TutorialChartName; }
  const std::string& ChartPath() const { return m_pFiles->ChartPath(); }
  bool TutorialChart() const { return m_pFiles->TutorialChart(); }
  bool LoadPending() const { return m_pFiles->LoadPending(); }
  // The program's "Charts" folder, where the chart dialogs start.
  std::string ChartsFolder() const;
  const std::vector<std::string>& RecentFiles() const { return m_pRecent->RecentFiles(); }
  // The folders and recent files; the engine host.
  CUserFolders& Folders() override { return m_pRecent->Folders(); }
  // The editor windows' side: a closed window leaves the list; their rate checks and the JACK
  // request of a dropped card go to the chart editor.
  void EditorFormClosed(QWidget* form) override { m_EditorForms.Remove(form); }
  void AskRateCheck(QWidget* form, CRateCheckRequest* request) override;
  bool TakeJackRequest(bool input) override;
  CEngineHost& Engine() const { return *m_pEngine; }
  CRecentFiles& Recent() const { return *m_pRecent; }
  QTimer* Timer1 = nullptr;
  CImageChart* ImageChart() const override { return m_pImageChart.get(); }
  CComponentChart* ComponentChart() const { return m_pEngine->ComponentChart(); }
  TProcessingThrd* ProcessingThread() const { return m_pEngine->ProcessingThread(); }
  CDisplayWindows* Displays() const { return m_pEngine->Displays(); }
  // The program's own display windows and thread; null while they do not exist.
  TScopeForm* ScopeForm() const { return m_pEngine->ScopeForm(); }
  TSpecForm* SpecForm() const { return m_pEngine->SpecForm(); }
  TDisplayThread* DisplayThread() const { return m_pEngine->DisplayThread(); }
  // View > Waveform and View > Spectrum: show or hide the window with its panel.
  void Oscilloscope1Click();
  void Spectrum1Click();
  // The other View commands: tool bar, palette, chart, palette beside the tool bars, the four
  // chart positions and large icons.
  void VisToolbarClick();
  void Pallette1Click();
  void Chart1Click();
  void Palletteattop1Click();
  // The user dragged a band of the cool bar (the palette band onto or off the tool-bar row).
  void CoolBar1Change();
  void LargeChartItemClick();
  void Hollenbywebsite1Click();
  CPanelLayout& Panels() const { return *m_pPanels; }
  TTypedList<QWidget>& EditorForms() { return m_EditorForms; }
  const std::array<TImage*, 23>& PaletteImages() const { return m_PaletteImages; }
  // The chart editor's rules and its mouse.
  CRateRules& RateRules() const { return *m_pRateRules; }
  CChartEditor& ChartEditor() const { return *m_pChartEditor; }
  CChartMouse& ChartMouse() const { return *m_pChartMouse; }

  // Where the drawn chart stands and the marks the window's parts share about it.
  CDrawnChartState& DrawnState() override { return m_State; }
  const CDrawnChartState& DrawnState() const { return m_State; }
  // Where the help pages are (tests point elsewhere).
  void SetHelpFolder(std::string folder) { m_HelpFolder = std::move(folder); }
  const std::string& HelpFolder() const { return m_HelpFolder; }
  // The clock of the shortcut filter and the thread waits (tests replace it; empty: the system's).
  void SetTickSource(std::function<std::uint64_t()> tick) { m_pEngine->SetTickSource(std::move(tick)); }
  // The bounds of the shutdown's waits for a thread to come to rest and then to end.
  void SetThreadTimeouts(std::uint64_t stopMs, std::uint64_t endMs) { m_pEngine->SetThreadTimeouts(stopMs, endMs); }
  // Whether shutdown had to leave the display thread or the engine running: the objects they
  // use are then kept allocated until the process ends, so that they never use freed memory.
  bool DisplayThreadLeftBehind() const { return m_pEngine->DisplayThreadLeftBehind(); }
  bool EngineLeftBehind() const { return m_pEngine->EngineLeftBehind(); }

  // Designed controls.
  QToolBar* MenuToolBar = nullptr;
  QToolBar* ButtonToolBar = nullptr;
  QToolBar* PaletteToolBar = nullptr;
  QWidget* PalettePanel = nullptr;
  QScrollArea* ScrollBox1 = nullptr;
  TDrawingPanel* DrawingPanel1 = nullptr;
  QSplitter* Splitter1 = nullptr;
  QWidget* BigGraphPanel = nullptr;
  QWidget* Scope_Panel = nullptr;
  QWidget* Spec_Panel = nullptr;
  QLabel* CommentLabel = nullptr;
  QMenu* File1 = nullptr;
  QMenu* Reopen1 = nullptr;
  QMenu* Edit1 = nullptr;
  QMenu* Mods1 = nullptr;
  QMenu* View1 = nullptr;
  QMenu* Help1 = nullptr;
  QAction* Oscilloscope1 = nullptr;  // View > "Waveform"
  QAction* Spectrum1 = nullptr;
  QAction* VisToolbar = nullptr;
  QAction* Pallette1 = nullptr;
  QAction* Chart1 = nullptr;
  QAction* Palletteattop1 = nullptr;
  QMenu* Chartonright1 = nullptr;
  QAction* top1 = nullptr;
  QAction* bottom1 = nullptr;
  QAction* left1 = nullptr;
  QAction* right1 = nullptr;
  QAction* LargeChartItem = nullptr;
  QAction* Hollenbywebsite1 = nullptr;
  QAction* Addcomment1 = nullptr;
  QToolButton* UndoToolButton = nullptr;
  QToolButton* RedoToolButton = nullptr;
  QToolButton* ModCommentToolButton = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QMenu* PopupMenu2 = nullptr;
  QAction* Delete1 = nullptr;
  QAction* ShowHideForm1 = nullptr;
  QAction* Disconnect1 = nullptr;
  QAction* Open1 = nullptr;
  QAction* Close1 = nullptr;
  QAction* Save1 = nullptr;
  QAction* SaveAs1 = nullptr;
  QAction* Exit1 = nullptr;
  QAction* Undo1 = nullptr;
  QAction* Redo1 = nullptr;
  QAction* BackMenuItem = nullptr;
  QAction* ForwardMenuItem = nullptr;
  QAction* Doprev1 = nullptr;
  QAction* Clearpreviousmods1 = nullptr;
  QAction* Clearfollowingmods1 = nullptr;
  QAction* Analyse1 = nullptr;
  // The chart dialogs (the save dialog checks the chosen name before it closes).
  QFileDialog* ChartOpenDialog = nullptr;
  QFileDialog* ChartSaveDialog = nullptr;
  QAction* PauseMenuItem = nullptr;
  QAction* CombineMenuItem = nullptr;
  QAction* TimeMenuItem = nullptr;
  QAction* Contents1 = nullptr;
  QAction* About1 = nullptr;
  QAction* HelpItem = nullptr;
  QToolButton* OpenToolButton = nullptr;
  QToolButton* SaveToolButton = nullptr;
  QToolButton* BackToolButton = nullptr;
  QToolButton* FrwdToolButton = nullptr;
  QToolButton* PauseToolButton = nullptr;
  QToolButton* CombineToolButton = nullptr;
  QToolButton* TimeToolButton = nullptr;
  QToolButton* ReTimeToolButton = nullptr;

 signals:
  // The close query let the window close; the window's own top-level windows are hidden. The
  // program entry ends the message loop here: the editor and tool windows are not windows Qt
  // counts for quitting.
  void Closed();

 protected:
  // The close query: refused while the drawn chart lags the target, or when the user cancels
  // the save question.
  void closeEvent(QCloseEvent* event) override;
  // Double clicks on the tool bars and the chart.
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BuildControls();
  void BuildMenus();
  void CreateChartEditor();
  void LoadPaletteImage(TImage* icon, const char* bitmapName, std::uint8_t type, const char* hint);
  void FormDestroy();
  std::int32_t EngineReplayIndex() const { return m_pEngine->EngineReplayIndex(); }
  void RebuildReopenMenu() { m_pRecent->RebuildReopenMenu(); }
  static void ChangeDeleted(CChange* change);
  bool SuspendEngine() { return m_pEngine->SuspendEngine(); }
  void ResumeEngine() { m_pEngine->ResumeEngine(); }

  CDrawnChartState m_State;
  // The "Add comment" window last opened.
  QPointer<QDialog> m_pModMemoForm;
  // Where the help pages are; the folder "Tarvex Help" with the program's shipped files unless
  // changed.
  std::string m_HelpFolder;
  std::string m_ProductName = "Tarvex";
  std::string m_TutorialChartName = "Tutorial Chart.trx";
  bool m_bFirstTick = true;
  // The start of the plug-in call last reported as hanging, so that one hang is told once.
  std::uint8_t m_VersionMajor = 2;
  std::uint16_t m_VersionMinor = 1;
  std::string m_VersionText;
  std::string m_BaseTitle;
  std::string m_WindowTitle;
  std::string m_ProgramFolder;
  bool m_bDestroyed = false;
  bool m_bStarted = false;

  std::unique_ptr<CEngineHost> m_pEngine;
  std::unique_ptr<CRecentFiles> m_pRecent;
  std::unique_ptr<CChartFileCommands> m_pFiles;
  std::unique_ptr<CHistoryCommands> m_pHistory;
  std::unique_ptr<CHistoryFollower> m_pFollower;
  std::unique_ptr<CImageChart> m_pImageChart;
  std::unique_ptr<CChartReflector> m_pReflector;
  std::unique_ptr<CTimerPace> m_pTimerPace;
  std::unique_ptr<CChartLayout> m_pLayout;
  std::unique_ptr<CChartPainter> m_pPainter;
  std::unique_ptr<CPanelLayout> m_pPanels;
  bool m_bLargeChart = false;
  TTypedList<QWidget> m_EditorForms{false};
  std::array<TImage*, 23> m_PaletteImages{};
  std::unique_ptr<CRateRules> m_pRateRules;
  std::unique_ptr<CChartEditor> m_pChartEditor;
  CChartMouse* m_pChartMouse = nullptr;
  QPointer<THelpWindow> m_pHelpWindow;
  std::vector<std::pair<QKeySequence, QAction*>> m_ShortCuts;
  bool m_bShortCutStampSet = false;
  std::uint64_t m_ShortCutStamp = 0;
};

}  // namespace tarvex
