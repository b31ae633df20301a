// The real main window, offscreen: start-up from the command line, the timer, shutdown of both
// threads, the hold keys in every window, the shortcut filter, the idle work with the devices,
// plug-ins and MIDI-driven sliders, and the help pages.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QDateTime>
#include <QFileDialog>
#include <QHeaderView>
#include <QLocale>
#include <QTreeView>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/OutOfRangeCharts.h"
#include "support/GuiTestApp.h"
#include "TestItems.h"
#include "chart/CChange.h"
#include "chart/CChartFile.h"
#include "chart/CChartFileSaver.h"
#include "chart/CChartFileWriter.h"
#include "chart/CTemplateComponent.h"
#include "chart/CVolSettings.h"
#include "chart/HoldKeys.h"
#include "chart/CUserAction.h"
#include "chart/EngineState.h"
#include "chart/CompType.h"
#include "chart/CreateComponent.h"
#include "chart/TProcessingThrd.h"
#include "widgets/TDrawingPanel.h"
#include "devices/CAsioThing.h"
#include "devices/CMidiIn.h"
#include "devices/CMidiSlider.h"
#include "devices/CPlugInHolder.h"
#include "devices/CSoundCard.h"
#include "devices/CVst.h"
#include "mainwindow/TMainForm.h"
#include "mainwindow/THelpWindow.h"
#include "componentwindows/TOverWriteForm.h"
#include "platform/gui/TMessageBox.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/TThread.h"
#include "platform/registry/TRegistry.h"

namespace tarvex {
namespace {

using Log = std::vector<std::string>;

using test::TestChange;
using test::TestComponent;

// Holds a thread in a call that ignores every request to end, as a hung driver or plug-in
// would, until the test lets go.
struct Hang {
  std::atomic<bool> m_bOn{false};
  std::atomic<bool> m_bIn{false};
  std::atomic<int> m_Entered{0};  // threads that have entered the hang
  void Enter() {
    m_Entered.fetch_add(1);
    m_bIn = true;
    while (m_bOn) Sleep(1);
  }
};

// A display thread that sleeps between short updates, like the real one; or one that never
// reaches its idle state; or one that hangs.
class FakeDisplayThread : public TThread {
 public:
  FakeDisplayThread(bool neverIdle, Hang& hang) : m_bNeverIdle(neverIdle), m_Hang(hang) {}
  ~FakeDisplayThread() override { Destroy(); }
  std::atomic<bool> m_bIdle{false};
  std::atomic<int> m_Passes{0};

 protected:
  void Execute() override {
    while (!Terminated()) {
      CheckSuspend();
      if (m_Hang.m_bOn) m_Hang.Enter();
      ++m_Passes;
      m_bIdle = !m_bNeverIdle;
      Sleep(5);
      m_bIdle = false;
      Sleep(1);
    }
  }

 private:
  const bool m_bNeverIdle;
  Hang& m_Hang;
};

// A low-latency host whose housekeeping, run by the engine, can hang.
class HangingHost final : public CAsioThing {
 public:
  explicit HangingHost(Hang& hang) : m_Hang(hang) {}
  bool Poll() override {
    if (m_Hang.m_bOn) m_Hang.Enter();
    return false;
  }

 private:
  Hang& m_Hang;
};

class FakeDisplays : public CDisplayWindows {
 public:
  FakeDisplays(Log& log, bool neverIdle, Hang& hang, std::unique_ptr<FakeDisplayThread>& leftBehind)
      : m_Log(log), m_bNeverIdle(neverIdle), m_Hang(hang), m_pLeftBehind(leftBehind) {}
  void CreateThread() override {
    m_pThread = std::make_unique<FakeDisplayThread>(m_bNeverIdle, m_Hang);
    m_Log.push_back("CreateThread");
  }
  void CreateWindows(QWidget* scope, QWidget* spec) override {
    m_Log.push_back(scope != nullptr && spec != nullptr ? "CreateWindows" : "CreateWindows without panels");
  }
  void HandOverGraphs() override { m_Log.push_back("HandOverGraphs"); }
  TThread* Thread() override { return m_pThread.get(); }
  bool ThreadIdle() const override { return m_pThread && m_pThread->m_bIdle.load(); }
  void PrepareStop() override { m_Log.push_back("PrepareStop"); }
  void DestroyThread() override {
    m_Log.push_back(m_pThread->Suspended() || m_pThread->Finished() ? "DestroyThread at rest" : "DestroyThread running");
    m_pThread.reset();
  }
  void LeaveBehind() override {
    m_Log.push_back(m_pThread ? "LeaveBehind with thread" : "LeaveBehind");
    m_pLeftBehind = std::move(m_pThread);  // the test ends it once the hang is over
  }
  void RefreshWindows() override { ++m_Refreshes; }
  void DeleteWindows() override {
    m_Log.push_back(EngineState().m_pProcessingThrd.load() == nullptr ? "DeleteWindows after engine" : "DeleteWindows before engine");
  }
  int m_Refreshes = 0;

 private:
  Log& m_Log;
  const bool m_bNeverIdle;
  Hang& m_Hang;
  std::unique_ptr<FakeDisplayThread>& m_pLeftBehind;
  std::unique_ptr<FakeDisplayThread> m_pThread;
};

// A device that opens at once and counts the watchdog's kicks.
class KickedDevice final : public TAudioDeviceA_CPP {
 public:
  explicit KickedDevice(bool input) : TAudioDeviceA_CPP(input, 48000, 16, 2) {}
  ~KickedDevice() override { Close(); }
  void Watchdog() override { ++m_Kicks; }
  int m_Kicks = 0;

 protected:
  bool Start() override { return true; }
};

// A low-latency host that notes, as it goes, whether the program was ending and the engine gone.
class RecordingHost final : public CAsioThing {
 public:
  explicit RecordingHost(Log& log) : m_Log(log) {}
  ~RecordingHost() override {
    m_Log.push_back(std::string(Devices().ShuttingDown.load() ? "host deleted, shutting down" : "host deleted") +
                    (EngineState().m_pProcessingThrd.load() == nullptr ? ", after engine" : ", before engine"));
  }

