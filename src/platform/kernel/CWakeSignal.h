#pragma once
// A counter that threads sleep on until it moves or a deadline passes, moved by a wake that never
// blocks the thread that gives it, so that a real-time callback can end the waits of other threads.
//
// A waiter takes a ticket, checks its own condition, then waits with the ticket: a Notify that
// came after the ticket was taken, even before the wait began, ends the wait at once, so no wake
// is lost. Every Notify ends every wait in progress. Built on a Linux futex.
//
// A waiter publishes that it sleeps before it sleeps; a Notify enters the kernel only when it finds
// that mark, and takes it, so that of the Notifies given while a waiter sleeps only the first
// makes a system call, and a Notify with nobody asleep makes none.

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
  std::uint32_t Ticket() const noexcept { return m_Count.load(std::memory_order_seq_cst); }
  // Sleeps until a Notify after ticket was taken, or until deadline (Clock::time_point::max(): no
  // deadline). True when notified, false when the deadline passed first. May return true for a
  // Notify a waiter did not wait for: the caller checks its condition again. Any thread but an
  // audio path.
  bool WaitUntil(std::uint32_t ticket, Clock::time_point deadline) const noexcept;
  // Moves the counter and wakes every waiter. Any thread, also the audio path: it takes no lock,
  // never allocates, never blocks, and enters the kernel only when a thread has gone to sleep
  // since the last Notify that did.
  void Notify() noexcept;
  // How many Notifies entered the kernel to wake a sleeper. Any thread (tests and benches).
  std::uint64_t KernelWakes() const noexcept { return m_KernelWakes.load(std::memory_order_relaxed); }

 private:
  // The futex word (32 bits, as the kernel compares it).
  std::atomic<std::uint32_t> m_Count{0};
  // Set by a waiter just before it sleeps in the kernel; the Notify that takes it wakes them all.
  mutable std::atomic<bool> m_bSleeping{false};
  std::atomic<std::uint64_t> m_KernelWakes{0};
};

}  // namespace tarvex
