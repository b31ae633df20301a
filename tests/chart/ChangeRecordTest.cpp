#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chart/CChange.h"
#include "chart/CUserAction.h"

namespace tarvex {
namespace {

// A change that carries a tag, so that clones and list edits can be followed.
class Tagged final : public CChange {
 public:
  Tagged(int tag, std::uint8_t kind, const CLocation* loc = nullptr, std::uint32_t duration = 0)
      : CChange(loc, kind, duration), m_Tag(tag) {}
  void WriteData(CChartFileWriter&) const override {}
  bool GetRecordBit() const override { return false; }
  void DoChange(bool) override {}
  std::unique_ptr<CChange> Clone() const override {
    return std::make_unique<Tagged>(m_Tag, m_Kind, &m_Location, m_Duration);
  }
  int m_Tag;
};

class History : public ::testing::Test {
 protected:
  ~History() override {
    HistoryState().m_ChangeList.Clear();
    HistoryState().m_UserActions.Clear();
    HistoryState().m_TargetIndex = -1;
    HistoryState().m_LoopStartIndex = -1;
    HistoryState().m_bLoopArmed = false;
    HistoryState().m_bCombineMode = HistoryState().m_bCombineHold = HistoryState().m_bTimeMode = HistoryState().m_bTimeHold = false;
  }
  // Fills the list with changes tagged 0..n-1, all of kind 0.
  static void Fill(int n) {
    for (int i = 0; i < n; ++i) HistoryState().m_ChangeList.Add(new Tagged(i, 0));
  }
  static std::vector<int> Tags(const TTypedList<CChange>& list) {
    std::vector<int> tags;
    for (const CChange* c : list) tags.push_back(static_cast<const Tagged*>(c)->m_Tag);
    return tags;
  }
};

TEST_F(History, ConstructionTakesTheLocationAndTheModes) {
  const Tagged none(0, 0);
  EXPECT_EQ(none.m_Location, CLocation(CLocation::kNone, 0, 0, 0));
  EXPECT_EQ(none.m_RepeatCount, 1);
  EXPECT_EQ(none.m_LoopBackIndex, -2);
  EXPECT_EQ(none.m_Memo.m_Text[0], '\0');
  EXPECT_FALSE(none.m_bCombined);
  EXPECT_TRUE(Tagged(0, 1).m_bCombined);
  for (std::atomic<bool>* mode : {&HistoryState().m_bCombineHold, &HistoryState().m_bCombineMode, &HistoryState().m_bTimeHold, &HistoryState().m_bTimeMode}) {
    *mode = true;
    EXPECT_TRUE(Tagged(0, 0).m_bCombined);
    *mode = false;
  }
  const CLocation at(1, 2, 3, 4, 1);
  EXPECT_EQ(Tagged(0, 0, &at).m_Location, at);
}

TEST_F(History, CloneStartsWithoutLoopCommentOrOldCombination) {
  const CLocation at(0, 1, 0, 2);
  HistoryState().m_bCombineMode = true;
  Tagged source(7, 0, &at, 1500);
  HistoryState().m_bCombineMode = false;
  source.m_RepeatCount = 3;
  source.m_LoopBackIndex = 5;
  source.m_Memo.m_Text[0] = 'x';
  auto clone = source.Clone();
  EXPECT_EQ(clone->m_RepeatCount, 1);
  EXPECT_EQ(clone->m_LoopBackIndex, -2);
  EXPECT_EQ(clone->m_Memo.m_Text[0], '\0');
  EXPECT_FALSE(clone->m_bCombined);
  EXPECT_EQ(clone->m_Location, at);
  EXPECT_EQ(clone->m_Kind, 0);
  EXPECT_EQ(clone->m_Duration, 1500u);
}

TEST_F(History, FirstIndexOfLastEdit) {
  struct Case {
    std::vector<std::uint8_t> kinds;
    int expected;
  };
  const Case cases[] = {{{}, -1}, {{0}, 0}, {{1, 0}, 0}, {{0, 0}, 1}, {{0, 1, 1, 0}, 1},
                        {{1, 1, 1}, 0}};
  for (const Case& c : cases) {
    HistoryState().m_ChangeList.Clear();
    for (std::uint8_t k : c.kinds) HistoryState().m_ChangeList.Add(new Tagged(0, k));
    EXPECT_EQ(FirstIndexOfLastEdit(), c.expected) << c.kinds.size();
  }
}

TEST_F(History, LoopMarkingArmsOnADelayAndClosesWithTheCycles) {
  Fill(6);
  HistoryState().m_ChangeList.Get(4)->m_Kind = 1;  // the last edit is changes 4 and 5
  CChange::MarkLoopStart(CChange::kNoDelay);
  EXPECT_EQ(HistoryState().m_LoopStartIndex, 4);
  EXPECT_FALSE(HistoryState().m_bLoopArmed);
  CChange::MarkLoopStart(CChange::kNoDelay);  // a delay of 0 does not arm
  EXPECT_FALSE(HistoryState().m_bLoopArmed);

  // Not armed: nothing changes and nothing is asked.
  bool asked = false;
  CChange* last = HistoryState().m_ChangeList.Last();
  last->SetLoopCycles([&] {
    asked = true;
    return 4;
  });
  EXPECT_FALSE(asked);
  EXPECT_EQ(last->m_RepeatCount, 1);

  CChange::MarkLoopStart(300);
  EXPECT_TRUE(HistoryState().m_bLoopArmed);
  CChange::MarkLoopStart(CChange::kNoDelay);  // stays armed
  EXPECT_TRUE(HistoryState().m_bLoopArmed);

  struct Case {
    std::int32_t answer;
    std::int32_t repeat;
    std::int32_t loopBack;
    std::int32_t inner;  // repeat count of the changes inside the loop
  };
  const Case cases[] = {{4, 4, 2, 4}, {CChange::kEndless, 0, 2, 1}, {1, 1, -2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    for (CChange* ch : HistoryState().m_ChangeList) {
      ch->m_RepeatCount = 1;
      ch->m_LoopBackIndex = -2;
    }
    HistoryState().m_LoopStartIndex = 2;
    last->SetLoopCycles([&] { return c.answer; });
    EXPECT_EQ(last->m_RepeatCount, c.repeat);
    EXPECT_EQ(last->m_LoopBackIndex, c.loopBack);
    for (int i = 2; i < 5; ++i) EXPECT_EQ(HistoryState().m_ChangeList.Get(i)->m_RepeatCount, c.inner) << i;
    EXPECT_EQ(HistoryState().m_ChangeList.Get(1)->m_RepeatCount, 1);
  }
}

TEST_F(History, UserActionsRecordCloneAndApply) {
  Fill(3);  // 0 1 2
  // A modification action of two changes (3, 4) that cut the redo tail after the target 0.
  HistoryState().m_TargetIndex = 0;
  CUserAction* action = CUserAction::Record(nullptr, true, false, 0);
  ASSERT_EQ(HistoryState().m_UserActions.Count(), 1);
  EXPECT_EQ(HistoryState().m_UserActions.Get(0), action);
  EXPECT_TRUE(action->m_bCombine);
  action->RecordAfter();  // clones 1
  HistoryState().m_ChangeList.Delete(1);
  action->RecordAfter();  // clones 2
  HistoryState().m_ChangeList.Delete(1);
  for (int tag : {3, 4}) {
    auto* c = new Tagged(tag, 0);
    HistoryState().m_ChangeList.Add(c);
    action->m_pAdded->Add(c->Clone().release());
  }
  EXPECT_EQ(Tags(*action->m_pRemoved), (std::vector<int>{1, 2}));
  EXPECT_FALSE(action->IsClearPrevious());

  // Undo: take the two added out after the target, put the cut tail back.
  HistoryState().m_TargetIndex = 0;
  action->Apply(*action->m_pAdded, *action->m_pRemoved);
  EXPECT_EQ(Tags(HistoryState().m_ChangeList), (std::vector<int>{0, 1, 2}));
  // Redo.
  action->Apply(*action->m_pRemoved, *action->m_pAdded);
  EXPECT_EQ(Tags(HistoryState().m_ChangeList), (std::vector<int>{0, 3, 4}));
  // The list holds clones, never the history's own changes.
  EXPECT_NE(HistoryState().m_ChangeList.Get(1), action->m_pAdded->Get(0));
}

TEST_F(History, ClearPreviousActionPutsItsChangesBackAtTheFront) {
  Fill(5);
  CUserAction* clear = CUserAction::Record(nullptr, false, false, 0);
  for (int i = 0; i < 3; ++i) clear->m_pRemoved->Add(HistoryState().m_ChangeList.Extract(0));
  EXPECT_TRUE(clear->IsClearPrevious());
  EXPECT_EQ(Tags(HistoryState().m_ChangeList), (std::vector<int>{3, 4}));
  clear->Apply(*clear->m_pAdded, *clear->m_pRemoved);  // undo
  EXPECT_EQ(Tags(HistoryState().m_ChangeList), (std::vector<int>{0, 1, 2, 3, 4}));
  clear->Apply(*clear->m_pRemoved, *clear->m_pAdded);  // redo
  EXPECT_EQ(Tags(HistoryState().m_ChangeList), (std::vector<int>{3, 4}));

  // A clear-following action (kind 1) is not a clear-previous one; a change given to the
  // action is cloned into its added list.
  Tagged given(9, 0);
  CUserAction* following = CUserAction::Record(&given, false, true, 1);
  EXPECT_FALSE(following->IsClearPrevious());
  EXPECT_EQ(Tags(*following->m_pAdded), (std::vector<int>{9}));
  EXPECT_NE(following->m_pAdded->Get(0), &given);
}

}  // namespace
}  // namespace tarvex
