#pragma once
// A stand-in for the engine around the low-latency host, for its tests: a processing thread that
// polls the host and suspends itself while the host runs the engine, and an engine cycle that
// reads the host's input buffers and writes its outputs frame by frame (left and right, each
// scaled by a gain), counting its cycles, the frames it saw and its allocations.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "chart/EngineState.h"
#include "devices/CAsioThing.h"
#include "platform/asio/AsioHostFunctions.h"
#include "platform/asio/CJackAsioDriver.h"
#include "platform/asio/CAsioProcess.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/TThread.h"
#include "support/AllocationCounter.h"
#include "support/WaitUntil.h"

namespace tarvex::test {

// What the test engine does and saw. Its fields are read by the test thread while the driver's
// thread runs cycles.
struct EngineLog {
  std::atomic<float> leftGain{1.0f};
  std::atomic<float> rightGain{1.0f};
  // Frames the engine processes per cycle, as a multiple of the host's buffer size (a group whose
  // block is longer than the buffer).
  std::atomic<int> blockFactor{1};
  std::atomic<int> cycles{0};
  std::atomic<std::uint32_t> lastBufferSize{0};
  std::atomic<std::size_t> allocations{0};
  std::atomic<bool> countAllocations{false};
  std::size_t allocationMark = 0;  // driver thread only
  // Called once inside the next cycle (then cleared).
  std::atomic<void (*)()> once{nullptr};

  void Reset() {
    leftGain = rightGain = 1.0f;
    blockFactor = 1;
    cycles = 0;
    allocations = 0;
    countAllocations = false;
    once = nullptr;
  }
};
inline EngineLog g_Engine;

// One engine cycle on the driver's thread, as the sound cards would run it.
inline void TestEngineCycle() {
  const std::size_t now = ThreadAllocationCount();
  // The allocations between two cycles are those of a whole period: driver, host and engine.
  if (g_Engine.countAllocations.exchange(true)) g_Engine.allocations += now - g_Engine.allocationMark;
  CAsioThing* host = Devices().m_pAsioThing.load();
  if (host) {
    host->m_bBufferReady = false;
    const std::uint32_t size = host->m_BufferSize.load();
    const std::uint32_t frames = size * static_cast<std::uint32_t>(g_Engine.blockFactor.load());
    const float lg = g_Engine.leftGain.load(), rg = g_Engine.rightGain.load();
    for (std::uint32_t f = 0; f < frames; ++f) {
      const float left = host->ReadInputSample(0);
      const float right = host->ReadInputSample(1);
      host->WriteOutputSample(0, left * lg);
      host->WriteOutputSample(1, right * rg);
    }
    g_Engine.lastBufferSize = size;
  }
  if (auto once = g_Engine.once.exchange(nullptr)) once();
  ++g_Engine.cycles;
  g_Engine.allocationMark = ThreadAllocationCount();
}

// The processing thread's part in the host's mode: poll, and suspend while the host runs cycles.
class TestProcessingThread final : public TThread {
 public:
  TestProcessingThread() { s_pThread.store(this); }
  ~TestProcessingThread() override {
    Destroy();
    s_pThread.store(nullptr);
  }
  std::atomic<int> resets{0};
  std::atomic<std::uint32_t> retimedSize{0};

  static void WakeThread() {
    if (TestProcessingThread* t = s_pThread.load()) t->Wake();
  }

 protected:
  void Execute() override {
    while (!Terminated()) {
      if (CAsioThing* host = Devices().m_pAsioThing.load()) {
        if (host->Poll()) {
          // The size first: a test that sees the reset counted reads the size it brought.
          if (CAsioThing* h = Devices().m_pAsioThing.load()) retimedSize = h->m_BufferSize.load();
          ++resets;
        }
        host = Devices().m_pAsioThing.load();
        if (host && Devices().m_bAsioMode.load()) {
          host->m_pWakeProcessing = &WakeThread;
          host->m_pEngineCallback = &TestEngineCycle;
          Suspend();
          continue;
        }
      }
      Sleep(2);
      CheckSuspend();
    }
  }

 private:
  static inline std::atomic<TestProcessingThread*> s_pThread{nullptr};
};

// A running host of driver 0 on a server, served by a test processing thread; the teardown
// deletes the host the way the last sound card does (a delete request the thread carries out).
class HostRig {
 public:
  HostRig(std::uint32_t inputMask = 1, std::uint32_t outputMask = 1, float rate = 0.0f,
          std::uint32_t bufferSize = 0) {
    g_Engine.Reset();
    m_pHost = new CAsioThing(false, rate, bufferSize, 0, inputMask, outputMask, &TestEngineCycle);
    if (Devices().m_pAsioThing.load() == m_pHost) {
      m_pHost->m_pWakeProcessing = &TestProcessingThread::WakeThread;
      m_Thread.Resume();
    }
  }
  ~HostRig() {
    if (CAsioThing* host = Devices().m_pAsioThing.load()) {
      host->m_bDeleteRequest = true;
      TestProcessingThread::WakeThread();
      EXPECT_TRUE(WaitUntil([] { return Devices().m_pAsioThing.load() == nullptr; })) << "the host was not deleted";
    } else if (m_pHost && !m_bReleased) {
      delete m_pHost;  // never became the host object
    }
  }
  bool Running() const { return Devices().m_pAsioThing.load() == m_pHost && Devices().m_bAsioMode.load(); }
  CAsioThing* Host() const { return m_pHost; }
  std::string Texts() const { return m_pHost->ErrorText() + "|" + m_pHost->Message(); }
  TestProcessingThread& Thread() { return m_Thread; }
  // The processing thread deleted the host itself.
  void Released() { m_bReleased = true; }

  // The driver's client name on the server, to connect test clients to its ports.
  static std::string ClientName() {
    auto* driver = dynamic_cast<CJackAsioDriver*>(g_Asio.theAsioDriver.load());
    return driver ? driver->ClientName() : std::string();
  }

 private:
  CAsioThing* m_pHost = nullptr;
  bool m_bReleased = false;
  TestProcessingThread m_Thread;
};

}  // namespace tarvex::test
