// The main window's chart-file commands on the real window, offscreen, with the real engine:
// saving through the save dialog and its checks, the backup of a second save, the tutorial
// chart's protection, the close question after edits, a chart saved and opened again to the same
// bytes, the recent-file list across a restart, the shipped tutorial chart replaying its timed
// modifications, and the history commands of the Mods menu.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

#include "support/ArtefactPath.h"
#include "support/ChartWindowTest.h"
#include "support/DialogAnswers.h"
#include "support/WavBytes.h"
#include "widgets/TDrawingPanel.h"
#include "chart/CChartFile.h"
#include "chart/CChartFileSaver.h"
#include "chart/CChartFileWriter.h"
#include "chart/CHistory.h"
#include "chart/CInsOrDel.h"
#include "chart/CModifyComp.h"
#include "chart/CModifySRate.h"
#include "chart/CSettings.h"
#include "chart/CreateSettings.h"
#include "chart/TProcessingThrd.h"
#include "chart/CChartFileReader.h"
#include "devices/CReadFileComp.h"
#include "devices/CReadFileSettings.h"
#include "mainwindow/CChartDump.h"
#include "mainwindow/CChartEditor.h"
#include "mainwindow/CRecoveryFile.h"
#include "mainwindow/TMainForm.h"
#include "mainwindow/TModMemoForm.h"
#include "platform/gui/TMessageBox.h"
#include "platform/registry/TRegistry.h"

namespace tarvex {
namespace {

namespace fs = std::filesystem;

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The window starts in each test, and starts again where a test restarts the program.
class ChartFileCommandsTest : public test::ChartWindowTest {
 protected:
  void SetUp() override { StartServices(); }
  void TearDown() override {
    // The services a test installed go before the window's shutdown.
    MainFormServices() = CMainFormServices{};
    ChartWindowTest::TearDown();
  }

  void Restart() {
    m_pForm.reset();
    ClearHistory();
    StartForm();
  }

  // A component at the index of the one series.
  static void Insert(CompType type, std::uint16_t index, std::int32_t channels) {
    ChartWindowTest::Insert(type, CLocation(0, 0, 0, index, 0), channels);
  }
  static void SetValue(CompType type, std::uint16_t index, const char* name, int element, float value,
                       std::uint32_t duration = 0) {
    SetCurrentCompType(type);
    const std::unique_ptr<CSettings> settings = CreateSettings(type);
    const CLocation at(0, 0, 0, index, 0);
    Record(std::make_unique<CModifyComp>(&at, 0, duration, 0, false,
                                         settings->FindInfo(name)->CreateChange(value, element)));
  }
  // Generator -> nine-band filter -> echo at 44.1 kHz, and a higher pitch.
  void BuildChart() {
    Insert(kSigGen, 0, 1);
    const CLocation at(0, 0, 0, 0, 0);
    Record(std::make_unique<CModifySRate>(&at, 0, 44100, 0, 0));
    Insert(kFilter, 1, 2);
    Insert(kEcho, 2, 2);
    SetValue(kSigGen, 0, "Frequency", 0, 880.0f);
    Settle();
  }
  // BuildChart, then one step back: a position inside the history.
  void BuildChartAndStepBack(TMainForm& form) {
    BuildChart();
    form.BackMenuItemClick();
    Settle();
  }

  // Answers the next file dialog: types and accepts each name in turn until the dialog closes, and
  // cancels it when it is still open after the last.
  void AnswerFileDialog(std::vector<std::string> names) {
    QTimer::singleShot(0, [this, names] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      m_Proposed.push_back(dialog->selectedFiles().value(0).toStdString());
      auto* typed = dialog->findChild<QLineEdit*>("fileNameEdit");
      ASSERT_NE(typed, nullptr);
      for (const std::string& name : names) {
        typed->setText(QString::fromStdString(name));  // as the user types it
        static_cast<QDialog*>(dialog)->accept();  // as the dialog's own Save button
        if (!dialog->isVisible()) return;
      }
      dialog->reject();
    });
  }
  // Answers the save question with button (6 Yes, 7 No, 2 Cancel) and notes that it came.
  void AnswerSaveQuestion(int button) {
    QTimer::singleShot(0, [this, button] {
      QWidget* dialog = QApplication::activeModalWidget();
      ASSERT_NE(dialog, nullptr);
      m_Messages.push_back(dialog->windowTitle().toStdString());
      static_cast<QDialog*>(dialog)->done(button);
    });
  }

  std::vector<std::string> m_Proposed;
  QTemporaryDir m_Dir;
  std::string Path(const std::string& name) const { return m_Dir.path().toStdString() + "/" + name; }
};

// The save dialog refuses a name whose extension is not exactly ".trx", and the name of a real
// tutorial chart; it accepts a name without extension (saved with ".trx") and a file that only
// carries the tutorial's name.
TEST_F(ChartFileCommandsTest, SaveAsChecksTheChosenName) {
  TMainForm& form = StartForm();
  BuildChart();
  const std::string tutorial = Path("Tutorial Chart.trx");
  fs::copy_file(TARVEX_TUTORIAL_CHART, tutorial);
  const std::string tutorialBytes = Bytes(tutorial);
  const std::string wrongExtension = ": File must have extension .trx";
  const std::string readOnly =
      "Read-only file: Tutorial Chart.trx cannot be modified or over-written.\n"
      "If you wish to save your current chart, please\nselect another file name.";
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> messages;
    std::string saved;  // empty: the dialog was cancelled
  };
  const Case cases[] = {
      {{Path("a.TRX")}, {wrongExtension}, ""},
      {{Path("a.old")}, {wrongExtension}, ""},
      {{tutorial}, {readOnly}, ""},
      {{Path("a.TRX"), Path("plain")}, {wrongExtension}, Path("plain.trx")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names.back());
    m_Messages.clear();
    AnswerFileDialog(c.names);
    form.Saveas1Click();
    EXPECT_EQ(m_Messages, c.messages);
    EXPECT_EQ(form.ChartPath(), c.saved);
    EXPECT_EQ(CanUndo(), c.saved.empty()) << "the history is cleared by a save that wrote the file";
  }
  EXPECT_TRUE(fs::exists(Path("plain.trx")));
  EXPECT_FALSE(fs::exists(Path("a.TRX")));
  EXPECT_EQ(Bytes(tutorial), tutorialBytes);
  EXPECT_EQ(form.windowTitle().toStdString(), " plain.trx - " + form.WindowTitle());
  // The first dialog proposed the first free "ChartN.trx" of the Charts folder.
  ASSERT_FALSE(m_Proposed.empty());
  EXPECT_EQ(fs::path(m_Proposed[0]).parent_path().string(), form.ChartsFolder());
  EXPECT_EQ(fs::path(m_Proposed[0]).filename().string().rfind("Chart", 0), 0u);

  // A file that only has the tutorial's name is an ordinary file: it may be replaced.
  const std::string impostor = Path("sub/Tutorial Chart.trx");
  fs::create_directories(Path("sub"));
  std::ofstream(impostor) << "not the tutorial";
  m_Messages.clear();
  EXPECT_TRUE(form.ChartSaveDialogCanClose(impostor));
  EXPECT_TRUE(m_Messages.empty());
}

