#include "chart/CHistory.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>

#include "chart/CChartShape.h"
#include "chart/CClockDevice.h"
#include "chart/CComponentChart.h"
#include "chart/CDeferredFrees.h"
#include "chart/CInsOrDel.h"
#include "chart/CModifyComp.h"
#include "chart/CModifyConnection.h"
#include "chart/CModifySRate.h"
#include "chart/CRates.h"
#include "chart/CRampedSettingsCopy.h"
#include "chart/CSettings.h"
#include "chart/EngineState.h"
#include "chart/TProcessingThrd.h"
#include "platform/kernel/Kernel.h"

namespace tarvex {

namespace {

TProcessingThrd* Engine() { return EngineState().m_pProcessingThrd.load(std::memory_order_acquire); }

bool Paused() {
  return HistoryState().m_bPauseMode.load(std::memory_order_acquire) ||
         HistoryState().m_bPauseHold.load(std::memory_order_acquire);
}

// The engine has applied nothing after the target (so changes after it may be cut).
bool EngineNotBeyondTarget() {
  const TProcessingThrd* e = Engine();
  const std::int32_t target = HistoryState().m_TargetIndex.load(std::memory_order_acquire);
  return e == nullptr || e->m_AppliedIndex.load(std::memory_order_acquire) <= target;
}

// Polls until done() holds; false after the time-out, or at once when Pause keeps the engine
// from ever getting there.
template <typename Done>
bool WaitFor(Done done) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(HistoryState().m_HistoryWaitMs.load(std::memory_order_acquire));
  for (;;) {
    if (done()) return true;
    if (Paused() || std::chrono::steady_clock::now() >= deadline) return false;
    PumpHistory();
  }
}

// A wait for the engine gave up: the user is told, and the caller reports nothing done.
bool Refused(CHistoryRefusal what) {
  if (auto notice = HistoryState().m_pRefusalNotice.load(std::memory_order_acquire)) notice(what);
  return false;
}

bool NavigationFollowed() {
  if (HistoryState().m_bNavigating && EngineAtTarget()) HistoryState().m_bNavigating = false;
  return !HistoryState().m_bNavigating;
}

void DropRedoActions() {
  while (HistoryState().m_UserActions.Count() - 1 > HistoryState().m_CurrentAction) HistoryState().m_UserActions.Delete(HistoryState().m_UserActions.Count() - 1);
}

// No change, modes of the moment, kind; position to be set.
CUserAction* NewAction(std::uint8_t kind, std::int32_t position) {
  // An edit left open ends here: its next change must not join an action of another kind.
  HistoryState().m_bEditOpen = false;
  DropRedoActions();
  ++HistoryState().m_CurrentAction;
  CUserAction* action = CUserAction::Record(nullptr, HistoryState().m_bCombineMode.load(), HistoryState().m_bTimeMode.load(),
                                            kind);
  action->m_Position = position;
  return action;
}

// The chart's lock as well, taken after the list's, when work must keep the callback off it.
std::unique_lock<std::mutex> LockChartIf(bool needed) {
  return needed ? LockChart() : std::unique_lock<std::mutex>();
}

// Whether a change from index from up to (not with) index to owns ramp controllers. Holding
// m_HistoryMutex.
bool RangeHasRamps(int from, int to) {
  to = std::min(to, HistoryState().m_ChangeList.Count());
  for (int i = std::max(0, from); i < to; ++i)
    if (HistoryState().m_ChangeList.Get(i)->HasRampControllers()) return true;
  return false;
}

// What a history edit has done with the chart held, in one step the callback may run: the ramps
// of the changes in [from, to) leave the components that step them, then the engine goes to
// m_ResetTo (when asked).
struct ChartStep {
  TProcessingThrd* m_pEngine;
  int m_From;
  int m_To;
  std::optional<std::int32_t> m_ResetTo;
};

void RunChartStep(void* context) noexcept {
  const auto& step = *static_cast<const ChartStep*>(context);
  TProcessingThrd& engine = *step.m_pEngine;
  if (engine.m_pChart != nullptr)
    for (int i = step.m_From; i < step.m_To; ++i) {
      CChange* change = HistoryState().m_ChangeList.Get(i);
      if (change->HasRampControllers()) change->Detach(*engine.m_pChart);
    }
  if (step.m_ResetTo) engine.Reset(*step.m_ResetTo);
}

// Records the components' ramps hold, each of which detaching may free. Holding m_HistoryMutex
// (ramps start and end with it held).
std::size_t RampRecordCount(const CComponentChart& chart) {
  std::size_t count = 0;
  for (const CComponentGroup* g : *chart.m_pGroups)
    for (const CComponentSubGroup* sg : *g->m_pSubGroups)
      for (const CComponentSeries* s : *sg->m_pSeries)
        for (const CComponent* c : *s->m_pItems) count += static_cast<std::size_t>(c->m_pGradMods->Count());
  return count;
}

// Before the changes in [from, to) are freed, takes their ramps out of the chart, and with resetTo
// puts the engine there, without this thread taking the chart: the callback does it at a cycle's
// start (TProcessingThrd::RunOnChart). With no engine, only the target moves. Holding
// m_HistoryMutex; what the ramps free is freed here afterwards.
void StepOnChart(int from, int to, std::optional<std::int32_t> resetTo) {
  TProcessingThrd* e = Engine();
  if (e == nullptr) {
    if (resetTo) HistoryState().m_TargetIndex.store(*resetTo, std::memory_order_release);
    return;
  }
  from = std::max(0, from);
  to = std::min(to, HistoryState().m_ChangeList.Count());
  if (!RangeHasRamps(from, to)) to = from;
  if (from >= to && !resetTo) return;
  ChartStep step{e, from, to, resetTo};
  CDeferredFrees frees;
  if (e->m_pChart != nullptr) frees.Reserve(RampRecordCount(*e->m_pChart));
  e->RunOnChart(&RunChartStep, &step, frees);
}

// The changes that action.Apply(remove, ...) takes out, as [first, end).
std::pair<int, int> AppliedRemovals(const CUserAction& action, const TTypedList<CChange>& remove) {
  const int count = HistoryState().m_ChangeList.Count();
  const int from = action.IsClearPrevious()
                       ? 0
                       : std::max(0, HistoryState().m_TargetIndex.load(std::memory_order_acquire) + 1);
  return {from, from + std::max(0, std::min(remove.Count(), count - from))};
}

// Applies an undo (remove = m_pAdded) or a redo (remove = m_pRemoved), its ramps detached first.
// Holding m_HistoryMutex.
void ApplyAction(const CUserAction& action, const TTypedList<CChange>& remove,
                 const TTypedList<CChange>& insert) {
  const auto [from, to] = AppliedRemovals(action, remove);
  StepOnChart(from, to, std::nullopt);
  action.Apply(remove, insert);
}

bool AnyModeOrHold() {
  return HistoryState().m_bCombineHold.load() || HistoryState().m_bCombineMode.load() || HistoryState().m_bTimeHold.load() ||
         HistoryState().m_bTimeMode.load();
}

}  // namespace

