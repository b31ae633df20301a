// The processing thread's work on components held out of the frames while the low-latency host
// runs the cycles: a sub-group's rate change gives its components the new rate here, off the
// chart's lock, while the callback plays the rest of the chart, and the callback then applies the
// change at a cycle's start.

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

}  // namespace

void TProcessingThrd::HoldOutSubGroup(void* self) noexcept {
  auto& thread = *static_cast<TProcessingThrd*>(self);
  ForEachComponent(*thread.m_pHeldOutSubGroup, [&](CComponent& c) { c.m_pRate = &thread.m_StagedRate; });
  thread.m_Engine.m_pHeldOutRate.store(&thread.m_StagedRate, std::memory_order_release);
}

void TProcessingThrd::PutBackSubGroup(void* self) noexcept {
  auto& thread = *static_cast<TProcessingThrd*>(self);
  CComponentSubGroup& sg = *thread.m_pHeldOutSubGroup;
  ForEachComponent(sg, [&](CComponent& c) { c.m_pRate = &sg.m_Rate; });
  thread.m_Engine.m_pHeldOutRate.store(nullptr, std::memory_order_release);
}

bool TProcessingThrd::HoldOutForRate(CModifySRate& change, bool undo, CDeferredFrees& frees) {
  CComponentSubGroup* sg = m_pChart->GetSubGroup(&change.m_Location);
  const std::int32_t rate = undo ? change.m_OldRate : change.m_NewRate;
  // What the change refuses builds its text: the locked step refuses it.
  if (sg == nullptr || rate < 0) return false;
  bool holdable = true;
  ForEachComponent(*sg, [&](const CComponent& c) { holdable = holdable && c.CardDirection() < 0 && c.m_pGradMods->Empty(); });
  if (!holdable) return false;
  m_pHeldOutSubGroup = sg;
  m_StagedRate.store(sg->m_Rate.load(std::memory_order_acquire), std::memory_order_release);
  RunOnChart(&HoldOutSubGroup, this, frees);
  // The list held: the structure stays, and nothing but this thread touches the components now.
  m_StagedRate.store(rate, std::memory_order_release);
  try {
    ForEachComponent(*sg, [&](CComponent& c) { c.SetSampleRate(rate); });
  } catch (const std::exception&) {
    EndRateHoldOut(frees);
    return false;
  }
  change.m_Prepared = undo ? CModifySRate::Prepared::kUndo : CModifySRate::Prepared::kApply;
  return true;
}

void TProcessingThrd::EndRateHoldOut(CDeferredFrees& frees) {
  if (m_pLentRate != nullptr) m_pLentRate->m_Prepared = CModifySRate::Prepared::kNone;
  m_pLentRate = nullptr;
  if (m_Engine.m_pHeldOutRate.load(std::memory_order_acquire) == nullptr) return;
  // Not applied (paused, the replay turned, no callback came): back to the sub-group's rate.
  const std::int32_t rate = m_pHeldOutSubGroup->m_Rate.load(std::memory_order_acquire);
  if (m_StagedRate.load(std::memory_order_acquire) != rate) {
    m_StagedRate.store(rate, std::memory_order_release);
    ForEachComponent(*m_pHeldOutSubGroup, [&](CComponent& c) {
      try {
        c.SetSampleRate(rate);
      } catch (const std::exception& e) {
        c.SetErrorText(e.what());
      }
    });
  }
  RunOnChart(&PutBackSubGroup, this, frees);
}

}  // namespace tarvex