 private:
  Log& m_Log;
};

// An empty chart file whose first four bytes are magic.
std::string WriteChart(const QTemporaryDir& dir, const std::string& name, std::uint32_t magic) {
  const std::string path = dir.path().toStdString() + "/" + name;
  const TTypedList<CChange> none(true);
  CChartFileSaver().Save(
      path, [&](CChartFileWriter& file) { CChartFile::Write(file, CMemoTextInfo{}, -1, none, CChartStructure{}, magic); },
      CTextCoding());
  return path;
}

class MainFormTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::GuiTestApp(); }

  void SetUp() override {
    MainFormServices() = CMainFormServices{};
    MainFormServices().CreateDisplays = [this] {
      return std::make_unique<FakeDisplays>(m_Log, m_bNeverIdle, m_Hang, m_pLeftBehindDisplayThread);
    };
    test::NoteMessagesAndForgetSettings(m_Messages);
  }
  void TearDown() override {
    // The services a test installed capture its locals: gone before the window's shutdown.
    MainFormServices() = CMainFormServices{};
    if (m_pForm) m_pForm->SetTickSource(nullptr);
    m_pForm.reset();
    SetMessageBoxHook(nullptr);
    HistoryState().m_ChangeList.Clear();
    HistoryState().m_UserActions.Clear();
    HistoryState().m_CurrentAction = -1;
    HistoryState().m_TargetIndex = -1;
    ClearHolds();
  }
  static void ClearHolds() {
    HistoryState().m_bPauseHold = false;
    HistoryState().m_bCombineHold = false;
    HistoryState().m_bTimeHold = false;
  }

  // A main window with the command line in its caption, started by its first tick.
  TMainForm& StartForm(const std::string& commandLine) {
    m_pForm = std::make_unique<TMainForm>();
    m_pForm->setWindowTitle(QString::fromStdString(commandLine));
    m_pForm->Timer1Timer();
    return *m_pForm;
  }

  Log m_Log;
  bool m_bNeverIdle = false;
  Hang m_Hang;
  std::unique_ptr<FakeDisplayThread> m_pLeftBehindDisplayThread;
  std::vector<std::string> m_Messages;
  std::unique_ptr<TMainForm> m_pForm;
  QTemporaryDir m_Dir;
};

// Qt warns on every start without a runtime folder; the application gives the process a private
// one where the session has none.
TEST(ApplicationTest, TheProcessHasAPrivateRuntimeFolderAndQtFindsItSilently) {
  test::GuiTestApp();
  const char* folder = std::getenv("XDG_RUNTIME_DIR");
  ASSERT_NE(folder, nullptr);
  struct stat info {};
  ASSERT_EQ(stat(folder, &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(info.st_uid, getuid());
  static std::vector<std::string> warnings;
  const QtMessageHandler previous = qInstallMessageHandler(
      [](QtMsgType, const QMessageLogContext&, const QString& text) { warnings.push_back(text.toStdString()); });
  const QString found = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  qInstallMessageHandler(previous);
  EXPECT_EQ(found.toStdString(), folder);
  EXPECT_TRUE(warnings.empty()) << warnings.front();
}

TEST_F(MainFormTest, CommandLineOpensTheChartWithoutItsQuotes) {
  const std::string chart = WriteChart(m_Dir, "My Chart.trx", 0x9E479A31);
  const std::string bad = WriteChart(m_Dir, "Bad.trx", 0x9F479A31);
  const std::string tooShort = m_Dir.path().toStdString() + "/Short.trx";
  std::ofstream(tooShort) << "1";
  const std::string base = " Tarvex 2.1";
  const std::string dir = m_Dir.path().toStdString();
  // Started from the charts' own folder, where a relative name is the user's.
  const std::filesystem::path started = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  const std::string cannot = "Tarvex: cannot open the chart \"";
  struct Case {
    std::string commandLine;
    std::string caption;
    std::string recent;  // empty: no recent entry
    std::vector<std::string> messages;
    std::string errorLine;  // what start-up writes on standard error
  };
  const Case cases[] = {
      {"\"" + chart + "\"", " My Chart.trx - " + base, chart, {}, ""},
      {chart, " My Chart.trx - " + base, chart, {}, ""},
      {"\"" + chart, " My Chart.trx - " + base, chart, {}, ""},
      {"My Chart.trx", " My Chart.trx - " + base, chart, {}, ""},
      {"\"./My Chart.trx\"", " My Chart.trx - " + base, chart, {}, ""},
      {"", base, "", {}, ""},
      {"\"", base, "", {}, ""},
      {"\"\"", base, "", {}, ""},
      {dir + "/missing.trx", base, "", {}, cannot + dir + "/missing.trx\": no such file\n"},
      {"missing.trx", base, "", {}, cannot + dir + "/missing.trx\": no such file\n"},
      {dir, base, "", {}, cannot + dir + "\": not a file\n"},
      {"\"" + bad + "\"", base, "", {": Not a valid chart!"}, cannot + bad + "\": Not a valid chart!\n"},
      {tooShort, base, "", {": Not a valid chart!"}, cannot + tooShort + "\": Not a valid chart!\n"},
  };
  // Charts with a value out of range (a rate no sub-group may hold, a NaN setting) are refused the
  // same way, before anything of them reaches the engine.
  std::vector<Case> all(std::begin(cases), std::end(cases));
  for (const test::OutOfRangeChart& damaged : test::OutOfRangeCharts()) {
    const std::string path = dir + "/" + damaged.m_Name + ".trx";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(damaged.m_Bytes.data()), static_cast<std::streamsize>(damaged.m_Bytes.size()));
    all.push_back({path, base, "", {": Not a valid chart!"}, cannot + path + "\": Not a valid chart!\n"});
  }
  for (const Case& c : all) {
    SCOPED_TRACE(c.commandLine);
    m_Messages.clear();
    testing::internal::CaptureStderr();
    TMainForm& form = StartForm(c.commandLine);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.errorLine);
    EXPECT_EQ(form.windowTitle().toStdString(), c.caption);
    EXPECT_EQ(form.WindowTitle(), base);
    EXPECT_EQ(m_Messages, c.messages);
    if (c.recent.empty()) {
      EXPECT_TRUE(form.ChartPath().empty());
    } else {
      EXPECT_EQ(form.ChartPath(), c.recent);
      ASSERT_FALSE(form.RecentFiles().empty());
      EXPECT_EQ(form.RecentFiles().front(), c.recent);
      const QList<QAction*> items = form.Reopen1->actions();
      ASSERT_GE(items.size(), 3);
      EXPECT_EQ(items[0]->text().toStdString(), "&0   " + c.recent);
      EXPECT_FALSE(items[0]->isEnabled()) << "the open chart cannot be reopened";
      EXPECT_EQ(items.back()->text().toStdString(), "      Clear list");
    }
    m_pForm.reset();
    TRegistry().DeleteKey("Software\\Hollenby\\Tarvex");
  }
  std::filesystem::current_path(started);
}