void ResetEngine(std::int32_t index) { StepOnChart(0, 0, index); }

void SetHistoryPump(void (*pump)()) { HistoryState().m_pPump.store(pump, std::memory_order_release); }

void SetRecordNotice(void (*notice)()) { HistoryState().m_pRecordNotice.store(notice, std::memory_order_release); }

void SetDrawnChart(std::int32_t (*position)(), void (*shape)(CChartShape& shape, const CLocation& followed)) {
  HistoryState().m_pDrawnShape.store(shape, std::memory_order_release);
  HistoryState().m_pDrawnPosition.store(position, std::memory_order_release);
}

bool LocationAtTarget(CLocation& location) {
  const auto position = HistoryState().m_pDrawnPosition.load(std::memory_order_acquire);
  const auto drawnShape = HistoryState().m_pDrawnShape.load(std::memory_order_acquire);
  if (position == nullptr || drawnShape == nullptr) return true;
  const TTypedList<CChange>& list = HistoryState().m_ChangeList;
  const std::int32_t from = std::max(position(), -1);
  const std::int32_t to = std::min(HistoryState().m_TargetIndex.load(std::memory_order_acquire), list.Count() - 1);
  const auto structural = [&list](std::int32_t i) {
    return dynamic_cast<const CInsOrDel*>(list.Get(i)) != nullptr || dynamic_cast<const CModifyConnection*>(list.Get(i)) != nullptr;
  };
  bool moves = false;
  for (std::int32_t i = std::min(from, to) + 1; i <= std::max(from, to) && i < list.Count() && !moves; ++i) moves = structural(i);
  if (!moves || from >= list.Count()) return true;
  // The drawn chart's shape stepped as the drawn chart will step it: forward through the changes
  // it has still to take in, or back through those it shows beyond the target.
  CChartShape shape;
  drawnShape(shape, location);
  for (std::int32_t i = from + 1; i <= to; ++i) shape.Follow(*list.Get(i), false);
  for (std::int32_t i = from; i > to; --i) shape.Follow(*list.Get(i), true);
  const std::optional<CLocation> followed = shape.Followed();
  if (!followed) return false;
  location.m_Group = followed->m_Group;
  location.m_SubGroup = followed->m_SubGroup;
  location.m_Series = followed->m_Series;
  location.m_Index = followed->m_Index;
  return true;
}

