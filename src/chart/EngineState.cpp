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

namespace {

// Takes the unplaced components off the failed list and frees them. Holding the engine's changes.
void FreeUnplaced(CEngineState& engine) {
  std::vector<std::unique_ptr<CComponent>> unplaced;
  unplaced.swap(engine.m_Unplaced);
  for (const std::unique_ptr<CComponent>& component : unplaced) engine.m_FailedComponents.RemoveAll(component.get());
}

}  // namespace

bool HoldEngineChanges() {
  // Sequentially consistent store and load on both sides: either this side sees the engine
  // editing, or the engine sees m_bUpdating before it edits (no standalone fence, which
  // ThreadSanitizer cannot follow).
  CEngineState& engine = EngineState();
  engine.m_bUpdating.store(true, std::memory_order_seq_cst);
  if (engine.m_EngineEdits.load(std::memory_order_seq_cst) != 0) return false;
  if (!engine.m_Unplaced.empty()) FreeUnplaced(engine);
  return true;
}

void ReleaseEngineChanges() { EngineState().m_bUpdating.store(false, std::memory_order_release); }

void FreeUnplacedComponent(std::unique_ptr<CComponent> component) {
  if (!component) return;
  CEngineState& engine = EngineState();
  engine.m_Unplaced.push_back(std::move(component));
  // Inside a hold of the window's the next hold takes it; else a hold for this alone.
  if (engine.m_bUpdating.load(std::memory_order_acquire)) return;
  HoldEngineChanges();
  ReleaseEngineChanges();
}

void SetEngineTickSource(TickSource source) {
  EngineState().m_TickSource.store(source, std::memory_order_release);
}

}  // namespace tarvex
