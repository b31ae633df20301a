// The real main window saves its chart again and again while a gradual change ramps the level of
// every amplifier and a driver's thread runs the low-latency host's buffer switches back to back:
// no switch finds the chart held or allocates, and each file reopens with every level inside the
// ramp's range, no lower than the save before. The window's refresh of the ramping amplifiers'
// windows waits once, briefly, for a driver that stalls, and catches up once it runs again (run
// under ThreadSanitizer too).

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/AllocationCounter.h"
#include "support/ChartWindowTest.h"
#include "chart/CChartFile.h"
#include "chart/CChartFileReader.h"
#include "chart/CModifyComp.h"
#include "chart/CModifySRate.h"
#include "chart/CVolSettings.h"
#include "mainwindow/CImageChart.h"
#include "mainwindow/TMainForm.h"
#include "devices/CAsioThing.h"

namespace tarvex {
namespace {

// A host that reports nothing: the test's thread plays its driver.
class SilentHost final : public CAsioThing {
 public:
  bool Poll() override { return m_bFirstPoll.exchange(false); }
  std::atomic<bool> m_bFirstPoll{true};
};

class SaveDuringRampTest : public test::ChartWindowTest {
 protected:
  void TearDown() override {
    StopSwitches();
    ChartWindowTest::TearDown();  // the window deletes the host
  }
  // Buffer switches back to back on a thread of the test's, counting what they allocate.
  void RunSwitches(SilentHost& host) {
    m_Switches = std::thread([this, &host] {
      while (!m_bStop.load(std::memory_order_acquire)) {
        if (m_bStalled.load(std::memory_order_acquire)) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          continue;
        }
        const test::AllocationCounter counter;
        host.m_bBufferReady = true;
        if (auto* callback = host.m_pEngineCallback.load()) callback();
        m_Allocations += counter.Count();
      }
    });
  }
  void StopSwitches() {
    m_bStop.store(true, std::memory_order_release);
    if (m_Switches.joinable()) m_Switches.join();
    Devices().m_bAsioMode = false;
  }
  // A series of amplifiers whose levels ramp, for hours, towards to, with the ramps running in
  // the host's callback (switches back to back from a thread of the test's). The host, or null.
  SilentHost* RampingAmplifiers(int count, float to) {
    for (int i = 0; i < count; ++i) Insert(kAmplify, CLocation(0, 0, 0, static_cast<std::uint16_t>(i), 0), 2);
    const CLocation subGroup(0, 0, 0, 0, 0);
    Record(std::make_unique<CModifySRate>(&subGroup, 0, 48000, 0, 0));
    // Stepping every eighth frame.
    for (int i = 0; i < count; ++i) {
      const CLocation at(0, 0, 0, static_cast<std::uint16_t>(i), 0);
      SetCurrentCompType(kAmplify);
      Record(std::make_unique<CModifyComp>(&at, 0, 10'000'000, 8, true,
                                           CreateSettings(kAmplify)->FindInfo("Level")->CreateChange(to, 0)));
    }
    Settle();
    if (::testing::Test::HasFatalFailure()) return nullptr;
    const auto& items = *m_pForm->ComponentChart()->m_pGroups->Get(0)->m_pSubGroups->Get(0)->m_pSeries->Get(0)->m_pItems;
    EXPECT_EQ(items.Count(), count);
    const bool ramping = QTest::qWaitFor([&] {
      const auto lock = LockHistory();
      for (const CComponent* c : items)
        if (c->m_pGradMods->Empty()) return false;
      return true;
    }, 10000);
    EXPECT_TRUE(ramping) << WhereTheEngineStands();
    if (!ramping || items.Count() != count) return nullptr;
    auto* host = new SilentHost;
    host->m_BufferSize = 16;
    Devices().m_pAsioThing = host;
    Devices().m_bAsioMode = true;
    TProcessingThrd& engine = *m_pForm->ProcessingThread();
    engine.m_CallbackBudgetNs = 83'333;  // a quarter of the host's period of 16 frames at 48 kHz
    // The driver calls from the start, as a real one does: the window's steps lent to the callback
    // meanwhile (the ramped settings its icons copy) find one.
    RunSwitches(*host);
    engine.Wake();
    const bool hosted = QTest::qWaitFor([&] { return host->m_pEngineCallback.load() == &ProcessCycleCallback; }, 5000);
    EXPECT_TRUE(hosted);
    // The timer links each icon to the component the engine made: its window follows it from then.
    const bool linked = QTest::qWaitFor([&] {
      for (CChartIterator<CImageChart> it(*m_pForm->ImageChart()); !it.Done();) {
        const CImageInfo* info = TMainForm::GetImageInfo(it.Next());
        if (info == nullptr || !info->m_pSettings || info->m_pSettings->m_pComponent == nullptr) return false;
      }
      return true;
    }, 5000);
    EXPECT_TRUE(linked);
    return hosted && linked ? host : nullptr;
  }
  // The level in each icon's settings copy (what its window shows), in chart order.
  std::vector<float> WindowLevels() const {
    std::vector<float> levels;
    for (CChartIterator<CImageChart> it(*m_pForm->ImageChart()); !it.Done();) {
      const CImageInfo* info = TMainForm::GetImageInfo(it.Next());
      if (info != nullptr && info->m_pSettings) levels.push_back(info->m_pSettings->FindInfo("Level")->GetValue(0));
    }
    return levels;
  }
  // Whether a ramp moved each amplifier's level since its window last copied it.
  bool EveryLevelMovedUnseen() const {
    const auto lock = LockHistory();
    for (const CComponent* c : *m_pForm->ComponentChart()->m_pGroups->Get(0)->m_pSubGroups->Get(0)->m_pSeries->Get(0)->m_pItems)
      if (!c->m_bCtrlrChanged.load()) return false;
    return true;
  }