// Saving twice in a folder keeps the first version as "OldChart.trx"; Save after edits clears
// the history, so that closing asks again only after further edits.
TEST_F(ChartFileCommandsTest, SecondSaveKeepsTheFirstAsBackupAndTheQuestionFollowsTheEdits) {
  TMainForm& form = StartForm();
  BuildChart();
  AnswerFileDialog({Path("mine.trx")});
  form.Save1Click();
  ASSERT_EQ(form.ChartPath(), Path("mine.trx"));
  const std::string first = Bytes(Path("mine.trx"));
  EXPECT_FALSE(fs::exists(Path("OldChart.trx")));
  EXPECT_FALSE(CanUndo());

  SetValue(kSigGen, 0, "Frequency", 0, 220.0f);
  Settle();
  form.Save1Click();  // no dialog: the chart has its name
  EXPECT_EQ(Bytes(Path("OldChart.trx")), first);
  EXPECT_NE(Bytes(Path("mine.trx")), first);
  EXPECT_TRUE(m_Messages.empty());

  // Nothing recorded since the save: no question.
  EXPECT_EQ(form.CloseChart(false), 7);
  EXPECT_TRUE(m_Messages.empty());
  ASSERT_TRUE(form.OpenChartFile(Path("mine.trx"), false));
  Settle();
  EXPECT_EQ(form.CloseChart(false), 7);
  EXPECT_TRUE(m_Messages.empty()) << "opening records nothing to save";

  // An edit: the question comes; Cancel keeps the chart and its history.
  ASSERT_TRUE(form.OpenChartFile(Path("mine.trx"), false));
  Settle();
  SetValue(kSigGen, 0, "Frequency", 0, 330.0f);
  Settle();
  AnswerSaveQuestion(2);
  EXPECT_EQ(form.CloseChart(false), 2);
  EXPECT_EQ(m_Messages, std::vector<std::string>{"Chart has changed"});
  EXPECT_EQ(form.ChartPath(), Path("mine.trx"));
  EXPECT_TRUE(CanUndo());
  // Yes saves under the chart's name and closes.
  m_Messages.clear();
  const std::string before = Bytes(Path("mine.trx"));
  AnswerSaveQuestion(6);
  EXPECT_EQ(form.CloseChart(false), 6);
  EXPECT_EQ(m_Messages, std::vector<std::string>{"Chart has changed"});
  EXPECT_EQ(Bytes(Path("OldChart.trx")), before);
  EXPECT_TRUE(form.ChartPath().empty());
  EXPECT_EQ(HistoryState().m_ChangeList.Count(), 0);
}

// Steps through the history after a save are no edit while they end where the chart was saved:
// Back and Forward again leave nothing to save (Save is not offered); a chart left at another
// position, or edited, is.
TEST_F(ChartFileCommandsTest, StepsThatReturnToTheSavedPositionLeaveNothingToSave) {
  enum Move { kBack, kForward, kEdit, kComment };
  struct Case {
    const char* name;
    std::vector<Move> moves;
    bool asked;
  };
  const Case cases[] = {
      {"back and forward", {kBack, kForward}, false},
      {"back twice, forward twice", {kBack, kBack, kForward, kForward}, false},
      {"back", {kBack}, true},
      {"back, an edit, back", {kBack, kEdit, kBack}, true},
      // A comment leaves no undo step, yet the file would hold it.
      {"back, a comment, forward", {kBack, kComment, kForward}, true},
      {"a comment at the saved position", {kComment}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMainForm& form = StartForm();
    BuildChart();
    const std::string path = Path(std::string(c.name) + ".trx");
    AnswerFileDialog({path});
    form.Save1Click();
    ASSERT_EQ(form.ChartPath(), path);
    m_Messages.clear();
    float frequency = 300.0f;
    for (Move move : c.moves) {
      if (move == kBack) form.BackMenuItemClick();
      if (move == kForward) form.ForwardMenuItemClick();
      if (move == kEdit) SetValue(kSigGen, 0, "Frequency", 0, frequency += 10.0f);
      if (move == kComment) {
        QTimer::singleShot(0, [] {
          auto* memo = qobject_cast<TModMemoForm*>(QApplication::activeModalWidget());
          ASSERT_NE(memo, nullptr);
          QTest::keyClicks(memo->Memo1, "said here");
          QTest::mouseClick(memo->SaveButton, Qt::LeftButton);
        });
        QTest::mouseClick(form.ModCommentToolButton, Qt::LeftButton);
      }
      Settle();
    }
    // Save is offered exactly where closing asks.
    QTest::qWait(2 * TMainForm::kTimerIntervalMs);
    EXPECT_EQ(form.Save1->isEnabled(), c.asked) << "Save offered";
    // A question answers No; none leaves the timer nothing to do.
    QTimer::singleShot(0, [this] {
      if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        m_Messages.push_back(dialog->windowTitle().toStdString());
        dialog->done(7);
      }
    });
    EXPECT_EQ(form.CloseChart(false), 7);
    QApplication::processEvents();
    EXPECT_EQ(m_Messages, c.asked ? std::vector<std::string>{"Chart has changed"} : std::vector<std::string>{});
    m_pForm.reset();
    ClearHistory();
  }
}

// A chart saved, closed and opened again is the same chart with the same history at the same
// position: saved once more, it gives the same bytes.
TEST_F(ChartFileCommandsTest, ASavedChartOpensAgainToTheSameBytes) {
  TMainForm& form = StartForm();
  BuildChartAndStepBack(form);  // the saved position lies inside the history
  const std::int32_t position = HistoryState().m_TargetIndex.load();
  const int changes = HistoryState().m_ChangeList.Count();
  AnswerFileDialog({Path("first.trx")});
  form.Saveas1Click();
  ASSERT_EQ(form.ChartPath(), Path("first.trx"));

  ASSERT_EQ(form.CloseChart(false), 7);
  EXPECT_EQ(form.ComponentChart()->m_pGroups->Count(), 0);
  ASSERT_TRUE(form.OpenChartFile(Path("first.trx"), false));
  Settle();
  EXPECT_EQ(HistoryState().m_ChangeList.Count(), changes);
  EXPECT_EQ(form.DrawnState().m_WindowPosition, position);
  EXPECT_FALSE(CanUndo()) << "the changes that rebuilt the chart are not undoable";
  const CLocation echo(0, 0, 0, 2, 0);
  EXPECT_NE(form.ComponentChart()->GetComponent(&echo), nullptr);
  EXPECT_EQ(form.windowTitle().toStdString(), " first.trx - " + form.WindowTitle());

  AnswerFileDialog({Path("second.trx")});
  form.Saveas1Click();
  ASSERT_EQ(form.ChartPath(), Path("second.trx"));
  EXPECT_EQ(Bytes(Path("second.trx")), Bytes(Path("first.trx")));
  EXPECT_TRUE(m_Messages.empty());

  // Forward from the loaded position replays the rest of the loaded history.
  form.ForwardMenuItemClick();
  Settle();
  EXPECT_EQ(form.DrawnState().m_WindowPosition, changes - 1);
}