void SetRefusalNotice(void (*notice)(CHistoryRefusal what)) {
  HistoryState().m_pRefusalNotice.store(notice, std::memory_order_release);
}

void PumpHistory() {
  if (auto pump = HistoryState().m_pPump.load(std::memory_order_acquire))
    pump();
  else
    Sleep(1);
}

bool EngineAtTarget() {
  const TProcessingThrd* e = Engine();
  if (e == nullptr) return true;
  const std::int32_t target = HistoryState().m_TargetIndex.load(std::memory_order_acquire);
  // A merged value the engine has not applied yet counts as a change still to come.
  return e->m_AppliedIndex.load(std::memory_order_acquire) == target &&
         e->m_ReplayIndex.load(std::memory_order_acquire) == target &&
         e->m_NextIndex.load(std::memory_order_acquire) == target &&
         !HistoryState().m_bReExecutePending.load(std::memory_order_acquire);
}

bool HistoryEditAllowed() { return !Paused() || EngineNotBeyondTarget(); }

namespace {

// Whether a component of the engine's chart steps a ramp, whose frames write its settings. Holding
// m_HistoryMutex (ramps start and end with it held).
bool ChartRunsRamps() {
  const TProcessingThrd* e = Engine();
  if (e == nullptr || e->m_pChart == nullptr) return false;
  for (const CComponentGroup* g : *e->m_pChart->m_pGroups)
    for (const CComponentSubGroup* sg : *g->m_pSubGroups)
      for (const CComponentSeries* s : *sg->m_pSeries)
        for (const CComponent* c : *s->m_pItems)
          if (!c->m_pGradMods->Empty()) return true;
  return false;
}

// Runs held() with the processing thread suspended at its safe point; false, nothing run, when
// it did not come to rest. GUI thread.
template <typename Held>
bool WithThreadSuspended(const std::function<bool(const std::function<bool()>&)>& wait, Held held) {
  TProcessingThrd* engine = Engine();
  const bool running = engine != nullptr && !engine->Finished();
  if (running) {
    engine->RequestSuspend();
    if (!wait([engine] { return engine->Suspended() || engine->Finished(); })) {
      engine->Resume();  // withdraws the request
      return false;
    }
  }
  held();
  if (running && engine->Suspended()) engine->Resume();
  return true;
}

void TakeRampedSettings(void* context) noexcept { static_cast<CRampedSettingsCopy*>(context)->Take(); }

}  // namespace

bool RunWithEngineHeld(const std::function<bool(const std::function<bool()>&)>& wait,
                       const std::function<void()>& work, bool readsOnly, CRampedSettingsCopy* ramped) {
  return WithThreadSuspended(wait, [&] {
    const auto lock = LockHistory();
    // The structure and the settings change only with the list held; frames write settings only
    // while a ramp runs. A reader leaves the chart to the callback otherwise, and while the host
    // runs the cycles also during a ramp: the callback copies the ramped settings for it between
    // two frames.
    bool hold = !readsOnly;
    if (readsOnly && ChartRunsRamps()) {
      hold = true;
      if (ramped != nullptr && HostRunsCycles() && ramped->Prepare(*Engine()->m_pChart)) {
        CDeferredFrees frees;
        Engine()->RunOnChart(&TakeRampedSettings, ramped, frees);
        hold = false;
      }
    }
    const auto chart = LockChartIf(hold);
    work();
  });
}

bool RunWithComponentHeldOut(const std::function<bool(const std::function<bool()>&)>& wait,
                             CComponent& component, const std::function<void()>& work) {
  TProcessingThrd* engine = Engine();
  // A card the host serves is retried by requests the host's housekeeping carries out while its
  // cycles go on (its channels taken anew, or a reload once it stopped); another card queues a
  // reopen. Either needs only the card out of the frames.
  if (engine == nullptr || !HostRunsCycles()) return RunWithEngineHeld(wait, work);
  return WithThreadSuspended(wait, [&] {
    // The list held: no change applies and the structure stays, so the component stays where the
    // frames pass it over, and nothing but work touches it.
    const auto lock = LockHistory();
    CDeferredFrees frees;  // the steps retire nothing
    engine->HoldOut(component, frees);
    // Back into the frames, with what work made, at a cycle's start (also when work throws).
    struct Back {
      TProcessingThrd& engine;
      CDeferredFrees& frees;
      ~Back() { engine.PutBack(frees); }
    } back{*engine, frees};
    work();
  });
}

