// The real main window while the engine is stuck in a plug-in that hangs in its process call, or
// waits for one whose open call does not return: the window goes on painting, names the plug-in,
// saves its chart and closes after the save question, each within a bound.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QEvent>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <cstring>
#include <initializer_list>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include "support/ChartWindowTest.h"
#include "support/DialogAnswers.h"
#include "chart/CChartFile.h"
#include "chart/CChartFileReader.h"
#include "chart/CChartStructure.h"
#include "chart/CChartFileSaver.h"
#include "chart/CModifySRate.h"
#include "chart/CreateSettings.h"
#include "devices/CVst.h"
#include "devices/CVstSettings.h"
#include "mainwindow/CRecoveryFile.h"
#include "mainwindow/TMainForm.h"

namespace tarvex {
namespace {

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++m_Paints;
    return false;
  }
  int m_Paints = 0;
};

// Makes the test plug-in's process calls wait in it while set, or one of its settings calls (an
// opcode) until let go; let go when the test ends.
class ProcessHold {
 public:
  ProcessHold() : m_pLibrary(dlopen(TEST_PLUGIN_default, RTLD_NOW)) {
    if (m_pLibrary == nullptr) return;
    m_pSet = reinterpret_cast<void (*)(bool)>(dlsym(m_pLibrary, "TestPlugInHoldProcess"));
    m_pHangIn = reinterpret_cast<void (*)(int)>(dlsym(m_pLibrary, "TestPlugInHangIn"));
    m_pLetGo = reinterpret_cast<void (*)()>(dlsym(m_pLibrary, "TestPlugInLetGo"));
  }
  ~ProcessHold() {
    Set(false);
    if (m_pLibrary != nullptr) dlclose(m_pLibrary);
  }
  bool Ok() const { return m_pSet != nullptr && m_pHangIn != nullptr && m_pLetGo != nullptr; }
  void Set(bool hold) {
    if (m_pSet != nullptr) m_pSet(hold);
    if (!hold && m_pLetGo != nullptr) m_pLetGo();
  }
  void HangIn(int opcode) {
    if (m_pHangIn != nullptr) m_pHangIn(opcode);
  }

 private:
  void* m_pLibrary;
  void (*m_pSet)(bool) = nullptr;
  void (*m_pHangIn)(int) = nullptr;
  void (*m_pLetGo)() = nullptr;
};

// Lets the plug-in library's hanging calls (its open) return; when the test ends at the latest.
// The library stays loaded until the process ends: an abandoned opener worker, never joined, closes
// the instance its late open made, and unloading the library here would free that instance under it.
class HangingOpen {
 public:
  HangingOpen() : m_pLibrary(dlopen(TEST_PLUGIN_OPEN_HANGS, RTLD_NOW)) {}
  ~HangingOpen() { LetGo(); }
  void LetGo() {
    if (auto letGo = m_pLibrary != nullptr ? reinterpret_cast<void (*)()>(dlsym(m_pLibrary, "TestPlugInLetGo")) : nullptr)
      letGo();
  }

 private:
  void* m_pLibrary;
};

class HangingPlugInTest : public test::ChartWindowTest {
 protected:
  // The plug-in lets go before the window shuts down, also after a failed expectation.
  void TearDown() override {
    m_Hold.Set(false);
    m_Open.LetGo();
    ChartWindowTest::TearDown();
  }
  // The number of messages that hold every one of the texts.
  int Told(std::initializer_list<std::string> texts) const {
    int n = 0;
    for (const std::string& m : m_Messages) {
      bool all = true;
      for (const std::string& t : texts) all = all && m.find(t) != std::string::npos;
      n += all ? 1 : 0;
    }
    return n;
  }
  // Closes the window as its close box does, answering the save question "No"; whether it closed
  // and whether the question was asked.
  std::pair<bool, bool> CloseAnsweringNo() {
    bool asked = false;
    test::DialogAnswers answers;
    answers.Then([&](QDialog* dialog) {
      asked = true;
      dialog->done(7);
    });
    m_pForm->show();
    const bool closed = m_pForm->close();
    return {closed, asked};
  }
  // A signal generator, then a plug-in component of the library at path in a 48 kHz sub-group.
  void InsertPlugIn(const char* path) {
    Insert(kSigGen, CLocation(0, 0, 0, 0, 0), 2);
    SetCurrentCompType(kVst);
    std::unique_ptr<CSettings> settings = CreateSettings(kVst);
    auto& vst = dynamic_cast<CVstSettings&>(*settings);
    std::snprintf(vst.m_VstFileName, sizeof vst.m_VstFileName, "%s", path);
    std::fill_n(vst.m_ModParams, 3, 0.5f);
    Record(std::make_unique<CInsOrDel>(kVst, std::move(settings), CLocation(0, 0, 0, 1, 0), false, 0, 2, false, 0));
    const CLocation subGroup(0, 0, 0, 0, 0);
    Record(std::make_unique<CModifySRate>(&subGroup, 0, 48000, 0, 0));
  }
  // Builds signal generator -> the test plug-in, in a 48 kHz sub-group the engine runs (three
  // changes), and waits for the plug-in to be switched on.
  void RunPlugIn() {
    ASSERT_TRUE(m_Hold.Ok());
    InsertPlugIn(TEST_PLUGIN_default);
    Settle();
    const CLocation at(0, 0, 0, 1, 0);
    auto* component = dynamic_cast<CVst*>(m_pForm->ComponentChart()->GetComponent(&at));
    ASSERT_NE(component, nullptr);
    m_pHolder = component->Holder();
    ASSERT_NE(m_pHolder, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_pHolder->MainsOn(); }, 5000));
  }
  // RunPlugIn, then lets the engine hang in the plug-in's process call.
  void HangInPlugIn() {
    RunPlugIn();
    if (HasFatalFailure()) return;
    m_Hold.Set(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_pHolder->ProcessingSince() != 0; }, 5000)) << "the engine never called the plug-in";
  }

  ProcessHold m_Hold;
  HangingOpen m_Open;
  CPlugInHolder* m_pHolder = nullptr;
};

