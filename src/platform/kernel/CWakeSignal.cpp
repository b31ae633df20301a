#include "platform/kernel/CWakeSignal.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

namespace tarvex {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "the futex word must be a plain 32-bit word");

namespace {

// The calling thread's kernel wakes (ThreadKernelWakes).
thread_local std::uint64_t t_KernelWakes = 0;

std::uint32_t* FutexWord(const std::atomic<std::uint32_t>& count) {
  return reinterpret_cast<std::uint32_t*>(const_cast<std::atomic<std::uint32_t>*>(&count));
}

// FUTEX_WAIT_BITSET takes an absolute time on CLOCK_MONOTONIC, the steady clock's: a wait
// resumed after a signal keeps its deadline.
timespec FutexDeadline(CWakeSignal::Clock::time_point deadline) {
  timespec until{};
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
  until.tv_sec = static_cast<time_t>(ns / 1000000000);
  until.tv_nsec = static_cast<long>(ns % 1000000000);
  if (until.tv_sec < 0) until = timespec{};
  return until;
}

}  // namespace

bool CWakeSignal::WaitUntil(std::uint32_t ticket, Clock::time_point deadline) const noexcept {
  const bool bounded = deadline != Clock::time_point::max();
  const timespec until = bounded ? FutexDeadline(deadline) : timespec{};
  // Whether this waiter is counted on the value it waits on: a Notify clears every count as it
  // moves the value, so a waiter that sees the value moved is counted no more.
  bool counted = false;
  for (;;) {
    std::uint32_t word = m_Word.load(std::memory_order_seq_cst);
    if ((word & ~kSleepers) != ticket) return true;
    if (bounded && Clock::now() >= deadline) {
      // Leaving unwoken: off the count, unless a Notify just took it with the value.
      while (counted && (word & ~kSleepers) == ticket &&
             !m_Word.compare_exchange_weak(word, word - 1, std::memory_order_seq_cst)) {
      }
      return (word & ~kSleepers) != ticket;
    }
    // Counted on the value itself: a Notify that moves it after this wakes through the kernel;
    // one that moved it first makes the exchange fail, and the loop sees it.
    if (!counted) {
      if ((word & kSleepers) == kSleepers ||
          !m_Word.compare_exchange_strong(word, word + 1, std::memory_order_seq_cst))
        continue;
      counted = true;
      ++word;
    }
    ::syscall(SYS_futex, FutexWord(m_Word), FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, word,
              bounded ? &until : nullptr, nullptr, FUTEX_BITSET_MATCH_ANY);
    // Woken, timed out, the word already changed (moved, or another waiter counted itself), or
    // interrupted: look again.
  }
}

bool CWakeSignal::DozeUntil(std::uint32_t ticket, Clock::time_point deadline) const noexcept {
  const timespec until = FutexDeadline(deadline);
  for (;;) {
    const std::uint32_t word = m_Word.load(std::memory_order_seq_cst);
    if ((word & ~kSleepers) != ticket) return true;
    if (Clock::now() >= deadline) return false;
    // Not counted on the word: only a wake of the counted sleepers, or the deadline, ends this.
    ::syscall(SYS_futex, FutexWord(m_Word), FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, word, &until, nullptr,
              FUTEX_BITSET_MATCH_ANY);
  }
}

void CWakeSignal::Notify() noexcept {
  // The counter moves and the count of sleepers goes in one step: a lock-free exchange, retried
  // only when another thread changed the word in between.
  std::uint32_t word = m_Word.load(std::memory_order_relaxed);
  while (!m_Word.compare_exchange_weak(word, (word & ~kSleepers) + kStep, std::memory_order_seq_cst)) {
  }
  if ((word & kSleepers) != 0) {
    m_KernelWakes.fetch_add(1, std::memory_order_relaxed);
    ++t_KernelWakes;
    ::syscall(SYS_futex, FutexWord(m_Word), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, INT_MAX, nullptr, nullptr, 0);
  }
}

std::uint64_t CWakeSignal::ThreadKernelWakes() noexcept { return t_KernelWakes; }

}  // namespace tarvex