// The window hands the plug-in holders its editor-window factory where editors embed (X11); on
// any other display a factory left from before is cleared, and no editor is offered.
TEST_F(MainFormTest, PlugInEditorsAreOfferedOnlyWhereTheyEmbed) {
  Devices().PlugInEditorFactory = [] { return static_cast<CPlugInEditorWindow*>(nullptr); };
  m_pForm = std::make_unique<TMainForm>();
  EXPECT_EQ(Devices().PlugInEditorFactory != nullptr, QGuiApplication::platformName() == QLatin1String("xcb"));
  m_pForm.reset();
  Devices().PlugInEditorFactory = nullptr;
}

// The window asks to be maximised; until a window manager does it (or where none does) it shows
// at its own size, which never passes the screen's edges (here 800x600) and still fills most of it.
TEST_F(MainFormTest, TheWindowFitsTheScreenBeforeItIsMaximised) {
  m_pForm = std::make_unique<TMainForm>();
  const QSize screen = m_pForm->screen()->availableGeometry().size();
  EXPECT_TRUE(m_pForm->windowState() & Qt::WindowMaximized);
  const QSize normal = m_pForm->normalGeometry().size();
  EXPECT_LE(normal.width(), screen.width()) << "normal size " << normal.width() << "x" << normal.height();
  EXPECT_LE(normal.height(), screen.height()) << "normal size " << normal.width() << "x" << normal.height();
  EXPECT_GE(normal.width(), screen.width() / 2);
  EXPECT_GE(normal.height(), screen.height() / 2);
}

TEST_F(MainFormTest, StartUpOrderThenTimerAt150Ms) {
  m_pForm = std::make_unique<TMainForm>();
  TMainForm& form = *m_pForm;
  EXPECT_EQ(form.Timer1->interval(), 500);
  EXPECT_TRUE(form.Timer1->isActive());
  EXPECT_EQ(form.ProcessingThread(), nullptr) << "no thread before the first tick";
  EXPECT_TRUE(m_Log.empty());

  // The first tick comes from the timer itself, within its 500 ms.
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.ProcessingThread() != nullptr; }, 2000));
  EXPECT_EQ(m_Log, (Log{"CreateThread", "CreateWindows", "HandOverGraphs"}));
  ASSERT_NE(form.Displays(), nullptr);
  EXPECT_FALSE(form.Displays()->Thread()->Finished());
  EXPECT_EQ(form.ProcessingThread()->m_pChart, form.ComponentChart());
  EXPECT_EQ(form.Timer1->interval(), 150);
  EXPECT_TRUE(form.Timer1->isActive());

  // The ticks come every 150 ms and each refreshes the displays.
  std::vector<std::uint64_t> ticks;
  QObject::connect(form.Timer1, &QTimer::timeout, [&] { ticks.push_back(GetTickCount64()); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return ticks.size() >= 5; }, 3000));
  // No tick comes early; a loaded machine may delay one, not the run of them.
  std::vector<std::uint64_t> gaps;
  for (std::size_t i = 1; i < ticks.size(); ++i) gaps.push_back(ticks[i] - ticks[i - 1]);
  std::sort(gaps.begin(), gaps.end());
  EXPECT_GE(gaps.front(), 130u);
  EXPECT_LE(gaps[gaps.size() / 2], 300u);
  EXPECT_GE(static_cast<FakeDisplays*>(form.Displays())->m_Refreshes, 4);
}

TEST_F(MainFormTest, ClosingStopsTheDisplayThreadThenTheEngineWithinTheBound) {
  StartForm("");
  ASSERT_NE(EngineState().m_pProcessingThrd.load(), nullptr);
  EXPECT_FALSE(Devices().ShuttingDown.load());
  // A device a deleted card handed back, and the low-latency host, both go with the window.
  auto* parked = new KickedDevice(true);
  Devices().ParkedDevice[0] = parked;
  Devices().m_pAsioThing = new RecordingHost(m_Log);
  Sleep(50);  // both threads in their loops

  ASSERT_TRUE(m_pForm->close());
  const auto start = std::chrono::steady_clock::now();
  m_pForm.reset();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_LT(elapsed, std::chrono::milliseconds(3000));
  EXPECT_TRUE(Devices().ShuttingDown.load());
  EXPECT_EQ(EngineState().m_pProcessingThrd.load(), nullptr);
  EXPECT_EQ(Devices().ParkedDevice[0].load(), nullptr);
  EXPECT_EQ(Devices().m_pAsioThing.load(), nullptr);
  EXPECT_EQ(m_Log, (Log{"CreateThread", "CreateWindows", "HandOverGraphs", "PrepareStop", "DestroyThread at rest",
                        "DeleteWindows after engine", "host deleted, shutting down, after engine"}));
}

