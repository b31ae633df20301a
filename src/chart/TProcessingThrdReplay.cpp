// The processing thread's replay of the modification list: PlayModifications moves the replay
// position toward the target, waiting each change's delay in the timed group's stream time,
// sending the replay back to a loop's start as often as the loop asks and starting gradual
// changes; ExecuteChanges then applies (or, going back, undoes) every change between the applied
// and the replay position. Both run inside the engine's locked cycle.

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>

#include "chart/CChange.h"
#include "chart/CModifyComp.h"
#include "chart/COpener.h"
#include "chart/EngineState.h"
#include "chart/TProcessingThrd.h"

namespace tarvex {

namespace {

// The target, kept within the list: the GUI keeps it there, and a position past the end must
// never index the list.
std::int32_t ClampedTarget(CHistoryState& history) {
  const std::int32_t target = history.m_TargetIndex.load(std::memory_order_acquire);
  const std::int32_t last = history.m_ChangeList.Count() - 1;
  return target < -1 ? -1 : (target > last ? last : target);
}

}  // namespace

void TProcessingThrd::ResyncReplay() {
  const std::int32_t target = ClampedTarget(m_History);
  m_StepElapsed = 0.0;
  m_LoopCount = -1;
  m_StepDuration = 0;
  m_NextIndex.store(target, std::memory_order_release);
  m_ReplayIndex.store(target, std::memory_order_release);
  m_StepStartTick = EngineTickCount();
}

void TProcessingThrd::PlayModifications(bool inCallback) {
  bool pendingCancelled = false;
  const std::int32_t target = ClampedTarget(m_History);
  std::int32_t next = m_NextIndex.load(std::memory_order_acquire);
  // The target moved back (undo, Back, a cut list), or onto a loop end being waited for: the
  // replay jumps there and ExecuteChanges undoes what lies after it.
  if (target < next || (target == next && m_bLoopBack) || next >= m_History.m_ChangeList.Count()) {
    ResyncReplay();
    next = target;
  }
  if (m_ReplayIndex.load(std::memory_order_acquire) != next) {
    // A waited-for ramp runs over its whole delay: while the changes before it apply late (files
    // still opening, or made by the processing thread) and its ramp has not started, its delay
    // does not run.
    const CChange* waited = m_pPendingGradual != nullptr                          ? m_pPendingGradual
                            : next >= 0 && next < m_History.m_ChangeList.Count() ? m_History.m_ChangeList.Get(next)
                                                                                 : nullptr;
    if (waited != nullptr && waited->IsGradual()) {
      const auto* gradual = static_cast<const CModifyComp*>(waited);
      if (gradual->m_bStartPending && !gradual->m_bBackground) {
        m_StepElapsed = 0.0;
        m_StepStartTick = EngineTickCount();
        return;
      }
    }
    if (static_cast<double>(m_StepDuration) > m_StepElapsed) return;
  }
  // Dropping the ramp frees its record: only a lent step with room for it drops it in the callback.
  if (m_pPendingGradual != nullptr && inCallback &&
      !(m_bInLentStep && static_cast<const CModifyComp*>(m_pPendingGradual)->EndsRampInCallback())) {
    m_bHandOver.store(true, std::memory_order_release);
    return;
  }
  if (m_pPendingGradual != nullptr) {
    // A gradual loop end is never applied on a looping pass: its ramp is dropped and the
    // setting goes back to the value before it.
    m_bLoopBack = false;
    pendingCancelled = true;
    CChange* pending = m_pPendingGradual;
    m_pPendingGradual = nullptr;
    ++m_RampSteps;
    try {
      static_cast<CModifyComp*>(pending)->ApplyValue(true);
    } catch (const std::exception& e) {
      m_LastCycleError = e.what();  // its component is gone: nothing ramps any more
    }
  }
  bool jumped = m_bLoopBack;
  while (next != target) {
    if (inCallback) {
      const CChange* coming = m_History.m_ChangeList.Get(next + 1);
      // Starting its ramp makes a record: only a lent step that prepared it reaches it.
      if (coming->IsGradual() && coming->m_Duration != 0 &&
          !(m_bInLentStep && static_cast<const CModifyComp*>(coming)->RampReady())) {
        m_bHandOver.store(true, std::memory_order_release);
        return;
      }
    }
    m_StepElapsed = 0.0;
    m_StepStartTick = EngineTickCount();
    m_StepDuration = 0;
    m_bLoopBack = false;
    m_ReplayIndex.store(next, std::memory_order_release);
    // Back at a loop's start with no delay before its first change: this cycle undoes the pass,
    // the next one plays it again, so that every pass is applied and a loop without delays
    // takes a cycle per pass instead of spinning the engine.
    if (jumped && m_History.m_ChangeList.Get(next + 1)->m_Duration == 0) {
      m_NextIndex.store(next, std::memory_order_release);
      return;
    }
    jumped = false;
    ++next;
    CChange* c = m_History.m_ChangeList.Get(next);
    if (c->m_LoopBackIndex >= 0) {
      if (m_LoopCount == -1) m_LoopCount = c->m_RepeatCount;
      --m_LoopCount;
      if (m_LoopCount == 0) {
        m_LoopCount = -1;
      } else if (c->m_LoopBackIndex <= next) {
        next = c->m_LoopBackIndex - 1;
        m_bLoopBack = true;
      } else {
        // A loop start after its end (a damaged chart) plays as no loop.
        m_LoopCount = -1;
      }
    }
    m_NextIndex.store(next, std::memory_order_release);
    m_StepDuration = c->m_Duration;
    // A loop end without a delay sends the replay back in the next cycle.
    if (m_bLoopBack && c->m_Duration == 0) return;
    if (c->m_Duration != 0) {
      if (c->IsGradual()) {
        auto* gradual = static_cast<CModifyComp*>(c);
        if (gradual->m_bBackground) m_StepDuration = 0;
        // ExecuteChanges starts the ramp after it has applied the changes before this one.
        gradual->m_bSkipCancel = pendingCancelled;
        gradual->m_bStartPending = true;
        if (m_bLoopBack) m_pPendingGradual = c;
      }
      return;
    }
  }
  m_ReplayIndex.store(next, std::memory_order_release);
}

bool TProcessingThrd::TakeMarkedChanges(ChangeStep step) {
  if (!m_History.m_bReExecutePending.exchange(false, std::memory_order_acq_rel)) return false;
  // No mark lies below the floor: a drag's merges look at the last few changes, however long the
  // list has grown.
  const std::int32_t floor =
      std::max<std::int32_t>(0, m_History.m_ReExecuteFloor.exchange(INT32_MAX, std::memory_order_acq_rel));
  const std::int32_t applied = m_AppliedIndex.load(std::memory_order_acquire);
  for (int i = m_History.m_ChangeList.Count() - 1; i > applied && i >= floor; --i)
    if (std::atomic<bool>* mark = m_History.m_ChangeList.Get(i)->ReExecuteMark()) mark->store(false, std::memory_order_release);
  const std::optional<MarkedRange> run = MarkedRun(floor, applied);
  if (!run) return false;
  const std::int32_t marked = run->first;
  // The target has moved before it: it is about to be undone.
  if (marked > m_History.m_TargetIndex.load(std::memory_order_acquire)) {
    for (int i = marked; i <= applied; ++i) m_History.m_ChangeList.Get(i)->ReExecuteMark()->store(false);
    return false;
  }
  if ((step == ChangeStep::kCallback || step == ChangeStep::kLent) && !RunAppliesInCallback(*run, step == ChangeStep::kLent)) {
    LowerReExecuteFloor(marked);
    m_History.m_bReExecutePending.store(true, std::memory_order_release);
    m_bHandOver.store(true, std::memory_order_release);
    return false;
  }
  m_MarkedIndex.store(marked, std::memory_order_release);
  bool ran = false;
  for (int i = marked; i <= applied; ++i) {
    CChange* change = m_History.m_ChangeList.Get(i);
    change->ReExecuteMark()->store(false, std::memory_order_release);
    if (!ApplyOne(change, false, true)) {
      // The GUI is merging into it: the next cycle applies it and those after it again.
      change->ReExecuteMark()->store(true, std::memory_order_release);
      LowerReExecuteFloor(i);
      m_History.m_bReExecutePending.store(true, std::memory_order_release);
      return ran;
    }
    ran = true;
  }
  return ran;
}

std::optional<TProcessingThrd::MarkedRange> TProcessingThrd::MarkedRun(std::int32_t floor, std::int32_t applied) const {
  applied = std::min(applied, m_History.m_ChangeList.Count() - 1);
  // Applying forward again is a repeat only for the run of marked-capable (setting) changes.
  std::int32_t marked = -1;
  for (std::int32_t i = applied; i >= floor; --i) {
    std::atomic<bool>* mark = m_History.m_ChangeList.Get(i)->ReExecuteMark();
    if (mark == nullptr) break;
    if (mark->load(std::memory_order_acquire)) marked = i;
  }
  if (marked < 0) return std::nullopt;
  return MarkedRange{marked, applied};
}

bool TProcessingThrd::RunAppliesInCallback(const MarkedRange& run, bool lent) const {
  for (std::int32_t i = run.first; i <= run.last; ++i) {
    const CChange* change = m_History.m_ChangeList.Get(i);
    // A lent step finds the heavy part of some done already, on their component held out.
    if (!change->AppliesInCallback(false) && !(lent && change->m_Prepared == CChange::Prepared::kApply)) return false;
  }
  return true;
}

bool TProcessingThrd::MarkedRunAppliesInCallback() const {
  if (!m_History.m_bReExecutePending.load(std::memory_order_acquire)) return true;
  const std::int32_t floor = std::max<std::int32_t>(0, m_History.m_ReExecuteFloor.load(std::memory_order_acquire));
  const std::optional<MarkedRange> run = MarkedRun(floor, m_AppliedIndex.load(std::memory_order_acquire));
  return !run || RunAppliesInCallback(*run, false);
}

bool TProcessingThrd::ApplyOne(CChange* change, bool undo, bool again) {
  if (!change->TryClaim()) return false;
  m_pCurrentChange = change;
  // A change refused on its last run changed nothing, so the run the other way has nothing to
  // reverse: a refused insertion, undone, must not delete what stands at its location. Applied
  // again, it is simply tried again.
  if (change->m_bRefused && !again) {
    change->m_bRefused = false;
  } else {
    const std::uint32_t refusals = CChange::RefusalsOnThisThread();
    RunChange(change, undo);
    change->m_bRefused = CChange::RefusalsOnThisThread() != refusals;
  }
  change->Release();
  return true;
}

bool TProcessingThrd::DueRunReady(std::int32_t applied, std::int32_t replay) const {
  const bool forward = replay > applied;
  const std::int32_t step = forward ? 1 : -1;
  int waiting = 0;
  for (std::int32_t at = forward ? applied + 1 : applied; at != (forward ? replay + 1 : replay); at += step) {
    if (at < 0 || at >= m_History.m_ChangeList.Count()) break;
    if (!m_History.m_ChangeList.Get(at)->ReadyToApply(!forward) && ++waiting >= COpener::kSlots / 2) return true;
  }
  return waiting == 0;
}

bool TProcessingThrd::ExecuteChanges(ChangeStep step) {
  // The ramp of the gradual change the replay reached in this cycle starts once the changes
  // before it are applied: a run of changes without delay (Forward, a loop's pass) may insert
  // the component it ramps or give it its rate just before it. Making a ramp's record allocates,
  // so a driver's callback leaves the start to the processing thread, unless it lent a step that
  // prepared the record.
  // False when the start is left to the processing thread.
  auto start = [this, step](CChange* c) {
    if (c == nullptr || !c->IsGradual()) return true;
    auto* gradual = static_cast<CModifyComp*>(c);
    if (!gradual->m_bStartPending) return true;
    const bool lent = step == ChangeStep::kLent && gradual->RampReady();
    if ((step == ChangeStep::kCallback || step == ChangeStep::kLent) && !lent) {
      m_bHandOver.store(true, std::memory_order_release);
      return false;
    }
    gradual->m_bStartPending = false;
    ++m_RampSteps;
    // A change that does not fit the chart ramps nothing; applying it refuses it.
    try {
      gradual->StartGradual(gradual->m_bSkipCancel, lent);
    } catch (const std::exception& e) {
      m_LastCycleError = e.what();
    }
    return true;
  };
  auto startReachedRamp = [this, &start] {
    const std::int32_t next = m_NextIndex.load(std::memory_order_acquire);
    if (next >= 0 && next < m_History.m_ChangeList.Count()) start(m_History.m_ChangeList.Get(next));
    start(m_pPendingGradual);
  };
  const bool windowReads = m_Engine.m_bUpdating.load(std::memory_order_seq_cst);
  if (m_History.m_bPauseHold.load(std::memory_order_acquire) ||
      m_History.m_bPauseMode.load(std::memory_order_acquire) || windowReads) {
    // A lent step the window's reading holds back is lent again once it lets go.
    if (windowReads && step == ChangeStep::kLent) m_bLentStepHeldBack = true;
    m_Direction = 0;
    startReachedRamp();
    return false;
  }
  bool ran = TakeMarkedChanges(step);
  // A re-application left for later (to this thread, or to the next cycle) comes first: a change
  // applied after it would end the run the marks are looked for in.
  if (m_History.m_bReExecutePending.load(std::memory_order_acquire)) {
    m_Direction = 0;
    return ran;
  }
  const std::int32_t replay = m_ReplayIndex.load(std::memory_order_acquire);
  std::int32_t applied = m_AppliedIndex.load(std::memory_order_acquire);
  m_Direction = replay - applied;
  if (m_Direction == 0) {
    startReachedRamp();
    return ran;
  }
  const bool forward = m_Direction > 0;
  if (!m_bOpenInPlace && !DueRunReady(applied, replay)) {
    m_Direction = 0;
    return ran;
  }
  while (applied != replay) {
    const std::int32_t at = forward ? applied + 1 : applied;
    if (at < 0 || at >= m_History.m_ChangeList.Count()) break;
    CChange* change = m_History.m_ChangeList.Get(at);
    // A background change the replay moved past before the changes ahead of it were applied
    // (they applied late) starts its ramp now that they are; applying it moves nothing.
    if (forward && at < m_NextIndex.load(std::memory_order_acquire) && change->IsGradual() &&
        static_cast<const CModifyComp*>(change)->m_bBackground && !start(change)) {
      m_Direction = 0;
      return ran;
    }
    // The callback leaves a change that allocates or waits to the processing thread; that thread
    // makes a change's component outside the lock before it applies it.
    // A structural step applies one such change at least, and lets go of the chart before a
    // further one once it has held it an eighth of a period: the rest follow in later steps.
    // A lent step applies the one change it was prepared for (then no other such change).
    const bool lent = step == ChangeStep::kLent && change == m_pLentChange && m_bLentUndo == !forward;
    if (lent) m_pLentChange = nullptr;
    // A lent step also ends a ramp, retiring its record into the step's frees.
    const bool endsRamp = step == ChangeStep::kLent && change->IsGradual() &&
                          static_cast<const CModifyComp*>(change)->EndsRampInCallback();
    const bool handOver = step == ChangeStep::kCallback || step == ChangeStep::kLent
                              ? !change->AppliesInCallback(!forward) && !lent && !endsRamp
                              : step == ChangeStep::kHandOver && ran &&
                                    (change->NeedsPreparing(!forward) ||
                                     (!change->AppliesInCallback(!forward) && StepHeldLong()));
    if (handOver) {
      m_bHandOver.store(true, std::memory_order_release);
      m_Direction = 0;
      return ran;  // the ramp after it starts once it is applied
    }
    // What it opens is not ready yet: it applies once the opener has it, the chart playing on.
    // The GUI is copying a merged value into it: try again next cycle, the ramp after it too.
    if ((!m_bOpenInPlace && !change->ReadyToApply(!forward)) || !ApplyOne(change, !forward, false)) {
      m_Direction = 0;
      return ran;
    }
    ran = true;
    m_pTimedGroup = forward && change->m_Duration != 0 && m_pChart != nullptr
                        ? m_pChart->GetGroup(&change->m_Location)
                        : nullptr;
    applied = forward ? at : at - 1;
    m_AppliedIndex.store(applied, std::memory_order_release);
    m_ExecutedIndex.store(applied, std::memory_order_release);
  }
  m_Direction = 0;
  // The next change toward the target has its files opened while its delay runs.
  const std::int32_t target = m_History.m_TargetIndex.load(std::memory_order_acquire);
  if (target != applied && !m_bOpenInPlace) {
    const std::int32_t next = target > applied ? applied + 1 : applied;
    if (next >= 0 && next < m_History.m_ChangeList.Count()) (void)m_History.m_ChangeList.Get(next)->ReadyToApply(target < applied);
  }
  startReachedRamp();
  return ran;
}

}  // namespace tarvex
