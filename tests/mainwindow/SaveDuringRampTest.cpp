// The real main window saves its chart again and again while a gradual change ramps the level of
// every amplifier and a driver's thread runs the low-latency host's buffer switches back to back:
// no switch finds the chart held or allocates, and each file reopens with every level inside the
// ramp's range, no lower than the save before (run under ThreadSanitizer too).

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>
#include <atomic>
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

  std::atomic<bool> m_bStop{false};
  std::atomic<std::size_t> m_Allocations{0};
  std::thread m_Switches;
};

TEST_F(SaveDuringRampTest, SavingWhileAGradualChangeRampsLeavesEverySwitchItsChart) {
  // Enough of them that describing the chart lasts longer than a switch may wait for it.
  constexpr int kAmplifiers = 50;
  constexpr float kFrom = 25.0f, kTo = 1'000'000.0f;
  for (int i = 0; i < kAmplifiers; ++i) Insert(kAmplify, CLocation(0, 0, 0, static_cast<std::uint16_t>(i), 0), 2);
  const CLocation subGroup(0, 0, 0, 0, 0);
  Record(std::make_unique<CModifySRate>(&subGroup, 0, 48000, 0, 0));
  // Ramps of some hours, stepping every eighth frame: they run through every save.
  for (int i = 0; i < kAmplifiers; ++i) {
    const CLocation at(0, 0, 0, static_cast<std::uint16_t>(i), 0);
    SetCurrentCompType(kAmplify);
    Record(std::make_unique<CModifyComp>(&at, 0, 10'000'000, 8, true,
                                         CreateSettings(kAmplify)->FindInfo("Level")->CreateChange(kTo, 0)));
  }
  ASSERT_NO_FATAL_FAILURE(Settle());
  const auto& items = *m_pForm->ComponentChart()->m_pGroups->Get(0)->m_pSubGroups->Get(0)->m_pSeries->Get(0)->m_pItems;
  ASSERT_EQ(items.Count(), kAmplifiers);
  ASSERT_TRUE(QTest::qWaitFor([&] {
    const auto lock = LockHistory();
    for (const CComponent* c : items)
      if (c->m_pGradMods->Empty()) return false;
    return true;
  }, 10000)) << WhereTheEngineStands();
  // The ramps go on in the host's callback.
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
  ASSERT_TRUE(QTest::qWaitFor([&] { return host->m_pEngineCallback.load() == &ProcessCycleCallback; }, 5000));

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

}  // namespace
}  // namespace tarvex
