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
#include "mainwindow/CImageChart.h"
#include "mainwindow/CMainFormServices.h"
#include "mainwindow/CRateRules.h"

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
class TChartConnector;
class TDisplayThread;
class TDrawingPanel;
class THelpWindow;
class TScopeForm;
class TSpecForm;
class TProcessingThrd;
class TThread;

// Bytes the timer, the editor windows and the write-file component share on the GUI thread.
// Busy: the timer's re-entry guard. WriteOptionsOpen (devices/CWriteFileComp.h): the
// write-options dialog is open.
// RefreshFormsRequest: refresh the editor windows once the drawn chart is at the target.
inline bool Busy = false;
inline bool RefreshFormsRequest = false;
// The comment record of the current modification.
inline CMemoTextInfo ModComment;
// The VST and MIDI folders; set by start-up.
inline std::string VstFolder;
inline std::string MidiFolder;

class TMainForm : public QMainWindow {
  Q_OBJECT
 public:
  static constexpr int kStartUpIntervalMs = 500;
  static constexpr int kTimerIntervalMs = 150;
  static constexpr std::uint64_t kThreadStopTimeoutMs = 3000;
  // After the wait for rest: how long a thread may take to park at its safe point, then to end.
  static constexpr std::uint64_t kThreadEndTimeoutMs = 1000;
  static constexpr std::uint64_t kShortCutGapMs = 100;
  static constexpr int kMaxRecentFiles = 10;
  // How long one tick follows the engine before it lays out and leaves the rest for the next:
  // with the layout and the tick's other work, a tick stays within a 16 ms frame.
  static constexpr qint64 kFollowBudgetMs = 8;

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
  // The application's idle work.
  void AppIdle();
  // The application's left-button messages (WM_LBUTTONDOWN, WM_LBUTTONUP).
  void AppMouseDown(std::uint32_t message);
  // The window's shortcut handler: fires a menu shortcut at most once per 100 ms; true when it
  // fired one.
  bool FormShortCut(QObject* receiver, QKeyEvent* key);
  // The menu items the window fires from their keys, with the keys.
  const std::vector<std::pair<QKeySequence, QAction*>>& ShortCuts() const { return m_ShortCuts; }
  // A double click on the chart or the tool bars clears the three hold flags.
  void MenuTBarChartDblClick();
  void Contents1Click();
  void HelpItemClick(TImage* icon);
  void About1Click();
  void Exit1Click() { close(); }
  // The help context of a component type: type code - 13.
  static int HelpContextOfComponentType(int type) { return (type - 14) + 1; }
  // Shows a help page (0 the contents); a clear message when the pages are missing.
  void ShowHelp(int context);

  // Folders and recent files from the registry, and back.
  void InitFolders();
  void SaveRegistrySettings();
  // Opens a chart file; a missing or unreadable file returns false without a message, a refused
  // one after the reader's message. On success the path joins the recent files (unless
  // noRecent), the caption names the file, and the engine builds the saved chart; the timer
  // installs the file's history once the engine and the drawn chart have followed. When it
  // fails, reason (if given) says why in a line.
  bool OpenChartFile(const std::string& path, bool noRecent, std::string* reason = nullptr);
  void AddToRecentList();
  // Opens the chart named on the command line, a relative name from the current folder; one line
  // on standard error names the chart and the reason when it cannot be opened.
  void OpenCommandLineChart(const std::string& name);
  // Offers the recovery file left by a workbench that did not close; true when it was opened.
  bool OfferRecovery();
  // Asks whether to save a changed chart (not the tutorial chart): 6 saved, 7 discarded, 2 keep
  // it open (also when the save failed or its dialog was cancelled); 7 without a question when
  // there is nothing to save.
  int AskSaveChart();
  // Only Back and Forward steps since the last save or opening, ending at the saved position.
  bool AtSavedChart() const;

