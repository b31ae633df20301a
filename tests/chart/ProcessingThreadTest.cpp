#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <stdexcept>
#include <thread>

#include "support/ChartBuilder.h"
#include "support/CountingChange.h"
#include "chart/CHistory.h"
#include "chart/CInsOrDel.h"
#include "chart/CModifyComp.h"
#include "chart/CreateSettings.h"
#include "chart/TProcessingThrd.h"
#include "devices/CAsioThing.h"
#include "devices/CSoundCard.h"
#include "support/AllocationCounter.h"
#include "support/WaitUntil.h"

namespace tarvex {
namespace {

using test::AddGroup;
using test::AddSeries;
using test::Comps;
using test::g_Now;
using test::Recorder;
using test::WaitUntil;

// A callback device: its collections are counted; it may fail once.
class CallbackDevice final : public TAudioDeviceA_CPP {
 public:
  CallbackDevice() : TAudioDeviceA_CPP(true) {}
  void CollectBuffers() override {
    ++collected;
    if (failOnce.exchange(false)) throw std::runtime_error("driver vanished");
  }
  std::atomic<int> collected{0};
  std::atomic<bool> failOnce{false};
};

using test::Counting;

// With no group to run and the replay at the target the thread sleeps until something wakes it
// (no 20 ms polling); moving the target wakes it, forward and back, and it sleeps again after.
TEST(ProcessingThread, WithNothingDueItSleepsUntilTheTargetMoves) {
  CComponentChart chart;
  std::atomic<int> applied{0};
  for (int i = 0; i < 2; ++i) HistoryState().m_ChangeList.Add(new Counting(applied));
  {
    TProcessingThrd thread(true);
    thread.m_pChart = &chart;
    thread.Resume();
    auto asleep = [&] { return thread.Suspended() && thread.m_bIdle.load(); };
    ASSERT_TRUE(WaitUntil(asleep));
    const struct {
      std::int32_t target;
      int applied;
    } moves[] = {{0, 1}, {1, 2}, {-1, 0}};
    for (const auto& move : moves) {
      HistoryState().m_TargetIndex.store(move.target, std::memory_order_release);
      EXPECT_TRUE(WaitUntil([&] { return thread.m_AppliedIndex.load() == move.target; })) << move.target;
      EXPECT_EQ(applied.load(), move.applied) << move.target;
      EXPECT_TRUE(WaitUntil(asleep)) << move.target;
    }
  }
  HistoryState().m_ChangeList.Clear();
  HistoryState().m_TargetIndex = -1;
}

// The process's threads (kernel ids) and how often each was switched out so far.
std::map<int, long> ThreadSwitches() {
  std::map<int, long> switches;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream status(task.path() / "status");
    long count = 0;
    for (std::string line; std::getline(status, line);)
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        count += std::stol(line.substr(line.find(':') + 1));
    switches[std::stoi(task.path().filename().string())] = count;
  }
  return switches;
}

// With no chart and nothing to do, none of the threads the engine brings (the processing thread,
// the opener's worker) wakes by itself: each sleeps until something is asked of it.
TEST(ProcessingThread, WithNoChartNoThreadOfTheEngineWakesByItself) {
  // A sanitizer's own background thread starts with the process's first thread: started here
  // first, it is not taken for one of the engine's.
  std::thread([] {}).join();
  const std::map<int, long> before = ThreadSwitches();
  CComponentChart chart;
  TProcessingThrd thread(true);
  thread.m_pChart = &chart;
  thread.Resume();
  ASSERT_TRUE(WaitUntil([&] { return thread.Suspended() && thread.m_bIdle.load(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::map<int, long> engineThreads;
  for (const auto& [tid, count] : ThreadSwitches())
    if (before.count(tid) == 0) engineThreads[tid] = count;
  ASSERT_GE(engineThreads.size(), 2u) << "the processing thread and the opener's worker";
  std::this_thread::sleep_for(std::chrono::milliseconds(1600));
  const std::map<int, long> after = ThreadSwitches();
  for (const auto& [tid, count] : engineThreads)
    EXPECT_EQ(after.at(tid), count) << "thread " << tid << " woke " << after.at(tid) - count << " times in 1.6 s";
}

TEST(ProcessingThread, RunsOnTheTickClockSurvivesAFailingCycleAndSuspends) {
  test::InjectedClock clock;
  CComponentChart chart;
  auto rec = std::make_unique<Recorder>(2, 100000);
  Recorder* capture = rec.get();
  CallbackDevice polledOut;  // current card without a clocking role: collected every cycle
  auto card = std::make_unique<test::TestCard>(true, &polledOut);
  Devices().CurrentCard[kDirInput] = card.get();
  CComponentGroup* g = AddGroup(chart, 44100);
  AddSeries(g->m_pSubGroups->Get(0), Comps(std::move(rec)));
  g->ComputeBufferTiming();
  {
    TProcessingThrd thread(true);
    thread.m_pChart = &chart;
    thread.Resume();
    ASSERT_TRUE(WaitUntil([&] { return polledOut.collected.load() > 2; }));
    polledOut.failOnce = true;  // the next cycle ends with an exception
    const int before = polledOut.collected.load();
    ASSERT_TRUE(WaitUntil([&] { return polledOut.collected.load() > before + 2; }));
    EXPECT_TRUE(WaitUntil([&] { return thread.m_bIdle.load(); }));

    thread.Suspend();  // from this thread: parks at its next safe point
    const std::size_t frames = capture->m_Frames.size();
    g_Now += 300;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(capture->m_Frames.size(), frames);  // nothing runs while suspended
    EXPECT_EQ(thread.LastCycleError(), "driver vanished");
    const int parked = polledOut.collected.load();
    thread.Resume();
    EXPECT_TRUE(WaitUntil([&] { return polledOut.collected.load() > parked + 2; }));
    thread.Suspend();
    EXPECT_GE(capture->m_Frames.size(), frames + 3 * 4410);
    thread.Resume();
  }
  Devices().CurrentCard[kDirInput] = nullptr;
  chart.m_pGroups->Clear();
  EngineState().DeviceChanged = false;
}

// A component slower than real time: each frame takes 100 microseconds of work.
class Laborious final : public CTemplateComponent<DummySettings> {
 public:
  Laborious() : CTemplateComponent<DummySettings>(1, 1, nullptr, 1) {}
  void Process() override {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(100);
    while (std::chrono::steady_clock::now() < until) {
    }
    frames.fetch_add(1, std::memory_order_relaxed);
  }
  std::atomic<std::int64_t> frames{0};
};

// On the system's clock a chart the machine cannot run in real time stays due for ever: the
// thread still lets go of the modification list between cycles, so that the window's edits and
// its reading of the engine get through instead of waiting for ever.
TEST(ProcessingThread, AChartSlowerThanRealTimeLeavesTheListToOtherThreads) {
  CComponentChart chart;
  auto slow = std::make_unique<Laborious>();
  Laborious* work = slow.get();
  CComponentGroup* g = AddGroup(chart, 44100);
  AddSeries(g->m_pSubGroups->Get(0), Comps(std::move(slow)));
  g->ComputeBufferTiming();
  {
    TProcessingThrd thread(true);
    thread.m_pChart = &chart;
    thread.Resume();
    ASSERT_TRUE(WaitUntil([&] { return work->frames.load() > 0; }));
    for (int take = 0; take < 5; ++take) {
      std::unique_lock<std::mutex> list(HistoryState().m_HistoryMutex, std::defer_lock);
      ASSERT_TRUE(WaitUntil([&] { return list.try_lock(); }, 2000)) << "take " << take;
    }
  }
  chart.m_pGroups->Clear();
  EngineState().DeviceChanged = false;
}

TEST(ProcessingThread, ACallbackDeviceThatClocksAGroupWakesEachCycle) {
  test::InjectedClock clock;
  CComponentChart chart;
  CallbackDevice device;
  device.m_bRunning = true;
  device.m_InDriver = 3;
  auto card = std::make_unique<test::TestCard>(true, &device);
  Devices().CurrentCard[kDirInput] = card.get();
  CComponentGroup* g = AddGroup(chart, 44100);
  AddSeries(g->m_pSubGroups->Get(0), Comps(std::move(card)));
  chart.ComputeBufferTimings();
  chart.SelectTimingMasters();
  ASSERT_NE(g->m_pClockCard, nullptr);
  {
    TProcessingThrd thread(true);
    thread.m_pChart = &chart;
    thread.Resume();
    // After its cycle the thread waits for the device's callback, idle.
    ASSERT_TRUE(WaitUntil([&] { return thread.Suspended() && thread.m_bIdle.load(); }));
    const int cycles = device.collected.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));  // no 20 ms sleeps meanwhile
    EXPECT_EQ(device.collected.load(), cycles);
    thread.Wake();  // the driver's callback
    EXPECT_TRUE(WaitUntil([&] { return device.collected.load() == cycles + 1; }));
    EXPECT_TRUE(WaitUntil([&] { return thread.Suspended() && thread.m_bIdle.load(); }));
  }
  chart.m_pGroups->Clear();
  EngineState().DeviceChanged = false;
}

class Host final : public CAsioThing {
 public:
  bool Poll() override { return resetPending.exchange(false); }
  std::atomic<bool> resetPending{false};
};

TEST(ProcessingThread, InLowLatencyModeTheHostRunsTheCycles) {
  test::InjectedClock clock;
  CComponentChart chart;
  auto rec = std::make_unique<Recorder>(2, 10000);
  Recorder* capture = rec.get();
  CComponentGroup* g = AddGroup(chart, 48000);
  AddSeries(g->m_pSubGroups->Get(0), Comps(std::move(rec)));
  Host host;
  host.m_BufferSize = 256;
  host.resetPending = true;  // the first housekeeping re-times the groups for the host's buffer
  Devices().m_pAsioThing = &host;
  Devices().m_bAsioMode = true;
  {
    TProcessingThrd thread(true);
    thread.m_pChart = &chart;
    thread.Resume();
    ASSERT_TRUE(WaitUntil([&] {
      return host.m_pEngineCallback.load() == &ProcessCycleCallback && thread.Suspended();
    }));
    // While the host drives the cycles the thread counts as idle, so that waits for it end.
    EXPECT_TRUE(thread.m_bIdle.load());
    EXPECT_EQ(g->m_BlockSamples, 256u);
    // The driver's thread: two buffer switches, each one block.
    for (int i = 0; i < 2; ++i) {
      host.m_bBufferReady = true;
      host.m_pEngineCallback.load()();
    }
    EXPECT_EQ(capture->m_Frames.size(), 512u);
    // A switch while the window holds the modification list still runs the chart; one that
    // finds the chart itself held runs nothing and counts the miss.
    {
      std::lock_guard<std::mutex> lock(HistoryState().m_HistoryMutex);
      host.m_bBufferReady = true;
      host.m_pEngineCallback.load()();
    }
    EXPECT_EQ(capture->m_Frames.size(), 768u);
    EXPECT_EQ(thread.m_CallbackMisses.load(), 0u);
    {
      std::lock_guard<std::mutex> lock(HistoryState().m_ChartMutex);
      host.m_bBufferReady = true;
      host.m_pEngineCallback.load()();
    }
    EXPECT_EQ(capture->m_Frames.size(), 768u);
    EXPECT_EQ(thread.m_CallbackMisses.load(), 1u);
    EXPECT_EQ(thread.m_CallbackCycles.load(), 4u);
    Devices().m_bAsioMode = false;
    thread.Resume();  // the host wakes the thread for housekeeping; it leaves the mode
  }
  Devices().m_pAsioThing = nullptr;
  EngineState().m_PendingAsioBufferSize = -1;
  chart.m_pGroups->Clear();
}

// In the host's mode the callback leaves an insertion, the start and end of a ramp and a deletion
// to the processing thread, which makes the component, the ramp's record and the processing
// order: no callback allocates, and the chart the callbacks run has the component after the
// insertion and not after the deletion.
TEST(ProcessingThread, InLowLatencyModeTheThreadAppliesInsertionsBetweenCallbacks) {
  test::InjectedClock clock;
  CComponentChart chart;
  CComponentGroup* g = AddGroup(chart, 48000);
  AddSeries(g->m_pSubGroups->Get(0), Comps(std::make_unique<Recorder>(2, 100000)));
  Host host;
  host.m_BufferSize = 64;
  host.resetPending = true;
  Devices().m_pAsioThing = &host;
  Devices().m_bAsioMode = true;
  {
    TProcessingThrd thread(true);
    thread.m_pChart = &chart;
    thread.Resume();
    ASSERT_TRUE(WaitUntil([&] { return host.m_pEngineCallback.load() == &ProcessCycleCallback; }));
    std::size_t allocations = 0;
    auto callback = [&] {
      g_Now += 2;  // the engine's clock times the delays
      test::AllocationCounter counter;
      host.m_bBufferReady = true;
      host.m_pEngineCallback.load()();
      allocations += counter.Count();
    };
    auto length = [&] {
      std::lock_guard<std::mutex> lock(HistoryState().m_HistoryMutex);
      return g->m_pSubGroups->Get(0)->m_pSeries->Get(0)->m_pItems->Count();
    };
    auto follow = [&](int count) {
      return WaitUntil([&] {
        callback();
        return length() == count && thread.m_AppliedIndex.load() == HistoryState().m_TargetIndex.load();
      });
    };
    const CLocation at{0, 0, 0, 1};
    {
      std::lock_guard<std::mutex> lock(HistoryState().m_HistoryMutex);
      HistoryState().m_ChangeList.Add(new CInsOrDel(kAmplify, CreateSettings(kAmplify), at, false, 0, 2, false, 0));
      HistoryState().m_TargetIndex = 0;
    }
    ASSERT_TRUE(follow(2));
    {
      std::lock_guard<std::mutex> lock(HistoryState().m_HistoryMutex);
      auto level = chart.GetComponent(&at)->GetSettings()->FindInfo("Level")->CreateChange(80.0f, 0);
      HistoryState().m_ChangeList.Add(new CModifyComp(&at, 0, 10, 16, false, std::move(level)));
      HistoryState().m_ChangeList.Add(new CInsOrDel(kAmplify, CreateSettings(kAmplify), at, true, 0, 2, false, 0));
    }
    HistoryState().m_TargetIndex = 1;  // a ramp over 10 ms
    ASSERT_TRUE(follow(2));
    HistoryState().m_TargetIndex = 2;
    ASSERT_TRUE(follow(1));
    HistoryState().m_TargetIndex = 0;  // undoing the deletion inserts again
    ASSERT_TRUE(follow(2));
    callback();
    EXPECT_EQ(allocations, 0u);
    Devices().m_bAsioMode = false;
    thread.Resume();
  }
  ClearHistory();
  Devices().m_pAsioThing = nullptr;
  EngineState().m_PendingAsioBufferSize = -1;
  chart.m_pGroups->Clear();
}

}  // namespace
}  // namespace tarvex