TEST_F(HangingPlugInTest, TheWindowPaintsNamesThePlugInAndSavesWhileItHangs) {
  HangInPlugIn();
  if (HasFatalFailure()) return;
  CPlugInHolder* holder = m_pHolder;

  // The window paints what it is asked to.
  PaintCounter paints;
  m_pForm->installEventFilter(&paints);
  m_pForm->show();
  m_pForm->update();
  EXPECT_TRUE(QTest::qWaitFor([&] { return paints.m_Paints > 0; }, 2000)) << "the window does not paint";

  // A few seconds on, the person is told which plug-in stopped answering, once.
  const std::string name = holder->m_Info.m_EffectName;
  auto told = [&] {
    int n = 0;
    for (const std::string& m : m_Messages)
      if (m.find("stopped answering") != std::string::npos && m.find(name) != std::string::npos) ++n;
    return n;
  };
  EXPECT_TRUE(QTest::qWaitFor([&] { return told() == 1; }, TMainForm::kPlugInStallMs + 4000)) << "no message named the plug-in";
  QTest::qWait(1500);
  EXPECT_EQ(told(), 1);

  // The chart is saved, within the engine's wait and a little more.
  QTemporaryDir dir;
  const std::string path = dir.filePath("hang.trx").toStdString();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(m_pForm->WriteChartFile(path));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
  EXPECT_TRUE(std::filesystem::exists(path) && std::filesystem::file_size(path) > 0);
  m_pForm->removeEventFilter(&paints);
  m_Hold.Set(false);
  EXPECT_TRUE(QTest::qWaitFor([&] { return holder->ProcessingSince() == 0; }, 5000));
}

// The chart saved (Save then stays disabled: nothing new to save), a step back while the engine
// hangs: the engine never reaches the new target, yet Save and Save As become usable once the
// hang shows, and Save writes the window's history at the position the engine and the drawn
// chart stand at.
TEST_F(HangingPlugInTest, SaveAndSaveAsAreUsableWhenTheEngineHangsOnItsWayToTheTarget) {
  HangInPlugIn();
  if (HasFatalFailure()) return;
  QTemporaryDir dir;
  const QString path = dir.filePath("back.trx");
  test::DialogAnswers answers;
  answers.Then([&](QDialog* dialog) {
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText(path);
    dialog->accept();
  });
  m_pForm->SaveAs1->trigger();
  ASSERT_TRUE(answers.Done());
  ASSERT_EQ(m_pForm->ChartPath(), path.toStdString());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !m_pForm->Save1->isEnabled(); }, 2000)) << "nothing is left to save";

  m_pForm->BackMenuItemClick();
  ASSERT_EQ(HistoryState().m_TargetIndex.load(), 1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return m_pForm->Save1->isEnabled() && m_pForm->SaveAs1->isEnabled(); }, 4000))
      << "Save " << m_pForm->Save1->isEnabled() << ", Save As " << m_pForm->SaveAs1->isEnabled() << "; "
      << WhereTheEngineStands();
  EXPECT_FALSE(EngineAtTarget()) << "the engine did not hang before the target";

  std::filesystem::remove(path.toStdString());
  m_pForm->Save1->trigger();  // no dialog: the chart has its name
  for (const std::string& message : m_Messages) EXPECT_EQ(message.find("could not be saved"), std::string::npos) << message;
  CChartFileReader reader;
  ASSERT_TRUE(reader.Open(path.toStdString())) << "Save wrote nothing";
  const std::unique_ptr<CChartFile> file = CChartFile::Read(reader);
  EXPECT_EQ(file->m_LoadedChanges.size(), static_cast<std::size_t>(HistoryState().m_ChangeList.Count()));
  EXPECT_EQ(file->m_SavedIndex, m_pForm->DrawnState().m_WindowPosition);
  EXPECT_EQ(file->m_SavedIndex, 2) << "the step back was never applied";

  m_Hold.Set(false);
  EXPECT_TRUE(QTest::qWaitFor([&] { return m_pHolder->ProcessingSince() == 0; }, 5000));
  Settle();
}