void DiscardChange(int index) {
  CChange* change = HistoryState().m_ChangeList.Get(index);
  if (TProcessingThrd* e = Engine()) {
    if (e->m_pPendingGradual == change) e->m_pPendingGradual = nullptr;
    if (e->m_pCurrentChange == change) e->m_pCurrentChange = nullptr;
  }
  if (HistoryState().m_pChangeToTime == change) HistoryState().m_pChangeToTime = nullptr;
  if (HistoryState().m_pMergeChange == change) {
    HistoryState().m_pMergeChange = nullptr;
    HistoryState().m_bMergeWindow = false;
  }
  HistoryState().m_ChangeList.Delete(index);
  // A mark after it moves down to its place.
  LowerReExecuteFloor(index);
}

namespace {

bool RecordChange(std::unique_ptr<CChange> change, bool opensMerge, bool loading);

// A setting change recorded while a history command moved the chart took its old values from
// the chart before the move: with the engine at the target, and no ramp moving the component's
// settings, it takes them from the component as it now stands.
void TakeOldValuesAtTarget(CChange& change) {
  auto* setting = dynamic_cast<CModifyComp*>(&change);
  TProcessingThrd* e = Engine();
  if (setting == nullptr || !setting->m_pChange || e == nullptr || e->m_pChart == nullptr || !EngineAtTarget())
    return;
  // Changes apply, and ramps start, only with the list held.
  const auto lock = LockHistory();
  CComponent* component = e->m_pChart->GetComponent(&setting->m_Location);
  if (component == nullptr || !component->m_pGradMods->Empty()) return;
  const CSettings* live = component->GetSettings();
  if (const CBaseSettingInfo* info = live != nullptr ? live->GetInfoAt(setting->m_pChange->m_Index) : nullptr)
    (void)setting->m_pChange->TakeOldValuesFrom(info);
}

}  // namespace

CHistoryCommandScope::CHistoryCommandScope() { ++HistoryState().m_CommandDepth; }

CHistoryCommandScope::~CHistoryCommandScope() {
  CHistoryState& history = HistoryState();
  if (history.m_CommandDepth == 1) {
    // Still counted as running, so that what the recordings' own waits let in queues behind them.
    for (std::size_t i = 0; i < history.m_QueuedChanges.size(); ++i) {
      CHistoryState::CQueuedChange queued = std::move(history.m_QueuedChanges[i]);
      bool recorded = false;
      try {
        if (queued.m_pChange && (!queued.m_Locate || queued.m_Locate(*queued.m_pChange))) {
          TakeOldValuesAtTarget(*queued.m_pChange);
          recorded = RecordChange(std::move(queued.m_pChange), queued.m_bOpensMerge, queued.m_bLoading);
        }
      } catch (...) {
        // Out of memory: the change is lost, the history stays whole.
      }
      // Its recorder took it as recorded when it queued: what it shows goes back.
      if (!recorded && queued.m_RefusedLater) queued.m_RefusedLater();
    }
    history.m_QueuedChanges.clear();
  }
  --history.m_CommandDepth;
}

bool UpdateChangeList(std::unique_ptr<CChange> change, bool opensMerge, bool loading,
                      std::function<void()> refusedLater, std::function<bool(CChange&)> locate) {
  if (change && HistoryState().m_CommandDepth > 0) {
    HistoryState().m_QueuedChanges.push_back(
        {std::move(change), opensMerge, loading, std::move(refusedLater), std::move(locate)});
    return true;
  }
  if (change && locate && !locate(*change)) return false;
  return RecordChange(std::move(change), opensMerge, loading);
}