  // The File menu's chart commands.
  void Open1Click();
  void Save1Click();
  void Saveas1Click();
  void Close1Click();
  // Closes the chart, first asking to save unless noQuestion: 6 saved, 7 not saved, 2 kept open
  // (cancelled, the save failed, or the engine did not let go of the chart in time).
  int CloseChart(bool noQuestion);
  // Saves the chart, through the save dialog when it has no file yet or asNew; true only when
  // the file was written (false: cancelled, refused or failed, each failure with its message).
  bool SaveChart(bool asNew);
  // The save dialog's check of the chosen name; false (after its message) keeps the dialog open.
  bool ChartSaveDialogCanClose(const std::string& path);
  // Writes the chart as it stands, with the backup of the file it replaces; false after a
  // message when the file could not be written.
  // Writes the chart and its history to path; quiet: a failure shows no message (the recovery
  // file).
  bool WriteChartFile(const std::string& path, bool quiet = false);
  void RecentFileItemClick(int index);
  void ClearRecentMenu();
  // Empties the undo history; Undo and Redo disabled with their plain captions.
  void ClearUndoRedo();

  // The history commands of the Edit and Mods menus, and Analyse of the icon popup menu.
  void Undo1Click();
  void Redo1Click();
  // Draws undone the changes of an action Undo has just taken out of the list.
  void ReflectUndoneAction(const CUserAction& action);
  void BackMenuItemClick();
  void ForwardMenuItemClick();
  void ReTimeToolButtonClick();
  void Clearpreviousmods1Click();
  void Clearfollowingmods1Click();
  void CombineMenuItemClick(bool on);
  void TimeMenuItemClick(bool on);
  // The connector popup's Analyse: records the analysis of the connector (or its end when it is
  // the analysed one already).
  void Analyse1Click(TBetterBevel* connector);

  // Waits until done() holds, at most timeoutMs, pumping events, running the idle work (the
  // engine may be waiting for a device it reopens) and sleeping 1 ms per pass; false when it gave
  // up. Every wait of the GUI for the engine goes through it.
  bool WaitFor(const std::function<bool()>& done, std::uint64_t timeoutMs);
  // Bounded waits for the threads (pumping events and running the idle work); true when a wait
  // gave up. Both suspend and destroy their thread; a thread that does not end within the bounds
  // is left running, never joined, with what it uses (see LeftBehind).
  bool StopDisplayThread();
  bool StopProcessingThread();

  // History controls and the follow-up of the engine.
  void UpdateHistoryControls();
  void RefreshIfReplayMoved();
  void RefreshComponentForms();
  // The engine position the drawn chart follows, or null while the engine is still applying.
  const std::atomic<std::int32_t>* GetEngineIndexToFollow() const;
  // Steps the drawn chart toward the engine, reflecting each change on the way; returns whether
  // the tick's budget ran out before the drawn chart reached the engine.
  bool FollowEngineReplay();
  // "Do prev timed mods" is offered when the step ending at the drawn position has a delay.
  void UpdateDoPrevious();
  // A chart load whose structure the engine and the drawn chart have both reached.
  bool IsLoadReplayDone() const;
  // Puts the loaded history in place of the changes that rebuilt the chart.
  void FinishChartLoad();
  bool CanSetDuration() const;
  // The delay dialog for the change to time; previous: the last change made gradual, or null.
  int AskChangeDuration(CChange* previous = nullptr);
  // Runs work with the engine held still: the processing thread suspended and, unless work only
  // reads (readsOnly) while no ramp runs, the low-latency callback kept off the chart. False,
  // nothing run, when the engine did not come to rest within the engine wait.
  bool WithEngineHeld(const std::function<void()>& work, bool readsOnly = false);
  bool LoopMarkActive() const;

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
  const CMemoTextInfo& ChartComment() const { return m_ChartComment; }

