#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "support/HistoryFixture.h"
#include "chart/CSettingRecorder.h"

namespace tarvex {
namespace {

using test::Probe;
using test::ProbeChange;
using test::ProbeRecord;

class Recording : public test::HistoryFixture {
 protected:
  void SetUp() override { m_pProbe = AddProbe(); }
  bool Record(int id, std::uint8_t kind = 0) {
    return UpdateChangeList(std::make_unique<ProbeChange>(id, kAt, 0, kind), false, false);
  }
  static std::vector<int> Ids(const TTypedList<CChange>& list) {
    std::vector<int> ids;
    for (const CChange* c : list) {
      if (auto* p = dynamic_cast<const ProbeChange*>(c)) ids.push_back(p->m_Id);
      else ids.push_back(-100);
    }
    return ids;
  }
  static constexpr CLocation kAt{0, 0, 0, 0};
  Probe* m_pProbe = nullptr;
};

TEST_F(Recording, EditsBecomeUserActionsAndCutTheRedoTail) {
  ASSERT_TRUE(Record(0));
  ASSERT_EQ(HistoryState().m_UserActions.Count(), 1);
  EXPECT_EQ(HistoryState().m_UserActions.Get(0)->m_pAdded->Count(), 1);
  EXPECT_EQ(HistoryState().m_UserActions.Get(0)->m_Position, 0);
  EXPECT_EQ(HistoryState().m_TargetIndex.load(), 0);
  EXPECT_EQ(HistoryState().m_pChangeToTime, HistoryState().m_ChangeList.Get(0));

  // Kinds 1, 1, 0: one edit, one action, the change to time is its first change.
  for (int id : {1, 2, 3}) ASSERT_TRUE(Record(id, id == 3 ? 0 : 1));
  ASSERT_EQ(HistoryState().m_UserActions.Count(), 2);
  EXPECT_EQ(Ids(*HistoryState().m_UserActions.Get(1)->m_pAdded), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(HistoryState().m_UserActions.Get(1)->m_Position, 3);
  EXPECT_EQ(HistoryState().m_pChangeToTime, HistoryState().m_ChangeList.Get(1));
  ASSERT_TRUE(Record(4));
  Settle();
  EXPECT_EQ(m_pProbe->m_Log, (std::vector<int>{0, 1, 2, 3, 4}));

  // Two undos, then a new edit: the undone actions leave the history and the changes after the
  // target move into the new action's removed list, in their order.
  ASSERT_TRUE(Undo());
  EXPECT_STREQ(RedoCaption(), "Redo modification");
  ASSERT_TRUE(Undo());
  EXPECT_EQ(HistoryState().m_TargetIndex.load(), 0);
  EXPECT_EQ(Ids(HistoryState().m_ChangeList), (std::vector<int>{0}));
  ASSERT_TRUE(Redo());
  Settle();
  EXPECT_EQ(Ids(HistoryState().m_ChangeList), (std::vector<int>{0, 1, 2, 3}));
  ASSERT_TRUE(Undo());
  ASSERT_TRUE(Record(9));
  EXPECT_EQ(HistoryState().m_UserActions.Count(), 2);
  EXPECT_EQ(Ids(*HistoryState().m_UserActions.Last()->m_pRemoved), (std::vector<int>{}));
  EXPECT_FALSE(CanRedo());
  Settle();
  EXPECT_EQ(Ids(HistoryState().m_ChangeList), (std::vector<int>{0, 9}));
  EXPECT_EQ(m_pProbe->m_Log,
            (std::vector<int>{0, 1, 2, 3, 4, -4, -3, -2, -1, 1, 2, 3, -3, -2, -1, 9}));

  // Back, then an edit: the change after the target, already undone by the engine, is cut.
  ASSERT_TRUE(GoBack());
  Settle();
  ASSERT_TRUE(Record(10));
  EXPECT_EQ(Ids(*HistoryState().m_UserActions.Last()->m_pRemoved), (std::vector<int>{9}));
  EXPECT_EQ(Ids(HistoryState().m_ChangeList), (std::vector<int>{0, 10}));
  // Undo of the only action after the history was cleared returns to the target at that time.
  ClearUndoRedo();
  ASSERT_TRUE(Record(11));
  ASSERT_TRUE(Undo());
  EXPECT_EQ(HistoryState().m_TargetIndex.load(), 1);
  EXPECT_EQ(Ids(HistoryState().m_ChangeList), (std::vector<int>{0, 10}));
  EXPECT_STREQ(UndoCaption(), "Undo");
}

TEST_F(Recording, PauseNeverLetsAnEditCutChangesTheEngineHasApplied) {
  ASSERT_TRUE(Record(0));
  ASSERT_TRUE(Record(1));
  Settle();
  HistoryState().m_bPauseMode = true;
  // Undo would take out change 1, which stays applied while paused: refused, nothing lost.
  EXPECT_FALSE(Undo());
  EXPECT_EQ(Ids(HistoryState().m_ChangeList), (std::vector<int>{0, 1}));
  EXPECT_EQ(HistoryState().m_TargetIndex.load(), 1);
  // Back moves the target, but an edit would cut change 1 before the engine undid it.
  ASSERT_TRUE(GoBack());
  Cycles(3);
  EXPECT_FALSE(HistoryEditAllowed());
  EXPECT_FALSE(Record(2));
  EXPECT_EQ(Ids(HistoryState().m_ChangeList), (std::vector<int>{0, 1}));
  EXPECT_EQ(m_pProbe->m_Log, (std::vector<int>{0, 1}));
  HistoryState().m_bPauseMode = false;
  ASSERT_TRUE(Record(2));
  Settle();
  EXPECT_EQ(Ids(HistoryState().m_ChangeList), (std::vector<int>{0, 2}));
  EXPECT_EQ(m_pProbe->m_Log, (std::vector<int>{0, 1, -1, 2}));
}

// An undone step forward leaves the engine beyond the target until it follows; Pause keeps it
// there. An edit then is refused before it touches the history: the step forward can still be
// redone, and once Pause is off the edit cuts the change the engine has undone.
TEST_F(Recording, AnEditRefusedWhilePausedBeyondTheTargetKeepsTheRedoStep) {
  ASSERT_TRUE(Record(0));
  ASSERT_TRUE(Record(1));
  Settle();
  ASSERT_TRUE(GoBack());
  Settle();
  ASSERT_TRUE(GoForward());
  Settle();
  HistoryState().m_bNavigating = false;  // as the main window's follower clears it once followed
  ASSERT_TRUE(Undo());
  EXPECT_EQ(HistoryState().m_TargetIndex.load(), 0);
  HistoryState().m_bPauseMode = true;
  Cycles(3);
  ASSERT_EQ(m_Thread.m_AppliedIndex.load(), 1) << "paused beyond the target";
  EXPECT_FALSE(Record(2));
  EXPECT_TRUE(CanRedo());
  EXPECT_STREQ(RedoCaption(), "Redo going forward");
  EXPECT_EQ(Ids(HistoryState().m_ChangeList), (std::vector<int>{0, 1}));
  HistoryState().m_bPauseMode = false;
  ASSERT_TRUE(Record(2));
  Settle();
  EXPECT_EQ(Ids(HistoryState().m_ChangeList), (std::vector<int>{0, 2}));
  EXPECT_EQ(m_pProbe->m_Log, (std::vector<int>{0, 1, -1, 1, -1, 2}));
}

TEST_F(Recording, ClearingCutsAtTheTargetAndUndoRestores) {
  for (int id = 0; id < 6; ++id) ASSERT_TRUE(Record(id));
  Settle();
  EXPECT_FALSE(ClearFollowingMods());  // nothing follows the target
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(GoBack());
  Settle();
  ASSERT_TRUE(ClearFollowingMods());
  EXPECT_EQ(Ids(HistoryState().m_ChangeList), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(HistoryState().m_TargetIndex.load(), 3);  // never past the end
  EXPECT_EQ(HistoryState().m_UserActions.Last()->m_Kind, 1);
  EXPECT_EQ(Ids(*HistoryState().m_UserActions.Last()->m_pRemoved), (std::vector<int>{4, 5}));
  EXPECT_STREQ(UndoCaption(), "Undo clear following mods");
  ASSERT_TRUE(Undo());
  EXPECT_EQ(Ids(HistoryState().m_ChangeList), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  ASSERT_TRUE(Redo());
  EXPECT_EQ(Ids(HistoryState().m_ChangeList), (std::vector<int>{0, 1, 2, 3}));

  m_pProbe->m_Log.clear();
  ASSERT_TRUE(ClearPreviousMods());
  EXPECT_TRUE(HistoryState().m_ChangeList.Empty());
  EXPECT_EQ(HistoryState().m_TargetIndex.load(), -1);
  EXPECT_EQ(m_Thread.m_AppliedIndex.load(), -1);
  EXPECT_EQ(Ids(*HistoryState().m_UserActions.Last()->m_pRemoved), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_STREQ(UndoCaption(), "Undo clear previous mods");
  Cycles(3);
  EXPECT_TRUE(m_pProbe->m_Log.empty());  // the chart itself is not changed
  ASSERT_TRUE(Undo());
  EXPECT_EQ(Ids(HistoryState().m_ChangeList), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(HistoryState().m_TargetIndex.load(), 3);
  EXPECT_EQ(m_Thread.m_AppliedIndex.load(), 3);
  Cycles(3);
  EXPECT_TRUE(m_pProbe->m_Log.empty());
  EXPECT_STREQ(RedoCaption(), "Redo clear previous mods");
  ASSERT_TRUE(Redo());
  EXPECT_TRUE(HistoryState().m_ChangeList.Empty());
  EXPECT_EQ(m_Thread.m_AppliedIndex.load(), -1);
}

// "Clear previous mods" renumbers the loops of the changes that stay: a loop keeps its start, one
// whose start was cut loops from the first change left. Undo gives them back where they were, redo
// cuts again, and a loop start being marked moves with its change.
TEST_F(Recording, ClearingPreviousModsKeepsTheLoopsOfTheChangesLeft) {
  for (int id = 0; id < 7; ++id) ASSERT_TRUE(Record(id));
  Settle();
  const auto loopBacks = [] {
    std::vector<std::int32_t> out;
    for (const CChange* c : HistoryState().m_ChangeList) out.push_back(c->m_LoopBackIndex);
    return out;
  };
  {
    const auto lock = LockHistory();
    HistoryState().m_ChangeList.Get(4)->m_LoopBackIndex = 1;  // its start goes with the cut
    HistoryState().m_ChangeList.Get(6)->m_LoopBackIndex = 5;  // kept whole
  }
  HistoryState().m_LoopStartIndex = 5;
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(GoBack());  // target 2
  Settle();
  HistoryState().m_bNavigating = false;
  const std::vector<std::int32_t> before = loopBacks();
  ASSERT_TRUE(ClearPreviousMods());
  EXPECT_EQ(Ids(HistoryState().m_ChangeList), (std::vector<int>{3, 4, 5, 6}));
  EXPECT_EQ(loopBacks(), (std::vector<std::int32_t>{-2, 0, -2, 2}));
  EXPECT_EQ(HistoryState().m_LoopStartIndex, 2);
  ASSERT_TRUE(Undo());
  EXPECT_EQ(loopBacks(), before);
  ASSERT_TRUE(Redo());
  EXPECT_EQ(loopBacks(), (std::vector<std::int32_t>{-2, 0, -2, 2}));
  HistoryState().m_LoopStartIndex = -1;
}

TEST_F(Recording, HoldKeysEndTheCombinedRunOnRelease) {
  HoldKeyDown(kVkF6);
  ASSERT_TRUE(Record(0));
  EXPECT_TRUE(HistoryState().m_ChangeList.Last()->m_bCombined);
  HoldKeyDown(kVkF7);
  HoldKeyUp(kVkF6);
  EXPECT_TRUE(HistoryState().m_ChangeList.Last()->m_bCombined);  // F7 still held
  HoldKeyUp(kVkF7);
  EXPECT_FALSE(HistoryState().m_ChangeList.Last()->m_bCombined);
  HoldKeyDown(kVkF5);
  EXPECT_TRUE(HistoryState().m_bPauseHold.load());
  HoldKeyUp(kVkF5);
  EXPECT_FALSE(HistoryState().m_bPauseHold.load());
  SetTimeMode(true);
  ASSERT_TRUE(Record(1));
  SetCombineMode(true);
  SetCombineMode(false);
  EXPECT_TRUE(HistoryState().m_ChangeList.Last()->m_bCombined);  // Time is still on
  SetTimeMode(false);
  EXPECT_FALSE(HistoryState().m_ChangeList.Last()->m_bCombined);
}

// A slider drag or a MIDI-driven run becomes one modification; see the cases.
TEST_F(Recording, MergeWindowsFoldASliderDragIntoTheModificationThatOpenedThem) {
  CSettingRecorder recorder(kAt);
  using Source = CSettingRecorder::Source;
  const Source drag{true, false, false, 0};
  auto move = [&](const Source& s, const char* setting, float value) {
    ASSERT_TRUE(recorder.RecordSettingChange(s, false, ProbeRecord(*m_pProbe, setting, value)));
    Cycle();  // a merged move is applied again in the next cycle
    Settle();
  };
  move(drag, "Level", 1.0f);
  recorder.SliderReleased();
  EXPECT_EQ(HistoryState().m_pChangeToTime, HistoryState().m_ChangeList.Last());
  // A drag: four moves, one modification holding the last value; the component follows each.
  for (float v : {2.0f, 3.0f, 4.0f, 5.0f}) {
    move(drag, "Level", v);
    EXPECT_FLOAT_EQ(m_pProbe->m_pSettings->m_Level, v);
  }
  recorder.SliderReleased();
  ASSERT_EQ(HistoryState().m_ChangeList.Count(), 2);
  auto* merged = static_cast<CModifyComp*>(HistoryState().m_ChangeList.Last());
  EXPECT_DOUBLE_EQ(merged->m_pChange->GetValue(0), 5.0);
  EXPECT_DOUBLE_EQ(merged->m_pChange->GetPrevValue(0), 1.0);
  ASSERT_EQ(HistoryState().m_UserActions.Count(), 2);
  EXPECT_DOUBLE_EQ(
      static_cast<CModifyComp*>(HistoryState().m_UserActions.Last()->m_pAdded->Last())->m_pChange->GetValue(0),
      5.0);
  // Undo restores the value from before the drag; redo replays the merged value.
  ASSERT_TRUE(Undo());
  Settle();
  EXPECT_FLOAT_EQ(m_pProbe->m_pSettings->m_Level, 1.0f);
  ASSERT_TRUE(Redo());
  Settle();
  EXPECT_FLOAT_EQ(m_pProbe->m_pSettings->m_Level, 5.0f);
  merged = static_cast<CModifyComp*>(HistoryState().m_ChangeList.Last());  // redo appended a clone

  // A window opened by the Count slider never merges a Level move into the older Level
  // modification: the move is a modification of its own, and the older one keeps its value.
  move(drag, "Count", 7.0f);
  move(drag, "Level", 6.0f);
  recorder.SliderReleased();
  ASSERT_EQ(HistoryState().m_ChangeList.Count(), 4);
  EXPECT_DOUBLE_EQ(merged->m_pChange->GetValue(0), 5.0);
  EXPECT_FLOAT_EQ(m_pProbe->m_pSettings->m_Level, 6.0f);

  // MIDI: messages 100 ms apart merge; a gap over 1000 ms starts a new modification, and so
  // does a mouse move after a MIDI-driven one.
  struct Step {
    bool midi;
    std::uint64_t at;
    int count;
  };
  const Step steps[] = {{true, 10000, 5}, {true, 10100, 5}, {true, 10200, 5},
                        {true, 11300, 6}, {true, 11400, 6}, {false, 0, 7}};
  float value = 10.0f;
  for (const Step& s : steps) {
    move(Source{true, false, s.midi, s.at}, "Level", value);
    value += 1.0f;
    EXPECT_EQ(HistoryState().m_ChangeList.Count(), s.count) << s.at;
  }
  EXPECT_FLOAT_EQ(m_pProbe->m_pSettings->m_Level, 15.0f);
  // A single step (mouse wheel) opens no window: each step is its own modification.
  recorder.SliderReleased();
  move(Source{true, true, false, 0}, "Level", 20.0f);
  move(Source{true, true, false, 0}, "Level", 21.0f);
  EXPECT_EQ(HistoryState().m_ChangeList.Count(), 9);

  // Undo right after a merged move, before the engine took its mark: the drag is undone, not
  // left applied behind an applied position that says otherwise.
  move(drag, "Level", 30.0f);
  ASSERT_TRUE(recorder.RecordSettingChange(drag, false, ProbeRecord(*m_pProbe, "Level", 31.0f)));
  recorder.SliderReleased();
  ASSERT_TRUE(Undo());
  Cycles(3);
  EXPECT_FLOAT_EQ(m_pProbe->m_pSettings->m_Level, 21.0f);
  EXPECT_EQ(m_Thread.m_AppliedIndex.load(), 8);
}

// The last move of a drag is merged into a modification the engine has applied, and the GUI does
// something else before the engine's next cycle: the merged value must still reach the probe,
// and the chart must end where the list says, Pause or not.
TEST_F(Recording, AMergedValueReachesTheChartWhateverFollowsIt) {
  struct Case {
    const char* what;
    bool paused;
    std::function<void()> then;  // right after the merge
    float level;                 // the probe's level once the engine has followed
  };
  const Case cases[] = {
      {"another kind of change recorded", false, [this] { ASSERT_TRUE(Record(1)); }, 2.0f},
      {"Clear previous mods", false, [] { ASSERT_TRUE(ClearPreviousMods()); }, 2.0f},
      {"cycles, then Back and an edit, paused", true,
       [this] {
         Cycles(3);
         ASSERT_TRUE(GoBack());
         Cycles(3);
         // The drag is still applied (Pause holds the undo): cutting it would lose it.
         EXPECT_FALSE(Record(1));
       },
       0.0f},
      {"another kind of change recorded, paused", true, [this] { ASSERT_TRUE(Record(1)); }, 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CSettingRecorder recorder(kAt);
    const CSettingRecorder::Source drag{true, false, false, 0};
    ASSERT_TRUE(recorder.RecordSettingChange(drag, false, ProbeRecord(*m_pProbe, "Level", 1.0f)));
    Settle();
    HistoryState().m_bPauseMode = c.paused;
    ASSERT_TRUE(recorder.RecordSettingChange(drag, false, ProbeRecord(*m_pProbe, "Level", 2.0f)));
    recorder.SliderReleased();
    c.then();
    Cycles(3);
    HistoryState().m_bPauseMode = false;
    Settle();
    EXPECT_FLOAT_EQ(m_pProbe->m_pSettings->m_Level, c.level);
    ClearHistory();
    m_pProbe->m_pSettings->m_Level = 0.0f;
  }
}

// Every wait for the engine ends: when no cycle runs (a driver that stopped calling, a thread
// that never resumed), the command gives up after the time-out and changes nothing.
// The history's waits for the engine pump the window's events, which may record a change (a
// timer tick, a controller moving a slider). A change recorded while Undo waits is recorded
// behind it: the undone action leaves the history whole, the new change becomes the next one,
// and undoing and redoing afterwards walks the same list.
TEST_F(Recording, AChangeRecordedWhileUndoWaitsIsRecordedBehindIt) {
  ASSERT_TRUE(Record(1));
  ASSERT_TRUE(Record(2));
  Settle();
  static bool s_Recorded;
  s_Recorded = false;
  SetHistoryPump([] {
    if (!s_Recorded) {
      s_Recorded = true;
      EXPECT_TRUE(UpdateChangeList(std::make_unique<ProbeChange>(9, kAt), false, false));
    }
    Pump();
  });
  ASSERT_TRUE(Undo());
  SetHistoryPump(&Pump);
  ASSERT_TRUE(s_Recorded);
  Settle();
  EXPECT_EQ(Ids(HistoryState().m_ChangeList), (std::vector<int>{1, 9}));
  EXPECT_EQ(HistoryState().m_TargetIndex.load(), 1);
  EXPECT_FALSE(CanRedo());
  std::vector<std::vector<int>> walked;
  while (CanUndo() && walked.size() < 4) {
    ASSERT_TRUE(Undo());
    walked.push_back(Ids(HistoryState().m_ChangeList));
  }
  while (CanRedo() && walked.size() < 8) {
    ASSERT_TRUE(Redo());
    walked.push_back(Ids(HistoryState().m_ChangeList));
  }
  Settle();
  EXPECT_EQ(walked, (std::vector<std::vector<int>>{{1}, {}, {1}, {1, 9}}));
  EXPECT_EQ(m_pProbe->m_Log, (std::vector<int>{1, 2, -2, 9, -9, -1, 1, 9}));
}

// The same with a setting the Undo moves back: the change recorded meanwhile took its old value
// from the chart before the Undo; undone in turn, the setting goes back to where the Undo left it.
TEST_F(Recording, ASettingRecordedWhileUndoWaitsUndoesToWhereTheUndoLeftIt) {
  const auto level = [this](float value) {
    return std::make_unique<CModifyComp>(&kAt, 0, 0, 0, false, ProbeRecord(*m_pProbe, "Level", value));
  };
  ASSERT_TRUE(UpdateChangeList(level(35), false, false));
  Settle();
  static std::unique_ptr<CModifyComp> s_Moved;
  s_Moved = level(45);  // from 35, as the window showed it when the slider moved
  SetHistoryPump([] {
    if (s_Moved) {
      EXPECT_TRUE(UpdateChangeList(std::move(s_Moved), false, false));
    }
    Pump();
  });
  ASSERT_TRUE(Undo());
  SetHistoryPump(&Pump);
  Settle();
  EXPECT_EQ(m_pProbe->m_pSettings->m_Level, 45.0f);
  ASSERT_TRUE(Undo());
  Settle();
  EXPECT_EQ(m_pProbe->m_pSettings->m_Level, 0.0f);
}

TEST_F(Recording, WaitsForTheEngineEndAfterTheTimeOut) {
  ASSERT_TRUE(Record(0));
  ASSERT_TRUE(Record(1));
  SetHistoryPump([] {});
  HistoryState().m_HistoryWaitMs = 30;
  EXPECT_FALSE(Undo());
  EXPECT_FALSE(ClearPreviousMods());
  EXPECT_FALSE(ClearFollowingMods());
  EXPECT_EQ(HistoryState().m_ChangeList.Count(), 2);
  EXPECT_EQ(HistoryState().m_TargetIndex.load(), 1);
  EXPECT_EQ(HistoryState().m_CurrentAction, 1);
  SetHistoryPump(&Pump);
  Settle();
  EXPECT_TRUE(Undo());
}

// While the GUI copies a merged value into a modification, the engine does not apply it: it
// leaves it for the next cycle rather than spin.
TEST_F(Recording, TheEngineLeavesAModificationTheGuiIsMergingIntoForTheNextCycle) {
  auto change = std::make_unique<CModifyComp>(&kAt, 0, 0, 0, false,
                                              ProbeRecord(*m_pProbe, "Level", 4.0f));
  CModifyComp* raw = change.get();
  raw->m_HandOver = CModifyComp::kBusy;
  ASSERT_TRUE(UpdateChangeList(std::move(change), false, false));
  Cycles(3);
  EXPECT_EQ(m_Thread.m_AppliedIndex.load(), -1);
  EXPECT_EQ(m_pProbe->m_pSettings->m_Level, 0.0f);
  raw->m_HandOver = 0;
  Cycle();
  EXPECT_EQ(m_Thread.m_AppliedIndex.load(), 0);
  EXPECT_EQ(m_pProbe->m_pSettings->m_Level, 4.0f);
  EXPECT_EQ(raw->m_HandOver.load(), 0);
}

TEST_F(Recording, AnEditorWindowsRateChoiceRetimesTheGroupAndUndoes) {
  CSettingRecorder recorder(kAt);
  ASSERT_TRUE(recorder.RecordSampleRateChange(1000, 2000, 0));
  Settle();
  CComponentGroup* g = m_Chart.m_pGroups->Get(0);
  EXPECT_EQ(g->Rate(), 2000);
  EXPECT_EQ(g->m_BlockSamples, 200u);
  EXPECT_EQ(m_pProbe->m_pRate->load(), 2000);
  ASSERT_TRUE(Undo());
  EXPECT_EQ(g->Rate(), 1000);
  EXPECT_EQ(g->m_BlockSamples, 100u);
}

}  // namespace
}  // namespace tarvex