namespace {

bool RecordChange(std::unique_ptr<CChange> change, bool opensMerge, bool loading) {
  struct Notice {
    ~Notice() {
      if (auto notice = HistoryState().m_pRecordNotice.load(std::memory_order_acquire)) notice();
    }
  } notice;
  if (!change) return false;
  // A rate no sub-group may hold is never recorded (the components would size tables by it).
  if (const auto* rate = dynamic_cast<const CModifySRate*>(change.get()))
    if (!CRates::IsSubGroupRate(rate->m_OldRate) || !CRates::IsSubGroupRate(rate->m_NewRate)) return false;
  auto* setting = dynamic_cast<CModifyComp*>(change.get());
  // Only the modification that opened the window takes merged values, never an older one of the
  // same setting.
  const bool merge = HistoryState().m_bMergeWindow && setting != nullptr && HistoryState().m_pMergeChange != nullptr &&
                     HistoryState().m_pMergeChange->SameSetting(*setting) &&
                     HistoryState().m_ChangeList.IndexOf(HistoryState().m_pMergeChange) >= 0;
  const bool newEdit = !merge && !HistoryState().m_bEditOpen;
  if (newEdit) {
    // A new edit cuts the changes after the target: the engine must have undone them first. Waited
    // for before the redo steps and the merge window go, so that an edit refused here (Pause keeps
    // the engine beyond the target) leaves them; the check holding the list below catches a cycle
    // that applied beyond the target meanwhile.
    if (!WaitFor([] { return NavigationFollowed() && EngineNotBeyondTarget(); })) return Refused(CHistoryRefusal::kEdit);
  }
  DropRedoActions();
  if (merge) {
    {
      const auto lock = LockHistory();
      HistoryState().m_pMergeChange->MergeFrom(*setting, HistoryState().m_ChangeList.IndexOf(HistoryState().m_pMergeChange));
    }
    if (!HistoryState().m_UserActions.Empty()) {
      TTypedList<CChange>& added = *HistoryState().m_UserActions.Last()->m_pAdded;
      if (!added.Empty())
        if (auto* clone = dynamic_cast<CModifyComp*>(added.Last()))
          if (clone->SameSetting(*setting) && clone->m_pChange && setting->m_pChange)
            clone->m_pChange->CopyValueFrom(setting->m_pChange.get());
    }
    if (HistoryState().m_pChangeToTime == HistoryState().m_pMergeChange) HistoryState().m_pChangeToTime = nullptr;
    HistoryState().m_bChangeRecorded = true;
    return true;
  }
  if (HistoryState().m_bMergeWindow) {
    EndChangeMerge();
    HistoryState().m_bMergeWindow = false;
    HistoryState().m_pMergeChange = nullptr;
  }
  const std::uint8_t kind = change->m_Kind;
  CChange* raw = change.get();
  {
    auto lock = LockHistory();
    const auto joins = [] { return HistoryState().m_bEditOpen && !HistoryState().m_UserActions.Empty(); };
    // The cut below drops the changes after the target: a cycle that read the target before it
    // moved back may have applied beyond it while this thread waited for the list.
    while (!joins() && !EngineNotBeyondTarget()) {
      lock.unlock();
      const bool back = WaitFor(EngineNotBeyondTarget);
      lock.lock();
      if (!back) return Refused(CHistoryRefusal::kEdit);
    }
    if (joins()) {
      HistoryState().m_UserActions.Last()->m_pAdded->Add(change->Clone().release());
    } else {
      ++HistoryState().m_CurrentAction;
      CUserAction* action =
          CUserAction::Record(raw, HistoryState().m_bCombineMode.load(), HistoryState().m_bTimeMode.load(), 0);
      const std::int32_t target = HistoryState().m_TargetIndex.load(std::memory_order_acquire);
      const int tail = HistoryState().m_ChangeList.Count() - 1 - target;
      StepOnChart(target + 1, HistoryState().m_ChangeList.Count(), std::nullopt);
      for (int i = 0; i < tail; ++i) {
        action->RecordAfter();
        DiscardChange(target + 1);
      }
    }
    HistoryState().m_ChangeList.Add(change.release());
    HistoryState().m_TargetIndex.store(HistoryState().m_ChangeList.Count() - 1, std::memory_order_release);
  }
  HistoryState().m_bEditOpen = kind != 0;
  // Kept current while the edit is open too, so that an edit another command interrupts still
  // records where it ends.
  HistoryState().m_UserActions.Last()->m_Position = HistoryState().m_TargetIndex.load();
  if (opensMerge && setting != nullptr) HistoryState().m_pMergeChange = setting;
  if (!opensMerge && !loading && kind == 0) HistoryState().m_pChangeToTime = HistoryState().m_ChangeList.Get(FirstIndexOfLastEdit());
  HistoryState().m_bChangeRecorded = true;
  (void)raw;
  return true;
}

}  // namespace

void EndChangeMerge() {
  if (HistoryState().m_ChangeList.Empty() || !HistoryState().m_bMergeWindow) return;
  if (dynamic_cast<CModifyComp*>(HistoryState().m_ChangeList.Last()) == nullptr) return;
  HistoryState().m_bMergeWindow = false;
  HistoryState().m_pMergeChange = nullptr;
  HistoryState().m_pChangeToTime = HistoryState().m_ChangeList.Last();
}

void ClearLastChangeCombine() {
  // The engine reads only delays and loops of the changes, never the combined byte.
  if (!HistoryState().m_ChangeList.Empty()) HistoryState().m_ChangeList.Last()->m_bCombined = false;
}

