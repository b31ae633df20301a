// The engine's created list handed to the GUI thread while the engine applies changes: every
// entry is taken exactly once, and the two threads never touch the list at the same time; and a
// driver's thread that runs cycles while the GUI records setting changes or saves the chart during
// a ramp never finds the chart held; and structural edits (insertions, deletions, whole groups,
// sound cards of the host and of ALSA, the chart cleared) handed to the processing thread while a
// driver's thread runs cycles back to back (run under ThreadSanitizer), as are a reader's or a
// sound card's settings a drag marks to apply again; and a new edit waits, before it cuts the
// list, for a cycle that read the target before it moved back to be undone.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <initializer_list>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/AllocationCounter.h"
#include "support/CardSettings.h"
#include "support/ChartBuilder.h"
#include "support/CountingChange.h"
#include "support/HistoryFixture.h"
#include "support/TempFolder.h"
#include "support/WaitUntil.h"
#include "support/WavBytes.h"

#include "chart/CChange.h"
#include "chart/CChartFile.h"
#include "chart/CChartFileReader.h"
#include "chart/CChartFileSaver.h"
#include "chart/CChartStructure.h"
#include "chart/CComponentChart.h"
#include "chart/CDeferredFrees.h"
#include "chart/CHistory.h"
#include "chart/CInsOrDel.h"
#include "chart/CModifyComp.h"
#include "chart/CModifyConnection.h"
#include "chart/CRampedSettingsCopy.h"
#include "chart/CreateComponent.h"
#include "chart/CModifySRate.h"
#include "chart/CreateSettings.h"
#include "chart/CSettingRecorder.h"
#include "chart/CStateScope.h"
#include "chart/CTemplateComponent.h"
#include "chart/CUserAction.h"
#include "chart/CVolSettings.h"
#include "chart/EngineState.h"
#include "chart/TProcessingThrd.h"
#include "devices/CAsioThing.h"
#include "devices/CCardSettings.h"
#include "devices/CReadFileComp.h"
#include "devices/CReadFileSettings.h"
#include "devices/CSoundCard.h"
#include "devices/RingDevice.h"
#include "platform/kernel/CWakeSignal.h"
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
    if (!undo) EngineState().m_JustCreated.Add(m_pComponent);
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
    HistoryState().m_ChangeList.Add(new Creating(components.back().get()));
  }
  EngineState().m_JustCreated.Reserve(kChanges);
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
    if (target < kChanges) HistoryState().m_TargetIndex.store(target++, std::memory_order_release);
    if (HoldEngineChanges())
      while (!EngineState().m_JustCreated.Empty()) taken.push_back(EngineState().m_JustCreated.Extract(0));
    ReleaseEngineChanges();
    Sleep(1);
  }
  engine.Suspend();
  ASSERT_EQ(taken.size(), static_cast<std::size_t>(kChanges));
  for (int i = 0; i < kChanges; ++i) EXPECT_EQ(taken[i], components[i].get()) << i;
  EXPECT_TRUE(EngineState().m_JustCreated.Empty());
  // The engine stays parked until its destructor ends it: the list goes while it cannot read it.
  HistoryState().m_ChangeList.Clear();
  HistoryState().m_TargetIndex = -1;
}

// A driver's thread runs callback cycles back to back while the GUI records the probe's level as
// fast as it can: single changes, slider drags merged into one modification, Back and Forward
// and new edits that cut what lies after the target. Every cycle runs the chart, and once the
// edits stop the engine reaches the last value recorded.
TEST(EditHandOver, DriverCyclesRunTheChartWhileTheGuiRecordsSettings) {
  test::InjectedClock clock;
  CStateScope state;  // the test's own engine and history state, gone after the chart
  CComponentChart chart;
  auto made = std::make_unique<test::Probe>();
  test::Probe* probe = made.get();
  CComponentGroup* g = test::AddGroup(chart, 1000);
  test::AddSeries(g->m_pSubGroups->Get(0), test::Comps(std::move(made)));
  g->ComputeBufferTiming();
  const CLocation at(0, 0, 0, 0);
  HistoryState().m_HistoryWaitMs = 2000;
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
  chart.m_pGroups->Clear();
}

// The first application of a gate holds the engine's cycle inside it until the test opens it.
std::atomic<int> g_Gate{0};  // 0 closed, 1 a cycle waits in it, 2 open
// The cycle that went through the gate has ended; the engine may run its next cycles.
std::atomic<bool> g_GatedCycleDone{false};
std::atomic<bool> g_CyclesGo{false};

class Gate final : public CChange {
 public:
  Gate() : CChange(nullptr, 0, 0) {}
  void WriteData(CChartFileWriter&) const override {}
  bool GetRecordBit() const override { return false; }
  void DoChange(bool undo) override {
    int closed = 0;
    if (undo || !g_Gate.compare_exchange_strong(closed, 1)) return;
    test::WaitUntil([] { return g_Gate.load() != 1; });
  }
  std::unique_ptr<CChange> Clone() const override { return std::make_unique<Gate>(); }
};

// A new edit cuts what lies after the target only once the engine has undone it. Here a cycle
// read the target before Undo moved it back and is applying the changes up to the old one when
// the edit is recorded: the edit's wait for the engine is already over, and the cycle ends,
// having applied its last change, while the edit drops a redo step (the gate opens as it goes).
// The engine runs no further cycle until the edit waits for it (the history's pump). Cutting at
// once would leave the counting change applied with no change in the list to undo it, and the
// engine beyond the list's end for good.
TEST(EditHandOver, ANewEditWaitsForACycleThatAppliedBeyondTheTargetBeforeItCuts) {
  using test::Counting;
  CStateScope state;  // the test's own engine and history state
  CComponentChart chart;
  std::atomic<int> cut{0}, recorded{0};
  HistoryState().m_HistoryWaitMs = 20000;
  g_Gate = 0;
  g_GatedCycleDone = false;
  g_CyclesGo = false;
  {
    TProcessingThrd engine(true);  // resumed only to end: the test's thread runs its cycles
    engine.m_pChart = &chart;
    {
      const auto lock = LockHistory();
      HistoryState().m_ChangeList.Add(new Gate);
      HistoryState().m_ChangeList.Add(new Counting(cut));
    }
    HistoryState().m_TargetIndex.store(1, std::memory_order_release);
    {
      std::atomic<bool> stop{false};
      std::thread cycles([&] {
        engine.ProcessCycle();
        g_GatedCycleDone = true;
        test::WaitUntil([] { return g_CyclesGo.load(); });
        while (!stop.load(std::memory_order_acquire)) engine.ProcessCycle();
      });
      // Every way out ends the cycles.
      struct Join {
        ~Join() {
          m_Stop = true;
          g_Gate = 2;
          g_CyclesGo = true;
          m_Cycles.join();
        }
        std::atomic<bool>& m_Stop;
        std::thread& m_Cycles;
      } join{stop, cycles};
      ASSERT_TRUE(test::WaitUntil([] { return g_Gate.load() == 1; }));
      const Counting redone(cut);
      CUserAction::Record(&redone, false, false, 0);
      m_pChangeDeletedHook = [](CChange*) {
        int waiting = 1;
        if (g_Gate.compare_exchange_strong(waiting, 2)) test::WaitUntil([] { return g_GatedCycleDone.load(); });
      };
      SetHistoryPump([] {
        g_CyclesGo = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      });
      HistoryState().m_TargetIndex.store(-1, std::memory_order_release);  // as Undo of a step forward
      EXPECT_TRUE(UpdateChangeList(std::make_unique<Counting>(recorded), false, false));
      m_pChangeDeletedHook = nullptr;
      g_CyclesGo = true;
      EXPECT_TRUE(test::WaitUntil([] { return EngineAtTarget(); }))
          << "applied " << engine.m_AppliedIndex.load() << ", target " << HistoryState().m_TargetIndex.load();
    }
    EXPECT_EQ(cut.load(), 0) << "a change cut from the list stays applied";
    EXPECT_EQ(recorded.load(), 1);
    EXPECT_EQ(HistoryState().m_ChangeList.Count(), 1);
    engine.Resume();
  }
  ClearHistory();
  ClearUndoRedo();
}

class Host final : public CAsioThing {
 public:
  bool Poll() override { return m_bResetPending.exchange(false); }
  std::atomic<bool> m_bResetPending{true};
};

// Starts the processing thread on the chart in the host's mode, with the budget of the tests' JACK
// server (256 frames at 48 kHz), which this host does not report; true once the callback is in.
bool StartInHostMode(TProcessingThrd& engine, CComponentChart& chart, Host& host) {
  engine.m_pChart = &chart;
  engine.m_CallbackBudgetNs = 1'333'333;
  engine.Resume();
  return test::WaitUntil([&] { return host.m_pEngineCallback.load() == &ProcessCycleCallback; });
}

// A thread running body over and over until Stop (or its end).
class LoopThread {
 public:
  explicit LoopThread(std::function<void()> body)
      : m_Body(std::move(body)), m_Thread([this] {
          while (!m_bStop.load(std::memory_order_acquire)) m_Body();
        }) {}
  ~LoopThread() { Stop(); }
  LoopThread(const LoopThread&) = delete;
  LoopThread& operator=(const LoopThread&) = delete;
  void Stop() {
    m_bStop.store(true, std::memory_order_release);
    if (m_Thread.joinable()) m_Thread.join();
  }

 private:
  std::function<void()> m_Body;
  std::atomic<bool> m_bStop{false};
  std::thread m_Thread;  // last, so that it starts once the members it uses are made
};

// A driver's thread running the host's buffer switches back to back, counting what they
// allocate, until Stop.
class SwitchDriver {
 public:
  explicit SwitchDriver(Host& host)
      : m_Loop([this, &host] {
          test::g_Now += 1;
          const test::AllocationCounter counter;
          host.m_bBufferReady = true;
          host.m_pEngineCallback.load()();
          m_Allocations += counter.Count();
        }) {}
  void Stop() { m_Loop.Stop(); }
  std::size_t Allocations() const { return m_Allocations.load(); }

 private:
  std::atomic<std::size_t> m_Allocations{0};
  LoopThread m_Loop;  // last, so that it starts once the members it uses are made
};

// The structure the edits leave: the series' lengths per group, read while no change applies.
std::vector<int> SeriesLengths(const CComponentChart& chart) {
  const std::lock_guard<std::mutex> lock(HistoryState().m_HistoryMutex);
  std::vector<int> lengths;
  for (const CComponentGroup* g : *chart.m_pGroups)
    for (const CComponentSubGroup* sg : *g->m_pSubGroups)
      for (const CComponentSeries* s : *sg->m_pSeries) lengths.push_back(s->m_pItems->Count());
  return lengths;
}

// Ends a run on the test's state: the changes gone, the host detached, the chart emptied.
void EndRun(CComponentChart& chart) {
  ClearHistory();
  ClearUndoRedo();
  Devices().m_pAsioThing = nullptr;
  chart.m_pGroups->Clear();
}

// Moves the target and waits until the engine stands at it.
bool ReachTarget(int target) {
  HistoryState().m_TargetIndex.store(target, std::memory_order_release);
  return test::WaitUntil([] { return EngineAtTarget(); });
}

// A quiet component alone in a 48 kHz group, and a host of bufferSize-frame buffers in the
// low-latency host's mode, on the test's own engine and history state; the run ends with EndRun.
struct HostedQuiet {
  explicit HostedQuiet(std::uint32_t bufferSize) {
    CComponentGroup* g = test::AddGroup(chart, 48000);
    test::AddSeries(g->m_pSubGroups->Get(0), test::Comps(std::make_unique<Quiet>()));
    host.m_BufferSize = bufferSize;
    Devices().m_pAsioThing = &host;
    Devices().m_bAsioMode = true;
  }
  ~HostedQuiet() { EndRun(chart); }
  HostedQuiet(const HostedQuiet&) = delete;
  HostedQuiet& operator=(const HostedQuiet&) = delete;

  test::InjectedClock clock;
  CStateScope state;  // gone after the chart
  CComponentChart chart;
  Host host;
};

// In the low-latency host's mode a driver's thread runs buffer switches back to back while the
// GUI records insertions and deletions (in the series, and of a second group with its own
// series) and moves the target back and forth over them, and finally clears the chart. The
// processing thread prepares each and the switch applies it at its start: every switch runs the
// chart (none waits for it), none allocates, and the chart the switches run ends as the target
// says.
TEST(EditHandOver, DriverCyclesRunTheChartWhileTheProcessingThreadAppliesStructuralEdits) {
  HostedQuiet hosted(64);
  CComponentChart& chart = hosted.chart;
  Host& host = hosted.host;
  // (location, deletes, new series) of each recorded change, in list order.
  struct Edit {
    CLocation at;
    bool deletes;
    bool newSeries;
  };
  const Edit kEdits[] = {
      {{0, 0, 0, 1}, false, false}, {{0, 0, 0, 2}, false, false}, {{1, 0, 0, 0}, false, true},
      {{0, 0, 0, 1}, true, false},  {{1, 0, 0, 1}, false, false}, {{1, 0, 0, 0}, true, false},
      {{1, 0, 0, 0}, true, false},  {{0, 0, 0, 1}, true, false},
  };
  // Series lengths after each change (before the first: one group, one component).
  const std::vector<std::vector<int>> kAfter = {{2}, {3}, {3, 1}, {2, 1}, {2, 2}, {2, 1}, {2}, {1}};
  {
    TProcessingThrd engine(true);
    ASSERT_TRUE(StartInHostMode(engine, chart, host));
    SwitchDriver driver(host);
    {
      const auto lock = LockHistory();
      for (const Edit& e : kEdits)
        HistoryState().m_ChangeList.Add(new CInsOrDel(kAmplify, CreateSettings(kAmplify), e.at, e.deletes, 0, 2,
                                       e.newSeries, 0));
    }
    std::mt19937 rng(20);
    const int last = static_cast<int>(std::size(kEdits)) - 1;
    for (int round = 0; round < 40; ++round) {
      const int target = static_cast<int>(rng() % (last + 2)) - 1;
      ASSERT_TRUE(ReachTarget(target)) << "round " << round << " target " << target;
      EXPECT_EQ(SeriesLengths(chart), target < 0 ? std::vector<int>{1} : kAfter[target]) << target;
    }
    ASSERT_TRUE(ReachTarget(last));
    EXPECT_EQ(SeriesLengths(chart), kAfter[last]);
    engine.m_bClearChart.store(true, std::memory_order_release);
    ASSERT_TRUE(test::WaitUntil([&] { return !engine.m_bClearChart.load(); }));
    EXPECT_TRUE(SeriesLengths(chart).empty());
    driver.Stop();
    // The callback applies each step itself at a cycle's start: no cycle waits for the chart.
    const std::uint64_t cycles = engine.m_CallbackCycles.load();
    EXPECT_EQ(engine.m_CallbackMisses.load(), 0u) << "of " << cycles << " cycles";
    EXPECT_GT(cycles, 100u);
    EXPECT_EQ(driver.Allocations(), 0u);
    RecordProperty("misses", static_cast<int>(engine.m_CallbackMisses.load()));
    RecordProperty("overruns", static_cast<int>(engine.m_CallbackOverruns.load()));
    std::printf("%llu cycles: %llu misses, %llu overruns (cycles over half the period)\n",
                static_cast<unsigned long long>(cycles), static_cast<unsigned long long>(engine.m_CallbackMisses.load()),
                static_cast<unsigned long long>(engine.m_CallbackOverruns.load()));
    Devices().m_bAsioMode = false;
    engine.Resume();
  }
}

