#pragma once
// A counter that threads sleep on until it moves or a deadline passes, moved by a wake that never
// blocks the thread that gives it, so that a real-time callback can end the waits of other threads.
//
// A waiter takes a ticket, checks its own condition, then waits with the ticket: a Notify that
// came after the ticket was taken, even before the wait began, ends the wait at once, so no wake
// is lost. Every Notify ends every wait in progress (not a doze: see DozeUntil). Built on a Linux
// futex.
//
// A waiter counts itself on the counter's value before it sleeps, and takes itself off when it
// leaves without a Notify (its deadline passed); a Notify moves the counter and clears the count
// in one step, and enters the kernel only when the count was not zero, so that of the Notifies
// given while a waiter sleeps only the first makes a system call, and a Notify with nobody asleep
// makes none.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace tarvex {

class CWakeSignal {
 public:
  using Clock = std::chrono::steady_clock;

  CWakeSignal() = default;
  CWakeSignal(const CWakeSignal&) = delete;
  CWakeSignal& operator=(const CWakeSignal&) = delete;

  // The counter as it stands, for a wait that follows a check of the waiter's condition. Any thread.
  std::uint32_t Ticket() const noexcept { return m_Word.load(std::memory_order_seq_cst) & ~kSleepers; }
  // Sleeps until a Notify after ticket was taken, or until deadline (Clock::time_point::max(): no
  // deadline). True when notified, false when the deadline passed first. May return true for a
  // Notify a waiter did not wait for: the caller checks its condition again. Any thread but an
  // audio path.
  bool WaitUntil(std::uint32_t ticket, Clock::time_point deadline) const noexcept;
  // Sleeps until deadline without counting itself as a sleeper: true when the counter moved since
  // ticket (at once when it had moved before), false when it had not by the deadline; a Notify
  // meanwhile neither ends the sleep nor enters the kernel for it (only one that wakes counted
  // sleepers ends it early). For a waiter that knows when the notifier will have moved the counter
  // (the next cycle's end) and spares the notifier the system call. Any thread but an audio path.
  bool DozeUntil(std::uint32_t ticket, Clock::time_point deadline) const noexcept;
  // Moves the counter and wakes every waiter. Any thread, also the audio path: it takes no lock,
  // never allocates, never blocks, and enters the kernel only when a thread has gone to sleep
  // since the last Notify that did.
  void Notify() noexcept;
  // How many Notifies entered the kernel to wake a sleeper. Any thread (tests and benches).
  std::uint64_t KernelWakes() const noexcept { return m_KernelWakes.load(std::memory_order_relaxed); }
  // How many Notifies the calling thread itself made that entered the kernel, on any signal: what
  // a thread's own code costs in system calls, apart from the other threads' wakes of the same
  // signals. Counted only beside the system call, so a Notify that makes none pays nothing for it.
  // Calling thread (tests and benches).
  static std::uint64_t ThreadKernelWakes() noexcept;

 private:
  // The futex word (32 bits, as the kernel compares it): the counter in its upper 24 bits, and in
  // the lowest 8 how many waiters sleep on that value.
  static constexpr std::uint32_t kSleepers = 0xff;
  static constexpr std::uint32_t kStep = 0x100;
  mutable std::atomic<std::uint32_t> m_Word{0};
  std::atomic<std::uint64_t> m_KernelWakes{0};
};

}  // namespace tarvex