void HoldKeyDown(int key) {
  if (key == kVkF5) HistoryState().m_bPauseHold = true;
  if (key == kVkF6) HistoryState().m_bCombineHold = true;
  if (key == kVkF7) HistoryState().m_bTimeHold = true;
}

void HoldKeyUp(int key) {
  if (key == kVkF5) {
    HistoryState().m_bPauseHold = false;
  } else if (key == kVkF6) {
    HistoryState().m_bCombineHold = false;
    if (!HistoryState().m_bTimeHold) ClearLastChangeCombine();
  } else if (key == kVkF7) {
    HistoryState().m_bTimeHold = false;
    if (!HistoryState().m_bCombineHold) ClearLastChangeCombine();
  }
}

void SetCombineMode(bool on) {
  HistoryState().m_bCombineMode = on;
  if (!AnyModeOrHold()) ClearLastChangeCombine();
}

void SetTimeMode(bool on) {
  HistoryState().m_bTimeMode = on;
  if (!AnyModeOrHold()) ClearLastChangeCombine();
}

bool CanUndo() { return HistoryState().m_CurrentAction >= 0 && HistoryState().m_CurrentAction < HistoryState().m_UserActions.Count(); }
bool CanRedo() { return HistoryState().m_CurrentAction < HistoryState().m_UserActions.Count() - 1; }

bool Undo() {
  if (!CanUndo()) return false;
  const CHistoryCommandScope command;
  CUserAction* action = HistoryState().m_UserActions.Get(HistoryState().m_CurrentAction);
  const std::int32_t before = HistoryState().m_TargetIndex.load();
  const std::int32_t target =
      HistoryState().m_CurrentAction > 0 ? HistoryState().m_UserActions.Get(HistoryState().m_CurrentAction - 1)->m_Position : HistoryState().m_HistoryBase;
  if (action->IsClearPrevious()) {
    // The engine is put at the target without applying anything: it must have finished what it
    // was asked first.
    if (!WaitFor(EngineAtTarget)) return Refused(CHistoryRefusal::kUndo);
    const auto lock = LockHistory();
    // One step at a cycle's start puts the engine at the target and takes the ramps of the
    // changes about to leave out of the chart (nothing runs between: the list is held).
    const auto [from, to] = AppliedRemovals(*action, *action->m_pAdded);
    StepOnChart(from, to, target);
    action->Apply(*action->m_pAdded, *action->m_pRemoved);
  } else {
    // Only the target moves back: the engine leaves whatever it is replaying (a timed step, an
    // endless loop) and undoes what lies after the target. The action's changes leave the list
    // once it has, so that no change it is applying is taken out.
    HistoryState().m_TargetIndex.store(target, std::memory_order_release);
    if (!action->m_pAdded->Empty() && !WaitFor(EngineAtTarget)) {
      HistoryState().m_TargetIndex.store(before, std::memory_order_release);
      return Refused(CHistoryRefusal::kUndo);
    }
    const auto lock = LockHistory();
    ApplyAction(*action, *action->m_pAdded, *action->m_pRemoved);
  }
  --HistoryState().m_CurrentAction;
  HistoryState().m_bEditOpen = false;
  if (HistoryState().m_CurrentAction != 0) {
    if (HistoryState().m_bCombineMode.load() != action->m_bCombine) SetCombineMode(action->m_bCombine);
    if (HistoryState().m_bTimeMode.load() != action->m_bTime) SetTimeMode(action->m_bTime);
  }
  return true;
}

bool Redo() {
  if (!CanRedo()) return false;
  const CHistoryCommandScope command;
  CUserAction* action = HistoryState().m_UserActions.Get(HistoryState().m_CurrentAction + 1);
  if (action->IsClearPrevious()) {
    if (!WaitFor(EngineAtTarget)) return Refused(CHistoryRefusal::kRedo);
    const auto lock = LockHistory();
    // The engine goes to the start before the cleared changes leave (nothing runs between).
    const auto [from, to] = AppliedRemovals(*action, *action->m_pRemoved);
    StepOnChart(from, to, -1);
    action->Apply(*action->m_pRemoved, *action->m_pAdded);
  } else {
    if (!action->m_pRemoved->Empty() || !action->m_pAdded->Empty())
      if (!WaitFor(EngineNotBeyondTarget)) return Refused(CHistoryRefusal::kRedo);
    const auto lock = LockHistory();
    ApplyAction(*action, *action->m_pRemoved, *action->m_pAdded);
    HistoryState().m_TargetIndex.store(std::min(action->m_Position, HistoryState().m_ChangeList.Count() - 1),
                        std::memory_order_release);
  }
  ++HistoryState().m_CurrentAction;
  HistoryState().m_bEditOpen = false;
  if (HistoryState().m_bCombineMode.load() != action->m_bCombine) SetCombineMode(action->m_bCombine);
  if (HistoryState().m_bTimeMode.load() != action->m_bTime) SetTimeMode(action->m_bTime);
  return true;
}

