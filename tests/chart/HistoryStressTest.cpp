// The GUI side records, merges, undoes, redoes, steps back and forward, clears and pauses while
// the processing thread runs its cycles; afterwards the chart must be the one the final position
// of the modification list implies. Bounded in time, seeded.

#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "HistoryFixture.h"
#include "chart/CSettingRecorder.h"

namespace tarvex {
namespace {

using test::Probe;
using test::ProbeChange;
using test::ProbeRecord;

TEST(HistoryStress, TheGuiEditsWhileTheEngineRunsAndTheChartEndsWhereTheListSays) {
  CComponentChart chart;
  Probe* probe = nullptr;
  {
    auto p = std::make_unique<Probe>();
    probe = p.get();
    CComponentGroup* g = test::AddGroup(chart, 1000);
    std::vector<std::unique_ptr<CComponent>> comps;
    comps.push_back(std::move(p));
    test::AddSeries(g->m_pSubGroups->Get(0), std::move(comps));
    g->ComputeBufferTiming();
  }
  const CLocation at(0, 0, 0, 0);
  // Read on the GUI thread only while it holds the lock, as the main window does.
  auto level = [&] {
    std::lock_guard<std::mutex> lock(m_HistoryMutex);
    return ProbeRecord(*probe, "Level", 0.0f);
  };
  TProcessingThrd engine(true);
  engine.m_pChart = &chart;
  engine.m_SleepMs = 1;
  m_HistoryWaitMs = 300;
  engine.Resume();

  std::mt19937 rng(20261212);
  CSettingRecorder recorder(at);
  std::multiset<int> base;  // ids of changes cleared from the front: applied, out of the list
  int nextId = 1;
  float value = 1.0f;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  int operations = 0;
  while (std::chrono::steady_clock::now() < end) {
    ++operations;
    switch (rng() % 12) {
      case 0: case 1: case 2: {
        const std::uint32_t delay = rng() % 4 == 0 ? rng() % 5 : 0;
        UpdateChangeList(std::make_unique<ProbeChange>(nextId++, at, delay, rng() % 3 == 0),
                         false, false);
        break;
      }
      case 3: {  // a slider drag of three moves
        for (int i = 0; i < 3; ++i) {
          auto record = level();
          record->SetValue(0, value);
          value += 1.0f;
          recorder.RecordSettingChange({true, false, false, 0}, false, std::move(record));
        }
        recorder.SliderReleased();
        break;
      }
      case 4: {  // a gradual change
        auto record = level();
        record->SetValue(0, value);
        value += 1.0f;
        UpdateChangeList(std::make_unique<CModifyComp>(&at, 0, 1 + rng() % 20, 4, false,
                                                       std::move(record)),
                         false, false);
        break;
      }
      case 5: {
        const bool clearPrev = CanUndo() && m_UserActions.Get(m_CurrentAction)->IsClearPrevious();
        std::vector<int> ids;
        if (clearPrev)
          for (const CChange* c : *m_UserActions.Get(m_CurrentAction)->m_pRemoved)
            if (auto* p = dynamic_cast<const ProbeChange*>(c)) ids.push_back(p->m_Id);
        if (Undo() && clearPrev)
          for (int id : ids) base.erase(base.find(id));
        break;
      }
      case 6: {
        const bool clearPrev = CanRedo() && m_UserActions.Get(m_CurrentAction + 1)->IsClearPrevious();
        if (Redo() && clearPrev)
          for (const CChange* c : *m_UserActions.Get(m_CurrentAction)->m_pRemoved)
            if (auto* p = dynamic_cast<const ProbeChange*>(c)) base.insert(p->m_Id);
        break;
      }
      case 7: GoBack(); break;
      case 8: GoForward(); break;
      case 9: ClearFollowingMods(); break;
      case 10: {
        std::vector<int> ids;
        {
          std::lock_guard<std::mutex> lock(m_HistoryMutex);
          for (int i = 0; i <= m_TargetIndex.load() && i < m_ChangeList.Count(); ++i)
            if (auto* p = dynamic_cast<const ProbeChange*>(m_ChangeList.Get(i)))
              ids.push_back(p->m_Id);
        }
        if (rng() % 4 == 0 && ClearPreviousMods()) base.insert(ids.begin(), ids.end());
        break;
      }
      case 11: m_bPauseMode = !m_bPauseMode.load(); break;
    }
  }
  m_bPauseMode = false;
  m_HistoryWaitMs = 5000;
  ASSERT_TRUE(UpdateChangeList(std::make_unique<ProbeChange>(nextId++, at), false, false));
  for (int i = 0; i < 5000 && !EngineAtTarget(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  engine.Terminate();
  engine.WaitFor();
  ASSERT_TRUE(EngineAtTarget());
  EXPECT_GT(operations, 100);

  // Every change was applied and undone in turn: each id is applied once or not at all, and
  // the applied ones are those up to the target plus those cleared from the front.
  std::map<int, int> net;
  for (int entry : probe->m_Log) net[entry < 0 ? -entry : entry] += entry < 0 ? -1 : 1;
  std::multiset<int> applied;
  for (const auto& [id, count] : net) {
    ASSERT_TRUE(count == 0 || count == 1) << id << " " << count;
    if (count == 1) applied.insert(id);
  }
  std::multiset<int> expected = base;
  const CModifyComp* lastSetting = nullptr;
  for (int i = 0; i <= m_TargetIndex.load(); ++i) {
    const CChange* c = m_ChangeList.Get(i);
    if (auto* p = dynamic_cast<const ProbeChange*>(c)) expected.insert(p->m_Id);
    if (auto* s = dynamic_cast<const CModifyComp*>(c)) lastSetting = s;
  }
  std::vector<int> onlyApplied, onlyExpected;
  std::set_difference(applied.begin(), applied.end(), expected.begin(), expected.end(),
                      std::back_inserter(onlyApplied));
  std::set_difference(expected.begin(), expected.end(), applied.begin(), applied.end(),
                      std::back_inserter(onlyExpected));
  EXPECT_EQ(onlyApplied, std::vector<int>{});
  EXPECT_EQ(onlyExpected, std::vector<int>{});
  if (lastSetting != nullptr) {
    EXPECT_EQ(probe->m_pSettings->m_Level, lastSetting->m_pChange->GetValue(0));
  }
  EXPECT_TRUE(probe->m_pGradMods->Empty() || lastSetting == nullptr ||
              !lastSetting->m_bRamping.load());
  ClearHistory();
}

}  // namespace
}  // namespace tarvex