// A sub-group takes the rate of its read-file's file, which need not be one the sound cards offer:
// a chart saved with a file at 88200 Hz opens through the Open command, and the engine plays the
// file at that rate beside a generator and filters of the same sub-group.
TEST_F(ChartFileCommandsTest, AChartAtItsFilesRateOfAnyKindOpensAndPlays) {
  constexpr std::uint32_t kFileRate = 88200;
  const std::string wav = Path("hires.wav");
  test::Bytes samples;
  for (std::uint32_t i = 0; i < 3 * kFileRate; ++i)
    for (int channel = 0; channel < 2; ++channel)
      test::PutLE(samples, static_cast<std::uint16_t>(static_cast<std::int16_t>(8000.0 * std::sin(i * 0.05))), 2);
  test::WriteBytes(wav, test::Riff({{"fmt ", test::PcmFmt(2, kFileRate, 16)}, {"data", samples}}));

  CChartStructure chart;
  chart.m_Groups.resize(1);
  chart.m_Groups[0].m_SubGroups.resize(1);
  chart.m_Groups[0].m_SubGroups[0].m_Rate = kFileRate;
  auto& series = chart.m_Groups[0].m_SubGroups[0].m_Series;
  series.resize(2);
  CChartStructure::CIcon reader = CChartStructure::DefaultIcon(kReadFile);
  auto& file = static_cast<CReadFileSettings&>(*reader.m_pSettings);
  std::snprintf(file.m_FileName, sizeof file.m_FileName, "%s", wav.c_str());
  file.m_BitsPerSample = 16;
  file.m_NumChannels = 2;
  file.m_SampleRate = kFileRate;
  file.m_DataLength = static_cast<unsigned>(samples.size());
  series[0].m_Icons.push_back(std::move(reader));
  series[0].m_Icons.push_back(CChartStructure::DefaultIcon(kAmplify, 2));
  for (CompType type : {kSigGen, kFilter, kEcho}) series[1].m_Icons.push_back(CChartStructure::DefaultIcon(type, 2));
  CChartFileSaver saver;
  const TTypedList<CChange> none(true);
  ASSERT_TRUE(saver.SaveChart(Path("hires.trx"), CMemoTextInfo{}, -1, none, chart, CTextCoding("/opt/tarvex")))
      << saver.ErrorText();

  TMainForm& form = StartForm();
  form.setWindowState(Qt::WindowNoState);
  form.resize(1000, 700);
  form.show();
  AnswerFileDialog({Path("hires.trx")});
  form.Open1Click();
  Settle();
  ASSERT_EQ(form.ChartPath(), Path("hires.trx"));
  EXPECT_TRUE(m_Messages.empty()) << m_Messages.front();
  EXPECT_EQ(SubGroupRates(*form.ComponentChart()), "0/0=88200 ");
  ExpectDrawnRatesOfEngine();
  const CLocation readerAt(0, 0, 0, 0, 0);
  auto* component = dynamic_cast<CReadFileComp*>(form.ComponentChart()->GetComponent(&readerAt));
  ASSERT_NE(component, nullptr);
  // It plays: half a second of the file within a few seconds of the real clock.
  EXPECT_TRUE(QTest::qWaitFor([&] { return component->m_pReader->Position() > kFileRate * 4 / 2; }, 10000))
      << component->m_pReader->Position();
  EXPECT_FALSE(component->HasError()) << component->m_ErrorText;
  for (std::uint16_t i = 0; i < 3; ++i) {
    const CLocation at(0, 0, 1, i, 0);
    const CComponent* c = form.ComponentChart()->GetComponent(&at);
    ASSERT_NE(c, nullptr) << i;
    EXPECT_FALSE(c->HasError()) << i;
  }
  EXPECT_TRUE(form.grab().save(QString::fromStdString(test::PicturePath("chart-at-88200-hz"))));
  EXPECT_EQ(form.CloseChart(false), 7);
}

// The recovery file follows the history as the user edits; a clean close removes it. A workbench
// that ended without closing (its recovery folder left as a killed process leaves it) is offered
// it at the next start: yes opens the same chart, history and position under the chart's own
// name, and the folder goes on as the new workbench's own; no removes it.
TEST_F(ChartFileCommandsTest, AnUncleanEndOffersTheRecoveryFileWithTheSameChartAndHistory) {
  TMainForm& form = StartForm();
  BuildChartAndStepBack(form);
  const std::int32_t position = HistoryState().m_TargetIndex.load();
  const int changes = HistoryState().m_ChangeList.Count();
  const std::string drawn = DumpDrawnChart(form);
  ASSERT_NE(form.Recovery(), nullptr);
  const std::string path = form.Recovery()->Path();
  // Written by the timer once the engine stands at the target: the whole history and the position.
  auto holdsTheHistory = [&] {
    CChartFileReader reader{CTextCoding(form.ProgramFolder())};
    if (!fs::is_regular_file(path) || !reader.Open(path)) return false;
    const std::unique_ptr<CChartFile> file = CChartFile::Read(reader);
    return file->m_SavedIndex == position && static_cast<int>(file->m_LoadedChanges.size()) == changes;
  };
  ASSERT_TRUE(QTest::qWaitFor(holdsTheHistory, 5000));
  const fs::path folder = fs::path(path).parent_path();
  const fs::path kept = Path("kept");
  fs::copy(folder, kept);
  m_pForm.reset();
  EXPECT_FALSE(fs::exists(folder)) << "a clean close leaves nothing to recover";

  int answer = IDYES;
  std::vector<std::string> asked;
  SetMessageBoxHook([&](const std::string& text, const std::string& caption, std::uint32_t) {
    asked.push_back(caption + ": " + text);
    return answer;
  });
  const std::string question = "Recovery: Tarvex ended without closing the last time.\nOpen the chart as it was "
                               "then, with its history?";
  fs::copy(kept, folder);
  ClearHistory();
  TMainForm& again = StartForm();
  Settle();
  EXPECT_EQ(asked, std::vector<std::string>{question});
  EXPECT_EQ(HistoryState().m_ChangeList.Count(), changes);
  EXPECT_EQ(again.DrawnState().m_WindowPosition, position);
  EXPECT_EQ(DumpDrawnChart(again), drawn);
  EXPECT_EQ(again.ChartPath(), "") << "a chart never saved stays unnamed";
  EXPECT_FALSE(fs::exists(folder)) << "taken over by this workbench";
  EXPECT_TRUE(again.Recovery()->Exists());
  // The recovered chart is unsaved work: Save is offered, and Close asks to save it, through the
  // save dialog as the chart was never saved.
  EXPECT_TRUE(QTest::qWaitFor([&] { return again.Save1->isEnabled(); }, 2000)) << "Save is not offered";
  {
    test::DialogAnswers answers;
    bool questioned = false;
    answers.Then([&](QDialog* dialog) {
      questioned = dialog->windowTitle() == "Chart has changed";
      dialog->done(6);
    });
    answers.Then([&](QDialog* dialog) {
      auto* typed = dialog->findChild<QLineEdit*>("fileNameEdit");
      ASSERT_NE(typed, nullptr);
      typed->setText(QString::fromStdString(Path("recovered.trx")));
      dialog->accept();
    });
    again.Close1Click();
    EXPECT_TRUE(questioned) << "no save question";
    EXPECT_TRUE(answers.Done());
    CChartFileReader reader{CTextCoding(again.ProgramFolder())};
    ASSERT_TRUE(reader.Open(Path("recovered.trx"))) << "not saved";
    EXPECT_EQ(static_cast<int>(CChartFile::Read(reader)->m_LoadedChanges.size()), changes);
  }

  m_pForm.reset();
  fs::copy(kept, folder);
  ClearHistory();
  answer = IDNO;
  TMainForm& refused = StartForm();
  Settle();
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(refused.ComponentChart()->m_pGroups->Count(), 0);
  EXPECT_FALSE(fs::exists(folder));
}

