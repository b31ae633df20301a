#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "support/ChartBuilder.h"
#include "chart/CChange.h"
#include "chart/CompType.h"
#include "chart/CreateComponent.h"
#include "chart/TProcessingThrd.h"
#include "devices/CAsioThing.h"
#include "devices/CSoundCard.h"
#include "chart/CGraphFeed.h"
#include "dsp/CSigGenSettings.h"
#include "support/AllocationCounter.h"

namespace tarvex {
namespace {

using test::AddGroup;
using test::AddSeries;
using test::Comps;
using test::g_Now;
using test::Link;
using test::Recorder;

std::unique_ptr<CComponent> SigGen(float frequency, float level) {
  CSigGenSettings s;
  s.m_Frequency = frequency;
  s.m_Vol.m_Level = level;
  return CreateComponent(kSigGen, &s, 1);
}

std::unique_ptr<CComponent> Amplify(float level, int channels = 2) {
  CVolSettings s;
  s.m_Level = level;
  return CreateComponent(kAmplify, &s, channels);
}

// A chart, an engine thread that is never resumed (the test runs its cycles), and the clock.
class Engine : public ::testing::Test {
 protected:
  Engine() : m_Thread(true) { m_Thread.m_pChart = &m_Chart; }
  ~Engine() override {
    HistoryState().m_ChangeList.Clear();
    HistoryState().m_TargetIndex = -1;
    HistoryState().m_bPauseMode = false;
    EngineState().m_pCutGroup = nullptr;
    EngineState().m_pAnalysed = nullptr;
    EngineState().m_pAnalysedSubGroup = nullptr;
    EngineState().m_PendingAsioBufferSize = -1;
  }
  // Runs cycles while the clock moves from now over span milliseconds in steps.
  void RunFor(std::uint64_t span, std::uint64_t step = 10) {
    const std::uint64_t end = g_Now + span;
    for (; g_Now < end; g_Now += step) m_Thread.ProcessCycle();
  }

