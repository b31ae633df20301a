// The real main window while the engine is stuck in a plug-in that hangs in its process call:
// the window goes on painting, names the plug-in that stopped answering, and saves its chart,
// each within a bound.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QEvent>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "support/ChartWindowTest.h"
#include "support/DialogAnswers.h"
#include "chart/CChartFile.h"
#include "chart/CChartFileReader.h"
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

// Makes the test plug-in's process calls wait in it while set; let go when the test ends.
class ProcessHold {
 public:
  ProcessHold() : m_pLibrary(dlopen(TEST_PLUGIN_default, RTLD_NOW)) {
    if (m_pLibrary != nullptr) m_pSet = reinterpret_cast<void (*)(bool)>(dlsym(m_pLibrary, "TestPlugInHoldProcess"));
  }
  ~ProcessHold() {
    Set(false);
    if (m_pLibrary != nullptr) dlclose(m_pLibrary);
  }
  bool Ok() const { return m_pSet != nullptr; }
  void Set(bool hold) {
    if (m_pSet != nullptr) m_pSet(hold);
  }

 private:
  void* m_pLibrary;
  void (*m_pSet)(bool) = nullptr;
};

class HangingPlugInTest : public test::ChartWindowTest {
 protected:
  // The plug-in lets go before the window shuts down, also after a failed expectation.
  void TearDown() override {
    m_Hold.Set(false);
    ChartWindowTest::TearDown();
  }
  // Builds signal generator -> the test plug-in, in a 48 kHz sub-group the engine runs (three
  // changes), and lets the engine hang in the plug-in's process call.
  void HangInPlugIn() {
    ASSERT_TRUE(m_Hold.Ok());
    Insert(kSigGen, CLocation(0, 0, 0, 0, 0), 2);
    SetCurrentCompType(kVst);
    std::unique_ptr<CSettings> settings = CreateSettings(kVst);
    auto& vst = dynamic_cast<CVstSettings&>(*settings);
    std::snprintf(vst.m_VstFileName, sizeof vst.m_VstFileName, "%s", TEST_PLUGIN_default);
    std::fill_n(vst.m_ModParams, 3, 0.5f);
    Record(std::make_unique<CInsOrDel>(kVst, std::move(settings), CLocation(0, 0, 0, 1, 0), false, 0, 2, false, 0));
    const CLocation subGroup(0, 0, 0, 0, 0);
    Record(std::make_unique<CModifySRate>(&subGroup, 0, 48000, 0, 0));
    Settle();
    const CLocation at(0, 0, 0, 1, 0);
    auto* component = dynamic_cast<CVst*>(m_pForm->ComponentChart()->GetComponent(&at));
    ASSERT_NE(component, nullptr);
    m_pHolder = component->Holder();
    ASSERT_NE(m_pHolder, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_pHolder->MainsOn(); }, 5000));

    m_Hold.Set(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_pHolder->ProcessingSince() != 0; }, 5000)) << "the engine never called the plug-in";
  }

  ProcessHold m_Hold;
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

}  // namespace
}  // namespace tarvex