// Threads hung in calls that never reach a safe point (a driver, a plug-in) cannot be joined:
// shutdown ends at its bounds all the same and leaves them running with everything they may
// still use, so that when a hang does end, the thread finds no freed memory (ASan would say).
TEST_F(MainFormTest, ClosingEndsWithinTheBoundsWhenBothThreadsHang) {
  TMainForm& form = StartForm("");
  auto* host = new HangingHost(m_Hang);
  m_Hang.m_bOn = true;
  Devices().m_pAsioThing = host;
  // An idle engine sleeps until woken: the real host is made on the engine's own thread, this one
  // from outside, so the engine is woken to poll it. Both threads must be in the hang.
  WakeEngine();
  ASSERT_TRUE(QTest::qWaitFor([&] { return m_Hang.m_Entered.load() >= 2; }, 5000));
  form.SetThreadTimeouts(300, 100);
  TProcessingThrd* engine = form.ProcessingThread();
  CComponentChart* chart = form.ComponentChart();
  HistoryState().m_ChangeList.Add(new TestChange);  // read by the engine's cycle once the hang ends

  ASSERT_TRUE(form.close());
  const auto start = std::chrono::steady_clock::now();
  m_pForm.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2 * (300 + 100 + 100) + 500));
  EXPECT_EQ(m_Log, (Log{"CreateThread", "CreateWindows", "HandOverGraphs", "PrepareStop", "LeaveBehind with thread"}));
  EXPECT_EQ(EngineState().m_pProcessingThrd.load(), engine);
  EXPECT_EQ(Devices().m_pAsioThing.load(), host);
  EXPECT_EQ(HistoryState().m_ChangeList.Count(), 1);
  ASSERT_NE(m_pLeftBehindDisplayThread, nullptr);

  // The hang ends: both threads see they were told to end, and finish.
  m_Hang.m_bOn = false;
  engine->WaitFor();
  m_pLeftBehindDisplayThread->WaitFor();
  delete engine;
  m_pLeftBehindDisplayThread.reset();
  delete chart;
  delete host;
}

// Only the thread that hangs is left behind; the other one is stopped and destroyed as usual.
TEST_F(MainFormTest, AHungDisplayThreadIsLeftBehindAndTheEngineStopped) {
  TMainForm& form = StartForm("");
  m_Hang.m_bOn = true;
  ASSERT_TRUE(QTest::qWaitFor([&] { return m_Hang.m_bIn.load(); }, 5000));
  form.SetThreadTimeouts(300, 100);
  EXPECT_TRUE(form.StopDisplayThread());
  EXPECT_TRUE(form.DisplayThreadLeftBehind());
  EXPECT_FALSE(form.StopProcessingThread());
  EXPECT_FALSE(form.EngineLeftBehind());
  EXPECT_EQ(EngineState().m_pProcessingThrd.load(), nullptr);
  m_pForm.reset();
  EXPECT_EQ(m_Log.back(), "LeaveBehind with thread");
  m_Hang.m_bOn = false;
  m_pLeftBehindDisplayThread->WaitFor();
  EXPECT_TRUE(m_pLeftBehindDisplayThread->Finished());
}

TEST_F(MainFormTest, CloseIsRefusedWhileTheChartLagsOrTheUserCancels) {
  TMainForm& form = StartForm("");
  // A replay runs: the target is ahead of the drawn chart. Refused without a question.
  HistoryState().m_TargetIndex = 0;
  EXPECT_FALSE(form.close());
  EXPECT_TRUE(form.Timer1->isActive());
  HistoryState().m_TargetIndex = -1;

  // Unsaved actions: the question; Cancel keeps the window open with its timer running.
  CUserAction::Record(nullptr, false, false, 0);
  HistoryState().m_CurrentAction = 0;
  std::vector<std::string> asked;
  auto answer = [&](int button) {
    QTimer::singleShot(0, [&asked, button] {
      QWidget* dialog = QApplication::activeModalWidget();
      ASSERT_NE(dialog, nullptr);
      asked.push_back(dialog->windowTitle().toStdString());
      static_cast<QDialog*>(dialog)->done(button);
    });
  };
  answer(2);
  EXPECT_FALSE(form.close());
  EXPECT_TRUE(form.Timer1->isActive());
  // Yes, then Cancel in the save dialog, keeps the window open: nothing is lost.
  QTimer::singleShot(0, [&asked] {
    static_cast<QDialog*>(QApplication::activeModalWidget())->done(6);
    QTimer::singleShot(0, [&asked] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      asked.push_back("save dialog");
      dialog->reject();
    });
  });
  EXPECT_FALSE(form.close());
  answer(7);
  EXPECT_TRUE(form.close());
  EXPECT_FALSE(form.Timer1->isActive());
  EXPECT_EQ(asked, (std::vector<std::string>{"Chart has changed", "save dialog", "Chart has changed"}));
}

TEST_F(MainFormTest, RecentFilesAndFoldersSurviveARestart) {
  const std::string chart = WriteChart(m_Dir, "a.trx", 0x9E479A31);
  TMainForm& first = StartForm(chart);
  const std::string vst = first.ProgramFolder() + "/VST Plug-Ins";
  for (const char* folder : {"Charts", "VST Plug-Ins", "MIDI files", "Wav Files"})
    EXPECT_TRUE(QDir(QString::fromStdString(first.ProgramFolder() + "/" + folder)).exists()) << folder;
  EXPECT_EQ(first.Folders().VstFolder, vst);
  m_pForm.reset();

  TMainForm& second = StartForm("");
  ASSERT_EQ(second.RecentFiles().size(), 1u);
  EXPECT_EQ(second.RecentFiles()[0], chart);
  EXPECT_TRUE(second.Reopen1->actions()[0]->isEnabled()) << "no chart is open now";
}