// A driver's thread switching buffers at a server's pace (a switch every 300 us) while the GUI
// records insertions and deletions as fast as the engine applies them: the callback wakes the
// processing thread through the kernel only when that thread sleeps waiting for it, never more
// than once in a switch, and with no edits it makes no system call at all. While the edits follow
// one another the processing thread follows the switches instead of sleeping until one wakes it:
// of the 80 steps only the first wakes it through the kernel (a few more where the driver's thread
// was held up by the machine's load for several periods). Only the driver's own wakes count: the
// window's (a target moved) are the window thread's, even when they land inside a switch. Each
// switch's cycle is timed: those over half the period (64 frames at 48 kHz) are printed beside
// the misses.
TEST(EditHandOver, TheCallbackWakesTheProcessingThreadOnlyWhenItSleepsAndNotWhileEditsFollowOneAnother) {
  HostedQuiet hosted(64);
  TProcessingThrd engine(true);
  ASSERT_TRUE(StartInHostMode(engine, hosted.chart, hosted.host));
  engine.m_CallbackBudgetNs = 333'333;  // a quarter of 64 frames at 48 kHz
  std::atomic<bool> edits{false};
  std::atomic<std::uint64_t> switches{0}, quietWakes{0}, doubleWakes{0}, editWakes{0}, mostInASwitch{0};
  LoopThread driver([&] {
    test::g_Now += 1;
    const bool editing = edits.load(std::memory_order_acquire);
    const std::uint64_t before = CWakeSignal::ThreadKernelWakes();
    hosted.host.m_bBufferReady = true;
    hosted.host.m_pEngineCallback.load()();
    const std::uint64_t woke = CWakeSignal::ThreadKernelWakes() - before;
    (editing ? editWakes : quietWakes).fetch_add(woke);
    if (woke > 1) doubleWakes.fetch_add(1);
    if (woke > mostInASwitch.load()) mostInASwitch.store(woke);  // this thread alone writes it
    switches.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  });
  // Settled: the processing thread has taken up the orders and sleeps in its suspension.
  ASSERT_TRUE(test::WaitUntil([&] { return switches.load() > 50 && engine.m_bIdle.load(); }));
  quietWakes = 0;
  const std::uint64_t quietFrom = switches.load();
  ASSERT_TRUE(test::WaitUntil([&] { return switches.load() > quietFrom + 300; }));
  EXPECT_EQ(quietWakes.load(), 0u) << "kernel wakes in " << switches.load() - quietFrom << " switches without edits";

  edits = true;
  const std::uint64_t editFrom = switches.load(), lentFrom = engine.m_LentSteps.load();
  const CLocation at(0, 0, 0, 1);
  for (int pair = 0; pair < 40; ++pair) {
    {
      const auto lock = LockHistory();
      for (const bool deletes : {false, true})
        HistoryState().m_ChangeList.Add(new CInsOrDel(kAmplify, CreateSettings(kAmplify), at, deletes, 0, 2, false, 0));
    }
    ASSERT_TRUE(ReachTarget(HistoryState().m_ChangeList.Count() - 1)) << "pair " << pair;
  }
  edits = false;
  const std::uint64_t editSwitches = switches.load() - editFrom;
  driver.Stop();
  EXPECT_EQ(SeriesLengths(hosted.chart), std::vector<int>{1});
  EXPECT_GT(engine.m_LentSteps.load() - lentFrom, 0u);
  EXPECT_EQ(doubleWakes.load(), 0u) << "switches that woke the processing thread twice or more (at most "
                                    << mostInASwitch.load() << " in one)";
  EXPECT_LE(editWakes.load(), 20u) << "kernel wakes by the driver in " << editSwitches << " switches of 80 steps";
  std::printf("80 structural steps in %llu switches: %llu kernel wakes by the driver, %llu misses, %llu overruns (over half the period)\n",
              static_cast<unsigned long long>(editSwitches), static_cast<unsigned long long>(editWakes.load()),
              static_cast<unsigned long long>(engine.m_CallbackMisses.load()),
              static_cast<unsigned long long>(engine.m_CallbackOverruns.load()));
  RecordProperty("kernel_wakes", static_cast<int>(editWakes.load()));
  RecordProperty("overruns", static_cast<int>(engine.m_CallbackOverruns.load()));
  Devices().m_bAsioMode = false;
  engine.Resume();
}

// Stops the driver, which must not have allocated, and leaves the host's mode.
void StopHosting(SwitchDriver& driver, TProcessingThrd& engine) {
  driver.Stop();
  EXPECT_EQ(driver.Allocations(), 0u);
  Devices().m_bAsioMode = false;
  engine.Resume();
}

// A probe alone in a 48 kHz group at location 0.0.0.0, and a host of 64-frame buffers in the
// low-latency host's mode, on the test's own engine and history state.
struct HostedProbe {
  HostedProbe() {
    auto made = std::make_unique<test::Probe>();
    probe = made.get();
    CComponentGroup* g = test::AddGroup(chart, 48000);
    test::AddSeries(g->m_pSubGroups->Get(0), test::Comps(std::move(made)));
    host.m_BufferSize = 64;
    Devices().m_pAsioThing = &host;
    Devices().m_bAsioMode = true;
  }
  ~HostedProbe() {
    ClearUndoRedo();
    Devices().m_pAsioThing = nullptr;
    chart.m_pGroups->Clear();
  }
  HostedProbe(const HostedProbe&) = delete;
  HostedProbe& operator=(const HostedProbe&) = delete;

  test::InjectedClock clock;
  CStateScope state;  // gone after the chart
  CComponentChart chart;
  test::Probe* probe = nullptr;
  const CLocation at{0, 0, 0, 0};
  Host host;
};

// In the low-latency host's mode a driver's thread runs buffer switches back to back while the GUI
// thread works through the history commands that reset the engine or free changes: Clear previous
// mods over a long list (with a ramp of its first change running in the background), Undo and Redo
// of it, Clear following mods with its Undo and Redo, Clear history, and the list replaced as
// opening a chart file does. Every switch runs the chart and none allocates (the callback resets
// the engine and detaches the ramps at a cycle's start), and each command leaves the list, the
// target and the engine where it says.
TEST(EditHandOver, DriverCyclesRunTheChartWhileTheGuiClearsAndUndoesTheHistory) {
  HostedProbe hosted;
  CComponentChart& chart = hosted.chart;
  test::Probe* probe = hosted.probe;
  const CLocation& at = hosted.at;
  Host& host = hosted.host;
  HistoryState().m_HistoryWaitMs = 20000;
  // Long enough that copying or freeing the list takes many callback periods.
  constexpr int kChanges = 3000;
  // What opening a chart file puts in the list: a background ramp, then level settings.
  auto fill = [&] {
    HistoryState().m_ChangeList.Add(
        new CModifyComp(&at, 0, 1'000'000, 8, true, test::ProbeRecord(*probe, "Level", 5.0f)));
    for (int i = 1; i < kChanges; ++i)
      HistoryState().m_ChangeList.Add(
          new CModifyComp(&at, 0, 0, 0, false, test::ProbeRecord(*probe, "Level", static_cast<float>(i))));
  };
  auto count = [] {
    const auto lock = LockHistory();
    return HistoryState().m_ChangeList.Count();
  };
  {
    TProcessingThrd engine(true);
    ASSERT_TRUE(StartInHostMode(engine, chart, host));
    SwitchDriver driver(host);
    // The processing thread's own locked steps (starting and dropping the ramp) may hold the chart:
    // only the cycles during the GUI's commands are counted, and not while such a step ran.
    auto reach = [&](int target) {
      HistoryState().m_TargetIndex.store(target, std::memory_order_release);
      return test::WaitUntil([] { return EngineAtTarget(); }, 20000);
    };
    std::uint64_t misses = 0, cycles = 0;
    // The processing thread done with what the callback handed it.
    auto idle = [&] { return test::WaitUntil([&] { return engine.m_bIdle.load() && !engine.m_bHandOver.load(); }); };
    auto gui = [&](const auto& command) {
      ASSERT_TRUE(idle());
      const std::uint64_t missesBefore = engine.m_CallbackMisses.load(), cyclesBefore = engine.m_CallbackCycles.load();
      const std::uint64_t stepsBefore = engine.m_LockedSteps.load();
      command();
      const std::uint64_t missed = engine.m_CallbackMisses.load() - missesBefore;
      cycles += engine.m_CallbackCycles.load() - cyclesBefore;
      ASSERT_TRUE(idle());
      if (engine.m_LockedSteps.load() == stepsBefore) misses += missed;
    };
    {
      const auto lock = LockHistory();
      fill();
    }
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      // From the start, so that the ramp starts again after a reset.
      ASSERT_TRUE(reach(-1));
      ASSERT_TRUE(reach(kChanges - 1));
      ClearUndoRedo();
      ASSERT_TRUE(test::WaitUntil([&] { return !probe->m_pGradMods->Empty(); }));  // the ramp runs
      gui([&] {
        ASSERT_TRUE(ClearPreviousMods());
        EXPECT_EQ(count(), 0);
        EXPECT_EQ(HistoryState().m_TargetIndex.load(), -1);
        EXPECT_EQ(engine.m_AppliedIndex.load(), -1);
        ASSERT_TRUE(Undo());
        EXPECT_EQ(count(), kChanges);
        EXPECT_EQ(engine.m_AppliedIndex.load(), kChanges - 1);
        ASSERT_TRUE(Redo());
        EXPECT_EQ(count(), 0);
        EXPECT_EQ(engine.m_AppliedIndex.load(), -1);
        ASSERT_TRUE(Undo());
      });
      ASSERT_FALSE(HasFatalFailure());
      ASSERT_TRUE(reach(kChanges / 2));
      ClearUndoRedo();  // Undo goes back to here
      gui([&] {
        ASSERT_TRUE(ClearFollowingMods());
        EXPECT_EQ(count(), kChanges / 2 + 1);
        ASSERT_TRUE(Undo());
        EXPECT_EQ(count(), kChanges);
        ASSERT_TRUE(Redo());
        EXPECT_EQ(count(), kChanges / 2 + 1);
        ClearHistory();
        EXPECT_EQ(count(), 0);
        EXPECT_EQ(engine.m_AppliedIndex.load(), -1);
        EXPECT_TRUE(probe->m_pGradMods->Empty());  // detached with its change
        // Opening a chart file: the loaded list replaces the old one, the engine at its saved
        // position.
        const auto lock = LockHistory();
        DiscardAllChanges();
        fill();
        ResetEngine(kChanges - 1);
      });
      ASSERT_FALSE(HasFatalFailure());
      EXPECT_TRUE(EngineAtTarget());
      EXPECT_EQ(engine.m_AppliedIndex.load(), kChanges - 1);
      ClearUndoRedo();
    }
    ClearHistory();
    driver.Stop();
    EXPECT_EQ(misses, 0u) << "of " << cycles << " cycles during the commands";
    EXPECT_GT(cycles, 100u);
    EXPECT_EQ(driver.Allocations(), 0u);
    RecordProperty("misses", static_cast<int>(misses));
    Devices().m_bAsioMode = false;
    engine.Resume();
  }
}

// In the low-latency host's mode a driver's thread runs buffer switches back to back while the
// replay starts and ends ramps: gradual changes replayed forward and undone, and a gradual loop end
// whose ramp is dropped on every looping pass while the pass's own ramp is undone and started
// again. The processing thread makes each ramp's record outside the lock and lends the start, the
// end and the drop to the switch: every switch runs the chart, none allocates, the processing
// thread never holds the chart itself, and each target leaves the level its last change sets with
// no ramp left running.
TEST(EditHandOver, DriverCyclesRunTheChartWhileRampsStartEndAndDrop) {
  HostedProbe hosted;
  test::Probe* probe = hosted.probe;
  // Ramps of the level over 5 ms in steps of 8 frames; the last ends a loop of three passes back
  // to the second.
  const float kLevels[] = {10.0f, 30.0f, 50.0f};
  // Each records the level before it as its old value, as recording does.
  for (float level : kLevels) {
    HistoryState().m_ChangeList.Add(new CModifyComp(&hosted.at, 0, 5, 8, false, test::ProbeRecord(*probe, "Level", level)));
    probe->m_pSettings->m_Level = level;
  }
  probe->m_pSettings->m_Level = 0.0f;
  CChange* end = HistoryState().m_ChangeList.Last();
  end->m_LoopBackIndex = 1;
  end->m_RepeatCount = 3;
  {
    TProcessingThrd engine(true);
    ASSERT_TRUE(StartInHostMode(engine, hosted.chart, hosted.host));
    SwitchDriver driver(hosted.host);
    auto reach = [&](int target) {
      HistoryState().m_TargetIndex.store(target, std::memory_order_release);
      return test::WaitUntil([] { return EngineAtTarget(); }, 20000);
    };
    std::mt19937 rng(20);
    const int last = static_cast<int>(std::size(kLevels)) - 1;
    for (int round = 0; round < 30; ++round) {
      const int target = round % 3 == 0 ? last : static_cast<int>(rng() % (last + 2)) - 1;
      ASSERT_TRUE(reach(target)) << "round " << round << " target " << target;
      const auto lock = LockHistory();
      EXPECT_EQ(engine.m_AppliedIndex.load(), target);
      EXPECT_EQ(probe->m_pSettings->m_Level, target < 0 ? 0.0f : kLevels[target]) << "round " << round;
      EXPECT_TRUE(probe->m_pGradMods->Empty()) << "round " << round;
    }
    driver.Stop();
    EXPECT_TRUE(probe->m_bCtrlrChanged.load()) << "no ramp stepped the level";
    const std::uint64_t cycles = engine.m_CallbackCycles.load();
    EXPECT_EQ(engine.m_CallbackMisses.load(), 0u) << "of " << cycles << " cycles";
    EXPECT_GT(cycles, 100u);
    EXPECT_EQ(driver.Allocations(), 0u);
    EXPECT_EQ(engine.m_UnlendableSteps.load(), 0u) << "with " << engine.m_LentSteps.load() << " steps lent";
    EXPECT_GT(engine.m_LentSteps.load(), 0u);
    RecordProperty("lent", static_cast<int>(engine.m_LentSteps.load()));
    RecordProperty("locked", static_cast<int>(engine.m_LockedSteps.load()));
    Devices().m_bAsioMode = false;
    engine.Resume();
  }
  ClearHistory();
}

// In the low-latency host's mode, background ramps recorded right after insertions: the replay
// moves past each ramp at once while the processing thread still makes the insertions before it.
// Every ramp still runs to its value on every pass, and no switch misses or allocates.
TEST(EditHandOver, DriverCyclesRampEveryBackgroundChangeAfterInsertions) {
  HostedProbe hosted;
  test::Probe* probe = hosted.probe;
  {
    const auto lock = LockHistory();
    for (std::uint16_t at : {1, 2})
      HistoryState().m_ChangeList.Add(new CInsOrDel(kAmplify, CreateSettings(kAmplify), CLocation(0, 0, 0, at),
                                                    false, 0, 2, false, 0));
    for (const char* name : {"Level", "Count"})
      HistoryState().m_ChangeList.Add(
          new CModifyComp(&hosted.at, 0, 5, 8, true, test::ProbeRecord(*probe, name, 10.0f)));
  }
  {
    TProcessingThrd engine(true);
    ASSERT_TRUE(StartInHostMode(engine, hosted.chart, hosted.host));
    SwitchDriver driver(hosted.host);
    const int last = HistoryState().m_ChangeList.Count() - 1;
    for (int round = 0; round < 20; ++round) {
      HistoryState().m_TargetIndex.store(last, std::memory_order_release);
      ASSERT_TRUE(test::WaitUntil([] { return EngineAtTarget(); }, 20000)) << "round " << round;
      // The ramps step on the callback: their values are read on the chart, at a cycle's start.
      struct Seen {
        test::Probe* probe;
        float level = 0.0f;
        int count = 0;
      } seen{probe};
      const bool ramped = test::WaitUntil([&] {
        const auto lock = LockHistory();
        CDeferredFrees frees;
        engine.RunOnChart(
            [](void* context) noexcept {
              auto* s = static_cast<Seen*>(context);
              s->level = s->probe->m_pSettings->m_Level;
              s->count = s->probe->m_pSettings->m_Count;
            },
            &seen, frees);
        return seen.level == 10.0f && seen.count == 10;
      });
      ASSERT_TRUE(ramped) << "round " << round << ": level " << seen.level << ", count " << seen.count;
      HistoryState().m_TargetIndex.store(-1, std::memory_order_release);
      ASSERT_TRUE(test::WaitUntil([] { return EngineAtTarget(); }, 20000)) << "round " << round;
    }
    driver.Stop();
    const std::uint64_t cycles = engine.m_CallbackCycles.load();
    EXPECT_EQ(engine.m_CallbackMisses.load(), 0u) << "of " << cycles << " cycles";
    EXPECT_EQ(driver.Allocations(), 0u);
    RecordProperty("lent", static_cast<int>(engine.m_LentSteps.load()));
    RecordProperty("locked", static_cast<int>(engine.m_LockedSteps.load()));
    Devices().m_bAsioMode = false;
    engine.Resume();
  }
  ClearHistory();
}

