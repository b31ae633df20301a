#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/HistoryFixture.h"
#include "support/AllocationCounter.h"

namespace tarvex {
namespace {

using test::Probe;
using test::ProbeChange;
using test::ProbeRecord;

class Gradual : public test::HistoryFixture {
 protected:
  void SetUp() override {
    m_pProbe = AddProbe(1000);  // a frame is a millisecond
    m_pGroup = m_Chart.m_pGroups->Get(0);
    Frames(1);  // the group builds its processing order once, before any ramp
  }
  // Sets the probe's setting at once.
  void Set(const char* name, float value) {
    auto record = ProbeRecord(*m_pProbe, name, value);
    m_pProbe->ApplySettingChange(record.get(), false);
  }
  std::unique_ptr<CModifyComp> Ramp(const char* name, float to, std::uint32_t ms, int period,
                                    bool background = false) {
    return std::make_unique<CModifyComp>(&kAt, 0, ms, period, background,
                                         ProbeRecord(*m_pProbe, name, to));
  }
  double Value(const char* name) const {
    return m_pProbe->m_pSettings->FindInfo(name)->GetValue(0);
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) m_pGroup->ProcessSample();
  }
  // A callback's cycle that hands what it may not apply to the processing thread, which applies
  // it at once; then the clock moves on by 10 ms.
  void HandedOverCycle() {
    m_Thread.ProcessCycle(true);
    m_Thread.ApplyHandedOverChanges();
    test::g_Now += 10;
  }
  static constexpr CLocation kAt{0, 0, 0, 0};
  Probe* m_pProbe = nullptr;
  CComponentGroup* m_pGroup = nullptr;
};

// Each row: the value after every period of frames, from the start of the ramp.
TEST_F(Gradual, RampsStepEveryPeriodAndEndOnTheirNewValue) {
  struct Case {
    const char* setting;
    float from, to;
    std::uint32_t ms;
    int period;
    std::vector<double> afterEachPeriod;
  };
  const Case cases[] = {
      {"Level", 0, 10, 80, 8, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 10}},
      {"Level", 10, 0, 80, 8, {10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0}},
      {"Count", 0, 5, 80, 8, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 5}},
      {"Count", 0, -3, 48, 8, {0, 0, -1, -1, -2, -2, -3, -3, -3}},
      {"Flag", 0, 1, 80, 8, {0, 1, 1}},
      {"Flag", 1, 0, 32, 8, {1, 1, 1, 1, 0, 0}},  // true until the ramp reaches 0
      {"Length", 1000, 0, 40, 8, {1000, 800, 600, 400, 200, 0, 0}},
      // Halves truncate toward zero, so 0 holds for three steps around the crossing.
      {"Letter", 3, -3, 96, 8, {3, 2, 2, 1, 1, 0, 0, 0, -1, -1, -2, -2, -3, -3}},
      {"Bits", 200, 250, 80, 16, {200, 210, 220, 230, 240, 250, 250}},
      {"Offset", -100, 100, 80, 8, {-100, -80, -60, -40, -20, 0, 20, 40, 60, 80, 100, 100}},
      {"Width", 60000, 65535, 80, 8,
       {60000, 60553, 61107, 61660, 62214, 62767, 63321, 63874, 64428, 64981, 65535, 65535}},
      {"Driver", 36, 39, 24, 8, {36, 37, 38, 39, 39}},
      {"Filter", 35, 36, 16, 8, {35, 35, 36, 36}},
      {"Shape", 3765, 3772, 56, 8, {3765, 3766, 3767, 3768, 3769, 3770, 3771, 3772, 3772}},
      {"Phase", 8486, 8484, 16, 8, {8486, 8485, 8484, 8484}},
      {"Level", 0, 4, 4, 0, {0, 1, 2, 3, 4, 4}},   // no period: one step a frame
      {"Level", 0, 4, 4, -3, {0, 1, 2, 3, 4, 4}},  // a negative one (damaged file) likewise
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.setting << " " << c.from << "->" << c.to);
    Set(c.setting, c.from);
    auto change = Ramp(c.setting, c.to, c.ms, c.period);
    change->m_bGradual = true;
    change->StartGradual(false);
    EXPECT_TRUE(change->m_bRamping.load());
    ASSERT_EQ(m_pProbe->m_pGradMods->Count(), 1);
    const int period = c.period < 1 ? 1 : c.period;
    std::vector<double> seen;
    seen.reserve(c.afterEachPeriod.size());
    {
      test::AllocationCounter allocations;
      for (std::size_t k = 0; k < c.afterEachPeriod.size(); ++k) {
        seen.push_back(Value(c.setting));
        Frames(period);
      }
      EXPECT_EQ(allocations.Count(), 0u);  // frames with a running ramp allocate nothing
    }
    EXPECT_EQ(seen, c.afterEachPeriod);
    EXPECT_TRUE(m_pProbe->m_bCtrlrChanged.load());
    // Applying the change takes its controllers out and sets the new value exactly.
    change->DoChange(false);
    EXPECT_TRUE(m_pProbe->m_pGradMods->Empty());
    EXPECT_EQ(Value(c.setting), static_cast<double>(c.to));
    EXPECT_FALSE(change->m_bRamping.load());
  }
  // The frame sees a step from the next frame on: frame 8 is the first with level 1.
  Set("Level", 0);
  m_pProbe->m_Levels.clear();
  auto change = Ramp("Level", 10, 80, 8);
  change->StartGradual(false);
  Frames(90);
  EXPECT_EQ(m_pProbe->m_Levels[7], 0.0f);
  EXPECT_EQ(m_pProbe->m_Levels[8], 1.0f);
  EXPECT_EQ(m_pProbe->m_Levels[80], 10.0f);
  EXPECT_EQ(m_pProbe->m_Levels[89], 10.0f);
  change->DoChange(true);  // undone: the old value, ramp gone
  EXPECT_EQ(Value("Level"), 0.0);
  EXPECT_TRUE(m_pProbe->m_pGradMods->Empty());
}

