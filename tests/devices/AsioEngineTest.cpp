#include <gtest/gtest.h>

#include <memory>

#include "../chart/ChartBuilder.h"
#include "chart/TProcessingThrd.h"
#include "devices/CAsioThing.h"
#include "platform/asio/AsioHostFunctions.h"
#include "platform/asio/CJackAsioDriver.h"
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
  void Process() override {
    CAsioThing* host = m_pAsioThing.load(std::memory_order_acquire);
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
  void Process() override {
    if (CAsioThing* host = m_pAsioThing.load(std::memory_order_acquire)) {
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
// processing thread on the host of the server named by JACK_DEFAULT_SERVER.
class EngineOnHost {
 public:
  EngineOnHost() {
    PeriodAllocations::Reset();
    m_pGroup = AddGroup(m_Chart, 48000);
    std::vector<std::unique_ptr<CComponent>> comps;
    comps.push_back(std::make_unique<HostIn>());
    for (int i = 0; i < 18; ++i) comps.push_back(std::make_unique<Scale>(i < 9 ? 0.5f : (i < 17 ? 2.0f : 1.0f)));
    comps.push_back(std::make_unique<HostOut>());
    AddSeries(m_pGroup->m_pSubGroups->Get(0), std::move(comps));
    m_pHost = new CAsioThing(false, 48000.0f, 0, 0, 0b01, 0b01);
    if (m_pAsioThing.load() != m_pHost) return;
    // What the sound card does when it has made the host: the next re-timing takes its buffer.
    m_PendingAsioBufferSize = static_cast<std::int32_t>(m_pHost->m_BufferSize.load());
    m_Chart.ComputeBufferTimings();
    m_Thread.m_pChart = &m_Chart;
    m_Thread.Resume();
  }
  ~EngineOnHost() {
    if (m_pAsioThing.load() != m_pHost) delete m_pHost;  // it failed: it never became the host
    StopEngineOnHost(m_Thread, m_Chart);
  }
  bool Running() const { return m_pAsioThing.load() == m_pHost && m_bAsioMode.load(); }
  std::string Texts() const { return m_pHost->ErrorText() + m_pHost->Message(); }

  CComponentChart m_Chart;
  CComponentGroup* m_pGroup = nullptr;
  CAsioThing* m_pHost = nullptr;
  TProcessingThrd m_Thread{true};
};

std::string ClientName() {
  auto* driver = dynamic_cast<CJackAsioDriver*>(theAsioDriver.load());
  return driver ? driver->ClientName() : std::string();
}

void ExpectOnTime(JackRampClients& ramp, int periods) {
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
  ExpectOnTime(ramp, 100);
  EXPECT_GT(PeriodAllocations::s_Blocks.load(), 100);
  EXPECT_EQ(PeriodAllocations::s_Allocations.load(), 0u);
}

// A new period on the server re-times the group to the new buffer size; the ramp still passes
// in the same period.
TEST(AsioEngine, ServerPeriodChangeRetimesTheGroup) {
  JackTestServer server;
  ASSERT_TRUE(server.Running());
  setenv("JACK_DEFAULT_SERVER", server.Name().c_str(), 1);
  {
    EngineOnHost engine;
    ASSERT_TRUE(engine.Running()) << engine.Texts();
    JackRampClients ramp(server.Name(), 0.5f);
    ASSERT_TRUE(ramp.Connect(ClientName() + ":in_1", ClientName() + ":out_1"));
    ExpectOnTime(ramp, 10);

    ASSERT_TRUE(server.SetBufferSize(128));
    ASSERT_TRUE(WaitUntil([&] { return engine.m_pGroup->m_BlockSamples == 128u && engine.Running(); }, 30000));
    ASSERT_TRUE(ramp.Connect(ClientName() + ":in_1", ClientName() + ":out_1"));
    ExpectOnTime(ramp, 20);
  }
}

}  // namespace
}  // namespace tarvex