TEST_F(MainFormTest, HoldKeysActInEveryWindowAndIgnoreAutoRepeat) {
  TMainForm& form = StartForm("");
  TOverWriteForm dialog(&form);
  dialog.show();
  QWidget other;
  other.show();
  struct Target {
    const char* name;
    QWidget* widget;
  };
  const Target targets[] = {{"dialog button", dialog.O_WButton}, {"other window", &other}, {"main window chart", form.DrawingPanel1}};
  const std::pair<Qt::Key, std::atomic<bool>*> keys[] = {
      {Qt::Key_F5, &HistoryState().m_bPauseHold}, {Qt::Key_F6, &HistoryState().m_bCombineHold}, {Qt::Key_F7, &HistoryState().m_bTimeHold}};
  for (const Target& t : targets) {
    for (const auto& [key, flag] : keys) {
      SCOPED_TRACE(std::string(t.name) + " key " + std::to_string(key - Qt::Key_F1 + 1));
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
      QApplication::sendEvent(t.widget, &press);
      EXPECT_TRUE(flag->load());
      // X11 repeats a held key as release/press pairs marked as auto-repeat.
      for (int i = 0; i < 3; ++i) {
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(t.widget, &release);
        EXPECT_TRUE(flag->load()) << "auto-repeat ended the hold";
        QKeyEvent again(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(t.widget, &again);
      }
      QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
      QApplication::sendEvent(t.widget, &release);
      EXPECT_FALSE(flag->load());
    }
  }
}

TEST_F(MainFormTest, ReleasingCombineOrTimeEndsTheCombinedRun) {
  struct Case {
    std::vector<std::uint16_t> downs;
    std::uint16_t up;
    bool combinedAfter;
  };
  const Case cases[] = {
      {{0x75}, 0x75, false},        // F6 released
      {{0x76}, 0x76, false},        // F7 released, F6 not held
      {{0x75, 0x76}, 0x76, true},   // F7 released while F6 held: the run goes on
      {{0x74}, 0x74, true},         // F5 has nothing to do with runs
      {{}, 0x41, true},             // other keys do nothing
  };
  for (const Case& c : cases) {
    HistoryState().m_ChangeList.Clear();
    HistoryState().m_ChangeList.Add(new TestChange);
    HistoryState().m_ChangeList.Last()->m_bCombined = true;
    for (std::uint16_t k : c.downs) HoldKeyDown(k);
    HoldKeyUp(c.up);
    EXPECT_EQ(HistoryState().m_ChangeList.Last()->m_bCombined, c.combinedAfter) << "key " << c.up;
    ClearHolds();
  }
  HistoryState().m_ChangeList.Clear();
  HoldKeyUp(0x75);  // an empty list: nothing to end, nothing to break
}

TEST_F(MainFormTest, HeldPauseDisablesAndDownsItsButtonAndHoldsTheEngine) {
  TMainForm& form = StartForm("");
  HoldKeyDown(0x74);
  form.UpdateHistoryControls();
  EXPECT_FALSE(form.PauseMenuItem->isEnabled());
  EXPECT_TRUE(form.PauseToolButton->isDown());
  EXPECT_TRUE(form.CombineMenuItem->isEnabled());

  // Held pause keeps the engine from applying the change it replays to.
  HistoryState().m_ChangeList.Add(new TestChange);
  HistoryState().m_TargetIndex = 0;
  Sleep(100);
  EXPECT_EQ(form.ProcessingThread()->m_AppliedIndex.load(), -1);
  HoldKeyUp(0x74);
  EXPECT_TRUE(QTest::qWaitFor([&] { return form.ProcessingThread()->m_AppliedIndex.load() == 0; }, 2000));
  form.UpdateHistoryControls();
  EXPECT_TRUE(form.PauseMenuItem->isEnabled());
  EXPECT_FALSE(form.PauseToolButton->isDown());
  // A double click on the chart clears every hold (a release lost to another program).
  for (Qt::Key key : {Qt::Key_F6, Qt::Key_F7}) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(form.DrawingPanel1, &down);
  }
  ASSERT_TRUE(HistoryState().m_bCombineHold.load());
  QTest::mouseDClick(form.DrawingPanel1, Qt::LeftButton);
  EXPECT_FALSE(HistoryState().m_bCombineHold.load());
  EXPECT_FALSE(HistoryState().m_bTimeHold.load());
  // The key whose release was lost holds again at its next press.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_F6, Qt::NoModifier);
  QApplication::sendEvent(form.DrawingPanel1, &press);
  EXPECT_TRUE(HistoryState().m_bCombineHold.load());
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_F6, Qt::NoModifier);
  QApplication::sendEvent(form.DrawingPanel1, &release);
  EXPECT_FALSE(HistoryState().m_bCombineHold.load());
}

TEST_F(MainFormTest, ShortCutFiresAtMostOncePer100Ms) {
  TMainForm& form = StartForm("");
  std::uint64_t now = 5000;
  form.SetTickSource([&now] { return now; });
  // Holding Ctrl+B (Back) over a list of steps.
  int backs = 0;
  QObject::connect(form.BackMenuItem, &QAction::triggered, [&backs] { ++backs; });
  {
    std::lock_guard<std::mutex> lock(HistoryState().m_HistoryMutex);
    for (int i = 0; i < 8; ++i) HistoryState().m_ChangeList.Add(new TestChange);
    HistoryState().m_TargetIndex = 7;
  }
  form.UpdateHistoryControls();
  ASSERT_TRUE(form.BackMenuItem->isEnabled());
  // Key repeat every 30 ms for 300 ms: fires at 0, 120 and 240.
  std::vector<std::uint64_t> fired;
  for (int t = 0; t <= 300; t += 30) {
    now = 5000 + static_cast<std::uint64_t>(t);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_B, Qt::ControlModifier, QString(), t > 0);
    const int before = backs;
    QApplication::sendEvent(form.DrawingPanel1, &key);
    if (backs != before) fired.push_back(static_cast<std::uint64_t>(t));
  }
  EXPECT_EQ(fired, (std::vector<std::uint64_t>{0, 120, 240}));
  EXPECT_EQ(HistoryState().m_TargetIndex.load(), 4);
  // A key of another window is not the main window's shortcut.
  QWidget other;
  now += 1000;
  QKeyEvent key(QEvent::KeyPress, Qt::Key_B, Qt::ControlModifier);
  QApplication::sendEvent(&other, &key);
  EXPECT_EQ(backs, 3);
}