// Counts the frames it runs and puts out 1.
class Ticker final : public CTemplateComponent<DummySettings> {
 public:
  Ticker() : CTemplateComponent<DummySettings>(0, 1, nullptr, 1) {}
  void Process() override {
    m_Out[0] = 1.0f;
    m_Frames.fetch_add(1, std::memory_order_relaxed);
  }
  std::atomic<std::uint64_t> m_Frames{0};
};

// Its settings name a file that may be missing and take a while to apply (a library that loads
// slowly, a file opened): they fail while the file is missing, else they fill the table whose
// values it adds to its input. It counts the frames it is run while its settings apply.
class SlowLoader final : public CTemplateComponent<DummySettings> {
 public:
  SlowLoader() : CTemplateComponent<DummySettings>(1, 1, nullptr, 1) {}
  void ApplyAllSettings() override {
    m_bApplying = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    m_Table.clear();
    m_Table.shrink_to_fit();
    if (m_bPresent.load()) m_Table.assign(4096, 1.0f);
    SetErrorText(m_bPresent.load() ? "" : "Cannot open file\nlate.wav\n\nmissing");
    m_bApplying = false;
  }
  void Process() override {
    if (m_bApplying.load(std::memory_order_relaxed)) m_RunWhileApplying.fetch_add(1, std::memory_order_relaxed);
    m_Out[0] = m_Table.empty() ? 0.0f : m_In[0] + m_Table[m_Position++ % m_Table.size()];
  }
  std::atomic<bool> m_bPresent{false};
  std::atomic<bool> m_bApplying{false};
  std::atomic<std::uint64_t> m_RunWhileApplying{0};

 private:
  std::vector<float> m_Table;
  std::size_t m_Position = 0;
};

// Keeps the last value it was given.
class LastValue final : public CTemplateComponent<DummySettings> {
 public:
  LastValue() : CTemplateComponent<DummySettings>(1, 1, nullptr, 1) {}
  void Process() override { m_Last.store(m_In[0], std::memory_order_relaxed); }
  std::atomic<float> m_Last{-1.0f};
};

// A series of a frame counter, the component under test and a keeper of the last value it puts
// out, run by a stand-in host of 64-frame buffers.
template <class T>
struct HostedBetween {
  HostedBetween() {
    auto ticker = std::make_unique<Ticker>();
    auto made = std::make_unique<T>();
    auto last = std::make_unique<LastValue>();
    frames = ticker.get();
    middle = made.get();
    out = last.get();
    CComponentGroup* g = test::AddGroup(chart, 48000);
    test::AddSeries(g->m_pSubGroups->Get(0), test::Comps(std::move(ticker), std::move(made), std::move(last)));
    host.m_BufferSize = 64;
    Devices().m_pAsioThing = &host;
    Devices().m_bAsioMode = true;
  }

  test::InjectedClock clock;
  CStateScope state;  // the test's own engine and history state, gone after the chart
  CComponentChart chart;
  Host host;
  Ticker* frames = nullptr;
  T* middle = nullptr;
  LastValue* out = nullptr;
};

// In the low-latency host's mode a driver's thread runs buffer switches back to back while the GUI
// tries a failed component again (its file still missing, then there), whose settings take many
// periods to apply: every switch runs the rest of the chart meanwhile (none misses, none
// allocates, the component before it counts every frame), the first retry fails again, and after
// the second the component plays its part.
TEST(EditHandOver, DriverCyclesRunTheChartWhileAFailedComponentIsTriedAgain) {
  HostedBetween<SlowLoader> hosted;
  CComponentChart& chart = hosted.chart;
  Host& host = hosted.host;
  Ticker* frames = hosted.frames;
  SlowLoader* failed = hosted.middle;
  LastValue* out = hosted.out;
  ASSERT_TRUE(failed->HasError());
  {
    TProcessingThrd engine(true);
    ASSERT_TRUE(StartInHostMode(engine, chart, host));
    SwitchDriver driver(host);
    ASSERT_TRUE(test::WaitUntil([&] { return frames->m_Frames.load() > 0; }));
    const auto wait = [](const std::function<bool()>& done) { return test::WaitUntil(done); };
    for (const bool present : {false, true}) {
      SCOPED_TRACE(present ? "file present" : "file missing");
      failed->m_bPresent = present;
      const std::uint64_t misses = engine.m_CallbackMisses.load(), cycles = engine.m_CallbackCycles.load();
      const std::uint64_t ran = frames->m_Frames.load();
      ASSERT_TRUE(RunWithComponentHeldOut(wait, *failed, [&] { failed->ApplyAllSettings(); }));
      const std::uint64_t during = engine.m_CallbackCycles.load() - cycles;
      EXPECT_EQ(engine.m_CallbackMisses.load() - misses, 0u) << "of " << during << " cycles";
      EXPECT_GT(during, 10u);
      EXPECT_GE(frames->m_Frames.load() - ran, 64 * (during - 1)) << "the rest of the chart played";
      EXPECT_EQ(failed->HasError(), !present);
      EXPECT_EQ(failed->m_RunWhileApplying.load(), 0u) << "the component was run while its settings applied";
    }
    EXPECT_TRUE(test::WaitUntil([&] { return out->m_Last.load() == 2.0f; })) << "the component plays again";
    StopHosting(driver, engine);
  }
  Devices().m_pAsioThing = nullptr;
  chart.m_pGroups->Clear();
}

// In the low-latency host's mode a driver's thread runs buffer switches back to back while a long
// ramp moves the level of every amplifier of the chart and the GUI saves the chart again and
// again, as the main window does: described with the engine held (the ramped levels as the
// callback copies them between two frames), written holding the list. No switch waits for the
// chart or allocates, and each file reopens with every level inside the ramp's range, no lower
// than the save before, and the ramp seen moving from save to save.
TEST(EditHandOver, DriverCyclesRunTheChartWhileTheGuiSavesItDuringARamp) {
  test::InjectedClock clock;
  CStateScope state;  // the test's own engine and history state, gone after the chart
  CComponentChart chart;
  // Enough of them that describing the chart lasts longer than a switch may wait for it.
  constexpr int kAmplifiers = 200;
  constexpr float kFrom = 25.0f, kTo = 1'000'000.0f;
  SetCurrentCompType(kAmplify);  // the settings' records name the amplifier, as a file needs
  const CVolSettings start;       // level kFrom
  std::vector<std::unique_ptr<CComponent>> amplifiers;
  for (int i = 0; i < kAmplifiers; ++i) amplifiers.push_back(CreateComponent(kAmplify, &start, 2));
  CComponentGroup* g = test::AddGroup(chart, 48000);
  test::AddSeries(g->m_pSubGroups->Get(0), std::move(amplifiers));
  const auto& items = *g->m_pSubGroups->Get(0)->m_pSeries->Get(0)->m_pItems;
  Host host;
  host.m_BufferSize = 16;
  Devices().m_pAsioThing = &host;
  Devices().m_bAsioMode = true;
  HistoryState().m_HistoryWaitMs = 20000;
  const test::TempFolder folder{"tarvex-ramp-save-"};
  const std::string path = (folder.path / "Ramp.trx").string();
  CTextCoding coding("/opt/tarvex");
  coding.m_bFindPaths = false;
  // The saved levels, in series order, as a reopened file gives them.
  auto reopen = [&] {
    std::vector<float> levels;
    CChartFileReader r(coding);
    EXPECT_TRUE(r.Open(path));
    const std::unique_ptr<CChartFile> file = CChartFile::Read(r);
    for (const auto& change : file->m_StructureChanges)
      if (const auto* ins = dynamic_cast<const CInsOrDel*>(change.get()); ins != nullptr && ins->m_pSettings)
        levels.push_back(dynamic_cast<const CVolSettings&>(*ins->m_pSettings).m_Level);
    return levels;
  };
  {
    TProcessingThrd engine(true);
    ASSERT_TRUE(StartInHostMode(engine, chart, host));
    engine.m_CallbackBudgetNs = 83'333;  // a quarter of the host's period of 16 frames at 48 kHz
    SwitchDriver driver(host);
    {
      const auto lock = LockHistory();
      // Ramps of some hours of stream, stepping every eighth frame: they run through every save.
      for (int i = 0; i < kAmplifiers; ++i) {
        const CLocation at(0, 0, 0, static_cast<std::uint16_t>(i));
        HistoryState().m_ChangeList.Add(new CModifyComp(
            &at, 0, 10'000'000, 8, true, items.Get(i)->GetSettings()->FindInfo("Level")->CreateChange(kTo, 0)));
      }
    }
    HistoryState().m_TargetIndex.store(kAmplifiers - 1, std::memory_order_release);
    ASSERT_TRUE(test::WaitUntil([] { return EngineAtTarget(); }, 20000));
    ASSERT_TRUE(test::WaitUntil([&] { return engine.m_bIdle.load() && !engine.m_bHandOver.load(); }));
    for (int i = 0; i < kAmplifiers; ++i) ASSERT_FALSE(items.Get(i)->m_pGradMods->Empty()) << i;

    auto wait = [](const std::function<bool()>& done) { return test::WaitUntil(done); };
    std::vector<float> before(kAmplifiers, kFrom);
    for (int save = 0; save < 20; ++save) {
      SCOPED_TRACE("save " + std::to_string(save));
      const std::uint64_t missesBefore = engine.m_CallbackMisses.load();
      CChartStructure structure;
      CRampedSettingsCopy ramped;
      std::int32_t applied = -2;
      ASSERT_TRUE(RunWithEngineHeld(wait, [&] {
        structure.Describe(chart, nullptr, &ramped);
        applied = engine.m_AppliedIndex.load();
      }, true, &ramped));
      {
        const auto lock = LockHistory();
        CChartFileSaver saver;
        ASSERT_TRUE(saver.SaveChart(path, CMemoTextInfo{}, applied, HistoryState().m_ChangeList, structure, coding))
            << saver.ErrorText();
      }
      EXPECT_EQ(engine.m_CallbackMisses.load() - missesBefore, 0u) << "switches that found the chart held";
      const std::vector<float> levels = reopen();
      ASSERT_EQ(levels.size(), static_cast<std::size_t>(kAmplifiers));
      for (int i = 0; i < kAmplifiers; ++i) {
        EXPECT_GE(levels[i], before[i]) << "amplifier " << i;
        EXPECT_LE(levels[i], kTo) << "amplifier " << i;
      }
      before = levels;
      // Some switches between two saves, so that the ramp moves.
      const std::uint64_t now = engine.m_CallbackCycles.load();
      ASSERT_TRUE(test::WaitUntil([&] { return engine.m_CallbackCycles.load() >= now + 20; }));
    }
    EXPECT_GT(before[0], kFrom);  // the ramp moved while the chart was saved
    ClearHistory();
    ClearUndoRedo();
    StopHosting(driver, engine);
  }
  Devices().m_pAsioThing = nullptr;
  chart.m_pGroups->Clear();
}

// In the low-latency host's mode the modifications that only store something, a slider's MIDI
// assignment and the analysis point (moved to a component's input, to its series' output and back
// to none), apply in the callback itself as the target moves back and forth: the processing thread
// never takes the chart for them and no switch allocates. A point at a connector that is not there
// is handed to the processing thread and refused there.
TEST(EditHandOver, DriverCyclesApplyMidiAssignmentsAndAnalysisPointsThemselves) {
  HostedProbe hosted;
  const CLocation output(0, 0, 0, 1), missing(5, 0, 0, 0);
  CMidiControlInfo assigned;
  assigned.m_Status = 0xB0;
  assigned.m_Controller = 7;
  auto& list = HistoryState().m_ChangeList;
  list.Add(new CModMidi(&hosted.at, {}, assigned, 0, 0, CModMidi::kController, 0, 0));
  list.Add(new CAnalyse(nullptr, hosted.at, 0, 0));
  list.Add(new CAnalyse(&hosted.at, output, 0, 0));
  list.Add(new CAnalyse(&output, CLocation(), 0, 0));
  list.Add(new CAnalyse(nullptr, missing, 0, 0));
  // The analysed component and whether its output is analysed, after each change.
  const struct {
    bool analysed;
    bool output;
  } kAfter[] = {{false, false}, {true, false}, {true, true}, {false, true}};
  TProcessingThrd engine(true);
  ASSERT_TRUE(StartInHostMode(engine, hosted.chart, hosted.host));
  SwitchDriver driver(hosted.host);
  auto reach = [&](int target) {
    HistoryState().m_TargetIndex.store(target, std::memory_order_release);
    return test::WaitUntil([] { return EngineAtTarget(); });
  };
  std::mt19937 rng(20);
  const int last = static_cast<int>(std::size(kAfter)) - 1;
  for (int round = 0; round < 30; ++round) {
    const int target = static_cast<int>(rng() % (last + 2)) - 1;
    ASSERT_TRUE(reach(target)) << "round " << round << " target " << target;
    const auto& after = kAfter[std::max(target, 0)];
    EXPECT_EQ(EngineState().m_pAnalysed.load() != nullptr, after.analysed) << "target " << target;
    if (after.analysed) {
      EXPECT_EQ(hosted.probe->m_bAnalyseOutput.load(), after.output) << "target " << target;
    }
  }
  EXPECT_EQ(engine.m_LockedSteps.load() + engine.m_LentSteps.load(), 0u);
  EXPECT_EQ(driver.Allocations(), 0u);
  // Counted before the refusal: the processing thread's locked step for it may be preempted on a
  // loaded machine and cost a cycle.
  EXPECT_EQ(engine.m_CallbackMisses.load(), 0u);
  ASSERT_TRUE(reach(last + 1));
  EXPECT_EQ(engine.m_RefusedChanges.load(), 1u);
  driver.Stop();
  Devices().m_bAsioMode = false;
  engine.Resume();
}