TEST_F(Gradual, ASecondRampOfTheSameSettingSharesTheRunningRecord) {
  auto first = Ramp("Level", 10, 80, 8);
  first->StartGradual(false);
  Frames(16);
  auto second = Ramp("Level", 20, 80, 8);
  second->StartGradual(false);
  ASSERT_EQ(m_pProbe->m_pGradMods->Count(), 1);
  CBaseSettingInfo* record = m_pProbe->m_pGradMods->Get(0);
  EXPECT_EQ(record->m_pGradModCtrlrs->Count(), 2);
  // Starting the second again (a loop plays it again) re-uses its controllers.
  second->StartGradual(false);
  EXPECT_EQ(record->m_pGradModCtrlrs->Count(), 2);
  EXPECT_EQ(second->m_pCtrlrs->Count(), 1);
  first->ApplyValue(false);
  ASSERT_EQ(m_pProbe->m_pGradMods->Count(), 1);
  EXPECT_EQ(record->m_pGradModCtrlrs->Count(), 1);
  second->ApplyValue(false);
  EXPECT_TRUE(m_pProbe->m_pGradMods->Empty());

  // Unite the ranges: (5, 2, 2) spans 2..5, (1, 2, 2) spans 1..3.
  auto r = ProbeRecord(*m_pProbe, "Level", 1);
  r->UniteRange(5, 2, 2);
  EXPECT_EQ(r->m_SubIndex, 2);
  EXPECT_EQ(r->m_SubCount, 4);
  r->UniteRange(1, 2, 2);
  EXPECT_EQ(r->m_SubIndex, 1);
  EXPECT_EQ(r->m_SubCount, 3);
}

TEST_F(Gradual, BackgroundNoRateAndUnchangedValues) {
  Set("Level", 3);
  auto background = Ramp("Level", 8, 80, 8, true);
  background->DoChange(false);
  EXPECT_EQ(Value("Level"), 3.0);  // applied forward: nothing
  Set("Level", 8);
  background->DoChange(true);
  EXPECT_EQ(Value("Level"), 3.0);

  auto same = Ramp("Level", 3, 80, 8);  // no element differs: no controller, no record
  same->StartGradual(false);
  EXPECT_TRUE(m_pProbe->m_pGradMods->Empty());

  m_pGroup->m_pSubGroups->Get(0)->m_Rate = 0;
  auto noRate = Ramp("Level", 9, 80, 8);
  noRate->StartGradual(true);
  EXPECT_FALSE(noRate->m_bRamping.load());
  EXPECT_TRUE(noRate->m_bSkipCancel);
  EXPECT_TRUE(m_pProbe->m_pGradMods->Empty());
}