// The recovery file goes on protecting the history when its folder goes or cannot be written: a
// folder removed is made again at the next change without a word; a file that cannot be written,
// and a settings folder that cannot hold the recovery folder at the start, are told once with the
// reason, and the file is written at the first change after it can be.
TEST_F(ChartFileCommandsTest, TheRecoveryFileOutlivesItsFolderAndSaysOnceWhenItCannotBeWritten) {
  enum class Break { kFolderRemoved, kFileInTheWay, kRootInTheWayAtStart };
  struct Case {
    const char* name;
    Break how;
    bool told;
  };
  const Case cases[] = {
      {"its folder removed", Break::kFolderRemoved, false},
      {"a folder where the file goes", Break::kFileInTheWay, true},
      {"a file where the settings' recovery folder goes", Break::kRootInTheWayAtStart, true},
  };
  const fs::path root = CRecoveryFile::RecoveryRoot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_Messages.clear();
    if (c.how == Break::kRootInTheWayAtStart) {
      fs::remove_all(root);
      fs::create_directories(root.parent_path());
      std::ofstream(root) << "in the way";
    }
    TMainForm& form = StartForm();
    ASSERT_NE(form.Recovery(), nullptr);
    // The recovery file holds the whole history as it stands.
    const auto holdsTheHistory = [&] {
      const std::string path = form.Recovery()->Path();
      CChartFileReader reader{CTextCoding(form.ProgramFolder())};
      if (!fs::is_regular_file(path) || !reader.Open(path)) return false;
      const std::unique_ptr<CChartFile> file = CChartFile::Read(reader);
      return static_cast<int>(file->m_LoadedChanges.size()) == HistoryState().m_ChangeList.Count();
    };
    const auto told = [&] {
      int n = 0;
      for (const std::string& m : m_Messages)
        if (m.rfind("Recovery: Unsaved work is not protected against a crash", 0) == 0) ++n;
      return n;
    };
    BuildChart();
    fs::path inTheWay;
    if (c.how != Break::kRootInTheWayAtStart) {
      ASSERT_TRUE(QTest::qWaitFor(holdsTheHistory, 5000));
      const fs::path folder = fs::path(form.Recovery()->Path()).parent_path();
      if (c.how == Break::kFolderRemoved) fs::remove_all(folder);
      if (c.how == Break::kFileInTheWay) {
        inTheWay = form.Recovery()->Path();
        fs::remove(inTheWay);
        fs::create_directory(inTheWay);
      }
    } else {
      inTheWay = root;
    }
    float frequency = 300.0f;
    SetValue(kSigGen, 0, "Frequency", 0, frequency += 10.0f);
    Settle();
    if (c.told) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return told() == 1; }, 8000)) << "not told";
      EXPECT_NE(m_Messages.back().find(inTheWay.string()), std::string::npos) << "the reason names the place: " << m_Messages.back();
      // The first failure's reason, not that of the attempts it made fail after it.
      if (c.how == Break::kRootInTheWayAtStart) {
        EXPECT_NE(m_Messages.back().find("The folder " + root.string() + " cannot be made: "), std::string::npos)
            << m_Messages.back();
      }
      // Told once: a further change that cannot be written either says nothing more.
      SetValue(kSigGen, 0, "Frequency", 0, frequency += 10.0f);
      Settle();
      QTest::qWait(2500);
      EXPECT_EQ(told(), 1);
      fs::remove_all(inTheWay);
      SetValue(kSigGen, 0, "Frequency", 0, frequency += 10.0f);
      Settle();
    }
    EXPECT_TRUE(QTest::qWaitFor(holdsTheHistory, 8000)) << "the latest history never reached the recovery file";
    EXPECT_EQ(told(), c.told ? 1 : 0);
    m_pForm.reset();
    ClearHistory();
  }
}

