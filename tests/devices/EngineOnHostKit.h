#pragma once
// Parts of the tests that run a chart by the processing thread on the low-latency host: a meter
// of what each period allocates on the driver's thread, and the orderly stop of the engine.

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "chart/CComponentChart.h"
#include "chart/EngineState.h"
#include "chart/TProcessingThrd.h"
#include "devices/CAsioThing.h"
#include "support/AllocationCounter.h"
#include "support/WaitUntil.h"

namespace tarvex::test {

// Called once per frame by a component of the chart, it adds the thread's allocations between the
// starts of two blocks.
class PeriodAllocations {
 public:
  // Both totals, shared by the charts of a test; reset before a chart runs.
  static inline std::atomic<std::size_t> s_Allocations{0};
  static inline std::atomic<int> s_Blocks{0};
  static void Reset() {
    s_Allocations = 0;
    s_Blocks = 0;
  }

  // Once per frame, on the driver's thread.
  void AtFrame() {
    const CAsioThing* host = Devices().m_pAsioThing.load(std::memory_order_acquire);
    if (!host || m_Frame++ % host->m_BufferSize.load(std::memory_order_relaxed) != 0) return;
    const std::size_t now = ThreadAllocationCount();
    if (m_bCounting) s_Allocations.fetch_add(now - m_Mark);
    m_bCounting = true;
    m_Mark = now;
    ++s_Blocks;
  }

 private:
  std::uint64_t m_Frame = 0;
  std::size_t m_Mark = 0;
  bool m_bCounting = false;
};

// Has the processing thread delete the host (after stopping its driver), ends the thread and
// empties the chart. Test thread. A processing thread that does not end within 30 s (stuck in the
// driver's unload) ends the test program with a message instead of hanging it: the thread's
// destructor would wait for it for ever.
inline void StopEngineOnHost(TProcessingThrd& thread, CComponentChart& chart) {
  if (CAsioThing* host = Devices().m_pAsioThing.load()) {
    host->m_bDeleteRequest = true;
    thread.Wake();
    EXPECT_TRUE(WaitUntil([] { return Devices().m_pAsioThing.load() == nullptr; }, 30000));
  }
  thread.Terminate();
  thread.Resume();
  if (!WaitUntil([&thread] { return thread.Finished(); }, 30000)) {
    std::fprintf(stderr, "the processing thread did not end within 30 s of the host's deletion\n");
    std::fflush(stderr);
    std::abort();
  }
  thread.WaitFor();
  thread.m_pChart = nullptr;
  EngineState().m_PendingAsioBufferSize = -1;
  chart.m_pGroups->Clear();
}

}  // namespace tarvex::test