// The replay starts a ramp when it begins to wait for the change, applies it when the delay
// has run out; a modification cut from the list while it ramps takes its ramp along.
TEST_F(Gradual, TheReplayRampsOverTheDelayAndACutChangeTakesItsRampAlong) {
  ASSERT_TRUE(UpdateChangeList(std::make_unique<ProbeChange>(1, kAt), false, false));
  Settle();
  auto ramp = Ramp("Level", 50, 1000, 8);
  ASSERT_TRUE(UpdateChangeList(std::move(ramp), false, false));
  Cycles(30);  // 300 ms into the ramp
  ASSERT_EQ(m_pProbe->m_pGradMods->Count(), 1);
  const double midway = Value("Level");
  EXPECT_GT(midway, 5.0);
  EXPECT_LT(midway, 50.0);
  EXPECT_EQ(m_Thread.m_AppliedIndex.load(), 0);
  Settle();
  EXPECT_EQ(Value("Level"), 50.0);
  EXPECT_TRUE(m_pProbe->m_pGradMods->Empty());

  // Again, then Back while it ramps and a new edit: the ramping change is cut and freed.
  ASSERT_TRUE(UpdateChangeList(Ramp("Level", 0, 1000, 8), false, false));
  Cycles(20);
  ASSERT_EQ(m_pProbe->m_pGradMods->Count(), 1);
  ASSERT_TRUE(GoBack());
  ASSERT_TRUE(UpdateChangeList(std::make_unique<ProbeChange>(2, kAt), false, false));
  EXPECT_TRUE(m_pProbe->m_pGradMods->Empty());
  const double held = Value("Level");
  Cycles(30);
  EXPECT_EQ(Value("Level"), held);
}

// In a timed group the replay starts the ramp where the change before it lands: 0 -> 10 over
// 80 ms at 1000 Hz, a step every 8 frames. Applied, the change lands exactly where the ramp's
// frames end, with its last step; a background change is not waited for, so the next change
// lands long before, while the ramp runs on to its end.
TEST_F(Gradual, TheReplaysRampLandsOnItsLastStepOrRunsOnInTheBackground) {
  for (const bool background : {false, true}) {
    SCOPED_TRACE(background ? "background" : "waited for");
    m_pProbe->m_Log.clear();
    m_pProbe->m_LogFrames.clear();
    m_pProbe->m_Levels.clear();
    m_pProbe->m_Frames = 0;
    Set("Level", 0);
    HistoryState().m_ChangeList.Add(new ProbeChange(1, kAt, 10));  // lands on the wall clock; its group is timed
    HistoryState().m_ChangeList.Add(Ramp("Level", 10, 80, 8, background).release());
    HistoryState().m_ChangeList.Add(new ProbeChange(2, kAt, 5));
    HistoryState().m_TargetIndex = 2;
    for (int i = 0; i < 100 && (m_pProbe->m_Log.size() < 2 || m_pProbe->m_Levels.size() < 300);
         ++i)
      Cycle(30);
    ASSERT_EQ(m_pProbe->m_Log, (std::vector<int>{1, 2}));
    const std::size_t start = m_pProbe->m_LogFrames[0];
    ASSERT_GE(m_pProbe->m_Levels.size(), start + 100);
    for (std::size_t f = 0; f < 100; ++f)
      EXPECT_EQ(m_pProbe->m_Levels[start + f], static_cast<float>(std::min<std::size_t>(f / 8, 10)))
          << "frame " << f << " of the ramp";
    if (background) {
      EXPECT_LT(m_pProbe->m_LogFrames[1], start + 80);
      EXPECT_EQ(m_pProbe->m_pGradMods->Count(), 1);  // finished, left until the change goes
    } else {
      EXPECT_EQ(m_pProbe->m_LogFrames[1], start + 85);  // 80 frames, then the 5 of change 2
      EXPECT_TRUE(m_pProbe->m_pGradMods->Empty());
    }
    ClearHistory();
    EXPECT_TRUE(m_pProbe->m_pGradMods->Empty());
  }
}

