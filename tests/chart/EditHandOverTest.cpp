// The engine's created list handed to the GUI thread while the engine applies changes: every
// entry is taken exactly once, and the two threads never touch the list at the same time; and a
// driver's thread that runs cycles while the GUI records setting changes never finds the chart
// held (run under ThreadSanitizer).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "support/HistoryFixture.h"
#include "support/WaitUntil.h"

#include "chart/CChange.h"
#include "chart/CComponentChart.h"
#include "chart/CHistory.h"
#include "chart/CSettingRecorder.h"
#include "chart/CTemplateComponent.h"
#include "chart/CVolSettings.h"
#include "chart/EngineState.h"
#include "chart/TProcessingThrd.h"
#include "platform/kernel/Kernel.h"

namespace tarvex {
namespace {

class Quiet final : public CTemplateComponent<DummySettings> {
 public:
  Quiet() : CTemplateComponent<DummySettings>(1, 1, nullptr, 2) {}
  void Process() override {}
};

// Applying it appends its component to the created list, as an insertion does.
class Creating final : public CChange {
 public:
  explicit Creating(CComponent* component) : CChange(nullptr, 0, 0), m_pComponent(component) {}
  void WriteData(CChartFileWriter&) const override {}
  bool GetRecordBit() const override { return false; }
  void DoChange(bool undo) override {
    if (!undo) m_JustCreated.Add(m_pComponent);
  }
  std::unique_ptr<CChange> Clone() const override { return std::make_unique<Creating>(m_pComponent); }

 private:
  CComponent* m_pComponent;
};

TEST(EditHandOver, EveryCreatedComponentReachesTheGuiOnce) {
  constexpr int kChanges = 200;
  std::vector<std::unique_ptr<Quiet>> components;
  for (int i = 0; i < kChanges; ++i) {
    components.push_back(std::make_unique<Quiet>());
    m_ChangeList.Add(new Creating(components.back().get()));
  }
  m_JustCreated.Reserve(kChanges);
  CComponentChart chart;
  TProcessingThrd engine(true);
  engine.m_pChart = &chart;
  engine.m_SleepMs = 1;
  engine.Resume();

  std::vector<CComponent*> taken;
  // The GUI moves the target on and drains the list as the main timer does, far more often than
  // the timer would (bounded at 20 s: a lost entry must fail the test, not hang it).
  const std::uint64_t start = GetTickCount64();
  for (int target = 0; taken.size() < static_cast<std::size_t>(kChanges) && GetTickCount64() - start < 20000;) {
    if (target < kChanges) m_TargetIndex.store(target++, std::memory_order_release);
    if (HoldEngineChanges())
      while (!m_JustCreated.Empty()) taken.push_back(m_JustCreated.Extract(0));
    ReleaseEngineChanges();
    Sleep(1);
  }
  engine.Suspend();
  ASSERT_EQ(taken.size(), static_cast<std::size_t>(kChanges));
  for (int i = 0; i < kChanges; ++i) EXPECT_EQ(taken[i], components[i].get()) << i;
  EXPECT_TRUE(m_JustCreated.Empty());
  // The engine stays parked until its destructor ends it: the list goes while it cannot read it.
  m_ChangeList.Clear();
  m_TargetIndex = -1;
}

// A driver's thread runs callback cycles back to back while the GUI records the probe's level as
// fast as it can: single changes, slider drags merged into one modification, Back and Forward
// and new edits that cut what lies after the target. Every cycle runs the chart, and once the
// edits stop the engine reaches the last value recorded.
TEST(EditHandOver, DriverCyclesRunTheChartWhileTheGuiRecordsSettings) {
  test::InjectedClock clock;
  CComponentChart chart;
  auto made = std::make_unique<test::Probe>();
  test::Probe* probe = made.get();
  CComponentGroup* g = test::AddGroup(chart, 1000);
  test::AddSeries(g->m_pSubGroups->Get(0), test::Comps(std::move(made)));
  g->ComputeBufferTiming();
  const CLocation at(0, 0, 0, 0);
  m_HistoryWaitMs = 2000;
  {
    // Never resumed: every cycle runs on the driver's thread, as in the low-latency host's mode.
    TProcessingThrd engine(true);
    engine.m_pChart = &chart;
    std::atomic<bool> stop{false};
    std::thread driver([&] {
      while (!stop.load(std::memory_order_acquire)) {
        test::g_Now += 1;  // a block of the group is due every cycle
        ProcessCycleCallback();
      }
    });

    test::ProbeSettings copy;  // the editor window's copy of the probe's settings
    CSettingRecorder recorder(at);
    auto record = [&](float value, const CSettingRecorder::Source& source) {
      auto change = copy.FindInfo("Level")->CreateChange(value, 0);
      copy.m_Level = value;
      return recorder.RecordSettingChange(source, false, std::move(change));
    };
    std::mt19937 rng(20);
    float value = 0.0f;
    int operations = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < end) {
      ++operations;
      switch (rng() % 4) {
        case 0: record(value += 1.0f, {}); break;
        case 1:
          for (int i = 0; i < 5; ++i) record(value += 1.0f, {true, false, false, 0});
          recorder.SliderReleased();
          break;
        case 2: GoBack(); break;
        case 3: GoForward(); break;
      }
    }
    ASSERT_TRUE(record(1000.0f, {}));
    test::WaitUntil([] { return EngineAtTarget(); }, 20000);
    stop.store(true, std::memory_order_release);
    driver.join();
    EXPECT_TRUE(EngineAtTarget());
    EXPECT_EQ(probe->m_pSettings->m_Level, 1000.0f);
    EXPECT_EQ(engine.m_CallbackMisses.load(), 0u);
    EXPECT_GT(engine.m_CallbackCycles.load(), 100u);
    EXPECT_GT(operations, 50);
    RecordProperty("cycles", static_cast<int>(engine.m_CallbackCycles.load()));
  }
  ClearHistory();
  ClearUndoRedo();
  ForgetChartPointers();
  chart.m_pGroups->Clear();
}

}  // namespace
}  // namespace tarvex