// Describing the chart for a save holds the engine still; the callback is kept off the chart only
// when the work writes, or while a ramp steps settings that the description copies.
TEST(EditHandOver, ReadingWorkLeavesTheChartToTheCallbackUnlessARampRuns) {
  CStateScope state;  // the test's own engine and history state, gone after the chart
  CComponentChart chart;
  auto made = std::make_unique<test::Probe>();
  test::Probe* probe = made.get();
  CComponentGroup* g = test::AddGroup(chart, 1000);
  test::AddSeries(g->m_pSubGroups->Get(0), test::Comps(std::move(made)));
  TProcessingThrd engine(true);
  engine.m_pChart = &chart;
  auto wait = [](const std::function<bool()>& done) { return test::WaitUntil(done); };
  // Whether a callback's thread would find the chart free while the work runs.
  auto chartFreeDuringWork = [&](bool readsOnly) {
    bool free = false;
    EXPECT_TRUE(RunWithEngineHeld(wait, [&] {
      free = std::async(std::launch::async, [] {
               if (!HistoryState().m_ChartMutex.try_lock()) return false;
               HistoryState().m_ChartMutex.unlock();
               return true;
             }).get();
    }, readsOnly));
    return free;
  };
  const struct {
    bool readsOnly;
    bool ramp;
    bool chartFree;
  } kCases[] = {{false, false, false}, {true, false, true}, {true, true, false}};
  for (const auto& c : kCases) {
    if (c.ramp) probe->m_pGradMods->Add(probe->m_pSettings->FindInfo("Level")->CreateChange(50.0f, 0).release());
    EXPECT_EQ(chartFreeDuringWork(c.readsOnly), c.chartFree) << "reads only " << c.readsOnly << ", ramp " << c.ramp;
    probe->m_pGradMods->Clear();
  }
  chart.m_pGroups->Clear();
}

// Connections made and undone between four one-amplifier groups (two of two channels, two of
// one), run either by the processing thread alone or, in the low-latency host's mode, lent to a
// driver's thread that runs buffer switches back to back: a link that joins two groups, a merge of
// two one-channel groups into one series, a link joining the three series of the two groups left,
// and a second parallel link that merges two series of one sub-group; undone, they split series,
// sub-groups and groups again. Returns the chart's structure at each target visited.
struct LinkRun {
  std::vector<std::string> shapes;
  std::uint64_t misses = 0, cycles = 0, unlendable = 0, lent = 0;
  std::size_t allocations = 0;
};

LinkRun RunLinkEdits(bool hosted, const std::vector<int>& targets) {
  test::InjectedClock clock;
  CStateScope state;  // the run's own engine and history state, gone after the chart
  CComponentChart chart;
  for (int channels : {2, 2, 1, 1}) {
    CComponentGroup* g = test::AddGroup(chart, 48000);
    test::AddSeries(g->m_pSubGroups->Get(0),
                    test::Comps(CreateComponent(kAmplify, CreateSettings(kAmplify).get(), channels)));
  }
  Host host;
  host.m_BufferSize = 64;
  Devices().m_pAsioThing = &host;
  Devices().m_bAsioMode = hosted;
  // (upstream end, downstream end) of each connection, as the chart stands before it.
  const CLocation kLinks[][2] = {
      {{0, 0, 0, 1, 0}, {1, 0, 0, 0, 0}},  // joins group 1 into group 0
      {{1, 0, 0, 1, 0}, {2, 0, 0, 0, 0}},  // one channel: one series of the two groups
      {{0, 0, 1, 1, 0}, {1, 0, 0, 0, 0}},  // the merged series joins group 0
      {{0, 0, 0, 1, 1}, {0, 0, 1, 0, 1}},  // beside the first link: its two series merge
  };
  LinkRun run;
  {
    TProcessingThrd engine(true);
    if (hosted) {
      EXPECT_TRUE(StartInHostMode(engine, chart, host));
    } else {
      engine.m_pChart = &chart;
      engine.Resume();
    }
    std::unique_ptr<SwitchDriver> driver = hosted ? std::make_unique<SwitchDriver>(host) : nullptr;
    {
      const auto lock = LockHistory();
      for (const auto& link : kLinks)
        HistoryState().m_ChangeList.Add(new CModifyConnection(&link[0], &link[1], false, nullptr, 0, 0, 0));
    }
    for (int target : targets) {
      HistoryState().m_TargetIndex.store(target, std::memory_order_release);
      EXPECT_TRUE(test::WaitUntil([&] { return EngineAtTarget(); })) << target;
      const std::lock_guard<std::mutex> lock(HistoryState().m_HistoryMutex);
      run.shapes.push_back(test::DumpChart(chart));
    }
    if (driver) driver->Stop();
    run.misses = engine.m_CallbackMisses.load();
    run.cycles = engine.m_CallbackCycles.load();
    run.unlendable = engine.m_UnlendableSteps.load();
    run.lent = engine.m_LentSteps.load();
    run.allocations = driver ? driver->Allocations() : 0;
    EXPECT_EQ(engine.m_RefusedChanges.load(), 0u);
    Devices().m_bAsioMode = false;
    engine.Resume();
  }
  EndRun(chart);
  return run;
}

// The processing thread prepares each connect and disconnect outside the lock and lends it to
// the switch: every switch runs the chart, none allocates, the processing thread never holds
// the chart itself, and each target leaves the chart exactly as the same steps do on the
// processing thread alone.
TEST(EditHandOver, DriverCyclesRunTheChartWhileConnectionsJoinAndSplitGroups) {
  std::vector<int> targets = {3, -1, 1, 2, 0, 3, 2, 1, -1, 2};
  std::mt19937 rng(43);
  for (int i = 0; i < 30; ++i) targets.push_back(static_cast<int>(rng() % 5) - 1);
  const LinkRun reference = RunLinkEdits(false, targets);
  const LinkRun lent = RunLinkEdits(true, targets);
  ASSERT_EQ(lent.shapes.size(), reference.shapes.size());
  for (std::size_t i = 0; i < targets.size(); ++i)
    EXPECT_EQ(lent.shapes[i], reference.shapes[i]) << "target " << targets[i] << " at " << i;
  EXPECT_NE(reference.shapes[0], reference.shapes[1]);  // the links changed the chart
  EXPECT_EQ(lent.unlendable, 0u);
  EXPECT_GT(lent.lent, 0u);
  EXPECT_EQ(lent.misses, 0u) << "of " << lent.cycles << " cycles";
  EXPECT_GT(lent.cycles, 100u);
  EXPECT_EQ(lent.allocations, 0u);
  RecordProperty("misses", static_cast<int>(lent.misses));
}

// The callback asks for a structural step at every cycle until the step lent for it has run, so
// the processing thread often finds the hand-over asked again once the step is done and lends a
// step with nothing left in it. When the next target's step is handed over just then (a person's
// edits recorded in a run, or the processing thread kept off the processor a moment), that step
// is lent too: none is taken from the callback under the lock.
TEST(EditHandOver, ANextTargetsStepHandedOverAfterAnEmptyLendIsLent) {
  test::InjectedClock clock;
  CStateScope state;
  CComponentChart chart;
  for (int g = 0; g < 2; ++g)
    test::AddSeries(test::AddGroup(chart, 48000)->m_pSubGroups->Get(0),
                    test::Comps(CreateComponent(kAmplify, CreateSettings(kAmplify).get(), 2)));
  Host host;
  host.m_BufferSize = 64;
  Devices().m_pAsioThing = &host;
  Devices().m_bAsioMode = true;
  const CLocation link[2] = {{0, 0, 0, 1, 0}, {1, 0, 0, 0, 0}};  // joins group 1 into group 0
  {
    TProcessingThrd engine(true);
    ASSERT_TRUE(StartInHostMode(engine, chart, host));
    {
      const auto lock = LockHistory();
      HistoryState().m_ChangeList.Add(new CModifyConnection(&link[0], &link[1], false, nullptr, 0, 0, 0));
    }
    ASSERT_TRUE(EngineAtTarget());
    std::atomic<bool> armed{false};
    std::uint64_t lentBefore = 0;
    LoopThread driver([&] {
      test::g_Now += 1;
      host.m_bBufferReady = true;
      host.m_pEngineCallback.load()();
      // The empty step has run: the link's step is handed over before the processing thread
      // looks at the hand-over again.
      if (armed.load() && engine.m_LentSteps.load() != lentBefore) {
        armed = false;
        HistoryState().m_TargetIndex.store(0, std::memory_order_release);
        engine.m_bHandOver.store(true, std::memory_order_release);
      }
    });
    lentBefore = engine.m_LentSteps.load();
    armed = true;
    engine.m_bHandOver.store(true, std::memory_order_release);  // left from the last step
    EXPECT_TRUE(test::WaitUntil([] { return EngineAtTarget() && HistoryState().m_TargetIndex.load() == 0; }));
    driver.Stop();
    EXPECT_FALSE(armed.load()) << "no empty step was lent";
    EXPECT_EQ(engine.m_AppliedIndex.load(), 0);
    EXPECT_EQ(engine.m_UnlendableSteps.load(), 0u);
    EXPECT_EQ(engine.m_CallbackMisses.load(), 0u);
    Devices().m_bAsioMode = false;
    engine.Resume();
  }
  EXPECT_EQ(chart.m_pGroups->Count(), 1) << "the link joined the groups";
  EndRun(chart);
}

// One recorded insertion or deletion of a card (driver and device index) or of an amplifier, and
// the series' lengths and the cards in the chart once it applied.
struct CardEdit {
  CompType type;
  Driver driver;
  unsigned char device;
  CLocation at;
  bool deletes;
  bool newSeries;
  std::vector<int> after;
  int cards;
};

// In the low-latency host's mode a driver's thread runs buffer switches back to back while the
// GUI records the edits and moves the target back and forth over them (the random order seeded).
// A card's settings are applied only once it stands in the chart, but beside the running host
// its set-up makes no device: the processing thread lends each step to the switch and never holds
// the chart, no switch waits for it or allocates, and the cards stand as the target says, none
// with a device, an error text or a place on the failed list.
void RunCardEdits(const std::vector<CardEdit>& edits, unsigned seed) {
  // The stand-in host has no buffers for the cards to read and write: it offers none.
  HostedQuiet hosted(0);
  CComponentChart& chart = hosted.chart;
  Host& host = hosted.host;
  auto cards = [&chart] {
    const std::lock_guard<std::mutex> lock(HistoryState().m_HistoryMutex);
    int count = 0;
    CChartIterator<CComponentChart> walk(chart);
    while (!walk.Done()) {
      CComponent* c = walk.Next();
      if (c->CardDirection() < 0) continue;
      ++count;
      EXPECT_EQ(static_cast<CSoundCard*>(c)->m_pDevice.load(), nullptr);
      EXPECT_FALSE(c->HasError()) << c->m_ErrorText;
    }
    EXPECT_TRUE(EngineState().m_FailedComponents.Empty());
    return count;
  };
  {
    TProcessingThrd engine(true);
    ASSERT_TRUE(StartInHostMode(engine, chart, host));
    SwitchDriver driver(host);
    {
      const auto lock = LockHistory();
      for (const CardEdit& e : edits) {
        std::unique_ptr<CSettings> settings = CreateSettings(e.type);
        if (e.type != kAmplify) {
          auto& card = static_cast<CCardSettings&>(*settings);
          test::MakeAsioCard(card);
          card.m_DriverType = e.driver;
          card.m_DriverIndex = e.device;
        }
        HistoryState().m_ChangeList.Add(new CInsOrDel(e.type, std::move(settings), e.at, e.deletes, 0, 2, e.newSeries, 0));
      }
    }
    std::mt19937 rng(seed);
    const int last = static_cast<int>(edits.size()) - 1;
    for (int round = 0; round < 30; ++round) {
      const int target = static_cast<int>(rng() % (last + 2)) - 1;
      ASSERT_TRUE(ReachTarget(target)) << "round " << round << " target " << target;
      // Before the first edit: one group, one component.
      EXPECT_EQ(SeriesLengths(chart), target < 0 ? std::vector<int>{1} : edits[target].after) << target;
      EXPECT_EQ(cards(), target < 0 ? 0 : edits[target].cards) << target;
    }
    ASSERT_TRUE(ReachTarget(last));
    EXPECT_EQ(cards(), edits[last].cards);
    driver.Stop();
    const std::uint64_t cycles = engine.m_CallbackCycles.load();
    EXPECT_EQ(engine.m_UnlendableSteps.load(), 0u);
    EXPECT_GT(engine.m_LentSteps.load(), 0u);
    EXPECT_EQ(engine.m_CallbackMisses.load(), 0u) << "of " << cycles << " cycles";
    EXPECT_GT(cycles, 100u);
    EXPECT_EQ(driver.Allocations(), 0u);
    EXPECT_EQ(engine.m_RefusedChanges.load(), 0u);
    ::testing::Test::RecordProperty("misses", static_cast<int>(engine.m_CallbackMisses.load()));
    Devices().m_bAsioMode = false;
    engine.Resume();
  }
}

// The host's own cards: an output card ending the series, an input card starting a group of its
// own with an amplifier after it, the output card deleted and put back.
TEST(EditHandOver, DriverCyclesRunTheChartWhileHostCardsAreInsertedAndDeleted) {
  RunCardEdits({{kCardOut, Driver::ASIO, 0, {0, 0, 0, 1}, false, false, {2}, 1},
                {kCardIn, Driver::ASIO, 0, {1, 0, 0, 0}, false, true, {2, 1}, 2},
                {kAmplify, Driver::None, 0, {1, 0, 0, 1}, false, false, {2, 2}, 2},
                {kCardOut, Driver::ASIO, 0, {0, 0, 0, 1}, true, false, {1, 2}, 1},
                {kCardOut, Driver::ASIO, 0, {0, 0, 0, 1}, false, false, {2, 2}, 2}},
               44);
}

// ALSA cards, callback-driven and polled, on the default device and on a device index no machine
// offers: beside the host they play through it, their set-up as short as a host card's.
TEST(EditHandOver, DriverCyclesRunTheChartWhileAlsaCardsAreInsertedAndDeleted) {
  RunCardEdits({{kCardOut, Driver::MME, 0, {0, 0, 0, 1}, false, false, {2}, 1},
                {kCardIn, Driver::DirectSound, 0, {1, 0, 0, 0}, false, true, {2, 1}, 2},
                {kAmplify, Driver::None, 0, {1, 0, 0, 1}, false, false, {2, 2}, 2},
                {kCardOut, Driver::MME, 0, {0, 0, 0, 1}, true, false, {1, 2}, 1},
                {kCardOut, Driver::MME, 9, {0, 0, 0, 1}, false, false, {2, 2}, 2},
                {kCardIn, Driver::DirectSound, 9, {2, 0, 0, 0}, false, true, {2, 2, 1}, 3}},
               45);
}

