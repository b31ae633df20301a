#pragma once
// The low-latency host: runs engine cycles from its buffer switch on the driver's thread. This
// part holds what the engine uses of it.

#include <atomic>
#include <cstdint>

namespace tarvex {

// Runs one engine cycle; installed by the processing thread, called from the buffer switch.
using EngineCallback = void (*)();

class CAsioThing {
 public:
  CAsioThing() = default;
  CAsioThing(const CAsioThing&) = delete;
  CAsioThing& operator=(const CAsioThing&) = delete;
  virtual ~CAsioThing() = default;

  // Housekeeping (reset, rebuild, unload) on the processing thread, before each of its loop
  // passes; true when it has just reset the driver, after which the engine re-times every group
  // with the host's buffer size.
  virtual bool Poll() = 0;

  // Frames per buffer half in use.
  std::atomic<std::uint32_t> m_BufferSize{0};
  // Written by the processing thread, called by the buffer switch.
  std::atomic<EngineCallback> m_pEngineCallback{nullptr};
  // Set by the buffer switch before it runs the engine callback; the first group to ask whether it
  // is due takes it and clears it.
  std::atomic<bool> m_bBufferReady{false};
};

// The host object, or null when no low-latency driver is in use.
inline std::atomic<CAsioThing*> m_pAsioThing{nullptr};
// Set while the host runs with an active channel: the engine cycles then run in its buffer switch
// and the processing thread only does the housekeeping.
inline std::atomic<bool> m_bAsioMode{false};
// Set while the buffer switch runs on the driver's thread.
inline std::atomic<bool> m_bInBufferSwitch{false};

}  // namespace tarvex