// A gradual loop end is never applied on a looping pass: at the loop-back its ramp is dropped and
// the setting goes back to its value before it; after the last pass it is applied.
TEST_F(Gradual, AGradualLoopEndRampsOnEveryPassAndIsAppliedOnlyAfterTheLast) {
  HistoryState().m_ChangeList.Add(new ProbeChange(1, kAt, 10));
  HistoryState().m_ChangeList.Add(new ProbeChange(2, kAt, 10));
  auto end = Ramp("Level", 40, 300, 8);
  end->m_LoopBackIndex = 1;
  end->m_RepeatCount = 2;
  HistoryState().m_ChangeList.Add(end.release());
  HistoryState().m_TargetIndex = 2;
  std::vector<double> levels;
  for (int i = 0; i < 300 && !EngineAtTarget(); ++i) {
    Cycle();
    levels.push_back(Value("Level"));
  }
  ASSERT_TRUE(EngineAtTarget());
  EXPECT_EQ(m_pProbe->m_Log, (std::vector<int>{1, 2, -2, 2}));
  EXPECT_EQ(Value("Level"), 40.0);
  EXPECT_TRUE(m_pProbe->m_pGradMods->Empty());
  // Two ramps, with the fall back to 0 between them.
  int falls = 0;
  for (std::size_t i = 1; i < levels.size(); ++i) falls += levels[i] == 0.0 && levels[i - 1] > 0.0;
  EXPECT_EQ(falls, 1);
  EXPECT_GT(*std::max_element(levels.begin(), levels.end() - 1), 10.0);
}

// Stands for an insertion that applies late: its files are not ready on its first tries, or it is
// made outside the lock, so that the processing thread applies it in a step of its own.
class LateInsertion final : public CChange {
 public:
  LateInsertion(int id, const CLocation& at, int notReady, bool prepared)
      : CChange(&at, 0, 0), m_Probe(id, at), m_NotReady(notReady), m_bPrepared(prepared) {}
  void WriteData(CChartFileWriter&) const override {}
  bool GetRecordBit() const override { return false; }
  void DoChange(bool undo) override { m_Probe.DoChange(undo); }
  std::unique_ptr<CChange> Clone() const override {
    return std::make_unique<LateInsertion>(m_Probe.m_Id, m_Location, m_NotReady, m_bPrepared);
  }
  bool ReadyToApply(bool undo) const override { return undo || m_NotReady-- <= 0; }
  bool NeedsPreparing(bool) const override { return m_bPrepared; }
  bool AppliesInCallback(bool) const override { return !m_bPrepared; }

 private:
  ProbeChange m_Probe;
  mutable int m_NotReady;
  bool m_bPrepared;
};

// Background gradual changes recorded right after insertions that apply late: the replay moves on
// past each without waiting, yet every one ramps once the changes before it are applied.
TEST_F(Gradual, EveryBackgroundRampAfterLateInsertionsStarts) {
  struct Case {
    const char* name;
    int notReady;   // cycles the insertions' files take to open
    bool prepared;  // the processing thread makes each in a step of its own
  };
  for (const Case& c : {Case{"files opening", 3, false}, Case{"handed over", 0, true}}) {
    SCOPED_TRACE(c.name);
    m_Thread.m_bOpenInPlace = c.notReady == 0;
    Set("Level", 0);
    Set("Count", 0);
    m_pProbe->m_Log.clear();
    m_pProbe->m_LogFrames.clear();
    m_pProbe->m_Levels.clear();
    m_pProbe->m_Counts.clear();
    m_pProbe->m_Frames = 0;
    HistoryState().m_ChangeList.Add(new LateInsertion(1, kAt, c.notReady, c.prepared));
    HistoryState().m_ChangeList.Add(new LateInsertion(2, kAt, c.notReady, c.prepared));
    HistoryState().m_ChangeList.Add(Ramp("Level", 10, 80, 8, true).release());
    HistoryState().m_ChangeList.Add(
        std::make_unique<CModifyComp>(&kAt, 0, 80, 8, true, ProbeRecord(*m_pProbe, "Count", 10)).release());
    HistoryState().m_TargetIndex = 3;
    for (int i = 0; i < 40; ++i) {
      if (c.prepared) {
        // The callback's cycle hands the insertions to the processing thread.
        m_Thread.ProcessCycle(true);
        m_Thread.ApplyHandedOverChanges();
        test::g_Now += 10;
      } else {
        Cycle();
      }
    }
    ASSERT_EQ(m_pProbe->m_Log, (std::vector<int>{1, 2}));
    EXPECT_EQ(m_Thread.m_AppliedIndex.load(), 3);
    // Both ramps run from the frame the second insertion lands at: 0 -> 10, a step every 8 frames.
    const std::size_t from = m_pProbe->m_LogFrames[1];
    ASSERT_GE(m_pProbe->m_Levels.size(), from + 100);
    std::vector<int> ramp;
    for (int f = 0; f < 100; ++f) ramp.push_back(std::min(f / 8, 10));
    const auto at = [from](const auto& frames) {
      return std::vector<int>(frames.begin() + static_cast<std::ptrdiff_t>(from),
                              frames.begin() + static_cast<std::ptrdiff_t>(from) + 100);
    };
    EXPECT_EQ(at(m_pProbe->m_Levels), ramp) << "Level";
    EXPECT_EQ(at(m_pProbe->m_Counts), ramp) << "Count";
    ClearHistory();
  }
  m_Thread.m_bOpenInPlace = true;
}