  // The amplifiers' levels in a saved chart, in series order.
  static std::vector<float> SavedLevels(const std::string& path) {
    CTextCoding coding("/opt/tarvex");
    coding.m_bFindPaths = false;
    CChartFileReader reader(coding);
    EXPECT_TRUE(reader.Open(path));
    const std::unique_ptr<CChartFile> file = CChartFile::Read(reader);
    std::vector<float> levels;
    for (const auto& change : file->m_StructureChanges)
      if (const auto* ins = dynamic_cast<const CInsOrDel*>(change.get()); ins != nullptr && ins->m_Type == kAmplify)
        levels.push_back(dynamic_cast<const CVolSettings&>(*ins->m_pSettings).m_Level);
    return levels;
  }

  // The driver stalls: no switch comes while it is set.
  std::atomic<bool> m_bStalled{false};
  std::atomic<bool> m_bStop{false};
  std::atomic<std::size_t> m_Allocations{0};
  std::thread m_Switches;
};

TEST_F(SaveDuringRampTest, SavingWhileAGradualChangeRampsLeavesEverySwitchItsChart) {
  // Enough of them that describing the chart lasts longer than a switch may wait for it.
  constexpr int kAmplifiers = 50;
  constexpr float kFrom = 25.0f, kTo = 1'000'000.0f;
  ASSERT_NE(RampingAmplifiers(kAmplifiers, kTo), nullptr);
  TProcessingThrd& engine = *m_pForm->ProcessingThread();

  const QTemporaryDir folder;
  const std::string path = folder.path().toStdString() + "/Ramp.trx";
  std::vector<float> before(kAmplifiers, kFrom);
  const std::size_t allocationsBefore = m_Allocations.load();
  for (int save = 0; save < 10; ++save) {
    SCOPED_TRACE("save " + std::to_string(save));
    const std::uint64_t misses = engine.m_CallbackMisses.load();
    ASSERT_TRUE(m_pForm->WriteChartFile(path));
    EXPECT_EQ(engine.m_CallbackMisses.load() - misses, 0u) << "switches that found the chart held";
    const std::vector<float> levels = SavedLevels(path);
    ASSERT_EQ(levels.size(), static_cast<std::size_t>(kAmplifiers));
    for (int i = 0; i < kAmplifiers; ++i) {
      EXPECT_GE(levels[i], before[i]) << "amplifier " << i;
      EXPECT_LE(levels[i], kTo) << "amplifier " << i;
    }
    before = levels;
    QTest::qWait(20);  // the ramp moves on
  }
  EXPECT_GT(before[0], kFrom);  // the ramp moved while the chart was saved
  EXPECT_EQ(m_Allocations.load() - allocationsBefore, 0u);
}

// The window's refresh while the ramping amplifiers' windows are open and the driver stalls (no
// switch comes, so the callback never takes the copy of the ramped settings lent to it): the
// window waits once, briefly, for all of them together and copies nothing, the moves staying for
// the next refresh; once the driver runs again the refreshes bring every window up to its ramp.
TEST_F(SaveDuringRampTest, ARefreshWaitsBrieflyOnceForAStalledDriverAndCatchesUpLater) {
  constexpr int kAmplifiers = 4;
  ASSERT_NE(RampingAmplifiers(kAmplifiers, 1'000'000.0f), nullptr);
  ASSERT_EQ(m_pForm->EditorForms().Count(), kAmplifiers);
  TProcessingThrd& engine = *m_pForm->ProcessingThread();
  const std::uint64_t misses = engine.m_CallbackMisses.load();
  // The ramps move on without the window's timer (no events are handled from here), then the
  // driver stalls; a switch under way ends meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  m_bStalled.store(true, std::memory_order_release);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(EveryLevelMovedUnseen());
  const std::vector<float> before = WindowLevels();
  ASSERT_EQ(before.size(), static_cast<std::size_t>(kAmplifiers));

  const auto started = std::chrono::steady_clock::now();
  m_pForm->RefreshComponentForms();
  const auto waited = std::chrono::steady_clock::now() - started;
  RecordProperty("stalled_refresh_us",
                 static_cast<int>(std::chrono::duration_cast<std::chrono::microseconds>(waited).count()));
  EXPECT_LT(waited, std::chrono::milliseconds(250)) << "the window waited for each ramped window in turn";
  EXPECT_EQ(WindowLevels(), before);
  EXPECT_TRUE(EveryLevelMovedUnseen()) << "the moves stay for the next refresh";

  m_bStalled.store(false, std::memory_order_release);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(QTest::qWaitFor([&] {
    m_pForm->RefreshComponentForms();
    const std::vector<float> now = WindowLevels();
    for (int i = 0; i < kAmplifiers; ++i)
      if (!(now[i] > before[i])) return false;
    return true;
  }, 5000)) << "every window follows its ramp again";
  EXPECT_EQ(engine.m_CallbackMisses.load() - misses, 0u) << "switches that found the chart held";
}

}  // namespace
}  // namespace tarvex
