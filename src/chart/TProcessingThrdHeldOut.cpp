// The processing thread's work on a part of the chart held out of the frames while the low-latency
// host runs the cycles: a sub-group's rate change gives its components the new rate here, and a
// setting change that opens or loads applies to its component here, off the chart's lock, while
// the callback plays the rest of the chart; the callback then applies the change at a cycle's start.

#include <exception>

#include "chart/CComponentChart.h"
#include "chart/CDeferredFrees.h"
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

// Whether the frames may leave the component out while another thread changes it (its ramps step
// on meanwhile): not a sound card, whose settings may change the host or its device, unless it
// only takes a new rate (forRate) beside the host, which queues its device's reopen. A card the
// host serves takes the server's rate: the host's next buffer switch sets it and plays silence,
// so the cycles stop anyway, and its sub-group's rate change keeps the locked step.
bool Holdable(const CComponent& c, bool forRate) { return c.CardDirection() < 0 || (forRate && !c.ServedByHost()); }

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
    // What the change refuses builds its text: the locked step refuses it.
    if (sg == nullptr || rate < 0) return false;
    bool holdable = true;
    ForEachComponent(*sg, [&](const CComponent& c) { holdable = holdable && Holdable(c, true); });
    if (!holdable) return false;
    HoldOut(*sg, frees);
  } else {
    CComponent* c = m_pChart->GetComponent(&change.m_Location);
    // A change refused on its last run is passed over the other way: nothing to do off the lock.
    if (c == nullptr || !Holdable(*c, false) || change.m_bRefused || !change.ReadyToApply(undo)) return false;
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

}  // namespace tarvex