  // The drawn chart.
  static CImageInfo* GetImageInfo(const TImage* icon) { return icon != nullptr ? icon->Tag : nullptr; }
  int GetSeriesCount(const CLocation* loc) const;
  CLocation* GetConnectionEndImage(CImageSeries* series, bool output) const;
  // The settings copy of the icon at a live component's location, or null.
  CSettings* GetIconSettings(const CComponent* component) const;
  // Clears every icon's reference to a deleted live component.
  void ForgetComponent(const CComponent* component);
  static int ConnectorChannels(const TBetterBevel* bevel) { return tarvex::ConnectorChannels(bevel); }
  static void SetConnectorHeight(int channels, TBetterBevel* bevel);
  // Makes an executed change (undo: its undoing) in the drawn chart; the layout follows once
  // per timer tick (LayoutChart).
  void ReflectChange(CChange* change, bool undo);
  // Lays the drawn chart out again (not while a chart file is read).
  void LayoutChart(bool reloadIcons);
  CChartReflector& Reflector() const { return *m_pReflector; }
  CChartLayout& Layout() const { return *m_pLayout; }
  CChartPainter& Painter() const { return *m_pPainter; }
  // A connector's paint handler.
  void PaintConnector(TChartConnector* connector, QPainter& painter);
  // The context menus of a chart icon and of a connector, at a position in the control.
  void IconPopup(TImage* icon, QPoint at);
  void ConnectorPopup(TBetterBevel* connector, QPoint at);
  // A double click on a chart icon: shows its editor window and brings it to the front
  // (installed by the editor windows as MainFormServices().ShowForm).
  void ImageDblClick(TImage* icon);
  // A click on a chart icon: its editor window, when it exists and is visible, takes the focus.
  static void ImageClick(TImage* icon);
  // The palette icon of a type that may be used once per chart: enabled with its normal look,
  // or disabled with its dragging look.
  void EnablePaletteIcon(int type, bool enabled);
  bool LargeChart() const { return m_bLargeChart; }
  // Small or large chart icons and grid.
  void SetLargeChart(bool large);

  // State other parts read.
  const std::string& ProductName() const { return m_ProductName; }
  const std::string& VersionText() const { return m_VersionText; }
  const std::string& WindowTitle() const { return m_WindowTitle; }
  const std::string& ProgramFolder() const { return m_ProgramFolder; }
  const std::string& ChartPath() const { return m_ChartPath; }
  bool TutorialChart() const { return m_bTutorialChart; }
  bool LoadPending() const { return m_LoadChangeCount != 0; }
  // The program's "Charts" folder, where the chart dialogs start.
  std::string ChartsFolder() const;
  const std::vector<std::string>& RecentFiles() const { return m_RecentFiles; }
  QTimer* Timer1 = nullptr;
  CImageChart* ImageChart() const { return m_pImageChart.get(); }
  CComponentChart* ComponentChart() const { return m_pComponentChart.get(); }
  TProcessingThrd* ProcessingThread() const { return m_pProcessingThrd.get(); }
  CDisplayWindows* Displays() const { return m_pDisplays.get(); }
  // The program's own display windows and thread; null while they do not exist.
  TScopeForm* ScopeForm() const;
  TSpecForm* SpecForm() const;
  TDisplayThread* DisplayThread() const;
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

