// Groups without a card of the low-latency host, beside a JACK output card at 48 kHz on the server
// named by JACK_DEFAULT_SERVER: each runs at its own rate in real time while the host runs the
// cycles, and goes on at that rate on the tick clock once the card is deleted.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/ChartBuilder.h"
#include "EngineOnHostKit.h"
#include "chart/CHistory.h"
#include "chart/CInsOrDel.h"
#include "chart/CreateComponent.h"
#include "chart/TProcessingThrd.h"
#include "devices/CAsioThing.h"
#include "devices/CSoundCard.h"
#include "dsp/CSigGenSettings.h"
#include "support/CardSettings.h"
#include "support/WaitUntil.h"

namespace tarvex {
namespace {

using namespace std::chrono_literals;
using namespace test;

std::unique_ptr<CComponent> Generator() {
  CSigGenSettings s;
  s.m_Shape = ShapeType::Sine;
  s.m_Frequency = 440.0f;
  return CreateComponent(kSigGen, &s, 2);
}

constexpr int kRates[] = {22050, 44100, 96000};

// Generator -> counter groups at 22050, 44100 and 96000 Hz, timed before any card ran, and then a
// generator -> JACK output card group at 48 kHz, timed with the host's buffer as the insertion
// of the card does; the processing thread runs the chart.
class GroupsBesideHostCard : public ::testing::Test {
 protected:
  void SetUp() override {
    HistoryState().m_HistoryWaitMs = 10000;
    SetHistoryPump(nullptr);
    for (const int rate : kRates) {
      auto counter = std::make_unique<FrameCounter>();
      m_Counters.push_back(counter.get());
      AddSeries(AddGroup(m_Chart, rate)->m_pSubGroups->Get(0), Comps(Generator(), std::move(counter)));
    }
    m_Chart.ComputeBufferTimings();
    CCardSettings card;
    MakeAsioCard(card);
    CComponentGroup* cardGroup = AddGroup(m_Chart, 48000);
    AddSeries(cardGroup->m_pSubGroups->Get(0), Comps(Generator(), CreateComponent(kCardOut, &card, 2)));
    cardGroup->ComputeBufferTiming();
    EngineState().m_PendingAsioBufferSize = -1;
    m_Thread.m_pChart = &m_Chart;
    m_Thread.Resume();
  }
  void TearDown() override {
    StopEngineOnHost(m_Thread, m_Chart);
    ClearHistory();
  }

  // How far each group's own clock (its first frame's tick plus the frames it ran since) lags
  // the tick clock, in ms.
  std::vector<double> Lags() const {
    const auto now = static_cast<double>(EngineTickCount());
    std::vector<double> lags;
    for (std::size_t i = 0; i < m_Counters.size(); ++i) {
      const std::uint64_t first = m_Counters[i]->m_FirstTick.load(std::memory_order_acquire);
      const double clock = static_cast<double>(first) + m_Counters[i]->m_Frames.load() * 1000.0 / kRates[i];
      lags.push_back(first == 0 ? now : now - clock);
    }
    return lags;
  }
  // Waits until every group's clock is within kCaughtUpMs of the tick clock.
  bool CaughtUp() const {
    return WaitUntil(
        [&] {
          const std::vector<double> lags = Lags();
          return std::all_of(lags.begin(), lags.end(), [](double lag) { return lag < kCaughtUpMs; });
        },
        60000);
  }
  static constexpr double kCaughtUpMs = 30.0;

  // Frames each counter ran per second of the tick clock, over at least span, measured between two
  // moments at which every group has caught up: a stall of the server meanwhile (no periods, so
  // no frames) is made up afterwards, and only frames skipped or run twice change the figure.
  std::vector<double> FramesPerSecond(std::chrono::milliseconds span) {
    if (!CaughtUp()) ADD_FAILURE() << "the groups never caught up with the tick clock";
    std::vector<std::uint64_t> before;
    for (const FrameCounter* c : m_Counters) before.push_back(c->m_Frames.load());
    const auto start = EngineTickCount();
    std::this_thread::sleep_for(span);
    if (!CaughtUp()) ADD_FAILURE() << "the groups fell behind the tick clock for good";
    std::vector<std::uint64_t> after;
    for (const FrameCounter* c : m_Counters) after.push_back(c->m_Frames.load());
    const double seconds = static_cast<double>(EngineTickCount() - start) / 1000.0;
    std::vector<double> rates;
    for (std::size_t i = 0; i < m_Counters.size(); ++i)
      rates.push_back(static_cast<double>(after[i] - before[i]) / seconds);
    return rates;
  }

  static bool HostRuns() { return Devices().m_pAsioThing.load() != nullptr && Devices().m_bAsioMode.load(); }

  CComponentChart m_Chart;
  std::vector<FrameCounter*> m_Counters;
  TProcessingThrd m_Thread{true};
};

TEST_F(GroupsBesideHostCard, EachGroupRunsAtItsOwnRateInRealTime) {
  ASSERT_TRUE(WaitUntil([] { return HostRuns(); }, 10000));
  // The server's periods are counted too: a dummy server on a busy machine runs slower than the
  // system's clock, which the groups keep to.
  const std::uint64_t periods = m_Thread.m_CallbackCycles.load();
  const std::vector<double> measured = FramesPerSecond(10s);
  RecordProperty("server_periods_in_10_s", static_cast<int>(m_Thread.m_CallbackCycles.load() - periods));
  for (std::size_t i = 0; i < std::size(kRates); ++i) {
    RecordProperty("frames_per_second_" + std::to_string(kRates[i]), static_cast<int>(measured[i]));
    EXPECT_NEAR(measured[i], kRates[i], kRates[i] * 0.01) << "group at " << kRates[i] << " Hz";
  }
}

// Deleting the card, recorded as the chart editor records it: the host goes with its last card,
// and the other groups go on at their rates on the tick clock.
TEST_F(GroupsBesideHostCard, DeletingTheCardLeavesTheOtherGroupsRunning) {
  ASSERT_TRUE(WaitUntil([] { return HostRuns(); }, 10000));
  ASSERT_TRUE(WaitUntil([&] { return m_Counters[0]->m_Frames.load() > 0; }, 5000));
  std::this_thread::sleep_for(2s);  // a group that ran ahead of real time would wait that long
  CCardSettings card;
  MakeAsioCard(card);
  const CLocation cardAt(3, 0, 0, 1);
  ASSERT_TRUE(UpdateChangeList(std::make_unique<CInsOrDel>(kCardOut, card.Clone(), cardAt, true, 0, 2, false, 0),
                               false, false));
  ASSERT_TRUE(WaitUntil([] { return EngineAtTarget(); }, 10000));
  ASSERT_TRUE(WaitUntil([] { return Devices().m_pAsioThing.load() == nullptr; }, 10000));
  {
    const auto lock = LockHistory();
    EXPECT_EQ(m_Chart.GetComponent(&cardAt), nullptr);
  }
  const std::vector<double> measured = FramesPerSecond(10s);
  for (std::size_t i = 0; i < std::size(kRates); ++i) {
    RecordProperty("frames_per_second_after_delete_" + std::to_string(kRates[i]), static_cast<int>(measured[i]));
    // On the tick clock a group runs whole blocks of a tenth of a second: one at either end of the
    // span is 1 %.
    EXPECT_NEAR(measured[i], kRates[i], kRates[i] * 0.03) << "group at " << kRates[i] << " Hz";
  }
}

}  // namespace
}  // namespace tarvex