// Keys as a person types them: the press reaches the application addressed to the main window's
// top-level QWindow, which hands the same event on to its focus widget.
TEST_F(MainFormTest, EveryShortCutTypedIntoTheWindowFiresOncePerPressAndTenASecondUnderRepeat) {
  TMainForm& form = StartForm("");
  form.Timer1->stop();  // the tick would set the menu states back
  std::uint64_t now = 5000;
  form.SetTickSource([&now] { return now; });
  form.show();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  QWindow* window = form.windowHandle();
  ASSERT_NE(window, nullptr);
  ASSERT_FALSE(form.ShortCuts().empty());
  for (const auto& [keys, action] : form.ShortCuts()) {
    SCOPED_TRACE(keys.toString().toStdString());
    // The dispatch is under test, not the commands (dialogs, history steps): count the firings only.
    QObject::disconnect(action, nullptr, &form, nullptr);
    action->setEnabled(true);
    int fired = 0;
    const QMetaObject::Connection counter = QObject::connect(action, &QAction::triggered, [&fired] { ++fired; });
    const QKeyCombination combination = keys[0];
    // Single presses, half a second apart: one firing each.
    for (int press = 1; press <= 3; ++press) {
      now += 500;
      QTest::keyClick(window, combination.key(), combination.keyboardModifiers());
      EXPECT_EQ(fired, press);
    }
    // Held for a second with the keyboard repeating every 30 ms: at most ten a second.
    fired = 0;
    now += 500;
    for (int t = 0; t < 1000; t += 30) {
      now += 30;
      QKeyEvent repeat(QEvent::KeyPress, combination.key(), combination.keyboardModifiers(), QString(), t > 0);
      QApplication::sendEvent(window, &repeat);
    }
    EXPECT_GE(fired, 8);
    EXPECT_LE(fired, 10);
    QObject::disconnect(counter);
  }
  // A key typed into another top-level window is not the main window's shortcut.
  QAction* back = form.BackMenuItem;
  int backs = 0;
  QObject::connect(back, &QAction::triggered, [&backs] { ++backs; });
  QWidget other;
  other.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
  now += 1000;
  QTest::keyClick(other.windowHandle(), Qt::Key_B, Qt::ControlModifier);
  EXPECT_EQ(backs, 0);
}

TEST_F(MainFormTest, OpenAndSaveAsDialogsStartInTheChartsFolderWhereverTheProgramWasStarted) {
  // Started from another folder, as the run script is started from the repository.
  const std::filesystem::path started = std::filesystem::current_path();
  std::filesystem::current_path(m_Dir.path().toStdString());
  TMainForm& form = StartForm("");
  const QString charts = QDir(QString::fromStdString(form.ChartsFolder())).canonicalPath();
  ASSERT_FALSE(charts.isEmpty()) << "start-up makes the Charts folder";
  struct Case {
    const char* command;
    std::function<void()> click;
  };
  const Case cases[] = {{"Open", [&form] { form.Open1Click(); }}, {"Save As", [&form] { form.Saveas1Click(); }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    QString shown;
    QTimer::singleShot(0, [&shown] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      shown = dialog->directory().canonicalPath();
      dialog->reject();
    });
    c.click();
    EXPECT_EQ(shown.toStdString(), charts.toStdString());
  }
  std::filesystem::current_path(started);
}

TEST_F(MainFormTest, IdleWorkReopensClaimedDevicesAndKicksTheOpenOnes) {
  TMainForm& form = StartForm("");
  for (const bool input : {true, false}) {
    SCOPED_TRACE(input ? "input" : "output");
    const int d = input ? 0 : 1;
    KickedDevice device(input);
    device.Claim();
    ASSERT_EQ(Devices().ClaimedDevice[d].load(), &device);
    // One idle pass: the queued device opens, and as the direction's open device is kicked.
    TApplication::Instance()->RunIdle();
    EXPECT_EQ(Devices().ClaimedDevice[d].load(), nullptr);
    EXPECT_EQ(Devices().OpenDevice[d].load(), &device);
    EXPECT_EQ(device.m_Kicks, 1);
    // The event loop runs it whenever the queue runs dry.
    QEventLoop loop;
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_GE(device.m_Kicks, 2);
    // A parked device goes at the next tick.
    Devices().ParkedDevice[d] = new KickedDevice(input);
    form.Timer1Timer();
    EXPECT_EQ(Devices().ParkedDevice[d].load(), nullptr);
  }
}

TEST_F(MainFormTest, IdleWorkMovesTheMidiInputsSlidersToTheirTargets) {
  StartForm("");
  CMidiIn input(-1);  // no device: the sliders are driven by hand
  ASSERT_EQ(Devices().CurrentMidiIn.load(), &input);
  CMidiSlider moved, still, other;
  for (CMidiSlider* slider : {&moved, &still, &other}) {
    slider->m_MidiMax = 100;
    slider->Position = 7;
  }
  ASSERT_TRUE(input.AddSlider(&moved));
  ASSERT_TRUE(input.AddSlider(&still));
  moved.RespondToMidiCC(64);
  other.RespondToMidiCC(127);  // computed, but not bound to the input
  TApplication::Instance()->RunIdle();
  EXPECT_EQ(moved.Position.load(), 50);
  EXPECT_EQ(still.Position.load(), 7);
  EXPECT_EQ(other.Position.load(), 7);
  // A target is applied once: a later move by hand stays.
  moved.Position = 20;
  TApplication::Instance()->RunIdle();
  EXPECT_EQ(moved.Position.load(), 20);
  input.RemoveSlider(&moved);
  input.RemoveSlider(&still);
}

TEST_F(MainFormTest, IdleWorkSwitchesALoadedPlugInOn) {
  StartForm("");
  ASSERT_NE(Devices().PlugInHolderList, nullptr);
  CVstSettings settings;
  std::strcpy(settings.m_VstFileName, TEST_PLUGIN_default);
  std::fill_n(settings.m_ModParams, 3, 0.5f);
  std::atomic<std::int32_t> rate{48000};
  std::unique_ptr<CComponent> component = CreateComponent(kVst, &settings, 1);
  component->m_pRate = &rate;
  component->ApplyAllSettings();
  const float in[2] = {0.5f, 0.5f};
  // Silent until the GUI's idle call has served the plug-in.
  EXPECT_EQ(component->ProcessFrame(in)[0], 0.0f);
  TApplication::Instance()->RunIdle();
  // The plug-in's answer comes a block late.
  for (int i = 0; i < CPlugInHolder::kBlockFrames; ++i) component->ProcessFrame(in);
  EXPECT_FLOAT_EQ(component->ProcessFrame(in)[0], 0.5f);
}

