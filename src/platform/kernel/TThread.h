#pragma once
// A worker thread with cooperative suspend and resume, for the processing and display threads.
//
// Suspension never stops a thread at an arbitrary instruction: a suspend asked by another thread
// takes effect at the worker's next safe point (CheckSuspend, or a self-suspension), and the asking
// thread waits until it has. The worker may suspend itself; a Wake from any thread (a device
// callback, the low-latency host's buffer switch) ends a self-suspension, and a Wake that arrives
// before the worker suspends itself is kept as a pending token, so it is never lost. Wake takes no
// lock and enters the kernel only when the worker sleeps in its self-suspension.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/kernel/CWakeSignal.h"

namespace tarvex {

enum class TThreadPriority : std::uint8_t {
  tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical
};

class TThread {
 public:
  // The thread is created suspended: Execute begins at the first Resume, so that it never runs
  // before the derived object is complete.
  TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;
  // Terminates, releases every suspension and waits for the end of the thread.
  // Derived classes must call Destroy() in their own destructor (Execute may use their members).
  virtual ~TThread();

  // Asks Execute to finish; it reads Terminated(). Any thread.
  void Terminate();
  // Whether Terminate was called. Any thread.
  bool Terminated() const { return m_bTerminated.load(std::memory_order_acquire); }

  // From another thread: suspends the worker at its next safe point and returns once it is parked
  // there (or has finished). From the worker itself: parks until Resume or Wake, unless a wake
  // token is pending, which it then consumes.
  void Suspend();
  // From another thread: asks for a suspension at the worker's next safe point and returns at
  // once; Suspended() tells when it has taken effect, and Resume ends it. For a caller that must
  // not wait without limit for a worker that may never reach its safe point.
  void RequestSuspend();
  // Ends one suspension asked by another thread; when there is none, acts as Wake. Any thread.
  void Resume();
  // Ends the worker's self-suspension, or leaves a wake token when it is not self-suspended.
  // Never ends a suspension that another thread asked for. Any thread, also the audio path: it
  // takes no lock and never allocates.
  void Wake();
  // From the worker: takes a pending wake token, or sleeps until deadline and takes the token a
  // Wake may have left meanwhile. Not a suspension (Suspended() stays false) and not counted as a
  // sleeper, so a Wake meanwhile makes no system call: for a worker that knows when its waker
  // will have given what it waits for. Worker thread only.
  void DozeUntilWake(CWakeSignal::Clock::time_point deadline);
  // True while the worker is parked by a suspension (its own or another thread's). Any thread.
  bool Suspended() const { return m_bParked.load(std::memory_order_acquire); }
  // How many Wakes entered the kernel (the worker was asleep in its self-suspension). Any thread.
  std::uint64_t KernelWakes() const { return m_WakeSignal.KernelWakes(); }

  // Waits for the end of Execute. Any thread but the worker.
  void WaitFor();
  // True once Execute has returned. Any thread.
  bool Finished() const { return m_bFinished.load(std::memory_order_acquire); }

  // Scheduling class: tpHigher and above ask for SCHED_FIFO, lower ones run as ordinary threads.
  // Where the process may not use real-time scheduling the request falls back silently.
  void SetPriority(TThreadPriority priority);
  TThreadPriority Priority() const { return m_Priority.load(std::memory_order_relaxed); }
  // Whether the last SetPriority obtained real-time scheduling.
  bool IsRealTime() const { return m_bRealTime.load(std::memory_order_relaxed); }

 protected:
  // The thread's work. It should call CheckSuspend between units of work.
  virtual void Execute() = 0;
  // Safe point: parks here while another thread asks for a suspension. Worker thread only.
  void CheckSuspend();
  // Ends the thread (terminate, release, join); idempotent. Call from the most derived destructor.
  void Destroy();

 private:
  void Run();
  void ApplyPriority();
  // Parks until no other thread holds a suspension (or the thread is terminated).
  void ParkLocked(std::unique_lock<std::mutex>& lock);
  // The worker's own suspension: waits for a wake token, then for the suspensions other threads
  // may have asked for meanwhile.
  void SuspendSelf();

  mutable std::mutex m_Mutex;
  std::condition_variable m_WorkerCv;   // the worker waits here while parked
  std::condition_variable m_CallerCv;   // suspenders wait here until the worker is parked
  int m_ExternalSuspends = 0;           // suspensions asked by other threads
  // A pending wake (1) that the next self-suspension takes; the self-suspension sleeps on
  // m_WakeSignal until it is there.
  std::atomic<int> m_WakeToken{0};
  CWakeSignal m_WakeSignal;
  std::atomic<bool> m_bParked{false};
  std::atomic<bool> m_bTerminated{false};
  std::atomic<bool> m_bFinished{false};
  std::atomic<TThreadPriority> m_Priority{TThreadPriority::tpNormal};
  std::atomic<bool> m_bRealTime{false};
  std::thread::id m_WorkerId;           // set by the worker before anything else
  std::atomic<int> m_Tid{0};            // kernel thread id, for the scheduling calls
  std::thread m_Thread;
};

}  // namespace tarvex