// "Clear previous mods" takes changes off the front of the list: the loops of those that stay
// keep their starts (a loop whose start was cut loops from the first change that stays), so that
// the chart saved then reopens to the same changes and loops, and replays to the same end.
TEST_F(ChartFileCommandsTest, ClearPreviousModsKeepsTheLoopsThroughSaveAndReopen) {
  const struct {
    const char* name;
    int backs;           // Back steps from the end before the clear
    bool splitLoop;      // the loop's first change is a step of its own
    int kept;            // changes left
    std::int32_t loopBack;
  } cases[] = {
      {"cut before the loop", 1, false, 3, 0},
      {"cut inside the loop", 1, true, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TMainForm& form = StartForm();
    // Two plain changes, then a loop of three timed ones played twice.
    Insert(kSigGen, 0, 1);
    const CLocation at(0, 0, 0, 0, 0);
    Record(std::make_unique<CModifySRate>(&at, 0, 8000, 0, 0));
    for (float f : {500.0f, 600.0f, 700.0f}) SetValue(kSigGen, 0, "Frequency", 0, f);
    Settle();
    {
      // As the delay and cycles dialogs leave them.
      const auto lock = LockHistory();
      for (int i = 2; i < 5; ++i) {
        CChange* change = HistoryState().m_ChangeList.Get(i);
        change->m_Duration = 20;
        change->m_RepeatCount = 2;
        change->m_bCombined = i < 4 && !(c.splitLoop && i == 2);
      }
      HistoryState().m_ChangeList.Get(4)->m_LoopBackIndex = 2;
    }
    for (int i = 0; i < c.backs; ++i) {
      form.BackMenuItemClick();
      Settle();
    }
    form.Clearpreviousmods1Click();
    Settle();
    ASSERT_EQ(HistoryState().m_ChangeList.Count(), c.kept);
    EXPECT_EQ(HistoryState().m_ChangeList.Last()->m_LoopBackIndex, c.loopBack);
    const std::string path = Path("cleared.trx");
    ASSERT_TRUE(form.WriteChartFile(path));
    const std::string bytes = Bytes(path);
    m_pForm.reset();
    ClearHistory();

    TMainForm& reopened = StartForm();
    ASSERT_TRUE(reopened.OpenChartFile(path, true));
    Settle();
    EXPECT_TRUE(m_Messages.empty()) << m_Messages.front();
    ASSERT_EQ(HistoryState().m_ChangeList.Count(), c.kept);
    const CChange* end = HistoryState().m_ChangeList.Last();
    EXPECT_EQ(end->m_LoopBackIndex, c.loopBack);
    EXPECT_EQ(end->m_RepeatCount, 2);
    ASSERT_TRUE(reopened.WriteChartFile(Path("again.trx")));
    EXPECT_EQ(Bytes(Path("again.trx")), bytes) << "the same list, loops and position";
    // The replay from the start plays the loop and ends on its last change.
    while (HistoryState().m_TargetIndex.load() >= 0) {
      reopened.BackMenuItemClick();
      Settle();
    }
    while (HistoryState().m_TargetIndex.load() < c.kept - 1) {
      reopened.ForwardMenuItemClick();
      Settle();
    }
    const CLocation generatorAt(0, 0, 0, 0, 0);
    EXPECT_EQ(reopened.ComponentChart()->GetComponent(&generatorAt)->GetSettings()->FindInfo("Frequency")->GetScaledValue(0),
              700.0f);
    m_pForm.reset();
    ClearHistory();
    m_Messages.clear();
  }
}

// Each workbench keeps its own recovery file, locked while it runs: another one offers only the
// files whose workbench is gone, newest first, and a comment given to a modification reaches the
// file like any edit.
TEST_F(ChartFileCommandsTest, ARunningWorkbenchsRecoveryFileIsItsOwn) {
  TMainForm& form = StartForm();
  BuildChart();
  const std::string path = form.Recovery()->Path();
  const auto written = [&](const char* comment) {
    CChartFileReader reader{CTextCoding(form.ProgramFolder())};
    if (!fs::is_regular_file(path) || !reader.Open(path)) return false;
    const std::unique_ptr<CChartFile> file = CChartFile::Read(reader);
    return !file->m_LoadedChanges.empty() &&
           std::string(file->m_LoadedChanges.back()->m_Memo.m_Text) == comment;
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return written(""); }, 5000));
  QTimer::singleShot(0, [] {
    auto* memo = qobject_cast<TModMemoForm*>(QApplication::activeModalWidget());
    ASSERT_NE(memo, nullptr);
    QTest::keyClicks(memo->Memo1, "higher now");
    QTest::mouseClick(memo->SaveButton, Qt::LeftButton);
  });
  form.ModCommentToolButton->click();
  EXPECT_TRUE(QTest::qWaitFor([&] { return written("higher now"); }, 5000)) << "the comment reached the file";

  // Another workbench of the same user: the running one's file is not offered, nor touched.
  const std::string before = Bytes(path);
  CRecoveryFile other;
  EXPECT_NE(other.Path(), path);
  EXPECT_FALSE(other.TakeLeftBehind());
  EXPECT_EQ(Bytes(path), before);

  // Two folders as gone workbenches left them (no lock held): the newer is offered first, and
  // the running one's never.
  const fs::path root = CRecoveryFile::RecoveryRoot();
  const fs::path older = root / "999999-1", newer = root / "999999-2";
  fs::copy(fs::path(path).parent_path(), older);
  fs::copy(fs::path(path).parent_path(), newer);
  fs::last_write_time(older / "Chart.trx", fs::last_write_time(older / "Chart.trx") - std::chrono::hours(1));
  std::vector<std::string> offered;
  while (other.TakeLeftBehind()) {
    offered.push_back(fs::path(other.LeftPath()).parent_path().filename().string());
    other.DiscardLeftBehind();
  }
  EXPECT_EQ(offered, (std::vector<std::string>{"999999-2", "999999-1"}));
  EXPECT_FALSE(fs::exists(older));
  EXPECT_EQ(Bytes(path), before);
  other.Remove();
  EXPECT_TRUE(fs::exists(path)) << "the other workbench's close leaves this one's file";
}

// Quotes alone on the command line name no chart and leave the recovery file in place: the file
// of a workbench that is gone is offered, and this workbench keeps its own.
TEST_F(ChartFileCommandsTest, QuotesAloneOnTheCommandLineKeepTheRecoveryFile) {
  const TTypedList<CChange> none(true);
  for (const char* commandLine : {"\"", "\"\""}) {
    SCOPED_TRACE(commandLine);
    const fs::path left = fs::path(CRecoveryFile::RecoveryRoot()) / "999999-1";
    fs::create_directories(left);
    ASSERT_TRUE(CChartFileSaver().SaveChart((left / "Chart.trx").string(), CMemoTextInfo{}, -1, none,
                                            CChartStructure{}, CTextCoding()));
    m_Messages.clear();
    m_pForm = std::make_unique<TMainForm>();
    m_pForm->setWindowTitle(commandLine);
    m_pForm->Timer1Timer();
    ASSERT_NE(m_pForm->Recovery(), nullptr);
    EXPECT_EQ(m_Messages, std::vector<std::string>{"Recovery: Tarvex ended without closing the last time.\nOpen "
                                                   "the chart as it was then, with its history?"});
    EXPECT_FALSE(fs::exists(left)) << "answered (OK is not Yes): removed";
    m_pForm.reset();
    ClearHistory();
  }
}

// Deleting the icon at a linked end of a series whose removal leaves the two series linked by one
// channel (a fork before the link, an add after it) joins them into one series, as that link made
// afresh would: then saving and opening gives the same chart, and Back walks over a later cut of
// the link and over the deletion's steps to the chart before it.
TEST_F(ChartFileCommandsTest, ADeletionThatLeavesAOneChannelLinkJoinsTheSeries) {
  struct Case {
    const char* name;
    const char* file;
    std::vector<std::pair<CompType, CLocation>> inserts;
    CLocation linkOut, linkIn, deleted;
    const char* before;
    const char* after;
  } cases[] = {
      {"fork at the end", "fork.trx", {{kAdd, {0, 0, 0, 0, 0}}, {kFork, {0, 0, 0, 1, 0}}, {kCompressor, {1, 0, 0, 0, 0}},
                           {kDelay, {1, 0, 0, 1, 0}}},
       {0, 0, 0, 2, 0}, {1, 0, 0, 0, 0}, {0, 0, 0, 1, 0}, "0/0: 2 2 | 0/0: 2 2 ", "0/0: 3 | 0/0: 3 "},
      {"add at the start", "add.trx", {{kAmplify, {0, 0, 0, 0, 0}}, {kAdd, {1, 0, 0, 0, 0}}, {kFilter, {1, 0, 0, 1, 0}}},
       {0, 0, 0, 1, 0}, {1, 0, 0, 0, 0}, {0, 0, 1, 0, 0}, "0/0: 1 2 | 0/0: 1 2 ", "0/0: 2 | 0/0: 2 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMainForm& form = StartForm();
    for (const auto& [type, at] : c.inserts) ChartWindowTest::Insert(type, at, 1);
    Connect(c.linkOut, c.linkIn);
    Settle();
    const auto shape = [&form] {
      return SeriesLengths(*form.ComponentChart()) + "| " + SeriesLengths(*form.ImageChart());
    };
    ASSERT_EQ(shape(), c.before);
    const CompType deletedType = form.ComponentChart()->GetComponent(&c.deleted)->m_Type;
    form.ChartEditor().Delete(form.ImageChart()->GetImage(&c.deleted));
    ASSERT_TRUE(QTest::qWaitFor([&form] { return !form.ChartEditor().DeletionInProgress(); }, 10000));
    Settle();
    EXPECT_EQ(shape(), c.after);
    const int changes = HistoryState().m_ChangeList.Count();

    AnswerFileDialog({Path(c.file)});
    form.Saveas1Click();
    ASSERT_EQ(form.CloseChart(false), 7);
    ASSERT_TRUE(form.OpenChartFile(Path(c.file), false));
    Settle();
    EXPECT_EQ(shape(), c.after);
    EXPECT_EQ(HistoryState().m_ChangeList.Count(), changes);

    // Cut the joined series where the link was, then Back over the cut and over the deletion.
    ASSERT_TRUE(form.ChartEditor().Disconnect(CLocation(0, 0, 0, 1, 0), false));
    Settle();
    form.BackMenuItemClick();
    Settle();
    EXPECT_EQ(shape(), c.after);
    // The deletion's three steps: the link made again, the component, the link cut first.
    for (int step = 0; step < 3; ++step) {
      form.BackMenuItemClick();
      Settle();
    }
    EXPECT_EQ(shape(), c.before);
    const CComponent* back = form.ComponentChart()->GetComponent(&c.deleted);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->m_Type, deletedType);
    EXPECT_TRUE(m_Messages.empty());
    m_pForm.reset();
    ClearHistory();
  }
}