  test::InjectedClock m_Clock;
  CComponentChart m_Chart;
  TProcessingThrd m_Thread;
};

struct TimingCase {
  int rate;
  std::uint32_t blockSamples;
  double blockMs;
  int blocksPerSecond;  // blocks due while the clock runs from 0 to 999 ms
};

TEST_F(Engine, BlocksOfATenthOfASecondAreProcessedAsTheClockReachesThem) {
  // The eleventh block at 11025 Hz is due at 999.55 ms: the clock's lead is truncated to 0.
  const TimingCase cases[] = {{44100, 4410, 100.0, 10}, {11025, 1102, 1102 * 1000.0 / 11025, 11},
                              {48000, 4800, 100.0, 10}};
  for (const TimingCase& c : cases) {
    SCOPED_TRACE("rate " + std::to_string(c.rate));
    m_Chart.m_pGroups->Clear();
    auto rec = std::make_unique<Recorder>(2, 50000);
    Recorder* capture = rec.get();
    CComponentGroup* g = AddGroup(m_Chart, c.rate);
    AddSeries(g->m_pSubGroups->Get(0), Comps(SigGen(1000.0f, 25.0f), Amplify(200.0f, 1),
                                              std::move(rec)));
    g->ComputeBufferTiming();
    EXPECT_EQ(g->m_BlockSamples, c.blockSamples);
    EXPECT_DOUBLE_EQ(g->m_BlockMs, c.blockMs);
    const double start = g->m_ClockMs;
    RunFor(1000, 1);
    const int blocks = c.blocksPerSecond;
    EXPECT_EQ(capture->m_Frames.size(), static_cast<std::size_t>(blocks) * c.blockSamples);
    EXPECT_NEAR(g->m_ClockMs - start, blocks * c.blockMs, 1e-6);
    // The level block of the generator (25 %) times the amplifier's (200 %).
    float peak = 0.0f;
    for (const auto& f : capture->m_Frames) peak = std::max(peak, std::fabs(f.l));
    EXPECT_NEAR(peak, 0.5f, 0.001f);
  }
}

TEST_F(Engine, PendingBlockSizeAndDegenerateRates) {
  CComponentGroup* g = AddGroup(m_Chart, 48000);
  EngineState().m_PendingAsioBufferSize = 256;
  g->ComputeBufferTiming();
  EXPECT_EQ(g->m_BlockSamples, 256u);
  EXPECT_NEAR(g->m_BlockMs, 5.3333333, 1e-6);
  EXPECT_NEAR(EngineState().m_MsPerSample.load(), 1000.0 / 48000, 1e-12);
  // A pending size of 0 is none: a block of no samples at a running rate would never be over.
  EngineState().m_PendingAsioBufferSize = 0;
  g->ComputeBufferTiming();
  EXPECT_EQ(g->m_BlockSamples, 4800u);
  EngineState().m_PendingAsioBufferSize = -1;
  // Rate 0: empty 100 ms blocks keep the clock moving and process nothing.
  g->m_pSubGroups->Get(0)->m_Rate = 0;
  auto rec = std::make_unique<Recorder>(2, 10);
  Recorder* capture = rec.get();
  AddSeries(g->m_pSubGroups->Get(0), Comps(std::move(rec)));
  g->ComputeBufferTiming();
  EXPECT_EQ(g->m_BlockSamples, 0u);
  const double start = g->m_ClockMs;
  RunFor(500, 50);
  EXPECT_TRUE(capture->m_Frames.empty());
  EXPECT_DOUBLE_EQ(g->m_ClockMs - start, 500.0);
}

TEST_F(Engine, TicksBeyondThirtyTwoBitsKeepTheClockRunning) {
  g_Now = (std::uint64_t{1} << 32) + 5000;  // 49.7 days and more since start
  auto rec = std::make_unique<Recorder>(2, 50000);
  Recorder* capture = rec.get();
  CComponentGroup* g = AddGroup(m_Chart, 44100);
  AddSeries(g->m_pSubGroups->Get(0), Comps(std::move(rec)));
  g->ComputeBufferTiming();
  RunFor(300);
  EXPECT_EQ(capture->m_Frames.size(), 3u * 4410);
}

TEST_F(Engine, ForkedBranchesMeetInAnAdderWhateverTheSeriesOrder) {
  // series 0: ramp source, fork; 1 and 2: unity amplifiers; 3: adder, recorder.
  std::vector<int> order = {0, 1, 2, 3};
  do {
    SCOPED_TRACE("order " + std::to_string(order[0]) + std::to_string(order[1]) +
                 std::to_string(order[2]) + std::to_string(order[3]));
    m_Chart.m_pGroups->Clear();
    CComponentGroup* g = AddGroup(m_Chart, 8000);
    CComponentSubGroup* sg = g->m_pSubGroups->Get(0);
    auto rec = std::make_unique<Recorder>(1, 1000);
    Recorder* capture = rec.get();
    CComponentSeries* s[4];
    s[0] = AddSeries(sg, Comps(std::make_unique<test::RampSource>(8.0f),
                               CreateComponent(kFork, nullptr, 1)));
    s[1] = AddSeries(sg, Comps(Amplify(100.0f, 1)));
    s[2] = AddSeries(sg, Comps(Amplify(100.0f, 1)));
    s[3] = AddSeries(sg, Comps(CreateComponent(kAdd, nullptr, 1), std::move(rec)));
    Link(s[0], 0, s[1], 0);
    Link(s[0], 1, s[2], 0);
    Link(s[1], 0, s[3], 0);
    Link(s[2], 0, s[3], 1);
    for (int i = 0; i < 4; ++i) sg->m_pSeries->Put(i, s[order[i]]);
    StructureChanged();
    for (int n = 0; n < 100; ++n) g->ProcessSample();
    ASSERT_EQ(capture->m_Frames.size(), 100u);
    for (int n = 0; n < 100; ++n) ASSERT_FLOAT_EQ(capture->m_Frames[n].l, 2.0f * n / 8.0f) << n;
    // Between frames every walk flag is clear.
    for (const CComponentSeries* series : s) {
      EXPECT_FALSE(series->m_bDone);
      EXPECT_FALSE(series->m_bInputReady[0] || series->m_bInputReady[1]);
    }
  } while (std::next_permutation(order.begin(), order.end()));
}

// A series that runs before the one writing its input (a link recorded on the writer's side
// only) reads each value one frame late; a whole buffer in blocks keeps that lag at one frame.
TEST_F(Engine, ASeriesWrittenAfterItRunsReadsTheValueOneFrameLate) {
  CComponentGroup* g = AddGroup(m_Chart, 8000);
  CComponentSubGroup* sg = g->m_pSubGroups->Get(0);
  auto rec = std::make_unique<Recorder>(1, 1000);
  Recorder* capture = rec.get();
  CComponentSeries* reader = AddSeries(sg, Comps(std::move(rec)));
  CComponentSeries* writer = AddSeries(sg, Comps(std::make_unique<test::RampSource>(1.0f)));
  writer->m_pTarget[0] = reader;
  writer->m_TargetSlot[0] = 0;
  StructureChanged();
  g->ComputeBufferTiming();
  g->ProcessBuffer(0, 800);
  ASSERT_EQ(capture->m_Frames.size(), 800u);
  EXPECT_EQ(capture->m_Frames[0].l, 0.0f);
  for (int n = 1; n < 800; ++n) ASSERT_EQ(capture->m_Frames[n].l, static_cast<float>(n - 1)) << n;
}

TEST_F(Engine, PrecomputedOrderMatchesTheSeriesByStepWalkAcrossSubGroups) {
  // Sub-group 1's series feeds sub-group 0's: the walk must visit sub-group 0 again.
  auto build = [](CComponentChart& chart, Recorder*& capture) {
    CComponentGroup* g = AddGroup(chart, 8000);
    auto* sg1 = new CComponentSubGroup;
    sg1->m_Rate = 8000;
    g->m_pSubGroups->Add(sg1);
    CComponentSubGroup* sg0 = g->m_pSubGroups->Get(0);
    auto rec = std::make_unique<Recorder>(1, 1000);
    capture = rec.get();
    auto* sink = AddSeries(sg0, Comps(CreateComponent(kDifference, nullptr, 1), std::move(rec)));
    auto* src = AddSeries(sg1, Comps(std::make_unique<test::RampSource>(4.0f)));
    Link(src, 0, sink, 0);
    Link(src, 1, sink, 1);
    return g;
  };
  Recorder* fast = nullptr;
  Recorder* reference = nullptr;
  CComponentGroup* g = build(m_Chart, fast);
  CComponentChart other;
  CComponentGroup* h = build(other, reference);
  for (int n = 0; n < 50; ++n) {
    g->ProcessSample();
    // The walk as each sub-group runs it, repeated until every sub-group is done.
    bool all;
    do {
      all = true;
      for (CComponentSubGroup* sg : *h->m_pSubGroups) {
        if (!sg->m_bDone) sg->Process();
        all = all && sg->m_bDone;
      }
    } while (!all);
    for (CComponentSubGroup* sg : *h->m_pSubGroups) sg->m_bDone = false;
  }
  ASSERT_EQ(fast->m_Frames.size(), 50u);
  ASSERT_EQ(reference->m_Frames.size(), 50u);
  for (int n = 0; n < 50; ++n) {
    EXPECT_FLOAT_EQ(fast->m_Frames[n].l, reference->m_Frames[n].l);
    EXPECT_FLOAT_EQ(fast->m_Frames[n].l, 2.0f * n / 4.0f);
  }
}

TEST_F(Engine, ACycleOfSeriesNeverSpinsTheEngine) {
  CComponentGroup* g = AddGroup(m_Chart, 8000);
  CComponentSubGroup* sg = g->m_pSubGroups->Get(0);
  auto good = std::make_unique<Recorder>(2, 100);
  auto looped = std::make_unique<Recorder>(2, 100);
  Recorder* pGood = good.get();
  Recorder* pLooped = looped.get();
  CComponentSeries* a = AddSeries(sg, Comps(std::move(looped)));
  CComponentSeries* b = AddSeries(sg, Comps(Amplify(100.0f)));
  AddSeries(sg, Comps(std::move(good)));
  Link(a, 0, b, 0);
  Link(b, 0, a, 0);
  for (int n = 0; n < 10; ++n) g->ProcessSample();
  EXPECT_EQ(pGood->m_Frames.size(), 10u);
  EXPECT_TRUE(pLooped->m_Frames.empty());
}

TEST_F(Engine, BalanceAndSwapOnAStereoRamp) {
  CComponentGroup* g = AddGroup(m_Chart, 8000);
  CSingleSetting bal;
  bal.m_Level = 150.0f;
  auto rec = std::make_unique<Recorder>(1, 100);
  Recorder* capture = rec.get();
  AddSeries(g->m_pSubGroups->Get(0),
            Comps(std::make_unique<test::RampSource>(10.0f), CreateComponent(kBalance, &bal, 1),
                  CreateComponent(kSwap, nullptr, 1), std::move(rec)));
  for (int n = 0; n < 20; ++n) g->ProcessSample();
  for (int n = 0; n < 20; ++n) {
    const float left = n / 10.0f;
    EXPECT_FLOAT_EQ(capture->m_Frames[n].l, 0.5f * -left) << n;  // right input, scaled by 2 - 1.5
    EXPECT_FLOAT_EQ(capture->m_Frames[n].r, 1.5f * left) << n;   // left input, scaled by 1.5
  }
}

TEST_F(Engine, TwoGroupsOnTheTickClockBothAdvance) {
  auto r0 = std::make_unique<Recorder>(2, 50000);
  auto r1 = std::make_unique<Recorder>(2, 50000);
  Recorder* p0 = r0.get();
  Recorder* p1 = r1.get();
  CComponentGroup* g0 = AddGroup(m_Chart, 44100);
  CComponentGroup* g1 = AddGroup(m_Chart, 22050);
  AddSeries(g0->m_pSubGroups->Get(0), Comps(std::move(r0)));
  AddSeries(g1->m_pSubGroups->Get(0), Comps(std::move(r1)));
  m_Chart.ComputeBufferTimings();
  m_Chart.SelectTimingMasters();
  RunFor(500);
  EXPECT_EQ(p0->m_Frames.size(), 5u * 4410);
  EXPECT_EQ(p1->m_Frames.size(), 5u * 2205);
  // Each group keeps its own stream clock: two groups do not move one clock twice as fast.
  EXPECT_NEAR(g0->m_StreamMs, g1->m_StreamMs, 1e-6);
  EXPECT_NEAR(g0->m_StreamMs - (static_cast<double>(g_Now.load() - 500) - 200.0), 500.0, 1e-6);
}

// A device the test drives by hand.
class FakeDevice final : public TAudioDeviceA_CPP {
 public:
  explicit FakeDevice(bool input) : TAudioDeviceA_CPP(input) {}
  void CollectBuffers() override { ++collected; }
  int collected = 0;
};

TEST_F(Engine, EachGroupKeepsItsClockingCard) {
  FakeDevice inDev(true), outDev(false);
  inDev.m_bRunning = outDev.m_bRunning = true;
  inDev.m_OpenTime = 700;
  auto in = std::make_unique<test::TestCard>(true, &inDev);
  auto out = std::make_unique<test::TestCard>(false, &outDev);
  Devices().CurrentCard[kDirInput] = in.get();
  Devices().CurrentCard[kDirOutput] = out.get();
  CComponentGroup* g0 = AddGroup(m_Chart, 44100);
  CComponentGroup* g1 = AddGroup(m_Chart, 44100);
  AddSeries(g0->m_pSubGroups->Get(0), Comps(std::move(in), std::make_unique<Recorder>(2, 8)));
  AddSeries(g1->m_pSubGroups->Get(0), Comps(std::make_unique<Recorder>(2, 8), std::move(out)));
  m_Chart.ComputeBufferTimings();
  EngineState().DeviceChanged = true;
  m_Thread.ProcessCycle();  // collects both devices, then re-picks the clocks
  EXPECT_EQ(inDev.collected, 1);
  EXPECT_EQ(outDev.collected, 1);
  EXPECT_FALSE(EngineState().DeviceChanged.load());
  EXPECT_EQ(static_cast<CComponent*>(g0->m_pClockCard), g0->m_pSubGroups->Get(0)->m_pSeries->Get(0)->m_pItems->Get(0));
  EXPECT_TRUE(inDev.m_bClocking.load());
  EXPECT_TRUE(outDev.m_bClocking.load());  // the first group's clock survives the second pick
  EXPECT_DOUBLE_EQ(g0->m_StreamMs, 500.0);

  // Due only with a ready buffer, never while the device waits for reconfiguration.
  EXPECT_FALSE(g0->IsDue());
  inDev.m_ReadyCount = 1;
  EXPECT_TRUE(g0->IsDue());
  Devices().ClaimedDevice[kDirInput] = &inDev;
  EXPECT_FALSE(g0->IsDue());
  Devices().ClaimedDevice[kDirInput] = nullptr;
  // A block that consumes no ready buffer ends the pass over the group instead of repeating.
  const double clock = g0->m_ClockMs;
  m_Thread.ProcessGroups();
  EXPECT_DOUBLE_EQ(g0->m_ClockMs - clock, 100.0);
  inDev.m_ReadyCount = 0;

  // A card with a failure does not clock; the group falls back to the tick clock.
  g1->m_pClockCard->SetErrorText("device failed");
  EngineState().DeviceChanged = true;
  m_Thread.ProcessCycle();
  EXPECT_EQ(g1->m_pClockCard, nullptr);
  EXPECT_FALSE(outDev.m_bClocking.load());
  m_Chart.m_pGroups->Clear();
  EXPECT_EQ(Devices().CurrentCard[kDirInput].load(), nullptr);
  EngineState().DeviceChanged = false;
}

class FakeHost final : public CAsioThing {
 public:
  bool Poll() override { return false; }
  double SampleRate() const override { return 48000.0; }
};

// Stands in for a card the low-latency host serves: its group runs one host buffer per switch.
class HostCardStandIn final : public CTemplateComponent<DummySettings> {
 public:
  HostCardStandIn() : CTemplateComponent<DummySettings>(1, 0, nullptr, 2) {}
  bool ServedByHost() const override { return true; }
  void Process() override { ++m_Frames; }
  long m_Frames = 0;
};

// Beside a card of the host (256 frames at 48 kHz), a group without one runs at its own rate in
// real time, switch by switch: each switch gives it the frames of the tick clock's time since its
// last frame, never one block of its own per host buffer, whether it was timed before the host
// ran (100 ms blocks) or while it runs (host-sized blocks). A chart held for a while is caught up
// four buffers' time a switch at most. When the host's mode ends, every group is back on the tick
// clock at once.
TEST_F(Engine, OnTheLowLatencyHostGroupsWithoutItsCardRunAtTheirOwnRate) {
  constexpr int kSwitches = 750;  // 4 s of host time
  constexpr std::uint32_t kHostBlock = 256;
  for (const bool timedBeforeHost : {true, false}) {
    SCOPED_TRACE(timedBeforeHost ? "timed before the host ran" : "timed while the host runs");
    FakeHost host;
    host.m_BufferSize = kHostBlock;
    m_Chart.m_pGroups->Clear();
    CComponentGroup* hostGroup = AddGroup(m_Chart, 48000);
    auto card = std::make_unique<HostCardStandIn>();
    HostCardStandIn* hostCard = card.get();
    AddSeries(hostGroup->m_pSubGroups->Get(0), Comps(std::make_unique<test::RampSource>(), std::move(card)));
    const int rates[] = {22050, 44100, 96000, 48000};
    std::vector<Recorder*> recorders;
    for (const int rate : rates) {
      auto recorder = std::make_unique<Recorder>(2, 3 * kSwitches * kHostBlock);
      recorders.push_back(recorder.get());
      AddSeries(AddGroup(m_Chart, rate)->m_pSubGroups->Get(0), Comps(std::make_unique<test::RampSource>(), std::move(recorder)));
    }
    m_Chart.RebuildOrders();  // the host's cycles run the orders built for them
    Devices().m_pAsioThing = &host;
    if (timedBeforeHost) m_Chart.ComputeBufferTimings();
    Devices().m_bAsioMode = true;
    // The card's group is timed with the host's buffer, as the change that put the card there does.
    if (timedBeforeHost) hostGroup->ComputeBufferTiming();
    if (!timedBeforeHost) m_Chart.ComputeBufferTimings();
    // The tick clock at each switch: 256 frames at 48 kHz take 5 1/3 ms.
    const std::uint64_t start = g_Now;
    auto switchAt = [&](int n) {
      g_Now = start + static_cast<std::uint64_t>(n) * 16 / 3;
      host.m_bBufferReady = true;
      m_Thread.ProcessCycle();
      m_Thread.ProcessCycle();  // a cycle without a switch runs nothing
    };
    switchAt(1);  // the groups' time starts with the first switch
    const std::uint64_t first = g_Now;
    for (int n = 2; n <= kSwitches; ++n) {
      switchAt(n);
      ASSERT_EQ(hostCard->m_Frames, static_cast<long>(n) * kHostBlock);
      for (std::size_t i = 0; i < std::size(rates); ++i) {
        const double ideal = static_cast<double>(g_Now - first) * rates[i] / 1000.0;
        ASSERT_NEAR(static_cast<double>(recorders[i]->m_Frames.size()), ideal, 1.0)
            << "rate " << rates[i] << ", switch " << n;
      }
    }
    // Held for 100 ms: the next switch runs four buffers' time of the group's rate, not the backlog.
    const std::size_t heldBefore = recorders[2]->m_Frames.size();
    g_Now += 100;
    host.m_bBufferReady = true;
    m_Thread.ProcessCycle();
    EXPECT_NEAR(static_cast<double>(recorders[2]->m_Frames.size() - heldBefore),
                CComponentGroup::kHostCatchUpBuffers * kHostBlock * 2, 1.0);
    // The host's mode ends (its last card left): the groups run on the tick clock from now.
    Devices().m_bAsioMode = false;
    Devices().m_pAsioThing = nullptr;
    const std::size_t before = recorders[0]->m_Frames.size();
    RunFor(1000);
    EXPECT_NEAR(static_cast<double>(recorders[0]->m_Frames.size() - before), 22050.0, 2205.0);
    m_Chart.m_pGroups->Clear();
  }
}

// A change that applies a new amplifier level at its location and records when it ran.
class LevelChange final : public CChange {
 public:
  LevelChange(const CLocation& loc, CComponentChart& chart, Recorder* watch, float level)
      : CChange(&loc, 0, 0), m_Chart(chart), m_Watch(watch), m_Level(level) {}
  void WriteData(CChartFileWriter&) const override {}
  bool GetRecordBit() const override { return false; }
  void DoChange(bool undo) override {
    m_Chart.GetComponent(&m_Location)->m_Level = undo ? 1.0f : m_Level;
    appliedAt.push_back(static_cast<int>(m_Watch->m_Frames.size()));
  }
  std::unique_ptr<CChange> Clone() const override {
    return std::make_unique<LevelChange>(m_Location, m_Chart, m_Watch, m_Level);
  }
  std::atomic<bool>* ReExecuteMark() override { return &mark; }
  std::atomic<bool> mark{false};
  std::vector<int> appliedAt;

