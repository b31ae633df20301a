// The processing thread's work on a part of the chart held out of the frames while the low-latency
// host runs the cycles: a sub-group's rate change gives its components the new rate here, and a
// setting change that opens or loads applies to its component here, as do such settings a drag
// marks to apply again, off the chart's lock, while the callback plays the rest of the chart; the
// callback then applies the change (or the rest of the marked run) at a cycle's start.

#include <algorithm>
#include <exception>
#include <optional>

#include "chart/CComponentChart.h"
#include "chart/CDeferredFrees.h"
#include "chart/CModifyComp.h"
#include "chart/CModifySRate.h"
#include "chart/EngineState.h"
#include "chart/TProcessingThrd.h"

namespace tarvex {

namespace {

// Calls f on every component of the sub-group, in series order.
template <typename F>
void ForEachComponent(CComponentSubGroup& sg, F f) {
  for (CComponentSeries* s : *sg.m_pSeries)
    for (CComponent* c : *s->m_pItems) f(*c);
}

// The setting a change sets, or null for a change of another kind.
const CBaseSettingInfo* SettingOf(CChange& change) {
  auto* modify = dynamic_cast<CModifyComp*>(&change);
  return modify != nullptr ? modify->m_pChange.get() : nullptr;
}

// Applies what the component's ramps moved while it was held out; a failure stays in its text.
void ApplyHeldOutRamps(CComponent& c) noexcept {
  try {
    c.ApplyHeldOutGradMods();
  } catch (const std::exception& e) {
    c.SetErrorText(e.what());
  }
}

}  // namespace

void TProcessingThrd::HoldOutStep(void* self) noexcept {
  auto& thread = *static_cast<TProcessingThrd*>(self);
  if (thread.m_pHeldOutSubGroup != nullptr) {
    ForEachComponent(*thread.m_pHeldOutSubGroup, [&](CComponent& c) { c.m_pRate = &thread.m_StagedRate; });
    thread.m_Engine.m_pHeldOutRate.store(&thread.m_StagedRate, std::memory_order_release);
  } else {
    thread.m_Engine.m_pHeldOut.store(thread.m_pHeldOutComponent, std::memory_order_release);
  }
}

void TProcessingThrd::TakeHeldOutRamps() noexcept {
  if (m_pHeldOutSubGroup != nullptr)
    ForEachComponent(*m_pHeldOutSubGroup, ApplyHeldOutRamps);
  else if (m_pHeldOutComponent != nullptr)
    ApplyHeldOutRamps(*m_pHeldOutComponent);
}

void TProcessingThrd::PutBackStep(void* self) noexcept {
  auto& thread = *static_cast<TProcessingThrd*>(self);
  thread.TakeHeldOutRamps();
  if (CComponentSubGroup* sg = thread.m_pHeldOutSubGroup) {
    ForEachComponent(*sg, [&](CComponent& c) { c.m_pRate = &sg->m_Rate; });
    thread.m_Engine.m_pHeldOutRate.store(nullptr, std::memory_order_release);
  } else {
    thread.m_Engine.m_pHeldOut.store(nullptr, std::memory_order_release);
  }
}

void TProcessingThrd::HoldOut(CComponent& component, CDeferredFrees& frees) {
  m_pHeldOutComponent = &component;
  RunOnChart(&HoldOutStep, this, frees);
}

void TProcessingThrd::HoldOut(CComponentSubGroup& sg, CDeferredFrees& frees) {
  m_pHeldOutSubGroup = &sg;
  m_StagedRate.store(sg.m_Rate.load(std::memory_order_acquire), std::memory_order_release);
  RunOnChart(&HoldOutStep, this, frees);
}

void TProcessingThrd::PutBack(CDeferredFrees& frees) {
  RunOnChart(&PutBackStep, this, frees);
  m_pHeldOutSubGroup = nullptr;
  m_pHeldOutComponent = nullptr;
}

void TProcessingThrd::GiveStagedRate(std::int32_t rate, bool keepFailures) {
  m_StagedRate.store(rate, std::memory_order_release);
  ForEachComponent(*m_pHeldOutSubGroup, [&](CComponent& c) {
    try {
      c.SetSampleRate(rate);
    } catch (const std::exception& e) {
      if (!keepFailures) throw;
      c.SetErrorText(e.what());
    }
  });
}

bool TProcessingThrd::HoldOutForChange(CChange& change, bool undo, CDeferredFrees& frees) {
  auto* rateChange = dynamic_cast<CModifySRate*>(&change);
  if (rateChange != nullptr) {
    CComponentSubGroup* sg = m_pChart->GetSubGroup(&change.m_Location);
    const std::int32_t rate = undo ? rateChange->m_OldRate : rateChange->m_NewRate;
    // What the change refuses builds its text: the locked step refuses it. Any other rate goes
    // held out: a card beside the host queues its device's reopen, and a card the host serves
    // posts the rate for the host's next buffer switch, which sets it and plays that one cycle
    // silent itself; no cycle waits on the chart for it.
    if (sg == nullptr || rate < 0) return false;
    HoldOut(*sg, frees);
  } else {
    CComponent* c = m_pChart->GetComponent(&change.m_Location);
    // A change refused on its last run is passed over the other way: nothing to do off the lock.
    if (c == nullptr || !c->SettingChangeMayBeHeldOut(SettingOf(change)) || change.m_bRefused || !change.ReadyToApply(undo)) return false;
    if (!change.TryClaim()) return false;
    HoldOut(*c, frees);
  }
  m_pLentPrepared = &change;
  m_bLentUndo = undo;
  // The list held: the structure stays, and nothing but this thread touches what is held out.
  try {
    if (rateChange != nullptr)
      GiveStagedRate(undo ? rateChange->m_OldRate : rateChange->m_NewRate, false);
    else
      change.DoChange(undo);
  } catch (const std::exception&) {
    // The locked step applies it again and keeps the failure as a failed change does.
    if (rateChange == nullptr) change.Release();
    EndHoldOut(frees);
    return false;
  }
  if (rateChange == nullptr) change.Release();
  change.m_Prepared = undo ? CChange::Prepared::kUndo : CChange::Prepared::kApply;
  return true;
}

void TProcessingThrd::EndHoldOut(CDeferredFrees& frees) {
  CChange* change = m_pLentPrepared;
  m_pLentPrepared = nullptr;
  const bool held = m_Engine.m_pHeldOutRate.load(std::memory_order_acquire) != nullptr ||
                    m_Engine.m_pHeldOut.load(std::memory_order_acquire) != nullptr;
  if (held) {
    // Not applied (paused, the replay turned, no callback came, or the heavy part failed): what
    // it did is undone before the frames take the part back.
    const bool prepared = change->m_Prepared != CChange::Prepared::kNone;
    change->m_Prepared = CChange::Prepared::kNone;
    if (m_pHeldOutSubGroup != nullptr) {
      const std::int32_t rate = m_pHeldOutSubGroup->m_Rate.load(std::memory_order_acquire);
      if (m_StagedRate.load(std::memory_order_acquire) != rate) GiveStagedRate(rate, true);
    } else if (prepared && change->TryClaim()) {
      try {
        change->DoChange(!m_bLentUndo);
      } catch (const std::exception& e) {
        m_pHeldOutComponent->SetErrorText(e.what());
      }
      change->Release();
    }
    PutBack(frees);
  }
  m_pHeldOutSubGroup = nullptr;
  m_pHeldOutComponent = nullptr;
}

bool TProcessingThrd::HoldOutMarkedRun(CDeferredFrees& frees) {
  if (m_History.m_bPauseHold.load(std::memory_order_acquire) || m_History.m_bPauseMode.load(std::memory_order_acquire))
    return false;
  const std::int32_t floor = std::max<std::int32_t>(0, m_History.m_ReExecuteFloor.load(std::memory_order_acquire));
  const std::optional<MarkedRange> run = MarkedRun(floor, m_AppliedIndex.load(std::memory_order_acquire));
  if (!run || run->first > m_History.m_TargetIndex.load(std::memory_order_acquire)) return true;
  TTypedList<CChange>& list = m_History.m_ChangeList;
  // Whether the change's heavy part is done here: then every change of its component is.
  auto heavy = [&](std::int32_t i) { return !list.Get(i)->AppliesInCallback(false); };
  // Checked before anything is done: a run the locked step must take is left as it is. Every
  // change of a component whose heavy part is done here applies with it held out, so each must
  // let it be.
  for (std::int32_t i = run->first; i <= run->last; ++i) {
    if (!heavy(i)) continue;
    const CComponent* c = m_pChart->GetComponent(&list.Get(i)->m_Location);
    if (list.Get(i)->IsGradual() || c == nullptr) return false;
    for (std::int32_t j = run->first; j <= run->last; ++j) {
      CChange& change = *list.Get(j);
      if (m_pChart->GetComponent(&change.m_Location) == c && !c->SettingChangeMayBeHeldOut(SettingOf(change))) return false;
    }
  }
  m_HeldOutRun = run;
  for (std::int32_t i = run->first; i <= run->last; ++i) {
    if (!heavy(i) || list.Get(i)->m_Prepared == CChange::Prepared::kApply) continue;
    CComponent* c = m_pChart->GetComponent(&list.Get(i)->m_Location);
    // The one before goes back with what it took: it applies as the run would leave it.
    if (m_pHeldOutComponent != nullptr) PutBack(frees);
    HoldOut(*c, frees);
    for (std::int32_t j = i; j <= run->last; ++j) {
      CChange& change = *list.Get(j);
      if (m_pChart->GetComponent(&change.m_Location) != c) continue;
      if (!change.TryClaim()) {
        EndMarkedRunHoldOut(frees);
        return false;
      }
      try {
        change.DoChange(false);
      } catch (const std::exception&) {
        // The locked step applies the run again and keeps the failure as a failed change does.
        change.Release();
        EndMarkedRunHoldOut(frees);
        return false;
      }
      change.Release();
      change.m_Prepared = CChange::Prepared::kApply;
    }
  }
  m_bLentPutsBack = m_pHeldOutComponent != nullptr;
  return true;
}

void TProcessingThrd::EndMarkedRunHoldOut(CDeferredFrees& frees) {
  m_bLentPutsBack = false;
  // Not put back by the step (no callback came, or it failed): back with what it took, which the
  // run, still marked, applies again.
  if (m_Engine.m_pHeldOut.load(std::memory_order_acquire) != nullptr) PutBack(frees);
  m_pHeldOutComponent = nullptr;
  if (m_HeldOutRun)
    for (std::int32_t i = m_HeldOutRun->first; i <= m_HeldOutRun->last; ++i)
      m_History.m_ChangeList.Get(i)->m_Prepared = CChange::Prepared::kNone;
  m_HeldOutRun.reset();
}

}  // namespace tarvex
