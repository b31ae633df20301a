#pragma once
// A counter that threads sleep on until it moves or a deadline passes, moved by a wake that never
// blocks the thread that gives it, so that a real-time callback can end the waits of other threads.
//
// A waiter takes a ticket, checks its own condition, then waits with the ticket: a Notify that
// came after the ticket was taken, even before the wait began, ends the wait at once, so no wake
// is lost. Every Notify ends every wait in progress. Built on a Linux futex.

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
  // never allocates, never blocks, and enters the kernel only when a thread waits.
  void Notify() noexcept;

 private:
  // The futex word (32 bits, as the kernel compares it).
  std::atomic<std::uint32_t> m_Count{0};
  // Threads inside WaitUntil: Notify wakes through the kernel only when there are any.
  mutable std::atomic<std::uint32_t> m_Waiters{0};
};

}  // namespace tarvex
