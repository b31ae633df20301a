// The GUI side records, merges, undoes, redoes, steps back and forward, clears and pauses while
// the processing thread runs its cycles; afterwards the chart must be the one the final position
// of the modification list implies. A second run edits the chart's structure the same way and
// follows the engine's notices of new and deleted components. Bounded in time, seeded.

#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/HistoryFixture.h"
#include "chart/CInsOrDel.h"
#include "chart/CModifyConnection.h"
#include "chart/CModifySRate.h"
#include "chart/CSettingRecorder.h"
#include "chart/CompType.h"

namespace tarvex {
namespace {

using test::Probe;
using test::ProbeChange;
using test::ProbeRecord;

// Group 0 of the chart, holding a probe at rate 1000; returns the probe.
Probe* AddProbeGroup(CComponentChart& chart) {
  auto p = std::make_unique<Probe>();
  Probe* probe = p.get();
  CComponentGroup* g = test::AddGroup(chart, 1000);
  std::vector<std::unique_ptr<CComponent>> comps;
  comps.push_back(std::move(p));
  test::AddSeries(g->m_pSubGroups->Get(0), std::move(comps));
  g->ComputeBufferTiming();
  return probe;
}

// The analysis point as a change records it (group 127 for none).
CLocation AnalysisPoint(const CComponentChart& chart) {
  const CComponent* a = EngineState().m_pAnalysed.load();
  if (a == nullptr) return CLocation();
  CLocation at = GetComponentLocation(chart, a);
  if (a->m_bAnalyseOutput.load()) ++at.m_Index;  // behind the last component
  return at;
}

// A group of one sub-group with one series that no link reaches.
bool Lone(const CComponentGroup* g) {
  if (g->m_pSubGroups->Count() != 1 || g->m_pSubGroups->Get(0)->m_pSeries->Count() != 1)
    return false;
  const CComponentSeries* s = g->m_pSubGroups->Get(0)->m_pSeries->Get(0);
  return s->m_pTarget[0] == nullptr && s->m_pTarget[1] == nullptr && s->m_pSource[0] == nullptr &&
         s->m_pSource[1] == nullptr;
}

std::unique_ptr<CChange> Amplifier(const CLocation& at, bool deletes, bool newLevels) {
  SetCurrentCompType(kAmplify);
  return std::make_unique<CInsOrDel>(kAmplify, std::make_unique<CVolSettings>(), at, deletes, 1,
                                     2, newLevels, 0);
}

// One structure edit as the main window records it on the drawn chart, which stands where the
// engine stands: amplifier groups are added with a rate and deleted after their rate went back
// to 0, amplifiers are put into and taken out of series, lone groups of equal rates are connected
// and such pairs disconnected again, rates change, levels ramp and the analysis point moves (to
// none before its component is deleted). Group 0 (the probe's) keeps its place. Empty when nothing fits.
// GUI thread, holding m_HistoryMutex.
std::vector<std::unique_ptr<CChange>> PlanStructureEdit(std::mt19937& rng,
                                                        const CComponentChart& chart) {
  std::vector<std::unique_ptr<CChange>> edit;
  const int groups = chart.m_pGroups->Count();
  const CLocation analysed = AnalysisPoint(chart);
  auto pick = [&](int n) { return static_cast<std::uint16_t>(rng() % static_cast<unsigned>(n)); };
  std::vector<std::uint16_t> lone;
  for (int g = 1; g < groups; ++g)
    if (Lone(chart.m_pGroups->Get(g))) lone.push_back(static_cast<std::uint16_t>(g));
  auto rateOf = [&](int g) { return chart.m_pGroups->Get(g)->m_pSubGroups->Get(0)->m_Rate.load(); };
  switch (rng() % 8) {
    case 7: {
      // A ramp of an amplifier's level, which the next edits may cut or step back over.
      if (groups < 2) break;
      const std::uint16_t g = static_cast<std::uint16_t>(1 + pick(groups - 1));
      const CComponentGroup* group = chart.m_pGroups->Get(g);
      const std::uint16_t sg = pick(group->m_pSubGroups->Count());
      const auto& series = *group->m_pSubGroups->Get(sg)->m_pSeries;
      const std::uint16_t si = pick(series.Count());
      const CLocation at(g, sg, si, pick(series.Get(si)->m_pItems->Count()));
      edit.push_back(std::make_unique<CModifyComp>(
          &at, 1, 1 + rng() % 20, 4, false,
          CVolSettings().FindInfo("Level")->CreateChange(static_cast<float>(rng() % 100), 0)));
      break;
    }
    case 0: {
      const CLocation at(static_cast<std::uint16_t>(groups), 0, 0, 0);
      edit.push_back(Amplifier(at, false, false));
      edit.push_back(std::make_unique<CModifySRate>(&at, 0, 1000, 1, 0));
      break;
    }
    case 1:
    case 2: {
      if (groups < 2) break;
      const std::uint16_t g = static_cast<std::uint16_t>(1 + pick(groups - 1));
      const CComponentGroup* group = chart.m_pGroups->Get(g);
      const std::uint16_t sg = pick(group->m_pSubGroups->Count());
      const CComponentSubGroup* sub = group->m_pSubGroups->Get(sg);
      const std::uint16_t si = pick(sub->m_pSeries->Count());
      const CComponentSeries* series = sub->m_pSeries->Get(si);
      const int count = series->m_pItems->Count();
      if (rng() % 2 == 0) {
        edit.push_back(Amplifier(CLocation(g, sg, si, pick(count + 1)), false, false));
        break;
      }
      const CLocation at(g, sg, si, pick(count));
      const bool alone = count == 1;
      if (alone && !Lone(group)) break;  // its links would have to go first
      if (alone && rateOf(g) != 0)
        edit.push_back(std::make_unique<CModifySRate>(&at, rateOf(g), 0, 1, 0));
      if (EngineState().m_pAnalysed.load() == series->m_pItems->Get(at.m_Index))
        edit.push_back(std::make_unique<CAnalyse>(&analysed, CLocation(), 1, 0));
      edit.push_back(Amplifier(at, true, alone));
      break;
    }
    case 3: {
      if (lone.size() < 2) break;
      const std::uint16_t ga = lone[pick(static_cast<int>(lone.size()))];
      const std::uint16_t gb = lone[pick(static_cast<int>(lone.size()))];
      if (ga == gb || rateOf(ga) != rateOf(gb)) break;
      const auto slot = static_cast<std::uint16_t>(rng() % 2);
      const auto count = static_cast<std::uint16_t>(
          chart.m_pGroups->Get(ga)->m_pSubGroups->Get(0)->m_pSeries->Get(0)->m_pItems->Count());
      const CLocation a(ga, 0, 0, count, slot), b(gb, 0, 0, 0, slot);
      edit.push_back(std::make_unique<CModifyConnection>(&a, &b, false, nullptr, 0, 1, 0));
      break;
    }
    case 4: {
      // A pair joined by case 3: series A feeds series B on one slot and nothing else links them.
      for (int g = 1; g < groups; ++g) {
        const CComponentGroup* group = chart.m_pGroups->Get(g);
        if (group->m_pSubGroups->Count() != 1) continue;
        const auto& series = *group->m_pSubGroups->Get(0)->m_pSeries;
        if (series.Count() != 2) continue;
        const CComponentSeries* a = series.Get(0);
        const CComponentSeries* b = series.Get(1);
        for (std::uint16_t slot = 0; slot < 2; ++slot) {
          const int other = 1 - slot;
          if (a->m_pTarget[slot] != b || a->m_pTarget[other] != nullptr ||
              a->m_pSource[0] != nullptr || a->m_pSource[1] != nullptr ||
              b->m_pSource[other] != nullptr || b->m_pTarget[0] != nullptr ||
              b->m_pTarget[1] != nullptr)
            continue;
          const CLocation from(static_cast<std::uint16_t>(g), 0, 0,
                               static_cast<std::uint16_t>(a->m_pItems->Count()), slot);
          const CLocation to(static_cast<std::uint16_t>(g + 1), 0, 0, 0, slot);
          edit.push_back(std::make_unique<CModifyConnection>(&from, &to, true, nullptr, 0, 1, 0));
          break;
        }
        if (!edit.empty()) break;
      }
      break;
    }
    case 5: {
      if (lone.empty()) break;
      const std::uint16_t g = lone[pick(static_cast<int>(lone.size()))];
      const CLocation at(g, 0, 0, 0);
      edit.push_back(
          std::make_unique<CModifySRate>(&at, rateOf(g), rateOf(g) == 1000 ? 2000 : 1000, 1, 0));
      break;
    }
    case 6: {
      CLocation to;  // none
      if (rng() % 8 != 0) {
        const std::uint16_t g = pick(groups);
        const CComponentGroup* group = chart.m_pGroups->Get(g);
        const std::uint16_t sg = pick(group->m_pSubGroups->Count());
        const auto& series = *group->m_pSubGroups->Get(sg)->m_pSeries;
        const std::uint16_t si = pick(series.Count());
        to = CLocation(g, sg, si, pick(series.Get(si)->m_pItems->Count() + 1));
      }
      edit.push_back(std::make_unique<CAnalyse>(&analysed, to, 1, 0));
      break;
    }
  }
  if (!edit.empty()) edit.back()->m_Kind = 0;
  return edit;
}

std::set<const CComponent*> ComponentsOf(const CComponentChart& chart) {
  std::set<const CComponent*> all;
  for (const CComponentGroup* g : *chart.m_pGroups)
    for (const CComponentSubGroup* sg : *g->m_pSubGroups)
      for (const CComponentSeries* s : *sg->m_pSeries)
        for (const CComponent* c : *s->m_pItems) all.insert(c);
  return all;
}

// The engine runs the chart, a cycle a millisecond; the GUI side waits for it briefly.
void StartEngine(TProcessingThrd& engine, CComponentChart& chart) {
  engine.m_pChart = &chart;
  engine.m_SleepMs = 1;
  HistoryState().m_HistoryWaitMs = 300;
  engine.Resume();
}

// Pause off, one more change, and the engine stopped once it has reached it.
void FinishAtTarget(TProcessingThrd& engine, int id, const CLocation& at) {
  HistoryState().m_bPauseMode = false;
  HistoryState().m_HistoryWaitMs = 5000;
  ASSERT_TRUE(UpdateChangeList(std::make_unique<ProbeChange>(id, at), false, false));
  for (int i = 0; i < 5000 && !EngineAtTarget(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  engine.Terminate();
  engine.WaitFor();
  ASSERT_TRUE(EngineAtTarget());
}

// Clones of the changes a "Clear previous mods" action took out, in list order.
std::vector<std::unique_ptr<CChange>> ClonesOf(const TTypedList<CChange>& changes) {
  std::vector<std::unique_ptr<CChange>> clones;
  for (const CChange* c : changes) clones.push_back(c->Clone());
  return clones;
}

TEST(HistoryStress, TheGuiEditsWhileTheEngineRunsAndTheChartEndsWhereTheListSays) {
  CComponentChart chart;
  Probe* probe = AddProbeGroup(chart);
  const CLocation at(0, 0, 0, 0);
  // Read on the GUI thread only while it holds the locks (the frames step ramps of the level).
  auto level = [&] {
    std::lock_guard<std::mutex> lock(HistoryState().m_HistoryMutex);
    std::lock_guard<std::mutex> chartLock(HistoryState().m_ChartMutex);
    return ProbeRecord(*probe, "Level", 0.0f);
  };
  // A setting change takes its old value from the probe, as an editor window takes it from the
  // chart it shows: only once the engine has reached the target is that the value the list
  // implies there (else undoing the change would restore a value from an earlier position).
  auto engineReachesTarget = [] {
    for (int i = 0; i < 50 && !HistoryState().m_bPauseMode.load() && !EngineAtTarget(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return EngineAtTarget();
  };
  TProcessingThrd engine(true);
  StartEngine(engine, chart);

  std::mt19937 rng(20261212);
  CSettingRecorder recorder(at);
  std::multiset<int> base;  // ids of changes cleared from the front: applied, out of the list
  int nextId = 1;
  float value = 1.0f;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  int operations = 0;
  test::ProbeSettings copy;  // the main window's copy, following the probe's ramps
  while (std::chrono::steady_clock::now() < end) {
    ++operations;
    switch (rng() % 13) {
      case 0: case 1: case 2: {
        const std::uint32_t delay = rng() % 4 == 0 ? rng() % 5 : 0;
        UpdateChangeList(std::make_unique<ProbeChange>(nextId++, at, delay, rng() % 3 == 0),
                         false, false);
        break;
      }
      case 3: {  // a slider drag of three moves
        if (!engineReachesTarget()) break;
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
        if (!engineReachesTarget()) break;
        auto record = level();
        record->SetValue(0, value);
        value += 1.0f;
        UpdateChangeList(std::make_unique<CModifyComp>(&at, 0, 1 + rng() % 20, 4, false,
                                                       std::move(record)),
                         false, false);
        break;
      }
      case 5: {
        const bool clearPrev = CanUndo() && HistoryState().m_UserActions.Get(HistoryState().m_CurrentAction)->IsClearPrevious();
        std::vector<int> ids;
        if (clearPrev)
          for (const CChange* c : *HistoryState().m_UserActions.Get(HistoryState().m_CurrentAction)->m_pRemoved)
            if (auto* p = dynamic_cast<const ProbeChange*>(c)) ids.push_back(p->m_Id);
        if (Undo() && clearPrev)
          for (int id : ids) base.erase(base.find(id));
        break;
      }
      case 6: {
        const bool clearPrev = CanRedo() && HistoryState().m_UserActions.Get(HistoryState().m_CurrentAction + 1)->IsClearPrevious();
        if (Redo() && clearPrev)
          for (const CChange* c : *HistoryState().m_UserActions.Get(HistoryState().m_CurrentAction)->m_pRemoved)
            if (auto* p = dynamic_cast<const ProbeChange*>(c)) base.insert(p->m_Id);
        break;
      }
      case 7: GoBack(); break;
      case 8: GoForward(); break;
      case 9: ClearFollowingMods(); break;
      case 10: {
        std::vector<int> ids;
        {
          std::lock_guard<std::mutex> lock(HistoryState().m_HistoryMutex);
          for (int i = 0; i <= HistoryState().m_TargetIndex.load() && i < HistoryState().m_ChangeList.Count(); ++i)
            if (auto* p = dynamic_cast<const ProbeChange*>(HistoryState().m_ChangeList.Get(i)))
              ids.push_back(p->m_Id);
        }
        if (rng() % 4 == 0 && ClearPreviousMods()) base.insert(ids.begin(), ids.end());
        break;
      }
      case 11: HistoryState().m_bPauseMode = !HistoryState().m_bPauseMode.load(); break;
      case 12:
        for (const CRampedSetting& moved : CopyRampedSettings(probe, at, copy))
          EXPECT_EQ(moved.m_Index, copy.FindInfo("Level")->m_Index);
        break;
    }
  }
  ASSERT_NO_FATAL_FAILURE(FinishAtTarget(engine, nextId++, at));
  EXPECT_GT(operations, 100);
  RecordProperty("operations", operations);  // over the 3 s run, for the record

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
  for (int i = 0; i <= HistoryState().m_TargetIndex.load(); ++i) {
    const CChange* c = HistoryState().m_ChangeList.Get(i);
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
  // The notices of components this chart made must not reach a later test's icons.
  EngineState().m_JustCreated.Clear();
  EngineState().m_JustDeleted.Clear();
}

TEST(HistoryStress, StructureEditsAndComponentNoticesWhileTheEngineRuns) {
  // The icons below are linked from these notices alone (an earlier test of this process may
  // have left some).
  EngineState().m_JustCreated.Clear();
  EngineState().m_JustDeleted.Clear();
  CComponentChart chart;
  const Probe* probe = AddProbeGroup(chart);
  const CLocation at(0, 0, 0, 0);
  TProcessingThrd engine(true);
  StartEngine(engine, chart);

  std::mt19937 rng(20261213);
  // Changes cleared from the front of the list, one run per "Clear previous mods" in force.
  std::vector<std::vector<std::unique_ptr<CChange>>> cleared;
  // The main window's icons, linked to components by address through the engine's notices.
  std::set<const CComponent*> icons;
  auto takeNotices = [&](bool takeCreated) {
    TTypedList<CComponent> deleted(false), created(false);
    TakeComponentNotices(deleted, created, takeCreated);
    for (const CComponent* c : deleted) EXPECT_EQ(icons.erase(c), 1u) << "no icon to unlink";
    for (const CComponent* c : created) EXPECT_TRUE(icons.insert(c).second) << "linked twice";
  };
  int nextId = 1, structureEdits = 0, operations = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < end) {
    ++operations;
    switch (rng() % 14) {
      case 0:
        UpdateChangeList(std::make_unique<ProbeChange>(nextId++, at, rng() % 4 == 0 ? rng() % 5 : 0,
                                                       rng() % 3 == 0),
                         false, false);
        break;
      case 1: {
        const bool clearPrev = CanUndo() && HistoryState().m_UserActions.Get(HistoryState().m_CurrentAction)->IsClearPrevious();
        if (Undo() && clearPrev) cleared.pop_back();
        break;
      }
      case 2: {
        const bool clearPrev = CanRedo() && HistoryState().m_UserActions.Get(HistoryState().m_CurrentAction + 1)->IsClearPrevious();
        if (Redo() && clearPrev)
          cleared.push_back(ClonesOf(*HistoryState().m_UserActions.Get(HistoryState().m_CurrentAction)->m_pRemoved));
        break;
      }
      case 3: GoBack(); break;
      case 4: GoForward(); break;
      case 5: ClearFollowingMods(); break;
      case 6:
        if (rng() % 4 == 0 && ClearPreviousMods())
          cleared.push_back(ClonesOf(*HistoryState().m_UserActions.Get(HistoryState().m_CurrentAction)->m_pRemoved));
        break;
      case 7:
        if (rng() % 4 == 0) HistoryState().m_bPauseMode = !HistoryState().m_bPauseMode.load();
        break;
      case 8: takeNotices(rng() % 2 == 0); break;
      default: {
        // The drawn chart must stand where the engine stands before an edit is planned on it.
        if (HistoryState().m_bPauseMode.load()) break;
        for (int i = 0; i < 50 && !EngineAtTarget(); ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!EngineAtTarget()) break;
        std::vector<std::unique_ptr<CChange>> edit;
        {
          std::lock_guard<std::mutex> lock(HistoryState().m_HistoryMutex);
          edit = PlanStructureEdit(rng, chart);
        }
        structureEdits += edit.empty() ? 0 : 1;
        for (auto& change : edit)
          if (!UpdateChangeList(std::move(change), false, false)) break;
        break;
      }
    }
  }
  ASSERT_NO_FATAL_FAILURE(FinishAtTarget(engine, nextId++, at));
  EXPECT_GT(operations, 100);
  EXPECT_GT(structureEdits, 20);
  RecordProperty("operations", operations);  // over the 3 s run, for the record
  RecordProperty("structure_edits", structureEdits);
  EXPECT_EQ(engine.LastCycleError(), "");  // every planned change fitted the chart
  const std::string reached = test::DumpChart(chart);

  // Once all notices are taken, the icons are exactly the components the edits made.
  takeNotices(true);
  std::set<const CComponent*> made = ComponentsOf(chart);
  made.erase(probe);
  EXPECT_EQ(icons, made);

  // The chart the list implies: the cleared changes, then those up to the target, applied in
  // order to a chart as it stood at the start.
  std::vector<std::unique_ptr<CChange>> implied;
  for (const auto& run : cleared)
    for (const auto& c : run) implied.push_back(c->Clone());
  for (int i = 0; i <= HistoryState().m_TargetIndex.load(); ++i) implied.push_back(HistoryState().m_ChangeList.Get(i)->Clone());
  ClearHistory();
  EngineState().m_pAnalysed = nullptr;
  EngineState().m_pAnalysedSubGroup = nullptr;
  EngineState().m_JustCreated.Clear();
  EngineState().m_JustDeleted.Clear();
  CComponentChart replayed;
  AddProbeGroup(replayed);
  {
    TProcessingThrd replayer(true);
    replayer.m_pChart = &replayed;
    for (const auto& c : implied) {
      try {
        c->DoChange(false);
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
      }
    }
    EXPECT_EQ(test::DumpChart(replayed), reached);
  }
  EngineState().m_pAnalysed = nullptr;
  EngineState().m_pAnalysedSubGroup = nullptr;
  EngineState().m_JustCreated.Clear();
  EngineState().m_JustDeleted.Clear();
}

}  // namespace
}  // namespace tarvex