 private:
  CComponentChart& m_Chart;
  Recorder* m_Watch;
  float m_Level;
};

TEST_F(Engine, ADelayRunningOutInsideABlockCutsItThere) {
  auto rec = std::make_unique<Recorder>(2, 50000);
  Recorder* capture = rec.get();
  CComponentGroup* g = AddGroup(m_Chart, 44100);
  AddSeries(g->m_pSubGroups->Get(0), Comps(std::make_unique<test::RampSource>(1.0f),
                                            Amplify(100.0f), std::move(rec)));
  g->ComputeBufferTiming();
  auto change = std::make_unique<LevelChange>(CLocation(0, 0, 0, 1), m_Chart, capture, 3.0f);
  LevelChange* pChange = change.get();
  HistoryState().m_ChangeList.Add(change.release());
  m_Thread.Reset(-1);
  m_Thread.m_pTimedGroup = g;
  m_Thread.m_StepDuration = 250;
  m_Thread.m_StepElapsed = 0.0f;
  HistoryState().m_bPauseMode = true;  // the change waits; first only the pass over the groups

  const double start = g->m_ClockMs;
  g_Now += 250;  // three blocks are due
  m_Thread.ProcessGroups();
  EXPECT_EQ(capture->m_Frames.size(), 2u * 4410 + 2205);  // the pass ends at the cut
  EXPECT_EQ(EngineState().m_pCutGroup.load(), g);
  EXPECT_EQ(m_Thread.m_CutSample, 2205);
  EXPECT_DOUBLE_EQ(m_Thread.m_StepElapsed, 250.0);
  EXPECT_NEAR(g->m_ClockMs - start, 250.0, 1e-9);  // by the frames processed

  // Paused: the change waits, but the rest of the block is processed all the same.
  HistoryState().m_TargetIndex = 0;
  m_Thread.ProcessCycle();
  EXPECT_TRUE(pChange->appliedAt.empty());
  EXPECT_EQ(capture->m_Frames.size(), 3u * 4410);
  EXPECT_EQ(EngineState().m_pCutGroup.load(), nullptr);
  EXPECT_NEAR(g->m_ClockMs - start, 300.0, 1e-9);

  // Cut again at 2205 of the next block; now the change applies right there.
  HistoryState().m_bPauseMode = false;
  m_Thread.m_StepDuration = 250;  // the replay passed the change without delay meanwhile
  m_Thread.m_StepElapsed = 200.0f;
  g_Now += 100;
  m_Thread.ProcessCycle();
  ASSERT_EQ(pChange->appliedAt, (std::vector<int>{3 * 4410 + 2205}));
  EXPECT_EQ(capture->m_Frames.size(), 4u * 4410);
  const auto& frames = capture->m_Frames;
  EXPECT_FLOAT_EQ(frames[3 * 4410 + 2204].l, 3 * 4410 + 2204);
  EXPECT_FLOAT_EQ(frames[3 * 4410 + 2205].l, 3.0f * (3 * 4410 + 2205));
  EXPECT_EQ(m_Thread.m_AppliedIndex.load(), 0);
  EXPECT_EQ(m_Thread.m_ExecutedIndex.load(), 0);
}

TEST_F(Engine, WithoutADelayNoBlockIsCut) {
  CComponentGroup* g = AddGroup(m_Chart, 44100);
  AddSeries(g->m_pSubGroups->Get(0), Comps(std::make_unique<Recorder>(2, 8)));
  g->ComputeBufferTiming();
  m_Thread.m_pTimedGroup = g;
  m_Thread.m_StepDuration = 0;
  m_Thread.m_StepElapsed = 0.0f;
  g_Now += 250;
  m_Thread.ProcessGroups();
  EXPECT_EQ(EngineState().m_pCutGroup.load(), nullptr);
  EXPECT_FLOAT_EQ(m_Thread.m_StepElapsed, 300.0f);
  // A timed group that is not in the chart: the delay is measured on the wall clock.
  m_Thread.m_pTimedGroup = nullptr;
  m_Thread.m_StepDuration = 1000;
  m_Thread.m_StepStartTick = g_Now - 40;
  m_Thread.ProcessGroups();
  EXPECT_FLOAT_EQ(m_Thread.m_StepElapsed, 40.0f);
}

TEST_F(Engine, ResetTakeMarksAndUndoMoveThePositions) {
  m_Thread.Reset(5);
  EXPECT_EQ(m_Thread.m_AppliedIndex.load(), 5);
  EXPECT_EQ(m_Thread.m_ExecutedIndex.load(), 5);
  EXPECT_EQ(m_Thread.m_ReplayIndex.load(), 5);
  EXPECT_EQ(m_Thread.m_NextIndex.load(), 5);
  EXPECT_EQ(HistoryState().m_TargetIndex.load(), 5);
  EXPECT_EQ(m_Thread.m_MarkedIndex.load(), -2);

  auto rec = std::make_unique<Recorder>(2, 8);
  Recorder* capture = rec.get();
  CComponentGroup* g = AddGroup(m_Chart, 44100);
  AddSeries(g->m_pSubGroups->Get(0), Comps(Amplify(100.0f), std::move(rec)));
  const CLocation amp(0, 0, 0, 0);
  for (float level : {2.0f, 3.0f, 4.0f})
    HistoryState().m_ChangeList.Add(new LevelChange(amp, m_Chart, capture, level));
  m_Thread.Reset(-1);
  HistoryState().m_TargetIndex = 2;
  m_Thread.ProcessCycle();
  EXPECT_EQ(m_Thread.m_AppliedIndex.load(), 2);
  EXPECT_FLOAT_EQ(m_Chart.GetComponent(&amp)->m_Level, 4.0f);

  // A mark on the middle change: it and the one after it apply again, in place. As a merge
  // does, the mark's place is published before the pending flag.
  static_cast<LevelChange*>(HistoryState().m_ChangeList.Get(1))->mark = true;
  LowerReExecuteFloor(1);
  HistoryState().m_bReExecutePending = true;
  m_Thread.ProcessCycle();
  EXPECT_EQ(m_Thread.m_MarkedIndex.load(), 1);
  EXPECT_EQ(static_cast<LevelChange*>(HistoryState().m_ChangeList.Get(0))->appliedAt.size(), 1u);
  EXPECT_EQ(static_cast<LevelChange*>(HistoryState().m_ChangeList.Get(1))->appliedAt.size(), 2u);
  EXPECT_EQ(static_cast<LevelChange*>(HistoryState().m_ChangeList.Get(2))->appliedAt.size(), 2u);
  EXPECT_FLOAT_EQ(m_Chart.GetComponent(&amp)->m_Level, 4.0f);
  EXPECT_EQ(m_Thread.m_AppliedIndex.load(), 2);
  EXPECT_EQ(m_Thread.m_ReplayIndex.load(), 2);
  EXPECT_FALSE(HistoryState().m_bReExecutePending.load());

  // The target moves back: the changes after it are undone, the last first.
  HistoryState().m_TargetIndex = 0;
  m_Thread.ProcessCycle();
  EXPECT_EQ(m_Thread.m_AppliedIndex.load(), 0);
  EXPECT_FLOAT_EQ(m_Chart.GetComponent(&amp)->m_Level, 1.0f);
}

TEST_F(Engine, AFailingComponentKeepsItsReasonAndTheOtherGroupsRun) {
  auto ok = std::make_unique<Recorder>(2, 50000);
  Recorder* pOk = ok.get();
  auto bad = std::make_unique<test::Thrower>(100);
  CComponent* pBad = bad.get();
  CComponentGroup* g0 = AddGroup(m_Chart, 44100);
  CComponentGroup* g1 = AddGroup(m_Chart, 44100);
  AddSeries(g0->m_pSubGroups->Get(0), Comps(std::move(bad)));
  AddSeries(g1->m_pSubGroups->Get(0), Comps(std::move(ok)));
  m_Chart.ComputeBufferTimings();
  EXPECT_NO_THROW(RunFor(300));
  EXPECT_STREQ(pBad->m_ErrorText, "thrower failed");
  EXPECT_EQ(pOk->m_Frames.size(), 3u * 4410);
  EXPECT_EQ(m_Thread.LastCycleError(), "thrower failed");
}

// Counts the frames a display receives and keeps the last.
class CountingFeed final : public CGraphFeed {
 public:
  void PutFrame(float ch0, float ch1) noexcept override {
    ++frames;
    last[0] = ch0;
    last[1] = ch1;
  }
  void RequestSampleRate(int rate) noexcept override { requested = rate; }
  int frames = 0;
  float last[2] = {};
  int requested = -1;
};

TEST_F(Engine, OnlyTheGroupOfTheAnalysisPointFeedsTheDisplays) {
  CountingFeed scope, spec;
  EngineState().m_pScopeFeed = &scope;
  EngineState().m_pSpecFeed = &spec;
  CComponentGroup* g0 = AddGroup(m_Chart, 44100);
  CComponentGroup* g1 = AddGroup(m_Chart, 44100);
  AddSeries(g0->m_pSubGroups->Get(0),
            Comps(std::make_unique<test::RampSource>(1.0f), Amplify(200.0f)));
  AddSeries(g1->m_pSubGroups->Get(0), Comps(std::make_unique<Recorder>(2, 8)));
  const CLocation amp(0, 0, 0, 1);
  CComponent* analysed = m_Chart.GetComponent(&amp);
  EngineState().m_pAnalysed = analysed;
  EngineState().m_pAnalysedSubGroup = g0->m_pSubGroups->Get(0);
  m_Chart.ComputeBufferTimings();
  RunFor(100);
  EXPECT_EQ(scope.frames, 4410);
  EXPECT_EQ(spec.frames, 4410);
  EXPECT_FLOAT_EQ(scope.last[0], 4409.0f);  // the amplifier's input
  analysed->ResetChannelMap();              // now its output
  m_Thread.ProcessCycle();
  EXPECT_EQ(scope.frames, 2 * 4410);
  EXPECT_FLOAT_EQ(scope.last[0], 2.0f * 8819.0f);
  EXPECT_FLOAT_EQ(spec.last[1], -2.0f * 8819.0f);
  EngineState().m_pScopeFeed = nullptr;
  EngineState().m_pSpecFeed = nullptr;
}

TEST_F(Engine, ClearingTheChartDeletesEveryGroupAtTheEndOfACycle) {
  // Groups never timed (no block size yet) are due by the tick clock and must not hold the cycle.
  AddGroup(m_Chart, 44100);
  AddGroup(m_Chart, 8000);
  m_Thread.ProcessCycle();
  m_Thread.m_bClearChart = true;
  // While the main window holds the engine's changes (it serves the components meanwhile), the
  // components stay.
  ASSERT_TRUE(HoldEngineChanges());
  m_Thread.ProcessCycle();
  EXPECT_EQ(m_Chart.m_pGroups->Count(), 2);
  ReleaseEngineChanges();
  m_Thread.ProcessCycle();
  EXPECT_TRUE(m_Chart.m_pGroups->Empty());
  EXPECT_FALSE(m_Thread.m_bClearChart.load());
}

TEST_F(Engine, TheFrameWalkAllocatesNothing) {
  auto rec = std::make_unique<Recorder>(2, 50000);
  CComponentGroup* g = AddGroup(m_Chart, 44100);
  CComponentSubGroup* sg = g->m_pSubGroups->Get(0);
  CComponentSeries* a = AddSeries(sg, Comps(SigGen(440.0f, 50.0f), CreateComponent(kFork, nullptr, 1)));
  CComponentSeries* b = AddSeries(sg, Comps(Amplify(80.0f, 1), Amplify(120.0f, 1)));
  CComponentSeries* c = AddSeries(sg, Comps(Amplify(50.0f, 1)));
  CComponentSeries* d = AddSeries(sg, Comps(CreateComponent(kAdd, nullptr, 1), std::move(rec)));
  Link(a, 0, b, 0);
  Link(a, 1, c, 0);
  Link(b, 0, d, 0);
  Link(c, 0, d, 1);
  CountingFeed scope;
  EngineState().m_pScopeFeed = &scope;
  EngineState().m_pAnalysed = sg->m_pSeries->Get(3)->m_pItems->Get(0);
  EngineState().m_pAnalysedSubGroup = sg;
  m_Chart.ComputeBufferTimings();
  RunFor(100);  // the first block builds the processing order
  {
    test::AllocationCounter counter;
    RunFor(500);
    EXPECT_EQ(counter.Count(), 0u);
  }
  EXPECT_EQ(scope.frames, 6 * 4410);
  EngineState().m_pScopeFeed = nullptr;
}

}  // namespace
}  // namespace tarvex
