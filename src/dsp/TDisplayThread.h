#pragma once
// The displays' own thread: every 100 ms it updates the oscilloscope and spectrum graphs from the
// samples the engine fed them and hands their label and grid painting to the GUI thread; while
// nothing is fed it parks until the graphs ring it, so an idle workbench does not wake it.

#include <atomic>
#include <functional>

#include "platform/kernel/TThread.h"

namespace tarvex {

class CGraph;

class TDisplayThread;

// The program-wide part of TDisplayThread: the type of its one static record (the reason is
// at that record).
struct CDisplayRinging {
  std::atomic<TDisplayThread*> s_pRinging{nullptr};
  std::atomic<int> s_RingsInFlight{0};
};

class TDisplayThread : public TThread {
 public:
  // Runs a call on the GUI thread and returns once it has run, or false when it could not
  // (the GUI is shutting down). Without one, SyncPaint runs on the display thread itself.
  using Synchronizer = std::function<bool(CGraph* graph, const std::function<void()>& call)>;

  // The thread starts suspended (Resume starts it) at a priority below normal.
  TDisplayThread();
  ~TDisplayThread() override;

  // GUI thread, before the first Resume.
  void SetGraphs(CGraph* scope, CGraph* spec) {
    m_pScope.store(scope, std::memory_order_release);
    m_pSpec.store(spec, std::memory_order_release);
  }
  void SetSynchronizer(Synchronizer sync) { m_Synchronize = std::move(sync); }
  // The period between cycles; 100 ms unless a test shortens it. Before the first Resume.
  void SetPeriodMs(unsigned ms) { m_PeriodMs = ms; }
  // True exactly while the thread sleeps between cycles. Any thread.
  bool Sleeping() const { return m_bSleeping.load(std::memory_order_acquire); }
  // One update of one graph and, when it asks for it, one synchronised paint of it (its grid,
  // labels and pending settings). Display thread.
  void DoUpdate(CGraph* graph);
  // Completed cycles. Any thread.
  unsigned Cycles() const { return m_Cycles.load(std::memory_order_acquire); }
  // Cycles run without a ring before the thread parks until the next one.
  static constexpr unsigned kQuietCyclesBeforePark = 5;
  // New frames or a new rate for the graphs: wakes the newest display thread when it is parked.
  // Any thread, also the audio path: takes no lock and never allocates.
  static void Ring() noexcept;

 protected:
  void Execute() override;

 private:
  std::atomic<bool> m_bSleeping{false};
  std::atomic<CGraph*> m_pScope{nullptr};
  std::atomic<CGraph*> m_pSpec{nullptr};
  std::atomic<unsigned> m_Cycles{0};
  std::atomic<bool> m_bRung{false};
  // The thread Ring wakes, and the rings that may still be using it: a thread being destroyed
  // takes itself out and waits for those (each is a few instructions) before it goes. One per
  // program: Ring is called by the engine, which has no display at hand. Any thread.
  static inline CDisplayRinging s_Rings;
  Synchronizer m_Synchronize;
  unsigned m_PeriodMs = 100;
};

}  // namespace tarvex