// A waited-for gradual change recorded right after insertions that apply late ramps over its
// whole delay from the frame the last of them lands, as it does when they apply in time, and is
// applied on its value after that: never cut short, never landed without a ramp, never ramped
// back after it was applied. Late by less than the delay, by more, or made by the processing
// thread while the callback's cycles count the delay.
TEST_F(Gradual, AWaitedRampAfterLateInsertionsRampsOverItsWholeDelay) {
  struct Case {
    const char* name;
    int notReady;      // tries the insertions' files take to open
    bool prepared;     // the callback hands them to the processing thread
    bool rampIsTarget;  // else a change follows it
  };
  const Case cases[] = {
      {"in time", 0, false, false},
      {"files opening briefly", 3, false, false},
      {"files opening past the delay", 30, false, false},
      {"files opening past the delay, ramp is the target", 30, false, true},
      {"handed over while the callback counts the delay", 30, true, false},
      {"handed over, ramp is the target", 30, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_Thread.m_bOpenInPlace = c.notReady == 0;
    Set("Level", 0);
    m_pProbe->m_Log.clear();
    m_pProbe->m_LogFrames.clear();
    m_pProbe->m_Levels.clear();
    m_pProbe->m_Frames = 0;
    // Each insertion waits 10 ms, so that the delays that follow count the group's frames.
    for (int id : {1, 2}) {
      auto* insertion = new LateInsertion(id, kAt, c.notReady, c.prepared);
      insertion->m_Duration = 10;
      HistoryState().m_ChangeList.Add(insertion);
    }
    HistoryState().m_ChangeList.Add(Ramp("Level", 10, 80, 8).release());
    if (!c.rampIsTarget) HistoryState().m_ChangeList.Add(new ProbeChange(3, kAt, 5));
    HistoryState().m_TargetIndex = HistoryState().m_ChangeList.Count() - 1;
    for (int i = 0; i < 100; ++i) c.prepared ? HandedOverCycle() : Cycle();
    ASSERT_TRUE(EngineAtTarget());
    ASSERT_GE(m_pProbe->m_Log.size(), 2u);
    EXPECT_TRUE(m_pProbe->m_pGradMods->Empty());
    const std::size_t from = m_pProbe->m_LogFrames[1];
    ASSERT_GE(m_pProbe->m_Levels.size(), from + 150);
    std::vector<int> ramp;
    std::vector<int> seen;
    for (std::size_t f = 0; f < 150; ++f) {
      ramp.push_back(std::min<int>(static_cast<int>(f) / 8, 10));
      seen.push_back(static_cast<int>(m_pProbe->m_Levels[from + f]));
    }
    EXPECT_EQ(seen, ramp);
    if (!c.rampIsTarget) {
      ASSERT_EQ(m_pProbe->m_Log.size(), 3u);
      EXPECT_GE(m_pProbe->m_LogFrames[2], from + 80);  // after the whole ramp
    }
    ClearHistory();
  }
  m_Thread.m_bOpenInPlace = true;
}

}  // namespace
}  // namespace tarvex
