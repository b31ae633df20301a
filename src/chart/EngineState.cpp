#include "chart/EngineState.h"

#include "chart/CComponent.h"
#include "platform/kernel/Kernel.h"

namespace tarvex {

namespace {
// The engine's clock when not the system's tick count. Process-wide: a test injects its clock
// before its fixture makes the states, and the clock serves every engine of the program.
std::atomic<TickSource> g_TickSource{nullptr};
}  // namespace

CEngineState::CEngineState() = default;
CEngineState::~CEngineState() = default;

std::uint64_t EngineTickCount() {
  const TickSource source = g_TickSource.load(std::memory_order_acquire);
  return source != nullptr ? source() : GetTickCount64();
}

bool HoldEngineChanges() {
  // Sequentially consistent store and load on both sides: either this side sees the engine
  // editing, or the engine sees m_bUpdating before it edits (no standalone fence, which
  // ThreadSanitizer cannot follow).
  EngineState().m_bUpdating.store(true, std::memory_order_seq_cst);
  return !EngineState().m_bEngineEditing.load(std::memory_order_seq_cst);
}

void ReleaseEngineChanges() { EngineState().m_bUpdating.store(false, std::memory_order_release); }

void SetEngineTickSource(TickSource source) {
  g_TickSource.store(source, std::memory_order_release);
}

}  // namespace tarvex