// An edit made while the engine hangs on its way to the target reaches the recovery file: the
// whole history, at the position the engine applied, as a save writes it.
TEST_F(HangingPlugInTest, AnEditWhileThePlugInHangsReachesTheRecoveryFile) {
  HangInPlugIn();
  if (HasFatalFailure()) return;
  ASSERT_NE(m_pForm->Recovery(), nullptr);
  const CLocation subGroup(0, 0, 0, 0, 0);
  Record(std::make_unique<CModifySRate>(&subGroup, 0, 44100, 0, 0));
  const int changes = HistoryState().m_ChangeList.Count();
  ASSERT_EQ(changes, 4);
  const auto holdsTheEdit = [&] {
    const std::string path = m_pForm->Recovery()->Path();
    CChartFileReader reader;
    if (!std::filesystem::is_regular_file(path) || !reader.Open(path)) return false;
    const std::unique_ptr<CChartFile> file = CChartFile::Read(reader);
    return static_cast<int>(file->m_LoadedChanges.size()) == changes && file->m_SavedIndex == 2;
  };
  EXPECT_TRUE(QTest::qWaitFor(holdsTheEdit, 15000)) << WhereTheEngineStands();
  EXPECT_FALSE(EngineAtTarget()) << "the engine did not hang before the target";
  for (const std::string& m : m_Messages) EXPECT_EQ(m.find("not protected"), std::string::npos) << m;

  m_Hold.Set(false);
  EXPECT_TRUE(QTest::qWaitFor([&] { return m_pHolder->ProcessingSince() == 0; }, 5000));
  Settle();
}

// A step back while the engine hangs in a plug-in: the drawn chart never reaches the target, yet
// once the hang has been told, the close box closes the window after the save question.
TEST_F(HangingPlugInTest, TheWindowClosesAfterTheSaveQuestionWhenTheEngineHangsOnItsWayToTheTarget) {
  HangInPlugIn();
  if (HasFatalFailure()) return;
  m_pForm->BackMenuItemClick();
  const std::string name = m_pHolder->m_Info.m_EffectName;
  ASSERT_TRUE(QTest::qWaitFor([&] { return Told({"stopped answering", name}) == 1; }, TMainForm::kPlugInStallMs + 4000));
  ASSERT_FALSE(EngineAtTarget());
  const auto [closed, asked] = CloseAnsweringNo();
  EXPECT_TRUE(asked) << "no save question";
  EXPECT_TRUE(closed) << "closing was refused";
}

// A plug-in that never returns from a settings call (a new rate): a few seconds on it is named,
// once, and the close box closes the window after the save question.
TEST_F(HangingPlugInTest, APlugInHangingInASettingsCallIsNamedAndTheWindowCloses) {
  RunPlugIn();
  if (HasFatalFailure()) return;
  const std::string name = m_pHolder->m_Info.m_EffectName;

  m_Hold.HangIn(vst::effSetSampleRate);
  const CLocation subGroup(0, 0, 0, 0, 0);
  Record(std::make_unique<CModifySRate>(&subGroup, 0, 44100, 0, 0));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Told({"stopped answering", name}) == 1; }, TMainForm::kPlugInStallMs + 4000))
      << WhereTheEngineStands();
  QTest::qWait(1000);
  EXPECT_EQ(Told({"stopped answering", name}), 1);
  const auto [closed, asked] = CloseAnsweringNo();
  EXPECT_TRUE(asked) << "no save question";
  EXPECT_TRUE(closed) << "closing was refused";
}

