#include "chart/EngineState.h"

#include "platform/kernel/Kernel.h"

namespace tarvex {

namespace {
std::atomic<TickSource> g_TickSource{nullptr};
}

std::uint64_t EngineTickCount() {
  const TickSource source = g_TickSource.load(std::memory_order_acquire);
  return source != nullptr ? source() : GetTickCount64();
}

void SetEngineTickSource(TickSource source) {
  g_TickSource.store(source, std::memory_order_release);
}

}  // namespace tarvex
