#include "chart/EngineState.h"

#include "chart/CComponent.h"
#include "platform/kernel/Kernel.h"

namespace tarvex {

CEngineState::CEngineState() = default;
CEngineState::~CEngineState() = default;

void CEngineState::TakeChoicesOf(const CEngineState& before) {
  m_TickSource.store(before.m_TickSource.load(std::memory_order_acquire), std::memory_order_release);
  m_BlockWalkFrames.store(before.m_BlockWalkFrames.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

std::uint64_t EngineTickCount() {
  const TickSource source = EngineState().m_TickSource.load(std::memory_order_acquire);
  return source != nullptr ? source() : GetTickCount64();
}

bool HoldEngineChanges() {
  // Sequentially consistent store and load on both sides: either this side sees the engine
  // editing, or the engine sees m_bUpdating before it edits (no standalone fence, which
  // ThreadSanitizer cannot follow).
  EngineState().m_bUpdating.store(true, std::memory_order_seq_cst);
  return EngineState().m_EngineEdits.load(std::memory_order_seq_cst) == 0;
}

void ReleaseEngineChanges() { EngineState().m_bUpdating.store(false, std::memory_order_release); }

void SetEngineTickSource(TickSource source) {
  EngineState().m_TickSource.store(source, std::memory_order_release);
}

}  // namespace tarvex
