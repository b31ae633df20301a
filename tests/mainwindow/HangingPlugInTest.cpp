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
#include "chart/CModifySRate.h"
#include "chart/CreateSettings.h"
#include "devices/CVst.h"
#include "devices/CVstSettings.h"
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

class HangingPlugInTest : public test::ChartWindowTest {};

TEST_F(HangingPlugInTest, TheWindowPaintsNamesThePlugInAndSavesWhileItHangs) {
  ProcessHold hold;
  ASSERT_TRUE(hold.Ok());
  // Signal generator -> the test plug-in, in a 48 kHz sub-group the engine runs.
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
  CPlugInHolder* holder = component->Holder();
  ASSERT_NE(holder, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return holder->MainsOn(); }, 5000));

  hold.Set(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return holder->ProcessingSince() != 0; }, 5000)) << "the engine never called the plug-in";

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
  hold.Set(false);
  EXPECT_TRUE(QTest::qWaitFor([&] { return holder->ProcessingSince() == 0; }, 5000));
}

}  // namespace
}  // namespace tarvex
