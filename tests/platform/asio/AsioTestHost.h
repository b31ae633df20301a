#pragma once
// A minimal host of the driver layer for its tests: loads the driver of one server through the
// host entry points and runs a loop-back buffer switch (input channel 0 to output channel 0)
// that logs what the driver's callbacks saw and how much the audio thread allocated.

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/asio/AsioDrivers.h"
#include "platform/asio/AsioHostFunctions.h"
#include "platform/asio/CJackAsioDriver.h"
#include "platform/asio/CAsioProcess.h"
#include "support/AllocationCounter.h"
#include "support/WaitUntil.h"

namespace tarvex::test {

inline std::string Server() { return CJackAsioDriver::DefaultServerName(); }

inline bool WaitFor(const std::function<bool()>& done) { return WaitUntil(done); }

// What the callbacks of the test host saw; the callbacks run on the server's threads.
struct HostLog {
  std::atomic<int> switches{0};
  std::atomic<int> lastHalf{-1};
  std::atomic<int> sameHalfTwice{0};
  std::atomic<int> resetRequests{0};
  std::atomic<std::size_t> allocations{0};
  std::atomic<std::size_t> lastThreadCount{0};
  std::atomic<bool> counting{false};
  // The buffers handed out by createBuffers, for the loop-back switch.
  ASIOBufferInfo infos[4];
  std::int32_t frames = 0;

  void Reset() {
    switches = 0;
    lastHalf = -1;
    sameHalfTwice = 0;
    resetRequests = 0;
    allocations = 0;
    counting = false;
  }
};
inline HostLog g_Log;

// Copies input channel 0 into output channel 0 of the same half: a chart of one wire.
inline void LoopBackSwitch(std::int32_t half, ASIOBool) {
  const std::size_t now = test::ThreadAllocationCount();
  // Allocations between two switches are the whole cycle's: the driver, the server's client
  // code and this host.
  if (g_Log.counting.exchange(true)) g_Log.allocations += now - g_Log.lastThreadCount;
  if (g_Log.lastHalf.exchange(half) == half) ++g_Log.sameHalfTwice;
  std::memcpy(g_Log.infos[1].buffers[half], g_Log.infos[0].buffers[half],
              static_cast<std::size_t>(g_Log.frames) * sizeof(float));
  ++g_Log.switches;
  g_Log.lastThreadCount = test::ThreadAllocationCount();
}

inline std::int32_t LogMessage(std::int32_t selector, std::int32_t, void*, double*) {
  if (selector == kAsioResetRequest) ++g_Log.resetRequests;
  return 1;
}

inline ASIOCallbacks g_Callbacks{&LoopBackSwitch, [](ASIOSampleRate) {}, &LogMessage, nullptr};

// The host's sequence: list, load, init; then buffers for input 0 and output 0 and a start.
class LoadedDriver {
 public:
  explicit LoadedDriver(const std::string& server) {
    m_Drivers = std::make_unique<AsioDrivers>(std::vector<std::string>{server});
    g_Asio.asioDrivers.store(m_Drivers.get());
    loaded = m_Drivers->loadDriver(0) == ASE_OK && ASIOInit(&info) == ASE_OK;
  }
  ~LoadedDriver() {
    ASIOExit();
    g_Asio.asioDrivers.store(nullptr);
  }
  // Empty on success, else the step that failed with its code.
  std::string StartLoopBack() {
    std::int32_t min = 0, max = 0, preferred = 0, granularity = 0;
    ASIOGetBufferSize(&min, &max, &preferred, &granularity);
    g_Log.Reset();
    g_Log.frames = preferred;
    g_Log.infos[0] = {ASIOTrue, 0, {}};
    g_Log.infos[1] = {ASIOFalse, 0, {}};
    if (const ASIOError rc = ASIOCreateBuffers(g_Log.infos, 2, preferred, &g_Callbacks); rc != ASE_OK)
      return "createBuffers " + std::to_string(rc) + " at " + std::to_string(preferred);
    if (const ASIOError rc = ASIOStart(); rc != ASE_OK) {
      char message[124] = {};
      if (Driver()) Driver()->getErrorMessage(message);
      return "start " + std::to_string(rc) + ": " + message;
    }
    return {};
  }
  CJackAsioDriver* Driver() const { return dynamic_cast<CJackAsioDriver*>(g_Asio.theAsioDriver.load()); }
  std::string ClientName() const { return Driver() ? Driver()->ClientName() : std::string(); }

  ASIODriverInfo info{2, 0, {}, {}, nullptr};
  bool loaded = false;

 private:
  std::unique_ptr<AsioDrivers> m_Drivers;
};

}  // namespace tarvex::test