// A plug-in whose open never returns: the chart waits for it, and a few seconds on the plug-in
// is named, once. The chart can be closed, and a plug-in opened after it loads; the window closes
// while the open still hangs.
TEST_F(HangingPlugInTest, APlugInWhoseOpenNeverReturnsIsNamedAndHoldsNothingElseUp) {
  const std::string name = std::filesystem::path(TEST_PLUGIN_OPEN_HANGS).filename().string();
  const auto told = [&] { return Told({"does not answer", name}); };
  for (bool closeChart : {true, false}) {
    SCOPED_TRACE(closeChart ? "chart closed" : "window closed");
    InsertPlugIn(TEST_PLUGIN_OPEN_HANGS);
    const int before = told();
    ASSERT_TRUE(QTest::qWaitFor([&] { return told() == before + 1; }, TMainForm::kPlugInStallMs + 4000))
        << "no message named the plug-in; " << WhereTheEngineStands() << "; told " << told() << " before " << before;
    QTest::qWait(1000);
    EXPECT_EQ(told(), before + 1);
    EXPECT_NE(HistoryState().m_TargetIndex.load(), m_pForm->DrawnState().m_WindowPosition);
    if (!closeChart) {
      const auto [closed, asked] = CloseAnsweringNo();
      EXPECT_TRUE(asked) << "no save question";
      EXPECT_TRUE(closed) << "closing was refused";
      continue;
    }
    test::DialogAnswers answers;
    answers.Then([](QDialog* dialog) { dialog->done(7); });
    m_pForm->Close1Click();
    ASSERT_TRUE(answers.Done());
    EXPECT_EQ(HistoryState().m_ChangeList.Count(), 0);
    // The next plug-in loads while the first one's open still hangs.
    InsertPlugIn(TEST_PLUGIN_default);
    Settle();
    const CLocation at(0, 0, 0, 1, 0);
    auto* component = dynamic_cast<CVst*>(m_pForm->ComponentChart()->GetComponent(&at));
    ASSERT_NE(component, nullptr);
    ASSERT_NE(component->Holder(), nullptr);
    EXPECT_TRUE(component->Holder()->m_bLoaded.load());
    test::DialogAnswers no;
    no.Then([](QDialog* dialog) { dialog->done(7); });
    m_pForm->Close1Click();
  }
}

// A chart opened with a plug-in whose open never returns stays loading: closed, it asks no save
// question (nothing was edited), and Save As writes the chart as it was opened, not the engine's
// empty chart with the rebuilding changes as its history.
TEST_F(HangingPlugInTest, AChartLoadingBehindAHangingOpenIsSavedAsItWasOpened) {
  CChartStructure structure;
  structure.m_Groups.resize(1);
  structure.m_Groups[0].m_SubGroups.resize(1);
  structure.m_Groups[0].m_SubGroups[0].m_Rate = 48000;
  CChartStructure::CSeriesInfo series;
  for (CompType type : {kSigGen, kVst}) series.m_Icons.push_back(CChartStructure::DefaultIcon(type));
  auto& vst = dynamic_cast<CVstSettings&>(*series.m_Icons[1].m_pSettings);
  std::snprintf(vst.m_VstFileName, sizeof vst.m_VstFileName, "%s", TEST_PLUGIN_OPEN_HANGS);
  vst.m_ModParams[1] = 0.25f;
  structure.m_Groups[0].m_SubGroups[0].m_Series.push_back(std::move(series));
  QTemporaryDir dir;
  const std::string opened = dir.filePath("hangs.trx").toStdString();
  CChartFileSaver saver;
  const TTypedList<CChange> none(true);
  ASSERT_TRUE(saver.SaveChart(opened, CMemoTextInfo{}, -1, none, structure, CTextCoding(m_pForm->ProgramFolder())));
  const auto bytes = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string name = std::filesystem::path(TEST_PLUGIN_OPEN_HANGS).filename().string();

  for (const bool saveAs : {false, true}) {
    SCOPED_TRACE(saveAs ? "Save As" : "Close");
    const int before = Told({"does not answer", name});
    ASSERT_TRUE(m_pForm->OpenChartFile(opened, true));
    if (before == 0) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return Told({"does not answer", name}) == 1; }, TMainForm::kPlugInStallMs + 4000))
          << WhereTheEngineStands();
    }
    ASSERT_TRUE(m_pForm->LoadPending());
    if (!saveAs) {
      bool asked = false;
      test::DialogAnswers answers;
      answers.Then([&](QDialog* dialog) {
        asked = true;
        dialog->done(2);
      });
      m_pForm->Close1Click();
      EXPECT_FALSE(asked) << "a save question for a chart nobody edited";
      EXPECT_EQ(HistoryState().m_ChangeList.Count(), 0) << "not closed";
      continue;
    }
    const std::string saved = dir.filePath("saved.trx").toStdString();
    test::DialogAnswers answers;
    answers.Then([&](QDialog* dialog) {
      auto* typed = dialog->findChild<QLineEdit*>("fileNameEdit");
      ASSERT_NE(typed, nullptr);
      typed->setText(QString::fromStdString(saved));
      dialog->accept();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_pForm->SaveAs1->isEnabled(); }, 2000)) << "Save As is not offered";
    m_pForm->SaveAs1->trigger();
    EXPECT_TRUE(answers.Done());
    EXPECT_EQ(bytes(saved), bytes(opened)) << "not the chart as it was opened";
  }
}

}  // namespace
}  // namespace tarvex