const char* UndoCaption() {
  if (!CanUndo()) return "Undo";
  const CUserAction* a = HistoryState().m_UserActions.Get(HistoryState().m_CurrentAction);
  if (!a->m_pAdded->Empty()) return "Undo modification";
  if (a->IsClearPrevious()) return "Undo clear previous mods";
  if (!a->m_pRemoved->Empty()) return "Undo clear following mods";
  const std::int32_t previous =
      HistoryState().m_CurrentAction > 0 ? HistoryState().m_UserActions.Get(HistoryState().m_CurrentAction - 1)->m_Position : HistoryState().m_HistoryBase;
  return previous > a->m_Position ? "Undo going back" : "Undo going forward";
}

const char* RedoCaption() {
  if (!CanRedo()) return "Redo";
  const CUserAction* a = HistoryState().m_UserActions.Get(HistoryState().m_CurrentAction + 1);
  if (!a->m_pAdded->Empty()) return "Redo modification";
  if (a->IsClearPrevious()) return "Redo clear previous mods";
  if (!a->m_pRemoved->Empty()) return "Redo clear following mods";
  return a->m_Position <= HistoryState().m_TargetIndex.load() ? "Redo going back" : "Redo going forward";
}

void ClearUndoRedo() {
  HistoryState().m_UserActions.Clear();
  HistoryState().m_CurrentAction = -1;
  HistoryState().m_HistoryBase = HistoryState().m_TargetIndex.load();
}

bool GoBack() {
  std::int32_t target = HistoryState().m_TargetIndex.load();
  if (target < 0) return false;
  HistoryState().m_bNavigating = true;
  HistoryState().m_bMergeWindow = false;
  HistoryState().m_pMergeChange = nullptr;
  --target;
  while (target >= 0 && HistoryState().m_ChangeList.Get(target)->m_bCombined) --target;
  HistoryState().m_TargetIndex.store(target, std::memory_order_release);
  RecordNavigationAction();
  return true;
}

bool GoForward() {
  const int count = HistoryState().m_ChangeList.Count();
  const std::int32_t target = HistoryState().m_TargetIndex.load();
  if (count - 2 < target) return false;
  HistoryState().m_bNavigating = true;
  HistoryState().m_bMergeWindow = false;
  HistoryState().m_pMergeChange = nullptr;
  int i = target + 1;
  while (i < count - 1 && HistoryState().m_ChangeList.Get(i)->m_bCombined) ++i;
  HistoryState().m_TargetIndex.store(i, std::memory_order_release);
  RecordNavigationAction();
  return true;
}

void RecordNavigationAction() { NewAction(0, HistoryState().m_TargetIndex.load()); }

bool ClearPreviousMods() {
  const CHistoryCommandScope command;
  if (HistoryState().m_TargetIndex.load() < 0) return false;
  if (!WaitFor(EngineAtTarget)) return Refused(CHistoryRefusal::kClearPrevious);
  CUserAction* action = NewAction(0, -1);
  const auto lock = LockHistory();
  const std::int32_t target = HistoryState().m_TargetIndex.load();
  // The engine goes to the start, and the ramps of the cut changes stop, before they are copied
  // and freed (nothing runs between: the list is held).
  StepOnChart(0, target + 1, -1);
  TTypedList<CChange>& list = HistoryState().m_ChangeList;
  for (int i = 0; i <= target; ++i) action->m_pRemoved->Add(list.Get(i)->Clone().release());
  for (int i = target + 1; i < list.Count(); ++i) action->m_KeptLoopBacks.push_back(list.Get(i)->m_LoopBackIndex);
  CUserAction::CutFront(target + 1);
  return true;
}

bool ClearFollowingMods() {
  const CHistoryCommandScope command;
  // Cut after the target once the engine stands there, so that the target stays in the list and
  // no applied change is cut.
  if (HistoryState().m_TargetIndex.load() >= HistoryState().m_ChangeList.Count() - 1) return false;
  if (!WaitFor(EngineAtTarget)) return Refused(CHistoryRefusal::kClearFollowing);
  const std::int32_t target = HistoryState().m_TargetIndex.load();
  CUserAction* action = NewAction(1, target);
  const auto lock = LockHistory();
  StepOnChart(target + 1, HistoryState().m_ChangeList.Count(), std::nullopt);
  while (HistoryState().m_ChangeList.Count() > target + 1) {
    action->m_pRemoved->Add(HistoryState().m_ChangeList.Get(target + 1)->Clone().release());
    DiscardChange(target + 1);
  }
  return true;
}