// On a loaded machine the driver's thread may not come within the lend's wait: here it stalls
// after the switch that hands a step over (an insertion, or a rate change whose slow part is done
// off the lock), for a while or until the step is taken. The processing thread lends the step
// again for half a second: a driver back within that takes it. One that stays away leaves the
// step to the processing thread, which applies it holding the chart where no switch was due:
// counted locked, not as a step it could not lend. No switch misses either way.
TEST(EditHandOver, AStepNoSwitchComesForIsLentAgainThenLockedWhereNoneIsDue) {
  const struct {
    const char* name;
    bool rate;           // a sub-group's rate change, else an insertion
    int stallMs;         // how long the driver stays away; 0: until the step is taken
    std::uint64_t lent;  // 1: lent (locked 0); 0: locked (1)
  } kCases[] = {{"an insertion, driver back", false, 150, 1},
                {"a rate change, driver back", true, 150, 1},
                {"an insertion, driver away", false, 0, 0},
                {"a rate change, driver away", true, 0, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    HostedQuiet hosted(64);
    TProcessingThrd engine(true);
    ASSERT_TRUE(StartInHostMode(engine, hosted.chart, hosted.host));
    {
      const auto lock = LockHistory();
      const CLocation at{0, 0, 0, static_cast<std::uint16_t>(c.rate ? 0 : 1)};
      if (c.rate)
        HistoryState().m_ChangeList.Add(new CModifySRate(&at, 48000, 44100, 0, 0));
      else
        HistoryState().m_ChangeList.Add(new CInsOrDel(kAmplify, CreateSettings(kAmplify), at, false, 0, 2, false, 0));
    }
    std::atomic<bool> stalled{false};
    LoopThread driver([&] {
      test::g_Now += 1;
      hosted.host.m_bBufferReady = true;
      hosted.host.m_pEngineCallback.load()();
      // Only a switch applies the change, unless the processing thread takes the step itself.
      if (!stalled.load() && engine.m_ReplayIndex.load() > engine.m_AppliedIndex.load()) {
        stalled = true;
        if (c.stallMs > 0)
          std::this_thread::sleep_for(std::chrono::milliseconds(c.stallMs));
        else
          test::WaitUntil([&] { return engine.m_LockedSteps.load() > 0; }, 10000);
      }
    });
    ASSERT_TRUE(ReachTarget(0));
    // The processing thread counts the step once it sees it done, which may come after the switch
    // that did it.
    ASSERT_TRUE(test::WaitUntil([&] { return engine.m_LentSteps.load() + engine.m_LockedSteps.load() > 0; }));
    driver.Stop();
    EXPECT_TRUE(stalled.load());
    if (c.rate)
      EXPECT_EQ(hosted.chart.m_pGroups->Get(0)->m_pSubGroups->Get(0)->m_Rate.load(), 44100);
    else
      EXPECT_EQ(SeriesLengths(hosted.chart), std::vector<int>{2});
    EXPECT_EQ(engine.m_LentSteps.load(), c.lent);
    EXPECT_EQ(engine.m_LockedSteps.load(), 1u - c.lent);
    EXPECT_EQ(engine.m_UnlendableSteps.load(), 0u);
    EXPECT_EQ(engine.m_CallbackMisses.load(), 0u) << "of " << engine.m_CallbackCycles.load() << " cycles";
    Devices().m_bAsioMode = false;
    engine.Resume();
  }
}

// An ALSA output card whose device runs (its driver was switched to ALSA while the host played)
// clocks the group it ends. Its deletion, lent to the switch, frees the card once the step is
// over: the switches after it must not ask the freed card whether the group is due, whether the
// deletion or its undo comes next; and nothing closes the device before the window does.
TEST(EditHandOver, DriverCyclesGoOnAfterTheCardClockingTheirGroupIsDeleted) {
  HostedQuiet hosted(0);
  CComponentChart& chart = hosted.chart;
  const CLocation at(0, 0, 0, 1);
  auto settings = std::make_unique<CCardSettings>();
  std::unique_ptr<CComponent> made = CreateComponent(kCardOut, settings.get(), 2);
  auto* card = static_cast<CSoundCard*>(made.get());
  auto* device = new RingDevice(false, 48000, 16, 2);
  card->m_pDevice.store(device);
  ASSERT_TRUE(device->Claim());
  device->Reopen();
  ASSERT_TRUE(device->IsRunning());
  CComponentSubGroup* sg = chart.m_pGroups->Get(0)->m_pSubGroups->Get(0);
  card->m_pRate = &sg->m_Rate;
  sg->m_pSeries->Get(0)->m_pItems->Add(made.release());
  chart.SelectTimingMasters();
  ASSERT_EQ(chart.m_pGroups->Get(0)->m_pClockCard, card);
  {
    TProcessingThrd engine(true);
    ASSERT_TRUE(StartInHostMode(engine, chart, hosted.host));
    SwitchDriver driver(hosted.host);
    {
      const auto lock = LockHistory();
      HistoryState().m_ChangeList.Add(new CInsOrDel(kCardOut, std::move(settings), at, true, 0, 2, false, 0));
    }
    for (const int target : {0, -1, 0}) {
      ASSERT_TRUE(ReachTarget(target)) << target;
      const std::uint64_t cycles = engine.m_CallbackCycles.load();
      ASSERT_TRUE(test::WaitUntil([&] { return engine.m_CallbackCycles.load() > cycles + 50; }));
      EXPECT_EQ(SeriesLengths(chart), std::vector<int>{target < 0 ? 2 : 1}) << target;
      if (device != nullptr) {
        // Freed off the callback, the card parks its device still open: the window closes it.
        ASSERT_TRUE(test::WaitUntil([&] { return Devices().ParkedDevice[kDirOutput].load() == device; }));
        EXPECT_TRUE(device->IsRunning());
        EXPECT_EQ(device->stops, 0);
        device = nullptr;
      }
      DeleteParkedDevices();  // the main timer's part: a card put back waits for it
    }
    StopHosting(driver, engine);
    EXPECT_EQ(engine.m_UnlendableSteps.load(), 0u);
  }
}

// A component whose slow work (a new rate taken, a file opened: a table made over a few periods,
// as a plug-in's re-set, a delay line or a file's first buffers are) counts the frames it is run
// meanwhile.
template <typename S>
class SlowWorker : public CTemplateComponent<S> {
 public:
  using CTemplateComponent<S>::CTemplateComponent;
  std::atomic<std::uint64_t> m_RunWhileWorking{0};

 protected:
  // Makes a table of size values.
  void Work(std::size_t size) {
    m_bWorking = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    m_Table.assign(size, 1.0f);
    m_bWorking = false;
  }
  // The table's length, counting a frame run during the work.
  std::size_t RunFrame() {
    if (m_bWorking.load(std::memory_order_relaxed)) m_RunWhileWorking.fetch_add(1, std::memory_order_relaxed);
    return m_Table.size();
  }

 private:
  std::atomic<bool> m_bWorking{false};
  std::vector<float> m_Table;
};

// Takes a new rate slowly, seeing it through its rate pointer as well; puts out its table's length.
class RateTaker final : public SlowWorker<DummySettings> {
 public:
  RateTaker() : SlowWorker<DummySettings>(1, 1, nullptr, 1) {}
  void SetSampleRate(int rate) override {
    Work(static_cast<std::size_t>(rate));
    m_Taken.store(rate);
    m_Seen.store(m_pRate != nullptr ? m_pRate->load() : -1);
  }
  void Process() override { m_Out[0] = static_cast<float>(RunFrame()); }
  std::atomic<int> m_Taken{-1}, m_Seen{-1};
};

// A 48 kHz group whose first sub-group holds a frame counter, run by a stand-in host of 64-frame
// buffers, on the test's own engine and history state; the run ends with EndRun.
struct HostedTicker {
  HostedTicker() {
    g = test::AddGroup(chart, 48000);
    auto ticker = std::make_unique<Ticker>();
    frames = ticker.get();
    test::AddSeries(g->m_pSubGroups->Get(0), test::Comps(std::move(ticker)));
    host.m_BufferSize = 64;
    Devices().m_pAsioThing = &host;
    Devices().m_bAsioMode = true;
  }
  ~HostedTicker() { EndRun(chart); }
  HostedTicker(const HostedTicker&) = delete;
  HostedTicker& operator=(const HostedTicker&) = delete;
  // Adds a 48 kHz sub-group of one series of the components.
  CComponentSubGroup* AddSubGroup(std::vector<std::unique_ptr<CComponent>> comps) {
    auto* sg = new CComponentSubGroup;
    sg->m_Rate = 48000;
    g->m_pSubGroups->Add(sg);
    test::AddSeries(sg, std::move(comps));
    return sg;
  }

  test::InjectedClock clock;
  CStateScope state;  // gone after the chart
  CComponentChart chart;
  Host host;
  CComponentGroup* g = nullptr;
  Ticker* frames = nullptr;
};

// In the low-latency host's mode a driver's thread runs buffer switches back to back while the
// target moves over rate changes of two sub-groups of a group whose first sub-group holds a
// frame counter. The processing thread gives each changed sub-group's components their rate
// with them held out of the frames, and the switch applies the change at a cycle's start: no
// switch waits for the chart or allocates, the processing thread never holds the chart itself,
// the counter plays every frame, no component is run while it takes its rate, and after each
// target every sub-group and component has the rate the changes up to it set.
TEST(EditHandOver, DriverCyclesRunTheChartWhileSubGroupsChangeRate) {
  HostedTicker hosted;
  CComponentChart& chart = hosted.chart;
  CComponentGroup* g = hosted.g;
  Host& host = hosted.host;
  Ticker* frames = hosted.frames;
  RateTaker* takers[2] = {};
  for (RateTaker*& taker : takers) {
    auto made = std::make_unique<RateTaker>();
    taker = made.get();
    hosted.AddSubGroup(test::Comps(std::move(made)));
  }
  // (sub-group, old rate, new rate) of each change, in list order; a rate of 0 included.
  struct RateChange {
    std::uint8_t subGroup;
    std::int32_t from, to;
  };
  const RateChange kChanges[] = {{1, 48000, 44100}, {2, 48000, 96000}, {1, 44100, 0}, {1, 0, 32000}, {2, 96000, 22050}};
  const int last = static_cast<int>(std::size(kChanges)) - 1;
  {
    TProcessingThrd engine(true);
    ASSERT_TRUE(StartInHostMode(engine, chart, host));
    SwitchDriver driver(host);
    {
      const auto lock = LockHistory();
      for (const RateChange& c : kChanges) {
        const CLocation at{0, c.subGroup, 0, 0};
        HistoryState().m_ChangeList.Add(new CModifySRate(&at, c.from, c.to, 0, 0));
      }
    }
    std::vector<int> targets = {last, -1, 2, 0, 4, 3, 1};
    std::mt19937 rng(44);
    for (int i = 0; i < 20; ++i) targets.push_back(static_cast<int>(rng() % (last + 2)) - 1);
    for (const int target : targets) {
      HistoryState().m_TargetIndex.store(target, std::memory_order_release);
      ASSERT_TRUE(test::WaitUntil([&] { return EngineAtTarget(); })) << target;
      std::int32_t rates[3] = {48000, 48000, 48000};
      for (int i = 0; i <= target; ++i) rates[kChanges[i].subGroup] = kChanges[i].to;
      const std::lock_guard<std::mutex> lock(HistoryState().m_HistoryMutex);
      for (int k = 1; k <= 2; ++k) {
        SCOPED_TRACE(testing::Message() << "target " << target << " sub-group " << k);
        EXPECT_EQ(g->m_pSubGroups->Get(k)->m_Rate.load(), rates[k]);
        EXPECT_EQ(takers[k - 1]->m_Taken.load(), rates[k]);
        EXPECT_EQ(takers[k - 1]->m_Seen.load(), rates[k]) << "the rate its pointer gave while it took it";
        EXPECT_EQ(takers[k - 1]->m_pRate, &g->m_pSubGroups->Get(k)->m_Rate);
      }
    }
    driver.Stop();
    const std::uint64_t cycles = engine.m_CallbackCycles.load(), misses = engine.m_CallbackMisses.load();
    EXPECT_EQ(misses, 0u) << "of " << cycles << " cycles";
    EXPECT_GT(cycles, 100u);
    EXPECT_EQ(driver.Allocations(), 0u);
    EXPECT_EQ(engine.m_UnlendableSteps.load(), 0u);
    EXPECT_GT(engine.m_LentSteps.load(), 0u);
    EXPECT_GE(frames->m_Frames.load() + 64, 64 * (cycles - misses)) << "the other sub-group played every frame";
    for (const RateTaker* taker : takers) EXPECT_EQ(taker->m_RunWhileWorking.load(), 0u);
    EXPECT_EQ(engine.m_RefusedChanges.load(), 0u);
    RecordProperty("misses", static_cast<int>(misses));
    Devices().m_bAsioMode = false;
    engine.Resume();
  }
}

// Reads a file its Count setting names: an odd count names a missing file. Opening one is slow
// work, so the callback may not apply its changes; it puts out its input plus 1 while its file is
// open, else silence.
class FileReader : public SlowWorker<test::ProbeSettings> {
 public:
  FileReader() : SlowWorker<test::ProbeSettings>(1, 1, &test::Probe::Defaults(), 1) {}
  bool SettingChangeAppliesInCallback(const CBaseSettingInfo* change) const override {
    (void)change;
    return false;
  }
  void SettingsChanged(CBaseSettingInfo* info) override {
    (void)info;
    const bool present = m_pSettings->m_Count % 2 == 0;
    Work(present ? 4096 : 0);
    Report(present ? "" : "Cannot open file\nmissing.wav");
    m_Opened.store(m_pSettings->m_Count);
    // A file opened inside a cycle (a callback's lent step) would stall the audio.
    if (InEngineCycle()) m_OpenedInCycle.fetch_add(1);
  }
  void Process() override { m_Out[0] = RunFrame() == 0 ? 0.0f : m_In[0] + 1.0f; }
  std::atomic<int> m_Opened{-1};
  std::atomic<int> m_OpenedInCycle{0};

 protected:
  // Keeps the reason of a failure (none when empty) in the component's text.
  virtual void Report(const char* text) { SetErrorText(text); }
};

// In the low-latency host's mode a driver's thread runs buffer switches back to back while the
// target moves over changes of the file a reader names, missing and present in turn. The
// processing thread opens each with the reader held out of the frames, and the switch does the
// replay's part at a cycle's start: no switch waits for the chart or allocates, the processing
// thread never holds the chart itself, the component before the reader plays every frame, the
// reader is never run while it opens a file, and after each target it has the file the changes
// up to it name, failing while that is missing and playing its part once it is there.
TEST(EditHandOver, DriverCyclesRunTheChartWhileAReaderOpensMissingAndPresentFiles) {
  HostedBetween<FileReader> hosted;
  CComponentChart& chart = hosted.chart;
  Host& host = hosted.host;
  Ticker* frames = hosted.frames;
  FileReader* file = hosted.middle;
  LastValue* out = hosted.out;
  ASSERT_EQ(file->m_Opened.load(), 0);
  const CLocation at{0, 0, 0, 1};
  const int kNames[] = {1, 2, 3, 4};  // missing, present, missing, present
  const int lastChange = static_cast<int>(std::size(kNames)) - 1;
  {
    TProcessingThrd engine(true);
    ASSERT_TRUE(StartInHostMode(engine, chart, host));
    SwitchDriver driver(host);
    {
      const auto lock = LockHistory();
      // Each record goes from the name before it, as recording them one after the other does
      // (no change applies meanwhile: the list is held).
      for (const int name : kNames) {
        HistoryState().m_ChangeList.Add(
            new CModifyComp(&at, 0, 0, 0, false, file->m_pSettings->FindInfo("Count")->CreateChange(static_cast<float>(name), 0)));
        file->m_pSettings->m_Count = name;
      }
      file->m_pSettings->m_Count = 0;
    }
    std::vector<int> targets = {lastChange, -1, 0, 1, 2, 1, 0, 3};
    std::mt19937 rng(45);
    for (int i = 0; i < 20; ++i) targets.push_back(static_cast<int>(rng() % (lastChange + 2)) - 1);
    for (const int target : targets) {
      HistoryState().m_TargetIndex.store(target, std::memory_order_release);
      ASSERT_TRUE(test::WaitUntil([&] { return EngineAtTarget(); })) << target;
      const int name = target < 0 ? 0 : kNames[target];
      {
        const std::lock_guard<std::mutex> lock(HistoryState().m_HistoryMutex);
        EXPECT_EQ(file->m_Opened.load(), name) << "target " << target;
        EXPECT_EQ(file->HasError(), name % 2 != 0) << "target " << target;
      }
      EXPECT_TRUE(test::WaitUntil([&] { return out->m_Last.load() == (name % 2 != 0 ? 0.0f : 2.0f); }))
          << "target " << target << ": the reader plays its part";
    }
    const std::uint64_t misses = engine.m_CallbackMisses.load(), cycles = engine.m_CallbackCycles.load();
    EXPECT_EQ(misses, 0u) << "of " << cycles << " cycles";
    EXPECT_GT(cycles, 100u);
    EXPECT_EQ(engine.m_UnlendableSteps.load(), 0u);
    EXPECT_GT(engine.m_LentSteps.load(), 0u);
    EXPECT_GE(frames->m_Frames.load() + 64, 64 * (cycles - misses)) << "the component before the reader played every frame";
    EXPECT_EQ(file->m_RunWhileWorking.load(), 0u);
    EXPECT_EQ(engine.m_RefusedChanges.load(), 0u);
    RecordProperty("misses", static_cast<int>(misses));
    StopHosting(driver, engine);
  }
  EndRun(chart);
}

// Opens the file its Count setting names and takes a new rate slowly, while a ramp may move its
// level, a change the callback applies; it puts out its table's length.
class RampedWorker final : public SlowWorker<test::ProbeSettings> {
 public:
  RampedWorker() : SlowWorker<test::ProbeSettings>(1, 1, &test::Probe::Defaults(), 1) {}
  bool SettingChangeAppliesInCallback(const CBaseSettingInfo* change) const override {
    return change != nullptr && change->m_Index == m_LevelIndex;
  }
  void SettingsChanged(CBaseSettingInfo* info) override {
    if (info == nullptr || info->m_Index != m_LevelIndex) Work(4096);
  }
  void SetSampleRate(int rate) override { Work(static_cast<std::size_t>(rate)); }
  void Process() override { m_Out[0] = static_cast<float>(RunFrame()); }

 private:
  const int m_LevelIndex = m_pSettings->FindInfo("Level")->m_Index;
};

// Stands in for a sound card that takes a new rate slowly, beside the low-latency host or served
// by it.
class CardStandIn final : public SlowWorker<DummySettings> {
 public:
  explicit CardStandIn(bool served) : SlowWorker<DummySettings>(0, 1, nullptr, 1), m_bServed(served) {}
  int CardDirection() const override { return 0; }
  bool ServedByHost() const override { return m_bServed; }
  void SetSampleRate(int rate) override { Work(static_cast<std::size_t>(rate)); }
  void Process() override { m_Out[0] = static_cast<float>(RunFrame()); }

 private:
  const bool m_bServed;
};

// Stops the driver's thread and checks its switches allocated nothing and, when the steps were to be
// lent, that none missed its cycle and none of the steps since the count unlendable was one the
// processing thread could not lend (else that some were); returns the misses.
std::uint64_t StopAndCount(SwitchDriver& driver, const TProcessingThrd& engine, std::uint64_t unlendable, bool lent) {
  driver.Stop();
  EXPECT_EQ(driver.Allocations(), 0u);
  const std::uint64_t cycles = engine.m_CallbackCycles.load(), misses = engine.m_CallbackMisses.load();
  if (lent) {
    EXPECT_EQ(misses, 0u) << "of " << cycles << " cycles";
    EXPECT_EQ(engine.m_UnlendableSteps.load() - unlendable, 0u) << "with " << engine.m_LentSteps.load() << " steps lent";
  } else {
    EXPECT_GT(engine.m_UnlendableSteps.load() - unlendable, 0u);
  }
  return misses;
}

// In the low-latency host's mode a driver's thread runs buffer switches back to back while the
// target moves over slow changes of a sub-group that holds a card and a worker whose level a long
// background ramp moves one step a frame: the worker's file, or the sub-group's rate. Beside the
// host, the processing thread does each with what it changes held out of the frames, and the
// ramp steps on meanwhile: no switch waits for the chart or allocates, no step holds the chart,
// and the ramp has moved by exactly the frames the group ran. A card the host serves only posts
// the rate for the host's next buffer switch: its sub-group goes held out too.
TEST(EditHandOver, DriverCyclesRunTheChartWhileRampingComponentsAndCardsTakeFilesAndRates) {
  const struct {
    const char* name;
    bool rate;    // rate changes of the sub-group, else file changes of the worker
    bool served;  // the card is the host's
    bool lent;
  } kCases[] = {{"ramping worker's file", false, false, true},
                {"rate of a sub-group with a ramp and a card beside the host", true, false, true},
                {"rate of a sub-group with the host's card", true, true, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    HostedTicker hosted;
    Ticker* frames = hosted.frames;
    auto card = std::make_unique<CardStandIn>(c.served);
    auto worker = std::make_unique<RampedWorker>();
    CardStandIn* cardIn = card.get();
    RampedWorker* ramped = worker.get();
    CComponentSubGroup* sg = hosted.AddSubGroup(test::Comps(std::move(card), std::move(worker)));
    const CLocation sgAt{0, 1, 0, 0}, workerAt{0, 1, 0, 1};
    // A ramp of the level one step of 1 a frame (exact in a float), far longer than the run, then
    // four slow changes.
    const std::int32_t kRates[] = {48000, 44100, 96000, 32000, 22050};
    {
      const auto lock = LockHistory();
      HistoryState().m_ChangeList.Add(new CModifyComp(
          &workerAt, 0, 300000, 1, true, ramped->m_pSettings->FindInfo("Level")->CreateChange(14'400'000.0f, 0)));
      for (int i = 1; i <= 4; ++i) {
        if (c.rate) {
          HistoryState().m_ChangeList.Add(new CModifySRate(&sgAt, kRates[i - 1], kRates[i], 0, 0));
        } else {
          HistoryState().m_ChangeList.Add(new CModifyComp(
              &workerAt, 0, 0, 0, false, ramped->m_pSettings->FindInfo("Count")->CreateChange(static_cast<float>(i), 0)));
          ramped->m_pSettings->m_Count = i;
        }
      }
      ramped->m_pSettings->m_Count = 0;
    }
    {
      TProcessingThrd engine(true);
      ASSERT_TRUE(StartInHostMode(engine, hosted.chart, hosted.host));
      SwitchDriver driver(hosted.host);
      // The frames the group ran and the ramped level, read together at a cycle's start.
      struct Seen {
        Ticker* frames;
        RampedWorker* worker;
        std::uint64_t ran = 0;
        float level = 0.0f;
      };
      const auto look = [&] {
        Seen seen{frames, ramped};
        const auto lock = LockHistory();
        CDeferredFrees frees;
        engine.RunOnChart(
            [](void* context) noexcept {
              auto* s = static_cast<Seen*>(context);
              s->ran = s->frames->m_Frames.load();
              s->level = s->worker->m_pSettings->m_Level;
            },
            &seen, frees);
        return seen;
      };
      ASSERT_TRUE(ReachTarget(0));
      ASSERT_TRUE(test::WaitUntil([&] { return look().level > 0.0f; })) << "the ramp runs";
      const Seen before = look();
      const std::uint64_t unlendable = engine.m_UnlendableSteps.load();
      for (const int target : {4, 1, 3, 0, 2, 4, 0}) ASSERT_TRUE(ReachTarget(target)) << target;
      const Seen after = look();
      EXPECT_EQ(static_cast<double>(after.level - before.level), static_cast<double>(after.ran - before.ran))
          << "the ramp stepped with every frame the group ran";
      EXPECT_LT(after.level, 14'400'000.0f) << "the ramp still runs";
      const std::uint64_t misses = StopAndCount(driver, engine, unlendable, c.lent);
      {
        const auto lock = LockHistory();
        EXPECT_EQ(sg->m_Rate.load(), 48000);
        EXPECT_EQ(ramped->m_pRate, &sg->m_Rate);
        EXPECT_EQ(ramped->m_pSettings->m_Count, 0);
      }
      EXPECT_EQ(ramped->m_RunWhileWorking.load(), 0u);
      EXPECT_EQ(cardIn->m_RunWhileWorking.load(), 0u);
      EXPECT_EQ(engine.m_RefusedChanges.load(), 0u);
      RecordProperty("misses", static_cast<int>(misses));
      Devices().m_bAsioMode = false;
      engine.Resume();
    }
  }
}

// A slider drag marks an applied setting change to apply again while a step is handed to the
// processing thread (played here by the test, holding the list as that thread does): the marked
// run goes with the step lent to the callback. When it holds changes that open a file (a reader's
// name), the processing thread first applies them with their reader held out of the frames, one
// reader at a time; the callback applies the rest (a probe's level) in the run's order and puts
// the last reader back. No switch waits for the chart or allocates, and no reader is run while it
// opens its file. When no switch comes to take the step, the reader still goes back into the frames
// (with the name it opened) and the run stays marked for the locked step.
TEST(EditHandOver, SettingsMarkedToApplyAgainGoWithALentStep) {
  struct Case {
    const char* what;
    int changes;  // of the list [reader A, probe, reader B], all applied
    int marked;   // the change merged into: a reader's name goes to 4, the probe's level to 7
    bool cycles;  // a driver runs the switches
    int openedA, openedB;
    float level;
  };
  const Case kCases[] = {
      {"the probe's level alone", 2, 1, true, 0, 0, 7.0f},
      {"a reader's name before the level", 2, 0, true, 4, 0, 5.0f},
      {"the level before a reader's name", 3, 1, true, 0, 2, 7.0f},
      {"two readers' names about the level", 3, 0, true, 4, 2, 5.0f},
      {"a reader's name, no switch coming", 2, 0, false, 4, 0, 0.0f},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    HostedProbe hosted;
    FileReader* readers[2] = {};
    std::vector<std::unique_ptr<CComponent>> made;
    for (FileReader*& reader : readers) {
      auto one = std::make_unique<FileReader>();
      reader = one.get();
      made.push_back(std::move(one));
    }
    test::AddSeries(hosted.chart.m_pGroups->Get(0)->m_pSubGroups->Get(0), std::move(made));
    const CLocation readerAt[2] = {{0, 0, 1, 0}, {0, 0, 1, 1}};
    hosted.chart.RebuildOrders();
    {
      TProcessingThrd engine(true);  // never resumed: the test does its part
      engine.m_pChart = &hosted.chart;
      engine.m_CallbackBudgetNs = 1'333'333;
      hosted.host.InstallCallback(&ProcessCycleCallback);
      auto readerChange = [&](int k, float name) {
        return new CModifyComp(&readerAt[k], 0, 0, 0, false, readers[k]->m_pSettings->FindInfo("Count")->CreateChange(name, 0));
      };
      std::vector<CModifyComp*> changes = {readerChange(0, 2.0f),
                                           new CModifyComp(&hosted.at, 0, 0, 0, false, test::ProbeRecord(*hosted.probe, "Level", 5.0f)),
                                           readerChange(1, 2.0f)};
      for (int i = c.changes; i < 3; ++i) delete changes[i];
      changes.resize(c.changes);
      {
        const auto lock = LockHistory();
        for (CModifyComp* change : changes) HistoryState().m_ChangeList.Add(change);
        engine.Reset(c.changes - 1);  // all count as applied
      }
      std::optional<SwitchDriver> driver;
      if (c.cycles) driver.emplace(hosted.host);
      {
        const auto lock = LockHistory();
        const bool reader = c.marked != 1;
        const CModifyComp newer(&changes[c.marked]->m_Location, 0, 0, 0, false,
                                reader ? readers[c.marked / 2]->m_pSettings->FindInfo("Count")->CreateChange(4.0f, 0)
                                       : test::ProbeRecord(*hosted.probe, "Level", 7.0f));
        changes[c.marked]->MergeFrom(newer, c.marked);
        CDeferredFrees frees;
        EXPECT_EQ(engine.LendStructuralStep(frees),
                  c.cycles ? TProcessingThrd::LendOutcome::kLent : TProcessingThrd::LendOutcome::kUnclaimed);
        EXPECT_EQ(HistoryState().m_bReExecutePending.load(), !c.cycles);
        EXPECT_EQ(hosted.probe->m_pSettings->m_Level, c.level);
        EXPECT_EQ(readers[0]->m_Opened.load(), c.openedA);
        EXPECT_EQ(readers[1]->m_Opened.load(), c.openedB);
        EXPECT_EQ(EngineState().m_pHeldOut.load(), nullptr) << "every reader back in the frames";
        for (const CModifyComp* change : changes) EXPECT_EQ(change->m_Prepared, CChange::Prepared::kNone);
      }
      EXPECT_EQ(engine.m_CallbackMisses.load(), 0u) << "of " << engine.m_CallbackCycles.load() << " cycles";
      for (const FileReader* reader : readers) EXPECT_EQ(reader->m_RunWhileWorking.load(), 0u);
      if (driver) {
        StopHosting(*driver, engine);
      } else {
        Devices().m_bAsioMode = false;
        engine.Resume();
      }
    }
    // The history is cleared once the engine's thread is gone: it would reset the replay beside it.
    ClearHistory();
  }
}

// In the low-latency host's mode a driver's thread runs buffer switches back to back while the GUI
// drags a slider of a reader, every setting of which opens its file (as the read-file window's
// position slider does): the first value is recorded, each further one merges into it and marks it
// to apply again. The processing thread applies each with the reader held out of the frames and
// lends the rest to the switch: no switch waits for the chart or allocates, the processing thread
// never holds the chart itself, the component before the reader plays every frame, the reader is
// never run while it opens, and it opens each value the drag gives.
TEST(EditHandOver, DriverCyclesRunTheChartWhileADragMarksAReadersFileToApplyAgain) {
  HostedBetween<FileReader> hosted;
  Ticker* frames = hosted.frames;
  FileReader* file = hosted.middle;
  const CLocation at{0, 0, 0, 1};
  HistoryState().m_HistoryWaitMs = 2000;
  {
    TProcessingThrd engine(true);
    ASSERT_TRUE(StartInHostMode(engine, hosted.chart, hosted.host));
    SwitchDriver driver(hosted.host);
    test::ProbeSettings copy;  // the editor window's copy of the reader's settings
    CSettingRecorder recorder(at);
    for (int name = 2; name <= 40; name += 2) {
      auto change = copy.FindInfo("Count")->CreateChange(static_cast<float>(name), 0);
      copy.m_Count = name;
      ASSERT_TRUE(recorder.RecordSettingChange({true, false, false, 0}, false, std::move(change)));
      ASSERT_TRUE(test::WaitUntil([&] { return file->m_Opened.load() == name; })) << name;
    }
    recorder.SliderReleased();
    ASSERT_TRUE(test::WaitUntil([] { return EngineAtTarget() && !HistoryState().m_bReExecutePending.load(); }));
    EXPECT_EQ(HistoryState().m_ChangeList.Count(), 1) << "the drag merged into one modification";
    EXPECT_TRUE(test::WaitUntil([&] { return hosted.out->m_Last.load() == 2.0f; })) << "the reader plays its part";
    const std::uint64_t misses = engine.m_CallbackMisses.load(), cycles = engine.m_CallbackCycles.load();
    EXPECT_EQ(misses, 0u) << "of " << cycles << " cycles";
    // Every value's step was lent, none taken holding the chart, and no file opened in one: the
    // processing thread opened them all with the reader held out. It counts a step once it sees it
    // done, which may come a cycle after the engine stands at the target.
    ASSERT_TRUE(test::WaitUntil([&] { return engine.m_bIdle.load(); }));
    EXPECT_EQ(engine.m_UnlendableSteps.load(), 0u);
    EXPECT_EQ(engine.m_LockedSteps.load(), 0u);
    EXPECT_GE(engine.m_LentSteps.load(), 20u);
    EXPECT_EQ(file->m_OpenedInCycle.load(), 0);
    EXPECT_GE(frames->m_Frames.load() + 64, 64 * (cycles - misses)) << "the component before the reader played every frame";
    EXPECT_EQ(file->m_RunWhileWorking.load(), 0u);
    RecordProperty("misses", static_cast<int>(misses));
    StopHosting(driver, engine);
  }
  EndRun(hosted.chart);
}

// The same with the read-file component on a file, its position slider dragged while it is paused,
// as the read-file window records the drag: each position is sought with the reader held out of
// the frames, no switch waits for the chart or allocates, and the reader stands at the last one.
TEST(EditHandOver, DriverCyclesRunTheChartWhileAReadersPositionIsDragged) {
  test::InjectedClock clock;
  CStateScope state;  // the test's own engine and history state, gone after the chart
  CComponentChart chart;
  test::TempDir dir;
  const std::string path = dir / "tone.wav";
  test::Bytes data;
  for (int i = 0; i < 48000; ++i) test::PutLE(data, static_cast<std::uint16_t>(1000 + i % 100), 2);
  test::WriteBytes(path, test::Riff({{"fmt ", test::PcmFmt(1, 48000, 16)}, {"data", data}}));
  SetCurrentCompType(kReadFile);
  CReadFileSettings settings;
  std::snprintf(settings.m_FileName, sizeof settings.m_FileName, "%s", path.c_str());
  settings.m_bPaused = true;
  std::unique_ptr<CComponent> made = CreateComponent(kReadFile, &settings, 2);
  auto* reader = static_cast<CReadFileComp*>(made.get());
  auto ticker = std::make_unique<Ticker>();
  Ticker* frames = ticker.get();
  CComponentGroup* g = test::AddGroup(chart, 48000);
  test::AddSeries(g->m_pSubGroups->Get(0), test::Comps(std::move(ticker)));
  test::AddSeries(g->m_pSubGroups->Get(0), test::Comps(std::move(made)));
  ASSERT_FALSE(reader->HasError());
  Host host;
  host.m_BufferSize = 64;
  Devices().m_pAsioThing = &host;
  Devices().m_bAsioMode = true;
  const CLocation at{0, 0, 1, 0};
  HistoryState().m_HistoryWaitMs = 2000;
  {
    TProcessingThrd engine(true);
    ASSERT_TRUE(StartInHostMode(engine, chart, host));
    SwitchDriver driver(host);
    std::unique_ptr<CSettings> copy = reader->GetSettings()->Clone();  // the window's copy
    CSettingRecorder recorder(at);
    for (int position = 2000; position <= 80000; position += 2000) {
      CBaseSettingInfo* info = copy->FindInfo("Position");
      auto change = info->CreateChange(static_cast<float>(position), 0);
      info->SetValue(0, position);
      ASSERT_TRUE(recorder.RecordSettingChange({true, false, false, 0}, false, std::move(change)));
      ASSERT_TRUE(test::WaitUntil([&] { return reader->m_pReader->Position() == static_cast<std::uint32_t>(position); }))
          << position;
    }
    recorder.SliderReleased();
    ASSERT_TRUE(test::WaitUntil([] { return EngineAtTarget() && !HistoryState().m_bReExecutePending.load(); }));
    EXPECT_EQ(HistoryState().m_ChangeList.Count(), 1) << "the drag merged into one modification";
    const std::uint64_t misses = engine.m_CallbackMisses.load(), cycles = engine.m_CallbackCycles.load();
    EXPECT_EQ(misses, 0u) << "of " << cycles << " cycles";
    EXPECT_EQ(engine.m_UnlendableSteps.load(), 0u);
    EXPECT_GE(engine.m_LentSteps.load(), 40u);
    EXPECT_GE(frames->m_Frames.load() + 64, 64 * (cycles - misses)) << "the rest of the chart played every frame";
    EXPECT_EQ(reader->m_pReader->Position(), 80000u);
    StopHosting(driver, engine);
  }
  EndRun(chart);
}

// A sound card on the driver, alone in a second sub-group beside the host's frame counter, set up
// beside the host (so with no device); the cards made meanwhile make no new device (one would be
// a machine's ALSA device). A card without a device of its own plays through the host, which
// offers it no buffers to write; one with a device is given the running device a card switched to
// ALSA while the host played has (device stays null when it does not run).
struct HostedCard {
  HostedCard(Driver driver, bool ownDevice) {
    if (!ownDevice) hosted.host.m_BufferSize = 0;
    auto settings = std::make_unique<CCardSettings>();
    test::MakeAsioCard(*settings);
    settings->m_DriverType = driver;
    std::unique_ptr<CComponent> made = CreateComponent(kCardOut, settings.get(), 2);
    card = static_cast<CSoundCard*>(made.get());
    std::vector<std::unique_ptr<CComponent>> comps;
    comps.push_back(std::move(made));
    hosted.AddSubGroup(std::move(comps));
    if (ownDevice) {
      auto* ring = new RingDevice(false, 48000, 16, 2);
      card->m_pDevice.store(ring);
      if (ring->Claim()) ring->Reopen();
      if (ring->IsRunning()) device = ring;
    }
    hosted.chart.SelectTimingMasters();
  }
  // The window's idle work reopens the device with its new settings and lets go of its claim.
  ~HostedCard() {
    ReopenClaimedDevices();
    EXPECT_EQ(Devices().ClaimedDevice[kDirOutput].load(), nullptr);
  }
  HostedCard(const HostedCard&) = delete;
  HostedCard& operator=(const HostedCard&) = delete;
  // Stops the driver's thread and counts as StopAndCount does; the device was never closed by the
  // engine, and no change was refused. Lets the engine's thread end; returns the misses.
  std::uint64_t Stop(SwitchDriver& driver, TProcessingThrd& engine, std::uint64_t unlendable, bool lent) {
    const std::uint64_t misses = StopAndCount(driver, engine, unlendable, lent);
    if (device != nullptr) {
      EXPECT_EQ(device->stops, 0) << "the window reopens the device";
    }
    EXPECT_EQ(engine.m_RefusedChanges.load(), 0u);
    Devices().m_bAsioMode = false;
    engine.Resume();
    return misses;
  }

  struct NoNewDevices {
    NoNewDevices() {
      DeleteParkedDevices();  // the main timer's part: the card before this one parked its device
      Devices().CardsWithoutDevices = true;
    }
    ~NoNewDevices() { Devices().CardsWithoutDevices = false; }
  } noNewDevices;
  HostedTicker hosted;
  CSoundCard* card = nullptr;
  RingDevice* device = nullptr;
  const CLocation at{0, 1, 0, 0};
};

// Changes of one of a card's own settings: its driver, whether it has a running device of its own,
// the values in turn, and whether each goes with only the card held out (else the locked step).
struct CardSettingCase {
  const char* name;
  Driver driver;
  bool device;
  const char* setting;
  std::vector<float> values;
  bool lent;
};

// What a card's device was asked to reopen with for the setting.
double RequestedOfDevice(const RingDevice& device, const std::string& setting) {
  return setting == "Driver index"         ? device.m_RequestedDeviceIndex.load()
         : setting == "Number of channels" ? device.m_RequestedChannels.load()
         : setting == "Bits per sample"    ? device.m_RequestedBits.load()
                                           : device.m_bRequestedOff.load();
}

// Stands in for the main window's timer: takes hold of the engine's changes again and again and,
// while it holds them, runs work, then lets go for a moment, until Stop.
class WindowTimer {
 public:
  explicit WindowTimer(std::function<void()> work)
      : m_Work(std::move(work)), m_Loop([this] {
          if (HoldEngineChanges()) {
            m_Work();
            m_Rounds.fetch_add(1);
          }
          ReleaseEngineChanges();
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        }) {}
  void Stop() { m_Loop.Stop(); }
  // How often work ran while the timer held the engine's changes.
  int Rounds() const { return m_Rounds.load(); }

 private:
  std::function<void()> m_Work;
  std::atomic<int> m_Rounds{0};
  LoopThread m_Loop;  // last, so that it starts once the members it uses are made
};

// In the low-latency host's mode a driver's thread runs buffer switches back to back while the
// target moves over changes of one of a sound card's own settings. An ALSA card beside the host,
// playing through it or with a running device of its own, takes each held out of the frames, the
// switch doing the replay's part at a cycle's start: no switch waits for the chart or allocates,
// no step holds the chart, and the card ends with the value the changes up to the target set, its
// device (never closed by the engine) asked to reopen with it. A card the host serves takes its
// channel mask, bits, channels, buffer size, driver index (the host reloads on another server) and
// switch the same way, as requests to the host; a change of the driver type goes held out as well.
// The card's editor window refreshes all along: the
// card's text, which the step writes while the window may write or read it, ends empty.
TEST(EditHandOver, DriverCyclesRunTheChartWhileACardTakesItsOwnSettings) {
  const auto dsound = static_cast<float>(Driver::DirectSound), mme = static_cast<float>(Driver::MME);
  const CardSettingCase kCases[] = {
      {"channels, through the host", Driver::MME, false, "Number of channels", {1, 4, 2}, true},
      {"bits, through the host", Driver::DirectSound, false, "Bits per sample", {24, 32, 16}, true},
      {"buffer size, through the host", Driver::MME, false, "ASIO Buffer size", {256, 512, 128}, true},
      {"channel mask, through the host", Driver::MME, false, "ASIO channels", {2, 3, 1}, true},
      {"device index, own device", Driver::MME, true, "Driver index", {3, 1, 2}, true},
      {"channels, own device", Driver::DirectSound, true, "Number of channels", {1, 4, 2}, true},
      {"bits, own device", Driver::MME, true, "Bits per sample", {24, 32, 8}, true},
      {"off, own device", Driver::MME, true, "On", {1, 0, 1}, true},
      {"driver type", Driver::MME, false, "Driver type", {dsound, mme, dsound}, true},
      {"channel mask of the host's card", Driver::ASIO, false, "ASIO channels", {2, 3, 1}, true},
      {"bits of the host's card", Driver::ASIO, false, "Bits per sample", {24, 32, 16}, true},
      {"channels of the host's card", Driver::ASIO, false, "Number of channels", {1, 4, 2}, true},
      {"buffer size of the host's card", Driver::ASIO, false, "ASIO Buffer size", {256, 512, 128}, true},
      {"off of the host's card", Driver::ASIO, false, "On", {1, 0, 1}, true},
      {"driver index of the host's card", Driver::ASIO, false, "Driver index", {1, 0, 1}, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    HostedCard hostedCard(c.driver, c.device);
    HostedTicker& hosted = hostedCard.hosted;
    CSoundCard* card = hostedCard.card;
    RingDevice* device = hostedCard.device;
    ASSERT_EQ(device != nullptr, c.device);
    const CLocation& at = hostedCard.at;
    CBaseSettingInfo* info = card->m_pSettings->FindInfo(c.setting);
    const double first = info->GetValue(0);
    {
      const auto lock = LockHistory();
      // Each record goes from the value before it, as recording them one after the other does.
      for (const float value : c.values) {
        HistoryState().m_ChangeList.Add(new CModifyComp(&at, 0, 0, 0, false, info->CreateChange(value, 0)));
        info->SetValue(0, value);
      }
      info->SetValue(0, first);
    }
    {
      TProcessingThrd engine(true);
      ASSERT_TRUE(StartInHostMode(engine, hosted.chart, hosted.host));
      SwitchDriver driver(hosted.host);
      // The card's editor window is open: its refresh asks for the display record and reads the
      // text all along.
      std::string lastText;  // the window's thread's until it stops
      WindowTimer window([&] {
        if (card->GetInfoForDisplay() != nullptr) card->ClearInfoForDisplay();
        lastText = card->ErrorText();
      });
      // The window refreshes before the first step, so that it runs beside the steps however the
      // machine schedules its thread.
      ASSERT_TRUE(test::WaitUntil([&] { return window.Rounds() > 0; }));
      const std::uint64_t unlendable = engine.m_UnlendableSteps.load();
      for (const int target : {2, -1, 1, 0, 2, 1}) {
        ASSERT_TRUE(ReachTarget(target)) << target;
        const auto lock = LockHistory();
        const double value = target < 0 ? first : c.values[target];
        EXPECT_EQ(info->GetValue(0), value) << "target " << target;
        if (device == nullptr) continue;
        EXPECT_EQ(card->m_pDevice.load(), device) << "target " << target;
        EXPECT_EQ(RequestedOfDevice(*device, c.setting), value) << "target " << target << ": the device is asked to reopen with it";
      }
      RecordProperty("misses", static_cast<int>(hostedCard.Stop(driver, engine, unlendable, c.lent)));
      window.Stop();
      EXPECT_GT(window.Rounds(), 0);
      EXPECT_EQ(lastText, "") << "no change failed";
    }
  }
  DeleteParkedDevices();
}

// A driver-type change of an ALSA card whose running device clocks its group, while a driver's
// thread runs buffer switches back to back, each reading the device through the group's clock card:
// the card goes held out of the frames, and its device is deleted only once no switch that may
// have read it is left (ThreadSanitizer and AddressSanitizer watch the free). No switch waits for
// the chart, no step holds it; undone, the card makes no device in this process, which makes none.
TEST(EditHandOver, DriverTypeChangeFreesAClockingDeviceOnceNoSwitchReadsIt) {
  HostedCard hostedCard(Driver::MME, true);
  ASSERT_NE(hostedCard.device, nullptr);
  ASSERT_EQ(hostedCard.hosted.g->m_pClockCard, hostedCard.card) << "the card's device clocks its group";
  // The stand-in host has no buffers: the card, once without its device, writes past their end.
  hostedCard.hosted.host.m_BufferSize = 0;
  HistoryState().m_HistoryWaitMs = 2000;
  {
    const auto lock = LockHistory();
    CBaseSettingInfo* info = hostedCard.card->m_pSettings->FindInfo("Driver type");
    HistoryState().m_ChangeList.Add(
        new CModifyComp(&hostedCard.at, 0, 0, 0, false, info->CreateChange(static_cast<float>(Driver::DirectSound), 0)));
  }
  TProcessingThrd engine(true);
  ASSERT_TRUE(StartInHostMode(engine, hostedCard.hosted.chart, hostedCard.hosted.host));
  SwitchDriver driver(hostedCard.hosted.host);
  ASSERT_TRUE(ReachTarget(0));
  EXPECT_EQ(hostedCard.card->m_pDevice.load(), nullptr);
  hostedCard.device = nullptr;  // deleted
  ASSERT_TRUE(ReachTarget(-1));
  EXPECT_EQ(hostedCard.card->m_pDevice.load(), nullptr);
  RecordProperty("misses", static_cast<int>(hostedCard.Stop(driver, engine, 0, true)));
}

// In the low-latency host's mode a driver's thread runs buffer switches back to back while the GUI
// drags a slider of one of a sound card's own settings: the first value is recorded, each further
// one merges into it and marks it to apply again. An ALSA card beside the host, playing through it
// or with a running device of its own, and a card the host serves take each value applied again
// with only the card held out of the frames, the switch doing the rest of the marked run: no
// switch waits for the chart or allocates, no step holds the chart, and the card, and its device's
// reopen request, end with the drag's last value; so does a drag of the driver type, and of the
// driver index of a card the host serves (a reload posted to the host).
TEST(EditHandOver, DriverCyclesRunTheChartWhileACardsSettingIsDragged) {
  const auto dsound = static_cast<float>(Driver::DirectSound), mme = static_cast<float>(Driver::MME);
  const CardSettingCase kCases[] = {
      {"channels, through the host", Driver::MME, false, "Number of channels", {1, 3, 4, 6, 8, 2}, true},
      {"buffer size, through the host", Driver::DirectSound, false, "ASIO Buffer size", {256, 512, 1024, 2048, 128}, true},
      {"channel mask, through the host", Driver::MME, false, "ASIO channels", {3, 7, 15, 2}, true},
      {"device index, own device", Driver::MME, true, "Driver index", {1, 2, 3, 4, 5}, true},
      {"channels, own device", Driver::DirectSound, true, "Number of channels", {1, 3, 4, 6, 8, 2}, true},
      {"driver type", Driver::MME, false, "Driver type", {dsound, mme, dsound, mme}, true},
      {"buffer size of the host's card", Driver::ASIO, false, "ASIO Buffer size", {256, 512, 1024, 2048, 128}, true},
      {"channels of the host's card", Driver::ASIO, false, "Number of channels", {1, 3, 4, 6, 8, 2}, true},
      {"channel mask of the host's card", Driver::ASIO, false, "ASIO channels", {3, 7, 15, 2}, true},
      {"driver index of the host's card", Driver::ASIO, false, "Driver index", {1, 2, 3, 1}, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    HostedCard hostedCard(c.driver, c.device);
    ASSERT_EQ(hostedCard.device != nullptr, c.device);
    HistoryState().m_HistoryWaitMs = 2000;
    CSoundCard* card = hostedCard.card;
    CBaseSettingInfo* info = card->m_pSettings->FindInfo(c.setting);
    const auto reached = [&](float value) {
      const auto lock = LockHistory();
      return info->GetValue(0) == value;
    };
    {
      TProcessingThrd engine(true);
      ASSERT_TRUE(StartInHostMode(engine, hostedCard.hosted.chart, hostedCard.hosted.host));
      SwitchDriver driver(hostedCard.hosted.host);
      std::unique_ptr<CSettings> copy = card->GetSettings()->Clone();  // the card window's copy
      CSettingRecorder recorder(hostedCard.at);
      const std::uint64_t locked = engine.m_LockedSteps.load(), unlendable = engine.m_UnlendableSteps.load();
      for (const float value : c.values) {
        CBaseSettingInfo* own = copy->FindInfo(c.setting);
        auto change = own->CreateChange(value, 0);
        own->SetValue(0, value);
        ASSERT_TRUE(recorder.RecordSettingChange({true, false, false, 0}, false, std::move(change)));
        ASSERT_TRUE(test::WaitUntil([&] { return reached(value); })) << value;
      }
      recorder.SliderReleased();
      ASSERT_TRUE(test::WaitUntil([] { return EngineAtTarget() && !HistoryState().m_bReExecutePending.load(); }));
      EXPECT_EQ(HistoryState().m_ChangeList.Count(), 1) << "the drag merged into one modification";
      RecordProperty("locked", static_cast<int>(engine.m_LockedSteps.load() - locked));
      RecordProperty("misses", static_cast<int>(hostedCard.Stop(driver, engine, unlendable, c.lent)));
      EXPECT_TRUE(reached(c.values.back()));
      if (RingDevice* device = hostedCard.device) {
        EXPECT_EQ(card->m_pDevice.load(), device);
        EXPECT_EQ(RequestedOfDevice(*device, c.setting), c.values.back()) << "the device is asked to reopen with it";
      }
    }
  }
  DeleteParkedDevices();
}

// The main window's timer reading the engine's lists: while it holds them, it reads the error text
// of the component shown, if any, as its window does, and the lists as the follower does
// (TakeComponentNotices, which waits for the list's lock; the serviced components walked; each
// failed component taken off its list, as the failure dialog does) and goes on following for a
// while before it lets go, until Stop.
class ListReader {
 public:
  explicit ListReader(const CComponent* shown = nullptr)
      : m_pShown(shown), m_Timer([this] {
          if (const CComponent* c = m_pShown.load()) m_TextSeen += c->ErrorText().empty() ? 0 : 1;
          TTypedList<CComponent> deleted(false), created(false);
          TakeComponentNotices(deleted, created, true);
          m_Notices += deleted.Count() + created.Count();
          for (CComponent* c : EngineState().m_ServicedComponents) m_Serviced += c != nullptr ? 1 : 0;
          TTypedList<CComponent>& failedList = EngineState().m_FailedComponents;
          const std::vector<CComponent*> failed(failedList.begin(), failedList.end());
          for (CComponent* c : failed)
            while (failedList.IndexOf(c) >= 0) {
              failedList.Remove(c);
              ++m_Failures;
            }
          const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(300);
          while (std::chrono::steady_clock::now() < until) {
          }
        }) {}
  void Stop() { m_Timer.Stop(); }
  int Notices() const { return m_Notices.load(); }
  int Failures() const { return m_Failures.load(); }
  // The component's window closes, as before the chart is cleared.
  void CloseShown() { m_pShown.store(nullptr); }

 private:
  std::atomic<const CComponent*> m_pShown;
  std::atomic<int> m_Notices{0};
  std::atomic<int> m_Failures{0};
  std::atomic<int> m_Serviced{0};
  std::atomic<int> m_TextSeen{0};
  WindowTimer m_Timer;  // last, so that it starts once the members it uses are made
};

// In the low-latency host's mode a driver's thread runs buffer switches back to back while the
// target moves over insertions and deletions (in the series, and of a second group) and the chart
// is finally cleared, and the window keeps reading the engine's lists. A step that comes while the
// window holds them is left until it lets go, then lent to the switch: no switch waits for the
// chart or allocates, no step holds the chart, and the chart ends as the target says.
TEST(EditHandOver, DriverCyclesRunTheChartWhileTheWindowReadsTheEnginesLists) {
  HostedQuiet hosted(64);
  CComponentChart& chart = hosted.chart;
  // (location, deletes, new series) of each recorded change, in list order, and the series'
  // lengths after it (before the first: one group, one component).
  const struct {
    CLocation at;
    bool deletes;
    bool newSeries;
    std::vector<int> after;
  } kEdits[] = {{{0, 0, 0, 1}, false, false, {2}},
                {{1, 0, 0, 0}, false, true, {2, 1}},
                {{0, 0, 0, 2}, false, false, {3, 1}},
                {{1, 0, 0, 0}, true, false, {3}},
                {{0, 0, 0, 1}, true, false, {2}}};
  {
    TProcessingThrd engine(true);
    ASSERT_TRUE(StartInHostMode(engine, chart, hosted.host));
    SwitchDriver driver(hosted.host);
    {
      const auto lock = LockHistory();
      for (const auto& e : kEdits)
        HistoryState().m_ChangeList.Add(
            new CInsOrDel(kAmplify, CreateSettings(kAmplify), e.at, e.deletes, 0, 2, e.newSeries, 0));
    }
    ListReader window;
    std::mt19937 rng(46);
    const int last = static_cast<int>(std::size(kEdits)) - 1;
    for (int round = 0; round < 30; ++round) {
      const int target = static_cast<int>(rng() % (last + 2)) - 1;
      ASSERT_TRUE(ReachTarget(target)) << "round " << round << " target " << target;
      EXPECT_EQ(SeriesLengths(chart), target < 0 ? std::vector<int>{1} : kEdits[target].after) << target;
    }
    engine.m_bClearChart.store(true, std::memory_order_release);
    ASSERT_TRUE(test::WaitUntil([&] { return !engine.m_bClearChart.load(); }));
    EXPECT_TRUE(SeriesLengths(chart).empty());
    window.Stop();
    EXPECT_GT(window.Notices(), 0) << "the window found the components made and deleted in the lists";
    EXPECT_GT(engine.m_LentSteps.load(), 0u);
    const std::uint64_t misses = StopAndCount(driver, engine, 0, true);
    RecordProperty("misses", static_cast<int>(misses));
    RecordProperty("locked", static_cast<int>(engine.m_LockedSteps.load()));
    Devices().m_bAsioMode = false;
    engine.Resume();
  }
}

// A file reader that also takes its sub-group's rate slowly and fails on a rate it cannot play
// (0), and that puts itself on the engine's failed list whenever it fails, as a reader does, for
// the window to report.
class ListedReader final : public FileReader {
 public:
  void SetSampleRate(int rate) override {
    Work(static_cast<std::size_t>(rate));
    Report(rate != 0 ? "" : "Cannot play\n\nNo sample rate.");
  }

 protected:
  void Report(const char* text) override {
    FileReader::Report(text);
    if (HasError()) EngineState().m_FailedComponents.Add(this);
  }
};

// In the low-latency host's mode a driver's thread runs buffer switches back to back and the window
// keeps serving the engine's lists (the failed components taken off theirs) while the processing
// thread does slow work that fails, off the chart's lock: a reader's file changed to a missing one
// and back, a drag marking such a file to apply again, the reader's sub-group given a rate it cannot
// play and back, and a read-file inserted naming a missing file, deleted and undone; and a
// write-file, which the window serves, inserted and deleted; each run ends with the chart cleared.
// The window never touches the lists (nor the reader's error text, which its window shows) while
// the engine changes them (run under ThreadSanitizer), it learns of the failures, and no switch
// waits for the chart or allocates, no step holding it.
TEST(EditHandOver, TheWindowServesTheFailedListWhileTheEngineFailsOffTheLock) {
  const CLocation at{0, 0, 0, 1};
  // Records a change of the reader's file for each name, as the editor window does one after the
  // other (the list held: none applies meanwhile).
  const auto recordNames = [&](ListedReader& reader, std::initializer_list<int> names) {
    const auto lock = LockHistory();
    for (const int name : names) {
      HistoryState().m_ChangeList.Add(
          new CModifyComp(&at, 0, 0, 0, false, reader.m_pSettings->FindInfo("Count")->CreateChange(static_cast<float>(name), 0)));
      reader.m_pSettings->m_Count = name;
    }
    reader.m_pSettings->m_Count = 0;
  };
  const auto visit = [](std::initializer_list<int> targets) {
    for (const int target : targets) ASSERT_TRUE(ReachTarget(target)) << "target " << target;
  };
  test::TempDir dir;
  const std::string missing = dir / "missing.wav";
  // Inserts the component the settings make at the series' end and deletes it, records made as
  // the window makes them.
  const auto insertAndDelete = [](CompType type, std::unique_ptr<CSettings> settings) {
    const auto lock = LockHistory();
    const CLocation end{0, 0, 0, 3};
    HistoryState().m_ChangeList.Add(new CInsOrDel(type, settings->Clone(), end, false, 0, 2, false, 0));
    HistoryState().m_ChangeList.Add(new CInsOrDel(type, std::move(settings), end, true, 0, 2, false, 0));
  };
  const struct {
    const char* what;
    std::function<void(ListedReader&)> edit;
    bool fails;  // the edits fail, putting a component on the failed list
    bool lentOnly;  // every step is lent to the switch
  } kCases[] = {
      {"a reader's file", [&](ListedReader& reader) {
         recordNames(reader, {1, 2, 3, 4});
         visit({3, -1, 0, 1, 2, 0, 3, -1, 2});
       }, true, true},
      {"a reader's file dragged", [&](ListedReader& reader) {
         HistoryState().m_HistoryWaitMs = 2000;
         test::ProbeSettings copy;  // the editor window's copy of the reader's settings
         CSettingRecorder recorder(at);
         for (int name = 1; name <= 21; name += 2) {
           auto change = copy.FindInfo("Count")->CreateChange(static_cast<float>(name), 0);
           copy.m_Count = name;
           ASSERT_TRUE(recorder.RecordSettingChange({true, false, false, 0}, false, std::move(change)));
           ASSERT_TRUE(test::WaitUntil([&] { return reader.m_Opened.load() == name; })) << name;
         }
         recorder.SliderReleased();
         ASSERT_TRUE(test::WaitUntil([] { return EngineAtTarget() && !HistoryState().m_bReExecutePending.load(); }));
       }, true, true},
      {"the reader's sub-group rate", [&](ListedReader&) {
         {
           const auto lock = LockHistory();
           const CLocation sg{0, 0, 0, 0};
           HistoryState().m_ChangeList.Add(new CModifySRate(&sg, 48000, 0, 0, 0));
           HistoryState().m_ChangeList.Add(new CModifySRate(&sg, 0, 44100, 0, 0));
         }
         visit({1, -1, 0, 1, 0, -1, 0, 1});
       }, true, true},
      {"a read-file naming a missing file inserted", [&](ListedReader&) {
         SetCurrentCompType(kReadFile);
         std::unique_ptr<CSettings> settings = CreateSettings(kReadFile);
         std::memcpy(settings->FindInfo("File name")->ValueBytes(), missing.c_str(), missing.size() + 1);
         insertAndDelete(kReadFile, std::move(settings));
         visit({0, -1, 0, 1, 0, -1, 0, -1, 1});
       }, true, false},  // a step lent while the opener still looks at the file moves nothing: the next is locked
      // The window serves a write-file (the serviced list) until it is deleted or the chart cleared.
      {"a write-file inserted", [&](ListedReader&) {
         SetCurrentCompType(kWriteFile);
         insertAndDelete(kWriteFile, CreateSettings(kWriteFile));
         visit({0, 1, 0, -1, 1, 0});
       }, false, true},
  };
  for (std::size_t k = 0; k < std::size(kCases); ++k) {
    const auto& c = kCases[k];
    SCOPED_TRACE(c.what);
    HostedBetween<ListedReader> hosted;
    {
      TProcessingThrd engine(true);
      ASSERT_TRUE(StartInHostMode(engine, hosted.chart, hosted.host));
      SwitchDriver driver(hosted.host);
      ListReader window(hosted.middle);
      c.edit(*hosted.middle);
      // The last failure may still wait on the list: the window takes it at its next hold.
      if (c.fails) {
        EXPECT_TRUE(test::WaitUntil([&] { return window.Failures() > 0; })) << "the window learned of no failure";
      }
      // The chart is cleared, as a new chart does, its windows closed first.
      window.CloseShown();
      engine.m_bClearChart.store(true, std::memory_order_release);
      EXPECT_TRUE(test::WaitUntil([&] { return !engine.m_bClearChart.load(); }));
      window.Stop();
      driver.Stop();
      EXPECT_EQ(driver.Allocations(), 0u);
      const std::uint64_t misses = engine.m_CallbackMisses.load(), locked = engine.m_LockedSteps.load();
      EXPECT_EQ(misses, 0u) << "of " << engine.m_CallbackCycles.load() << " cycles";
      EXPECT_GT(engine.m_LentSteps.load(), 0u);
      if (c.lentOnly) {
        EXPECT_EQ(engine.m_UnlendableSteps.load(), 0u) << "of " << locked << " steps locked";
      }
      RecordProperty("misses" + std::to_string(k), static_cast<int>(misses));
      RecordProperty("locked" + std::to_string(k), static_cast<int>(locked));
      Devices().m_bAsioMode = false;
      engine.Resume();
    }
    EndRun(hosted.chart);
  }
}

// The callback stores the order it replaced just after it took up a new one, so that the
// processing thread's free of such orders may come before the store: here the chart's group holds
// one the last free did not see. An insertion lent to the switch then still has its new order
// taken up at the next cycle, and the step ends then, not after the take-up's one-second bound
// (which then took the order up holding the chart).
TEST(EditHandOver, AnOrderReplacedAfterTheLastFreeHoldsUpNoStructuralStep) {
  HostedQuiet hosted(64);
  CComponentGroup* g = hosted.chart.m_pGroups->Get(0);
  StructureChanged();
  g->PublishOrder();
  g->TakePublishedOrder();  // as the callback does; the replaced order is left to be freed
  {
    TProcessingThrd engine(true);
    ASSERT_TRUE(StartInHostMode(engine, hosted.chart, hosted.host));
    SwitchDriver driver(hosted.host);
    {
      const auto lock = LockHistory();
      HistoryState().m_ChangeList.Add(
          new CInsOrDel(kAmplify, CreateSettings(kAmplify), {0, 0, 0, 1}, false, 0, 2, false, 0));
    }
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(ReachTarget(0));
    // Reached once the processing thread lets go of the list after the take-up.
    EXPECT_EQ(SeriesLengths(hosted.chart), std::vector<int>{2});
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::milliseconds(900)) << "the take-up waited out its bound";
    StopAndCount(driver, engine, 0, true);
    Devices().m_bAsioMode = false;
    engine.Resume();
  }
}

}  // namespace
}  // namespace tarvex
