#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/HistoryFixture.h"
#include "chart/EngineState.h"

namespace tarvex {
namespace {

using test::g_Now;
using test::Probe;
using test::ProbeChange;

class Replay : public test::HistoryFixture {
 protected:
  // Appends changes with ids 0..n-1 at the probe, each with the delay given.
  void Append(const std::vector<std::uint32_t>& delays) {
    const CLocation at(0, 0, 0, 0);
    for (std::size_t i = 0; i < delays.size(); ++i)
      HistoryState().m_ChangeList.Add(new ProbeChange(static_cast<int>(i), at, delays[i]));
  }
};

struct LoopCase {
  const char* name;
  std::vector<std::uint32_t> delays;
  int loopEnd, loopBack, repeat;
  std::vector<int> expected;  // +id applied, -id undone
};

TEST_F(Replay, LoopsPlayTheirPassesAndUndoBetweenThem) {
  const std::vector<int> threePasses = {0, 1, 2, 3, -3, -2, -1, 1, 2, 3, -3, -2, -1, 1, 2, 3, 4};
  const LoopCase cases[] = {
      {"timed", {10, 10, 10, 10, 10}, 4, 1, 3, threePasses},
      {"without delays", {0, 0, 0, 0, 0}, 4, 1, 3, threePasses},
      {"timed loop end only", {0, 0, 0, 0, 30}, 4, 1, 3, threePasses},
      {"one pass", {10, 10, 10, 10, 10}, 4, 1, 1, {0, 1, 2, 3, 4}},
      {"loop from the first change", {10, 10, 10}, 2, 0, 2, {0, 1, -1, -0, 0, 1, 2}},
  };
  for (const LoopCase& c : cases) {
    SCOPED_TRACE(c.name);
    Probe* probe = AddProbe();
    Append(c.delays);
    HistoryState().m_ChangeList.Get(c.loopEnd)->m_LoopBackIndex = c.loopBack;
    HistoryState().m_ChangeList.Get(c.loopEnd)->m_RepeatCount = c.repeat;
    HistoryState().m_TargetIndex = static_cast<int>(c.delays.size()) - 1;
    Settle();
    EXPECT_EQ(probe->m_Log, c.expected);
    ClearHistory();
    m_Chart.m_pGroups->Clear();
  }
}

TEST_F(Replay, AnEndlessLoopRunsUntilTheTargetMovesBeforeItsEnd) {
  Probe* probe = AddProbe();
  Append({0, 0, 0, 0, 0});
  HistoryState().m_ChangeList.Get(3)->m_LoopBackIndex = 1;
  HistoryState().m_ChangeList.Get(3)->m_RepeatCount = 0;
  HistoryState().m_TargetIndex = 4;
  Cycles(200);
  // Every pass applies 1 and 2 and undoes them again; 3 and 4 are never reached.
  int passes = 0;
  for (std::size_t i = 0; i + 1 < probe->m_Log.size(); ++i)
    passes += probe->m_Log[i] == 1 && probe->m_Log[i + 1] == 2;
  EXPECT_GT(passes, 50);
  for (int id : probe->m_Log) EXPECT_LT(id, 3);
  HistoryState().m_TargetIndex = 1;
  Settle();
  probe->m_Log.clear();
  Cycles(20);
  EXPECT_TRUE(probe->m_Log.empty());
  EXPECT_EQ(m_Thread.m_AppliedIndex.load(), 1);
}

TEST_F(Replay, MovingTheTargetBackUndoesTheLastFirst) {
  Probe* probe = AddProbe();
  Append({0, 0, 0, 0, 0, 0});
  HistoryState().m_TargetIndex = 5;
  Cycle();
  EXPECT_EQ(probe->m_Log, (std::vector<int>{0, 1, 2, 3, 4, 5}));  // one cycle, in order
  probe->m_Log.clear();
  HistoryState().m_TargetIndex = 2;
  Cycle();
  EXPECT_EQ(probe->m_Log, (std::vector<int>{-5, -4, -3}));
  EXPECT_EQ(m_Thread.m_ExecutedIndex.load(), 2);
}

TEST_F(Replay, PauseHoldsTheChangesNotTheReplay) {
  Probe* probe = AddProbe();
  Append({0});
  for (std::atomic<bool>* pause : {&HistoryState().m_bPauseMode, &HistoryState().m_bPauseHold}) {
    *pause = true;
    HistoryState().m_TargetIndex = 0;
    Cycles(3);
    EXPECT_TRUE(probe->m_Log.empty());
    EXPECT_EQ(m_Thread.m_ReplayIndex.load(), 0);
    *pause = false;
    Cycle();
    EXPECT_EQ(probe->m_Log, (std::vector<int>{0}));
    HistoryState().m_TargetIndex = -1;
    Settle();
    probe->m_Log.clear();
  }
}

TEST_F(Replay, ADelayedChangeLandsOnTheFrameOfTheTimedGroupsStreamTime) {
  // Change 0 (delay 10, on the wall clock) makes the probe's group the timed one; each later
  // change then lands floor(delay x rate / 1000) frames of that group's stream after the one
  // before it, wherever the blocks and the cycles fall: a change that lands inside a block cuts
  // it, and the rest of that block counts toward the next delay, which may cut it again.
  const std::vector<std::uint32_t> delays = {10, 250, 250, 30, 120, 333, 7, 100, 1000, 1};
  struct Case {
    int rate;
    std::int32_t blockSamples;  // -1: a tenth of a second
  };
  const Case cases[] = {{1000, -1}, {22050, -1}, {44100, -1}, {48000, 256}};
  for (const Case& c : cases) {
    for (std::uint64_t step : {10u, 30u, 70u}) {
      SCOPED_TRACE(testing::Message() << c.rate << " Hz, blocks " << c.blockSamples << ", cycles "
                                      << step << " ms apart");
      EngineState().m_PendingAsioBufferSize = c.blockSamples;
      Probe* probe = AddProbe(c.rate);
      EngineState().m_PendingAsioBufferSize = -1;
      const std::size_t block = m_Chart.m_pGroups->Get(0)->m_BlockSamples;
      Append(delays);
      HistoryState().m_TargetIndex = static_cast<int>(delays.size()) - 1;
      for (int i = 0; i < 5000 && probe->m_Log.size() < delays.size(); ++i) Cycle(step);
      ASSERT_EQ(probe->m_Log.size(), delays.size());
      for (std::size_t k = 1; k < delays.size(); ++k) {
        EXPECT_EQ(probe->m_Log[k], static_cast<int>(k));
        EXPECT_EQ(probe->m_LogFrames[k] - probe->m_LogFrames[k - 1],
                  static_cast<std::size_t>(std::int64_t{delays[k]} * c.rate / 1000))
            << "change " << k;
      }
      EXPECT_EQ(probe->m_Frames % block, 0u);  // the rest of every cut block followed
      ClearHistory();
      m_Chart.m_pGroups->Clear();
    }
  }
}

// With no timed group the delay runs on the wall clock: the change applies in the first cycle
// that starts at least the delay after the wait began.
TEST_F(Replay, WithoutATimedGroupADelayRunsOnTheWallClock) {
  for (std::uint64_t step : {30u, 70u, 125u, 500u}) {
    SCOPED_TRACE(step);
    Probe* probe = AddProbe();
    Append({500});
    HistoryState().m_TargetIndex = 0;
    const std::uint64_t began = g_Now + step;  // the first cycle starts the wait
    std::uint64_t appliedAt = 0;
    for (int i = 0; i < 100 && probe->m_Log.empty(); ++i) {
      Cycle(step);
      appliedAt = g_Now;
    }
    ASSERT_EQ(probe->m_Log, (std::vector<int>{0}));
    EXPECT_GE(appliedAt - began, 500u);
    EXPECT_LT(appliedAt - began, 500u + step);
    ClearHistory();
    m_Chart.m_pGroups->Clear();
  }
}

TEST_F(Replay, BackAndForwardMoveByCombinedSteps) {
  Probe* probe = AddProbe();
  const CLocation at(0, 0, 0, 0);
  const bool combined[] = {false, true, true, false, true, false};
  for (int i = 0; i < 6; ++i) {
    HistoryState().m_bCombineMode = combined[i];
    ASSERT_TRUE(UpdateChangeList(std::make_unique<ProbeChange>(i, at), false, false));
  }
  HistoryState().m_bCombineMode = false;
  Settle();
  struct Move {
    bool back;
    int target;
    std::vector<int> log;
  };
  const Move moves[] = {{true, 3, {-5, -4}}, {true, 0, {-3, -2, -1}}, {true, -1, {-0}},
                        {false, 0, {0}},     {false, 3, {1, 2, 3}},    {false, 5, {4, 5}}};
  for (const Move& m : moves) {
    probe->m_Log.clear();
    EXPECT_TRUE(m.back ? GoBack() : GoForward());
    EXPECT_EQ(HistoryState().m_TargetIndex.load(), m.target);
    Settle();
    EXPECT_EQ(probe->m_Log, m.log);
  }
  EXPECT_FALSE(GoForward());  // at the last change
  EXPECT_STREQ(UndoCaption(), "Undo going forward");
  // Undoing the navigation moves the target back; its caption follows the previous position.
  ASSERT_TRUE(Undo());
  EXPECT_EQ(HistoryState().m_TargetIndex.load(), 3);
  EXPECT_STREQ(RedoCaption(), "Redo going forward");
}

}  // namespace
}  // namespace tarvex