void DiscardAllChanges() {
  StepOnChart(0, HistoryState().m_ChangeList.Count(), std::nullopt);
  while (!HistoryState().m_ChangeList.Empty()) DiscardChange(HistoryState().m_ChangeList.Count() - 1);
}

void ClearHistory() {
  {
    const auto lock = LockHistory();
    StepOnChart(0, HistoryState().m_ChangeList.Count(), -1);
    while (!HistoryState().m_ChangeList.Empty()) DiscardChange(HistoryState().m_ChangeList.Count() - 1);
    HistoryState().m_bReExecutePending.store(false, std::memory_order_release);  // no marked change is left
  }
  HistoryState().m_UserActions.Clear();
  HistoryState().m_CurrentAction = -1;
  HistoryState().m_HistoryBase = -1;
  HistoryState().m_bEditOpen = false;
  HistoryState().m_bMergeWindow = false;
  HistoryState().m_pMergeChange = nullptr;
  HistoryState().m_pChangeToTime = nullptr;
  HistoryState().m_bNavigating = false;
  HistoryState().m_LoopStartIndex = -1;
  HistoryState().m_bLoopArmed = false;
}

void TakeComponentNotices(TTypedList<CComponent>& deleted, TTypedList<CComponent>& created,
                          bool takeCreated) {
  const auto lock = LockHistory();
  for (CComponent* c : EngineState().m_JustDeleted) deleted.Add(c);
  EngineState().m_JustDeleted.Clear();
  if (!takeCreated) return;
  for (CComponent* c : EngineState().m_JustCreated) created.Add(c);
  EngineState().m_JustCreated.Clear();
}

namespace {

// Copies the ramped ranges of each listed icon whose component moved (room reserved in m_Moved),
// with the chart held.
void CopyRampRanges(void* context) noexcept {
  for (CRampedCopy* c : *static_cast<const std::vector<CRampedCopy*>*>(context)) {
    if (!c->m_pComponent->m_bCtrlrChanged.exchange(false, std::memory_order_acq_rel)) continue;
    for (const CBaseSettingInfo* record : *c->m_pComponent->m_pGradMods) {
      CBaseSettingInfo* info = c->m_pCopy->GetInfoAt(record->m_Index);
      if (info != nullptr && info->CopyRangeFrom(record)) c->m_Moved.push_back({record->m_Index, record->m_PageIndex});
    }
  }
}

}  // namespace

void CopyRampedSettings(std::vector<CRampedCopy>& copies, std::chrono::milliseconds wait) {
  for (CRampedCopy& c : copies) c.m_Moved.clear();
  TProcessingThrd* e = Engine();
  if (e == nullptr || e->m_pChart == nullptr) return;
  // With the list busy the moved flags stay for the next refresh.
  std::unique_lock<std::mutex> history(HistoryState().m_HistoryMutex, std::try_to_lock);
  if (!history.owns_lock()) return;
  std::vector<CRampedCopy*> moved;
  for (CRampedCopy& c : copies) {
    // Compared by address before anything of it is read (the structure changes only with the list
    // held, and so do the records).
    if (c.m_pComponent == nullptr || e->m_pChart->GetComponent(&c.m_At) != c.m_pComponent) continue;
    if (!c.m_pComponent->m_bCtrlrChanged.load(std::memory_order_acquire)) continue;
    c.m_Moved.reserve(static_cast<std::size_t>(c.m_pComponent->m_pGradMods->Count()));
    moved.push_back(&c);
  }
  if (moved.empty()) return;
  if (HostRunsCycles()) {
    // One step for all of them, at a cycle's start, between the frames that step the records; a
    // host that stalls costs this refresh the one short wait.
    CDeferredFrees frees;
    e->TryRunOnChart(&CopyRampRanges, &moved, frees, wait);
    return;
  }
  // The GUI thread waits for nobody here: with the chart busy the flags stay for the next refresh.
  std::unique_lock<std::mutex> chart(HistoryState().m_ChartMutex, std::try_to_lock);
  if (chart.owns_lock()) CopyRampRanges(&moved);
}

std::vector<CRampedSetting> CopyRampedSettings(CComponent* component, const CLocation& at, CSettings& copy) {
  std::vector<CRampedCopy> one{{component, at, &copy, {}}};
  CopyRampedSettings(one);
  return std::move(one.front().m_Moved);
}

}  // namespace tarvex