TEST_F(MainFormTest, DeviceMessagesFromTheEngineThreadAreShownOnTheGuiThread) {
  StartForm("");
  KickedDevice open(true);
  open.Claim();
  TApplication::Instance()->RunIdle();
  ASSERT_EQ(Devices().OpenDevice[0].load(), &open);
  // A second input device, made on another thread as the engine makes them: the message waits
  // for the GUI thread and the maker does not wait for it.
  std::thread([] { KickedDevice second(true); }).join();
  EXPECT_TRUE(m_Messages.empty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !m_Messages.empty(); }, 2000));
  EXPECT_EQ(m_Messages, (std::vector<std::string>{"Fail: Only one input device is allowed."}));
}

TEST_F(MainFormTest, AThreadThatNeverIdlesIsStoppedAtTheBoundWhileTheIdleWorkRuns) {
  // The thread may be waiting for a device that only the idle work reopens: the wait pumps
  // events and runs the idle work, and gives up at its bound.
  m_bNeverIdle = true;
  TMainForm& form = StartForm("");
  // Resumed by start-up; running once it has made a pass.
  auto* thread = static_cast<FakeDisplayThread*>(form.Displays()->Thread());
  ASSERT_TRUE(QTest::qWaitFor([thread] { return thread->m_Passes.load() > 0; }, 5000));
  std::uint64_t now = 0;
  form.SetTickSource([&now] { return now += 10; });  // each look at the clock: 10 ms on
  KickedDevice device(false);
  device.Claim();
  TApplication::Instance()->RunIdle();
  ASSERT_EQ(Devices().OpenDevice[1].load(), &device);
  const int kicksBefore = device.m_Kicks;
  EXPECT_TRUE(form.StopDisplayThread());
  EXPECT_GE(device.m_Kicks - kicksBefore, 300 - 1);  // on every pass of the 3000 ms wait
  EXPECT_EQ(m_Log.back(), "DestroyThread at rest");
}

TEST_F(MainFormTest, LeftButtonMessagesReachThePlugInWindowOnlyWhileItIsOpen) {
  TMainForm& form = StartForm("");
  Log calls;
  bool open = false;
  CMainFormServices& s = MainFormServices();
  s.VstFormOpen = [&] { return open; };
  s.VstEditorMouseDown = [&] { calls.push_back("down"); };
  s.CommitVstEditorChanges = [&] { calls.push_back("commit"); };
  form.show();
  QWindow* window = form.windowHandle();
  ASSERT_NE(window, nullptr);
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(200, 200));
  EXPECT_TRUE(calls.empty());
  open = true;
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(200, 200));
  QTest::mouseClick(window, Qt::RightButton, Qt::NoModifier, QPoint(200, 200));
  EXPECT_EQ(calls, (Log{"down", "commit"}));
}

TEST_F(MainFormTest, PointersIntoTheListAndTheChartLetGoOfDeletedItems) {
  TMainForm& form = StartForm("");
  HistoryState().m_ChangeList.Add(new TestChange);
  HistoryState().m_ChangeList.Add(new TestChange);
  form.DrawnState().m_pPrevGradualChange = HistoryState().m_ChangeList.Get(0);
  HistoryState().m_pChangeToTime = HistoryState().m_ChangeList.Get(1);
  HistoryState().m_ChangeList.Delete(1);
  EXPECT_EQ(HistoryState().m_pChangeToTime, nullptr);
  EXPECT_NE(form.DrawnState().m_pPrevGradualChange, nullptr);
  HistoryState().m_ChangeList.Delete(0);
  EXPECT_EQ(form.DrawnState().m_pPrevGradualChange, nullptr);

  auto* icon = new TImage(form.DrawingPanel1);
  auto* bevel = new TBetterBevel(form.DrawingPanel1);
  form.DrawnState().m_pPendingDeletion = icon;
  form.DrawnState().m_pAnalysedConnector = bevel;
  delete icon;
  delete bevel;
  EXPECT_TRUE(form.DrawnState().m_pPendingDeletion.isNull());
  EXPECT_TRUE(form.DrawnState().m_pAnalysedConnector.isNull());
  // A tick with nothing to point at runs through.
  form.DrawnState().m_bConnectorRepaintPending = true;
  form.Timer1Timer();
  EXPECT_FALSE(form.DrawnState().m_bConnectorRepaintPending);
}

