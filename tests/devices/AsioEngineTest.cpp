#include <gtest/gtest.h>

#include <memory>

#include "support/ChartBuilder.h"
#include "chart/CHistory.h"
#include "chart/CInsOrDel.h"
#include "chart/CModifyComp.h"
#include "chart/CreateSettings.h"
#include "chart/TProcessingThrd.h"
#include "devices/CAsioThing.h"
#include "platform/asio/AsioHostFunctions.h"
#include "platform/asio/CJackAsioDriver.h"
#include "platform/asio/CAsioProcess.h"
#include "EngineOnHostKit.h"
#include "support/JackRampClients.h"
#include "support/JackTestServer.h"
#include "support/WaitUntil.h"

// The engine's processing thread with the low-latency host on a JACK server: the cycles run in
// the process callback. The ramp clients share the process, so these run in the ordinary builds.
namespace tarvex {
namespace {

using namespace test;

// The chart's input: the host's input buffers, as an input card reads them.
class HostIn final : public CTemplateComponent<DummySettings> {
 public:
  HostIn() : CTemplateComponent<DummySettings>(0, 2, nullptr, 1) {}
  // Reads or writes the host's buffers as a card of the host does: its group runs one buffer a switch.
  bool ServedByHost() const override { return true; }
  void Process() override {
    CAsioThing* host = Devices().m_pAsioThing.load(std::memory_order_acquire);
    if (!host) return;
    m_Meter.AtFrame();
    m_Out[0] = host->ReadInputSample(0);
    m_Out[1] = host->ReadInputSample(1);
  }

 private:
  PeriodAllocations m_Meter;
};

// The chart's output: the host's output buffers, as an output card writes them.
class HostOut final : public CTemplateComponent<DummySettings> {
 public:
  HostOut() : CTemplateComponent<DummySettings>(2, 0, nullptr, 1) {}
  // Reads or writes the host's buffers as a card of the host does: its group runs one buffer a switch.
  bool ServedByHost() const override { return true; }
  void Process() override {
    if (CAsioThing* host = Devices().m_pAsioThing.load(std::memory_order_acquire)) {
      host->WriteOutputSample(0, m_In[0]);
      host->WriteOutputSample(1, m_In[1]);
    }
  }
};

// A stage of the chart that halves or doubles its input (exactly, in floats).
class Scale final : public CTemplateComponent<DummySettings> {
 public:
  explicit Scale(float factor) : CTemplateComponent<DummySettings>(1, 1, nullptr, 2), m_Factor(factor) {}
  void Process() override {
    m_Out[0] = m_In[0] * m_Factor;
    m_Out[1] = m_In[1] * m_Factor;
  }
  float m_Factor;
};

// A chart of 20 components (input, 18 scaling stages, output; overall gain 0.5) run by the
// processing thread on the host of the server named by JACK_DEFAULT_SERVER; with secondGroup, a
// second group of four stages beside it.
class EngineOnHost {
 public:
  explicit EngineOnHost(bool secondGroup = false) {
    PeriodAllocations::Reset();
    m_pGroup = AddGroup(m_Chart, 48000);
    std::vector<std::unique_ptr<CComponent>> comps;
    comps.push_back(std::make_unique<HostIn>());
    for (int i = 0; i < 18; ++i) comps.push_back(std::make_unique<Scale>(i < 9 ? 0.5f : (i < 17 ? 2.0f : 1.0f)));
    comps.push_back(std::make_unique<HostOut>());
    AddSeries(m_pGroup->m_pSubGroups->Get(0), std::move(comps));
    if (secondGroup) {
      m_pSecondGroup = AddGroup(m_Chart, 48000);
      std::vector<std::unique_ptr<CComponent>> stages;
      for (int i = 0; i < 4; ++i) stages.push_back(std::make_unique<Scale>(1.0f));
      AddSeries(m_pSecondGroup->m_pSubGroups->Get(0), std::move(stages));
    }
    m_pHost = new CAsioThing(false, 48000.0f, 0, 0, 0b01, 0b01);
    if (Devices().m_pAsioThing.load() != m_pHost) return;
    // What the sound card does when it has made the host: the next re-timing takes its buffer.
    EngineState().m_PendingAsioBufferSize = static_cast<std::int32_t>(m_pHost->m_BufferSize.load());
    m_Chart.ComputeBufferTimings();
    m_Thread.m_pChart = &m_Chart;
    m_Thread.Resume();
  }
  ~EngineOnHost() {
    if (Devices().m_pAsioThing.load() != m_pHost) delete m_pHost;  // it failed: it never became the host
    StopEngineOnHost(m_Thread, m_Chart);
  }
  bool Running() const { return Devices().m_pAsioThing.load() == m_pHost && Devices().m_bAsioMode.load(); }
  std::string Texts() const { return m_pHost->ErrorText() + m_pHost->Message(); }