  // The drawn chart's modification position (-1 before the first change).
  std::int32_t m_WindowPosition = -1;
  // The last change made gradual by the delay dialog; cleared when that change is deleted.
  CChange* m_pPrevGradualChange = nullptr;
  // The icon to delete once its series is disconnected, and the analysed connector; both clear
  // themselves when their control is deleted.
  QPointer<TImage> m_pPendingDeletion;
  QPointer<TBetterBevel> m_pAnalysedConnector;
  bool m_bConnectorRepaintPending = false;
  bool m_bDurationDialogOpen = false;
  bool m_bUndoRunning = false;
  // Undo's wait lets the drawn chart follow the engine back (not forward).
  bool m_bUndoDrawsBack = false;
  // Set while the drawn chart steps after the engine: a connector painted meanwhile (a message
  // box of a reflected change lets paints through) leaves out its lines, which may join icons
  // the chart is still moving. GUI thread.
  bool m_bReplaying = false;
  std::int32_t m_SavedPosition = -2;
  // Where the help pages are; the folder "Tarvex Help" with the program's shipped files unless
  // changed.
  std::string m_HelpFolder;
  // The clock of the shortcut filter and the thread waits (tests replace it).
  std::function<std::uint64_t()> m_TickSource;
  std::uint64_t m_ThreadStopTimeoutMs = kThreadStopTimeoutMs;
  std::uint64_t m_ThreadEndTimeoutMs = kThreadEndTimeoutMs;
  // Longest wait for the engine to clear its chart or to suspend when a chart is closed or saved.
  std::uint64_t m_EngineWaitMs = kThreadStopTimeoutMs;
  // Whether shutdown had to leave the display thread or the engine running: the objects they
  // use are then kept allocated until the process ends, so that they never use freed memory.
  bool DisplayThreadLeftBehind() const { return m_bDisplayThreadLeftBehind; }
  bool EngineLeftBehind() const { return m_bEngineLeftBehind; }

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
  // The "Add comment" window last opened.
  QPointer<QDialog> m_pModMemoForm;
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
  void AddShortCut(QAction* action, const QKeySequence& keys);
  // Waits while the thread is neither idle nor suspended; then suspends and destroys it, or calls
  // leave when it does not end within the bounds.
  bool StopThread(TThread* thread, const std::function<bool()>& idle, const std::function<void()>& destroy,
                  const std::function<void()>& leave);
  // One step of a wait for another thread: events, the idle work, a short sleep.
  void PumpWhileWaiting();
  void FormDestroy();
  std::uint64_t Now() const { return m_TickSource ? m_TickSource() : DefaultTick(); }
  static std::uint64_t DefaultTick();
  std::int32_t EngineReplayIndex() const;
  void RebuildReopenMenu();
  static void ChangeDeleted(CChange* change);
  // Runs a history command unless one is running (a command's wait pumps events, in which a
  // second command must not start).
  void RunHistoryCommand(const std::function<void()>& command);
  // Draws the setting changes editor windows recorded that the drawn chart has not reached yet.
  void DrawRecordedSettingChanges();
  // Suspends the engine, within the engine wait; false when it did not come to rest.
  bool SuspendEngine();
  void ResumeEngine();
  void SetChartCaption();
  // Inside the engine hold: whether the engine analyses the component at the analysed connector;
  // the marker turns from grey to aqua once it does.
  void ConfirmAnalysedConnector();

  std::string m_ProductName = "Tarvex";
  std::string m_TutorialChartName = "Tutorial Chart.trx";
  bool m_bFirstTick = true;
  bool m_bLoading = false;
  std::uint8_t m_VersionMajor = 2;
  std::uint16_t m_VersionMinor = 1;
  std::string m_VersionText;
  std::string m_BaseTitle;
  std::string m_WindowTitle;
  std::string m_ProgramFolder;
  std::string m_ChartPath;
  std::vector<std::string> m_RecentFiles;
  bool m_bTutorialChart = false;
  // The chart's own comment record, saved in the file's header.
  CMemoTextInfo m_ChartComment;
  // A chart load: the history read from the file, the position it was saved at, and how many
  // modifications rebuild its structure (0: no load pending).
  std::vector<std::unique_ptr<CChange>> m_LoadedChanges;
  std::int32_t m_SavedFilePosition = -1;
  std::int32_t m_LoadChangeCount = 0;
  // The engine's count of refused modifications when the chart's structure was handed to it, and
  // the message of a load that came out short, shown once the engine is let go.
  std::uint32_t m_RefusalsBeforeLoad = 0;
  std::string m_LoadShortText;
  bool m_bHistoryCommandRunning = false;
  bool m_bDestroyed = false;
  bool m_bStarted = false;
  bool m_bDisplayThreadLeftBehind = false;
  bool m_bEngineLeftBehind = false;

  std::unique_ptr<CComponentChart> m_pComponentChart;
  std::unique_ptr<CImageChart> m_pImageChart;
  std::unique_ptr<CChartReflector> m_pReflector;
  std::unique_ptr<CRecoveryFile> m_pRecovery;
  std::unique_ptr<CChartLayout> m_pLayout;
  std::unique_ptr<CChartPainter> m_pPainter;
  std::unique_ptr<CPanelLayout> m_pPanels;
  bool m_bLargeChart = false;
  TTypedList<QWidget> m_EditorForms{false};
  std::unique_ptr<TProcessingThrd> m_pProcessingThrd;
  std::unique_ptr<CDisplayWindows> m_pDisplays;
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