TEST_F(MainFormTest, DelayDialogOfATimedChange) {
  TMainForm& form = StartForm("");
  struct Case {
    int answer;
    std::uint32_t duration;
    bool gradual;
  };
  const Case cases[] = {{CChange::kNoDelay, 0, false}, {1500, 1500, false}, {-800, 800, true}, {0, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // The engine runs: the last case's change goes as the window discards one (the engine may
    // still point at a ramp of it), and the new one is put in holding the list, as the engine
    // applies changes holding it.
    ClearHistory();
    {
      const auto lock = LockHistory();
      HistoryState().m_ChangeList.Add(new TestChange);
      HistoryState().m_ChangeList.Last()->m_Duration = 77;
      HistoryState().m_pChangeToTime = HistoryState().m_ChangeList.Last();
      form.DrawnState().m_WindowPosition = 0;
      HistoryState().m_TargetIndex = 0;
      HistoryState().m_bTimeHold = true;
    }
    CChange* madeGradual = nullptr;
    MainFormServices().AskDuration = [&](CChange*, CChange*) { return c.answer; };
    MainFormServices().MakeGradual = [&](CChange* change, CChange*) { madeGradual = change; };
    form.Timer1Timer();
    EXPECT_EQ(HistoryState().m_ChangeList.Last()->m_Duration, c.duration);
    EXPECT_EQ(HistoryState().m_pChangeToTime, nullptr);
    EXPECT_EQ(madeGradual != nullptr, c.gradual);
    EXPECT_EQ(form.DrawnState().m_pPrevGradualChange, c.gradual ? HistoryState().m_ChangeList.Last() : nullptr);
    form.DrawnState().m_pPrevGradualChange = nullptr;
  }
  // While the drawn chart lags the target, the dialog waits.
  HistoryState().m_pChangeToTime = HistoryState().m_ChangeList.Last();
  HistoryState().m_TargetIndex = 0;
  form.DrawnState().m_WindowPosition = -1;
  EXPECT_FALSE(form.CanSetDuration());
  HistoryState().m_pChangeToTime = nullptr;
  HistoryState().m_bTimeHold = false;
}

TEST_F(MainFormTest, ATickInsideADialogOfTheTimerDoesNothing) {
  TMainForm& form = StartForm("");
  int refreshes = 0;
  MainFormServices().AskDuration = [&](CChange*, CChange*) {
    const int before = static_cast<FakeDisplays*>(form.Displays())->m_Refreshes;
    form.Timer1Timer();  // a tick that arrives in the dialog's loop
    refreshes = static_cast<FakeDisplays*>(form.Displays())->m_Refreshes - before;
    return 10;
  };
  HistoryState().m_ChangeList.Add(new TestChange);
  HistoryState().m_pChangeToTime = HistoryState().m_ChangeList.Last();
  form.DrawnState().m_WindowPosition = 0;
  HistoryState().m_TargetIndex = 0;
  HistoryState().m_bTimeMode = true;
  form.Timer1Timer();
  HistoryState().m_bTimeMode = false;
  EXPECT_EQ(refreshes, 0);
  EXPECT_EQ(HistoryState().m_ChangeList.Last()->m_Duration, 10u);
  EXPECT_FALSE(form.DrawnState().Busy);
}

TEST_F(MainFormTest, FailedComponentsEachGetTheirDialogInOneTick) {
  TMainForm& form = StartForm("");
  TestComponent first;
  TestComponent second;
  EngineState().m_FailedComponents.Add(&first);
  EngineState().m_FailedComponents.Add(&second);
  Log dialogs;
  bool requeued = false;
  MainFormServices().HandleFailedComponent = [&](CComponent* c) {
    EngineState().m_FailedComponents.Remove(c);
    dialogs.push_back(c == &first ? "first" : "second");
    // Failing again while its dialog is open puts it back: it gets its dialog again first.
    if (c == &first && !requeued) {
      requeued = true;
      EngineState().m_FailedComponents.Add(&first);
    }
    return true;
  };
  form.Timer1Timer();
  EXPECT_EQ(dialogs, (Log{"first", "first", "second"}));
  EXPECT_TRUE(EngineState().m_FailedComponents.Empty());
}

TEST_F(MainFormTest, HelpPagesOpenInTheHelpWindowOrAClearMessage) {
  TMainForm& form = StartForm("");
  form.SetHelpFolder(TARVEX_HELP_SOURCE);
  form.Contents1Click();
  auto* help = form.findChild<THelpWindow*>();
  ASSERT_NE(help, nullptr);
  EXPECT_TRUE(help->isVisible());
  EXPECT_TRUE(help->source().toString().endsWith("contents.html"));
  EXPECT_TRUE(m_Messages.empty());

  QFile contentsFile(QString(TARVEX_HELP_SOURCE) + "/contents.html");
  ASSERT_TRUE(contentsFile.open(QIODevice::ReadOnly));
  const QString contents = QString::fromUtf8(contentsFile.readAll());
  // Every palette icon's component type has its page under its help context.
  for (TImage* icon : form.PaletteImages()) {
    form.HelpItemClick(icon);
    const int context = icon->Tag->m_Type - 13;
    EXPECT_TRUE(help->source().toString().endsWith(QString("context%1.html").arg(context))) << int(icon->Tag->m_Type);
    EXPECT_FALSE(help->toPlainText().isEmpty());
    // The contents name each page once, with the page's own title.
    const QString title = help->documentTitle();
    EXPECT_EQ(contents.count(">" + title + "</a>"), 1) << title.toStdString();
  }
  EXPECT_TRUE(m_Messages.empty());

  form.SetHelpFolder(m_Dir.path().toStdString() + "/nowhere");
  form.Contents1Click();
  ASSERT_EQ(m_Messages.size(), 1u);
  EXPECT_EQ(m_Messages[0], "Help: The help page contents.html was not found in\n" + form.HelpFolder() + ".");
}

// The chart dialogs show their columns whole: every title, and the dates, in full, and no column
// cut by the dialog's edge.
TEST_F(MainFormTest, ChartDialogsShowTheirColumnsWhole) {
  TMainForm& form = StartForm("");
  for (QFileDialog* dialog : {form.ChartOpenDialog, form.ChartSaveDialog}) {
    dialog->setWindowModality(Qt::NonModal);
    dialog->show();
    QApplication::processEvents();
    auto* view = dialog->findChild<QTreeView*>("treeView");
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->isVisible());
    QHeaderView* header = view->header();
    const int date = view->fontMetrics().horizontalAdvance(QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat));
    int shown = 0;
    for (int i = 0; i < header->count(); ++i) {
      if (header->isSectionHidden(i)) continue;
      ++shown;
      SCOPED_TRACE(header->model()->headerData(i, Qt::Horizontal).toString().toStdString());
      EXPECT_GE(header->sectionSize(i), header->sectionSizeHint(i));
      EXPECT_LE(header->sectionViewportPosition(i) + header->sectionSize(i), header->viewport()->width());
    }
    EXPECT_GE(shown, 4);
    EXPECT_GE(header->sectionSize(header->count() - 1), date);
    dialog->hide();
  }
}

TEST_F(MainFormTest, PaletteHoldsTheTypesInOrderAndConnectorHeightsFollowTheIcons) {
  TMainForm& form = StartForm("");
  const int types[23] = {16, 14, 15, 19, 40, 20, 21, 28, 25, 27, 26, 31, 32, 33, 34, 36, 41, 29, 30, 42, 22, 17, 18};
  for (int i = 0; i < 23; ++i) {
    ASSERT_NE(form.PaletteImages()[i]->Tag, nullptr);
    EXPECT_EQ(form.PaletteImages()[i]->Tag->m_Type, types[i]);
    EXPECT_EQ(form.PaletteImages()[i]->Tag->m_EditorTop, -1);
  }
  EXPECT_EQ(form.PaletteImages()[1]->toolTip(), "soundcard input");
  EXPECT_EQ(TwoChannelConnectorHeight, form.PaletteImages()[1]->height() + 4);
  EXPECT_EQ(OneChannelConnectorHeight, form.PaletteImages()[1]->height() / 2 + 4);
  EXPECT_EQ(form.findChild<QMenuBar*>(), nullptr) << "the menus open from the menu tool bar";
}

}  // namespace
}  // namespace tarvex