  CComponentChart m_Chart;
  CComponentGroup* m_pGroup = nullptr;
  CComponentGroup* m_pSecondGroup = nullptr;
  CAsioThing* m_pHost = nullptr;
  TProcessingThrd m_Thread{true};
};

std::string ClientName() {
  auto* driver = dynamic_cast<CJackAsioDriver*>(g_Asio.theAsioDriver.load());
  return driver ? driver->ClientName() : std::string();
}

void ExpectEngineOnTime(JackRampClients& ramp, int periods) {
  ASSERT_TRUE(ramp.WaitOnTimeCycles(5, 5000)) << ramp.DeviatingCycles() << " periods deviated";
  ramp.ExpectDelay(0);
  ASSERT_TRUE(ramp.WaitOnTimeCycles(static_cast<std::uint64_t>(periods), 10000));
  EXPECT_EQ(ramp.DeviatingCycles(), 0u);
}

// A ramp played into the chart's input comes back from its output in the same period, through
// twenty components, and no period allocates on the driver's thread.
TEST(AsioEngine, RampPassesThroughTheChartInTheSamePeriod) {
  EngineOnHost engine;
  ASSERT_TRUE(engine.Running()) << engine.Texts();
  EXPECT_EQ(engine.m_pGroup->m_BlockSamples, 256u);
  JackRampClients ramp(CJackAsioDriver::DefaultServerName(), 0.5f);
  ASSERT_TRUE(ramp.Connect(ClientName() + ":in_1", ClientName() + ":out_1"));
  ExpectEngineOnTime(ramp, 100);
  EXPECT_GT(PeriodAllocations::s_Blocks.load(), 100);
  EXPECT_EQ(PeriodAllocations::s_Allocations.load(), 0u);
}

// A new period on the server re-times every group to the new buffer size; the ramp still passes
// in the same period.
TEST(AsioEngine, ServerPeriodChangeRetimesEveryGroup) {
  JackTestServer server;
  ASSERT_TRUE(server.Running());
  setenv("JACK_DEFAULT_SERVER", server.Name().c_str(), 1);
  {
    EngineOnHost engine(true);
    ASSERT_TRUE(engine.Running()) << engine.Texts();
    EXPECT_EQ(engine.m_pSecondGroup->m_BlockSamples, engine.m_pGroup->m_BlockSamples);
    JackRampClients ramp(server.Name(), 0.5f);
    ASSERT_TRUE(ramp.Connect(ClientName() + ":in_1", ClientName() + ":out_1"));
    ExpectEngineOnTime(ramp, 10);

    ASSERT_TRUE(server.SetBufferSize(128));
    ASSERT_TRUE(WaitUntil([&] {
      return engine.m_pGroup->m_BlockSamples == 128u &&
             engine.m_pSecondGroup->m_BlockSamples == 128u && engine.Running();
    }, 30000));
    ASSERT_TRUE(ramp.Connect(ClientName() + ":in_1", ClientName() + ":out_1"));
    ExpectEngineOnTime(ramp, 20);
  }
}

// Records edits of the running chart as the main window does, with the engine following on the
// host: the test thread is the GUI thread.
class EditsOnHost {
 public:
  static constexpr CLocation kAmpAt{0, 0, 0, 10};
  EditsOnHost() {
    HistoryState().m_HistoryWaitMs = 10000;
    SetHistoryPump(nullptr);
  }
  ~EditsOnHost() { ClearHistory(); }
  static bool Record(std::unique_ptr<CChange> change) {
    return UpdateChangeList(std::move(change), false, false) && Follow();
  }
  static bool Follow() { return WaitUntil([] { return EngineAtTarget(); }, 10000); }
  static std::unique_ptr<CChange> Amplifier(bool deletes, std::uint32_t delay = 0) {
    return std::make_unique<CInsOrDel>(kAmplify, CreateSettings(kAmplify), kAmpAt, deletes, 0, 2,
                                       false, delay);
  }
  static std::unique_ptr<CChange> Level(CComponentChart& chart, float level, std::uint32_t delay) {
    CComponent* amp = chart.GetComponent(&kAmpAt);
    return std::make_unique<CModifyComp>(&kAmpAt, 0, delay, 0, false,
                                         amp->GetSettings()->FindInfo("Level")->CreateChange(level, 0));
  }
};

// Inserting and deleting a component, changing its level, undoing and redoing, and replaying the
// list with its delays while the host runs: the callback allocates nothing and never misses the
// chart; the processing thread counts as idle meanwhile.
TEST(AsioEngine, EditsWhileRunningStayInRealTime) {
  EngineOnHost engine;
  ASSERT_TRUE(engine.Running()) << engine.Texts();
  EditsOnHost edits;
  JackRampClients ramp(CJackAsioDriver::DefaultServerName(), 0.5f);
  ASSERT_TRUE(ramp.Connect(ClientName() + ":in_1", ClientName() + ":out_1"));
  ExpectEngineOnTime(ramp, 10);
  const std::uint64_t missesBefore = engine.m_Thread.m_CallbackMisses.load();
  const std::uint64_t cyclesBefore = engine.m_Thread.m_CallbackCycles.load();
  // Components in the series, read as the main window reads the chart: holding the lock, taken
  // between two callbacks.
  auto length = [&] {
    const auto lock = LockHistory();
    return engine.m_pGroup->m_pSubGroups->Get(0)->m_pSeries->Get(0)->m_pItems->Count();
  };

  ASSERT_TRUE(EditsOnHost::Record(EditsOnHost::Amplifier(false)));
  ASSERT_EQ(length(), 21);
  for (float level : {10.0f, 50.0f, 90.0f}) ASSERT_TRUE(EditsOnHost::Record(EditsOnHost::Level(engine.m_Chart, level, 20)));
  ASSERT_TRUE(EditsOnHost::Record(EditsOnHost::Amplifier(true, 30)));
  EXPECT_EQ(length(), 20);
  ASSERT_TRUE(Undo());
  EXPECT_EQ(length(), 21);
  ASSERT_TRUE(Redo());
  ASSERT_TRUE(EditsOnHost::Follow());
  EXPECT_EQ(length(), 20);

  // Back to the start and the whole list again, each change after its delay.
  HistoryState().m_TargetIndex = -1;
  ASSERT_TRUE(EditsOnHost::Follow());
  EXPECT_EQ(length(), 20);
  HistoryState().m_TargetIndex = HistoryState().m_ChangeList.Count() - 1;
  ASSERT_TRUE(WaitUntil([&] { return length() == 21; }, 10000));
  ASSERT_TRUE(EditsOnHost::Follow());
  EXPECT_EQ(length(), 20);

  EXPECT_TRUE(WaitUntil([&] { return engine.m_Thread.m_bIdle.load(); }, 5000));
  const std::uint64_t cycles = engine.m_Thread.m_CallbackCycles.load() - cyclesBefore;
  const std::uint64_t misses = engine.m_Thread.m_CallbackMisses.load() - missesBefore;
  EXPECT_GT(cycles, 20u);
  // The processing thread applies each handed-over change in a short step just after a callback,
  // and the test thread holds the lock only to record; only a step delayed by a busy machine can
  // meet a callback. An engine that held the chart while making components, or stepped at any
  // time, would miss a callback with most edits.
  EXPECT_LT(misses * 100, cycles) << misses << " of " << cycles << " callbacks missed the chart";
  RecordProperty("callback_misses", static_cast<int>(misses));
  EXPECT_EQ(PeriodAllocations::s_Allocations.load(), 0u);
  // The fixture's server is synchronous: a late client delays the period instead of causing an
  // xrun, and the xruns its timer reports are late wake-ups of the server's own thread on a busy
  // machine. They are recorded here; the allocations and the misses above show the real time.
  RecordProperty("server_xruns", static_cast<int>(ramp.Xruns()));
}

}  // namespace
}  // namespace tarvex