// A chart file whose history left two series linked by one channel (as deletions once could):
// opening it joins them, and the second series' next component finds no place. The chart opens
// as far as it goes, and a message says that part of it is missing.
TEST_F(ChartFileCommandsTest, AChartThatOpensShortSaysSo) {
  TMainForm& form = StartForm();
  ChartWindowTest::Insert(kAdd, CLocation(0, 0, 0, 0, 0), 1);
  ChartWindowTest::Insert(kFork, CLocation(0, 0, 0, 1, 0), 1);
  ChartWindowTest::Insert(kCompressor, CLocation(1, 0, 0, 0, 0), 1);
  ChartWindowTest::Insert(kDelay, CLocation(1, 0, 0, 1, 0), 1);
  Connect(CLocation(0, 0, 0, 2, 0), CLocation(1, 0, 0, 0, 0));
  Delete(kFork, CLocation(0, 0, 0, 1, 0), 1);
  Settle();
  ASSERT_EQ(SeriesLengths(*form.ComponentChart()), "0/0: 1 2 ");
  AnswerFileDialog({Path("short.trx")});
  form.Saveas1Click();
  ASSERT_EQ(form.CloseChart(false), 7);
  ASSERT_TRUE(form.OpenChartFile(Path("short.trx"), false));
  Settle();
  ASSERT_TRUE(QTest::qWaitFor([this] { return !m_Messages.empty(); }, 5000));
  EXPECT_EQ(m_Messages, (std::vector<std::string>{
                            "Open chart: The chart short.trx did not open as it was saved: 1 component or link of it "
                            "found no place in the chart and is missing. Its history may no longer fit the chart."}));
  EXPECT_EQ(SeriesLengths(*form.ComponentChart()), "0/0: 2 ");
}

// A series fed by one that stands after it in the sub-group (an amplify first, then a fork whose
// second output feeds it, then the add both feed) is saved with its link before its source: the
// link is made once the source is built, and the chart opens whole.
TEST_F(ChartFileCommandsTest, ALinkFromALaterSeriesOpens) {
  TMainForm& form = StartForm();
  ChartWindowTest::Insert(kAdd, CLocation(0, 0, 0, 0, 0), 1);
  ChartWindowTest::Insert(kFork, CLocation(1, 0, 0, 0, 0), 1);
  ChartWindowTest::Insert(kAmplify, CLocation(2, 0, 0, 0, 0), 1);
  Connect(CLocation(1, 0, 0, 1, 0), CLocation(0, 0, 0, 0, 0));  // fork -> add: [fork, add]
  Connect(CLocation(1, 0, 0, 1, 0), CLocation(0, 0, 1, 0, 1));  // amplify -> add: [amplify, fork, add]
  Connect(CLocation(0, 0, 1, 1, 1), CLocation(0, 0, 0, 0, 0));  // the fork's second output -> amplify
  Settle();
  const auto links = [&form] {
    std::string out = SeriesLengths(*form.ComponentChart()) + "sources";
    const auto& series = *form.ComponentChart()->m_pGroups->Get(0)->m_pSubGroups->Get(0)->m_pSeries;
    for (const CComponentSeries* s : series)
      for (const CComponentSeries* source : s->m_pSource) out += " " + std::to_string(series.IndexOf(source));
    return out;
  };
  const std::string live = links();
  ASSERT_EQ(live, "0/0: 1 1 1 sources 1 -1 -1 -1 1 0");
  AnswerFileDialog({Path("later.trx")});
  form.Saveas1Click();
  ASSERT_EQ(form.CloseChart(false), 7);
  ASSERT_TRUE(form.OpenChartFile(Path("later.trx"), false));
  Settle();
  EXPECT_EQ(links(), live);
  EXPECT_EQ(SeriesLengths(*form.ImageChart()), SeriesLengths(*form.ComponentChart()));
  QTest::qWait(300);  // a message would come with the next tick
  EXPECT_TRUE(m_Messages.empty());
}

