#pragma once
// Makes the engine state in use a real-time engine's for a scope, as the workbench's engine host
// does: write-files then hand their buffers to the disk writer and drop frames it cannot take.

#include <atomic>

#include "chart/EngineState.h"

namespace tarvex::test {

class RealTimeEngine {
 public:
  RealTimeEngine() { EngineState().m_bRealTime.store(true, std::memory_order_release); }
  ~RealTimeEngine() { EngineState().m_bRealTime.store(false, std::memory_order_release); }
  RealTimeEngine(const RealTimeEngine&) = delete;
  RealTimeEngine& operator=(const RealTimeEngine&) = delete;
};

}  // namespace tarvex::test
