// The processing thread's replay of the modification list, in its plain form: the replay moves
// straight to the target and every change between the applied position and the replay position is
// applied (or, when the target moved back, undone) in order. Delays, loops and gradual starts
// belong to the full replay engine, which replaces these two operations.

#include "chart/CChange.h"
#include "chart/EngineState.h"
#include "chart/TProcessingThrd.h"

namespace tarvex {

void TProcessingThrd::PlayModifications() {
  // Pause holds the modifications, never the audio.
  if (m_bUpdating.load(std::memory_order_acquire) || m_bPauseMode.load(std::memory_order_acquire))
    return;
  const std::int32_t target = m_TargetIndex.load(std::memory_order_acquire);
  m_ReplayIndex.store(target, std::memory_order_release);
  m_NextIndex.store(target, std::memory_order_release);
}

bool TProcessingThrd::ExecuteChanges() {
  if (m_bUpdating.load(std::memory_order_acquire)) return false;
  bool any = false;
  const std::int32_t replay = m_ReplayIndex.load(std::memory_order_acquire);
  std::int32_t applied = m_AppliedIndex.load(std::memory_order_acquire);
  while (applied < replay && applied + 1 < m_ChangeList.Count()) {
    ++applied;
    RunChange(m_ChangeList.Get(applied), false);
    m_AppliedIndex.store(applied, std::memory_order_release);
    m_ExecutedIndex.store(applied, std::memory_order_release);
    any = true;
  }
  while (applied > replay && applied >= 0) {
    if (applied < m_ChangeList.Count()) RunChange(m_ChangeList.Get(applied), true);
    --applied;
    m_AppliedIndex.store(applied, std::memory_order_release);
    m_ExecutedIndex.store(applied, std::memory_order_release);
    any = true;
  }
  return any;
}

}  // namespace tarvex