// The tutorial chart that comes with the program opens, builds its three components, and one
// Forward plays its step of timed modifications; it cannot be saved over, Save As under another
// name saves, and a later Save writes that other file. Closing it never asks to save.
TEST_F(ChartFileCommandsTest, TutorialChartReplaysAndIsNotSavedOver) {
  TMainForm& form = StartForm();
  form.setWindowState(Qt::WindowNoState);
  form.resize(1000, 700);
  form.show();
  const std::string tutorial = Path("Tutorial Chart.trx");
  fs::copy_file(TARVEX_TUTORIAL_CHART, tutorial);
  const std::string bytes = Bytes(tutorial);
  ASSERT_TRUE(form.OpenChartFile(tutorial, false));
  Settle();
  EXPECT_TRUE(form.TutorialChart());
  EXPECT_TRUE(m_Messages.empty());
  for (std::uint16_t i = 0; i < 3; ++i) {
    const CLocation at(0, 0, 0, i, 0);
    EXPECT_NE(form.ComponentChart()->GetComponent(&at), nullptr) << i;
  }
  const std::int32_t built = form.DrawnState().m_WindowPosition;
  ASSERT_GE(built, 0);
  ASSERT_EQ(HistoryState().m_ChangeList.Count(), built + 4);
  // The chart's own comment stands before the first modification, on one line inside the chart.
  const auto shown = [&form] {
    return form.CommentLabel->isVisible() && form.CommentLabel->width() > 100 &&
                   form.DrawingPanel1->rect().contains(form.CommentLabel->geometry())
               ? form.CommentLabel->text().toStdString()
               : std::string();
  };
  EXPECT_EQ(shown(), "Tutorial: press Forward (Ctrl+F) to replay the timed modifications, Back (Ctrl+B) to undo them.");
  const CLocation generatorAt(0, 0, 0, 0, 0);
  CSettings* generator = form.ComponentChart()->GetComponent(&generatorAt)->GetSettings();
  EXPECT_EQ(generator->FindInfo("Frequency")->GetScaledValue(0), 440.0f);

  // One step: the delays (2 s, 1.5 s) and the 3 s fade run, then the drawn chart is at the end.
  form.ForwardMenuItemClick();
  EXPECT_EQ(HistoryState().m_TargetIndex.load(), built + 3);
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.DrawnState().m_WindowPosition == built + 3 && EngineAtTarget(); }, 20000));
  EXPECT_EQ(generator->FindInfo("Frequency")->GetScaledValue(0), 880.0f);
  EXPECT_TRUE(form.Doprev1->isEnabled()) << "the step holds delays";
  EXPECT_EQ(shown(), "Then the level fades over 3 s.") << "the comment of the modification reached";
  form.BackMenuItemClick();
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.DrawnState().m_WindowPosition == built && EngineAtTarget(); }, 20000));
  EXPECT_EQ(shown(), "Tutorial: press Forward (Ctrl+F) to replay the timed modifications, Back (Ctrl+B) to undo them.");
  form.ForwardMenuItemClick();
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.DrawnState().m_WindowPosition == built + 3 && EngineAtTarget(); }, 20000));

  form.Save1Click();
  EXPECT_EQ(m_Messages, std::vector<std::string>{
                            "Read-only file: Tutorial Chart.trx cannot be modified or over-written.\n"
                            "If you wish to save this chart, please click on\n"
                            "\"Save As\" in the File menu and select another file name."});
  EXPECT_EQ(Bytes(tutorial), bytes);
  m_Messages.clear();
  AnswerFileDialog({Path("my tutorial.trx")});
  form.Saveas1Click();
  ASSERT_EQ(form.ChartPath(), Path("my tutorial.trx"));
  SetValue(kSigGen, 0, "Frequency", 0, 550.0f);
  Settle();
  form.Save1Click();
  EXPECT_TRUE(fs::exists(Path("OldChart.trx")));
  EXPECT_EQ(Bytes(tutorial), bytes);
  EXPECT_TRUE(m_Messages.empty());

  ASSERT_EQ(form.CloseChart(false), 7);
  ASSERT_TRUE(form.OpenChartFile(tutorial, true));
  Settle();
  form.ForwardMenuItemClick();
  EXPECT_EQ(form.CloseChart(false), 7);
  EXPECT_TRUE(m_Messages.empty()) << "the tutorial chart is never offered for saving";
}

// The recent-file list holds the last ten charts, newest first, without duplicates; it is kept
// in the user's settings (a temporary configuration folder here) and comes back after a restart.
TEST_F(ChartFileCommandsTest, ReopenListsTenChartsAndKeepsThemAcrossARestart) {
  TMainForm& form = StartForm();
  const TTypedList<CChange> none(true);
  std::vector<std::string> charts;
  for (int i = 0; i < 12; ++i) {
    charts.push_back(Path("chart" + std::to_string(i) + ".trx"));
    ASSERT_TRUE(CChartFileSaver().SaveChart(charts.back(), CMemoTextInfo{}, -1, none, CChartStructure{}, CTextCoding()));
    ASSERT_TRUE(form.OpenChartFile(charts.back(), false));
    ASSERT_EQ(form.CloseChart(true), 7);
  }
  // Opening one already listed moves it to the top.
  ASSERT_TRUE(form.OpenChartFile(charts[5], false));
  const std::vector<std::string> expected = {charts[5],  charts[11], charts[10], charts[9], charts[8],
                                             charts[7], charts[6],  charts[4],  charts[3], charts[2]};
  EXPECT_EQ(form.RecentFiles(), expected);
  QList<QAction*> items = form.Reopen1->actions();
  ASSERT_EQ(items.size(), 12);
  EXPECT_EQ(items[0]->text().toStdString(), "&0   " + charts[5]);
  EXPECT_EQ(items[9]->text().toStdString(), "&9   " + charts[2]);
  EXPECT_TRUE(items[10]->isSeparator());
  EXPECT_EQ(items[11]->text().toStdString(), "      Clear list");

  Restart();
  TMainForm& second = *m_pForm;
  EXPECT_EQ(second.RecentFiles(), expected);
  items = second.Reopen1->actions();
  ASSERT_EQ(items.size(), 12);
  EXPECT_TRUE(items[0]->isEnabled()) << "no chart is open after a restart";
  // Choosing an entry opens that chart and moves it to the top.
  items[3]->trigger();
  EXPECT_EQ(second.ChartPath(), charts[9]);
  EXPECT_EQ(second.RecentFiles().front(), charts[9]);
  EXPECT_EQ(second.RecentFiles().size(), 10u);

  // "Clear list" asks first; the answer of the test's message box is OK, not Yes.
  second.Reopen1->actions().back()->trigger();
  EXPECT_EQ(second.RecentFiles().size(), 10u);
  EXPECT_EQ(m_Messages.back(), "     Clear list?: Do you want to clear the list of recently opened files?");
}

// A chart of the "Charts" folder is listed by its name alone, so that the entry still opens
// after the program's folder has moved: the name is looked up in the folder the program now has.
TEST_F(ChartFileCommandsTest, ReopenOfAChartsFolderEntryFollowsTheProgramFolder) {
  m_pForm = std::make_unique<TMainForm>();
  m_pForm->setWindowTitle("");
  TMainForm& form = *m_pForm;
  const std::string name = "moved-" + std::to_string(::getpid()) + ".trx";
  const std::string chart = form.ChartsFolder() + "/" + name;
  fs::create_directories(form.ChartsFolder());
  const TTypedList<CChange> none(true);
  ASSERT_TRUE(CChartFileSaver().SaveChart(chart, CMemoTextInfo{}, -1, none, CChartStructure{}, CTextCoding()));
  // The list as the program left it in its old folder: a bare name and a chart elsewhere.
  const std::string elsewhere = "/old/place/of/the/program/Charts/" + name;
  {
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey("Software\\Hollenby\\Tarvex\\Recent files", true));
    registry.WriteString("0", name);
    registry.WriteString("1", elsewhere);
    registry.CloseKey();
  }
  form.Timer1Timer();  // start-up reads the list
  EXPECT_EQ(form.RecentFiles(), (std::vector<std::string>{chart, elsewhere}));
  const QList<QAction*> items = form.Reopen1->actions();
  ASSERT_GE(items.size(), 2);
  EXPECT_EQ(items[0]->text().toStdString(), "&0   " + name);
  EXPECT_EQ(items[1]->text().toStdString(), "&1   " + elsewhere);
  items[0]->trigger();
  EXPECT_EQ(form.ChartPath(), chart);
  EXPECT_TRUE(m_Messages.empty());
  // Shutdown writes the name alone again.
  m_pForm.reset();
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey("Software\\Hollenby\\Tarvex\\Recent files", false));
  EXPECT_EQ(registry.ReadString("0"), name);
  EXPECT_EQ(registry.ReadString("1"), elsewhere);
  registry.CloseKey();
  fs::remove(chart);
}

// A stored entry holding a control character ends the reading: the entries before it are read,
// but the Reopen submenu stays disabled; they are written back at the end, the damaged one and
// those after it gone. A chart opened meanwhile joins above them and enables the submenu.
TEST_F(ChartFileCommandsTest, ADamagedRecentEntryEndsTheListAndDisablesReopen) {
  const struct {
    const char* name;
    bool openChart;
  } cases[] = {{"closed as read", false}, {"after a chart joins", true}};
  const std::string first = Path("first.trx");
  const std::string after = Path("after.trx");
  const std::string joined = Path("joined.trx");
  const TTypedList<CChange> none(true);
  ASSERT_TRUE(CChartFileSaver().SaveChart(joined, CMemoTextInfo{}, -1, none, CChartStructure{}, CTextCoding()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      TRegistry registry;
      registry.DeleteKey("Software\\Hollenby\\Tarvex\\Recent files");
      ASSERT_TRUE(registry.OpenKey("Software\\Hollenby\\Tarvex\\Recent files", true));
      registry.WriteString("0", first);
      registry.WriteString("1", Path("tab\tthere.trx"));
      registry.WriteString("2", after);
      registry.CloseKey();
    }
    TMainForm& form = StartForm();
    EXPECT_EQ(form.RecentFiles(), std::vector<std::string>{first});
    EXPECT_FALSE(form.Reopen1->isEnabled());
    std::vector<std::string> kept{first};
    if (c.openChart) {
      ASSERT_TRUE(form.OpenChartFile(joined, false));
      EXPECT_TRUE(form.Reopen1->isEnabled());
      kept.insert(kept.begin(), joined);
      EXPECT_EQ(form.RecentFiles(), kept);
    }
    m_pForm.reset();
    ClearHistory();
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey("Software\\Hollenby\\Tarvex\\Recent files", false));
    for (std::size_t i = 0; i <= kept.size(); ++i)
      EXPECT_EQ(registry.ReadString(std::to_string(i)), i < kept.size() ? kept[i] : "") << i;
    registry.CloseKey();
  }
}

// "Clear list" asks in a real message box: Escape and No leave the list as it was, Yes (Enter, the
// default button) empties the menu, disables it and keeps it empty after a restart.
TEST_F(ChartFileCommandsTest, ClearListEmptiesTheReopenMenuOnlyWhenAnsweredYes) {
  TMainForm& form = StartForm();
  const TTypedList<CChange> none(true);
  std::vector<std::string> charts;
  for (int i = 0; i < 2; ++i) {
    charts.push_back(Path("listed" + std::to_string(i) + ".trx"));
    ASSERT_TRUE(CChartFileSaver().SaveChart(charts.back(), CMemoTextInfo{}, -1, none, CChartStructure{}, CTextCoding()));
    ASSERT_TRUE(form.OpenChartFile(charts.back(), false));
    ASSERT_EQ(form.CloseChart(true), 7);
  }
  const std::vector<std::string> listed = {charts[1], charts[0]};
  ASSERT_EQ(form.RecentFiles(), listed);
  SetMessageBoxHook(nullptr);  // the real box, answered by keys and clicks
  const struct {
    const char* answer;
    std::function<void(QMessageBox*)> give;
    bool cleared;
  } cases[] = {
      {"Escape", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }, false},
      {"No", [](QMessageBox* box) {
         for (QAbstractButton* b : box->buttons())
           if (b->text() == "&No") QTest::mouseClick(b, Qt::LeftButton);
       }, false},
      {"Enter", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    bool asked = false;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      asked = true;
      EXPECT_EQ(box->windowTitle().toStdString(), "     Clear list?");
      EXPECT_EQ(box->text().toStdString(), "Do you want to clear the list of recently opened files?");
      EXPECT_EQ(box->icon(), QMessageBox::Question);
      c.give(box);
      if (box->isVisible()) box->reject();  // never leave the test waiting
    });
    const QList<QAction*> items = form.Reopen1->actions();
    ASSERT_FALSE(items.isEmpty());
    ASSERT_EQ(items.back()->text().toStdString(), "      Clear list");
    items.back()->trigger();
    EXPECT_TRUE(asked);
    EXPECT_EQ(form.RecentFiles(), c.cleared ? std::vector<std::string>{} : listed);
    EXPECT_EQ(form.Reopen1->isEnabled(), !c.cleared);
    int shown = 0;
    for (QAction* item : form.Reopen1->actions()) shown += item->isVisible() && !item->text().isEmpty();
    EXPECT_EQ(shown, c.cleared ? 0 : 3) << "two charts and \"Clear list\"";
  }
  Restart();
  EXPECT_TRUE(m_pForm->RecentFiles().empty()) << "the emptied list is what shutdown stores";
  EXPECT_FALSE(m_pForm->Reopen1->isEnabled());
}

// Back and Forward move the target by whole steps and the drawn chart follows; the two clear
// commands cut the list at the shown position, and Undo puts the cut changes back.
TEST_F(ChartFileCommandsTest, HistoryCommandsOfTheModsMenu) {
  TMainForm& form = StartForm();
  BuildChart();  // changes 0-4
  ASSERT_EQ(HistoryState().m_ChangeList.Count(), 5);
  form.Timer1Timer();
  EXPECT_TRUE(form.BackMenuItem->isEnabled());
  EXPECT_FALSE(form.ForwardMenuItem->isEnabled());

  form.BackMenuItemClick();
  form.BackMenuItemClick();
  Settle();
  EXPECT_EQ(form.DrawnState().m_WindowPosition, 2);
  form.Timer1Timer();
  EXPECT_TRUE(form.ForwardMenuItem->isEnabled());
  EXPECT_EQ(form.Undo1->text().toStdString(), "Undo going back");

  form.Clearfollowingmods1Click();
  EXPECT_EQ(HistoryState().m_ChangeList.Count(), 3);
  form.Timer1Timer();
  EXPECT_EQ(form.Undo1->text().toStdString(), "Undo clear following mods");
  form.Undo1Click();
  EXPECT_EQ(HistoryState().m_ChangeList.Count(), 5);

  form.Clearpreviousmods1Click();
  EXPECT_EQ(HistoryState().m_ChangeList.Count(), 2);
  EXPECT_EQ(form.DrawnState().m_WindowPosition, -1);
  EXPECT_EQ(HistoryState().m_TargetIndex.load(), -1);
  EXPECT_EQ(form.ComponentChart()->m_pGroups->Count(), 1) << "the chart itself is unchanged";
  form.Undo1Click();
  EXPECT_EQ(HistoryState().m_ChangeList.Count(), 5);
  EXPECT_EQ(form.DrawnState().m_WindowPosition, 2);
  EXPECT_EQ(HistoryState().m_TargetIndex.load(), 2);

  form.ForwardMenuItemClick();
  Settle();
  EXPECT_EQ(form.DrawnState().m_WindowPosition, 3);
}

}  // namespace
}  // namespace tarvex
