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

std::uint32_t* FutexWord(const std::atomic<std::uint32_t>& count) {
  return reinterpret_cast<std::uint32_t*>(const_cast<std::atomic<std::uint32_t>*>(&count));
}

}  // namespace

bool CWakeSignal::WaitUntil(std::uint32_t ticket, Clock::time_point deadline) const noexcept {
  // FUTEX_WAIT_BITSET takes an absolute time on CLOCK_MONOTONIC, the steady clock's: a wait
  // resumed after a signal keeps its deadline.
  timespec until{};
  const bool bounded = deadline != Clock::time_point::max();
  if (bounded) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
    until.tv_sec = static_cast<time_t>(ns / 1000000000);
    until.tv_nsec = static_cast<long>(ns % 1000000000);
    if (until.tv_sec < 0) until = timespec{};
  }
  bool notified = false;
  for (;;) {
    if (m_Count.load(std::memory_order_seq_cst) != ticket) {
      notified = true;
      break;
    }
    if (bounded && Clock::now() >= deadline) break;
    // Marked before the word is compared again: a Notify that moves the word after this load
    // finds the mark and wakes through the kernel; one that moved it before is seen here, or by
    // the kernel's own comparison, and the wait does not sleep.
    m_bSleeping.store(true, std::memory_order_seq_cst);
    if (m_Count.load(std::memory_order_seq_cst) != ticket) {
      notified = true;
      break;
    }
    const long rc = ::syscall(SYS_futex, FutexWord(m_Count), FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, ticket,
                              bounded ? &until : nullptr, nullptr, FUTEX_BITSET_MATCH_ANY);
    if (rc != 0 && errno == ETIMEDOUT) {
      notified = m_Count.load(std::memory_order_seq_cst) != ticket;
      break;
    }
    // Woken, the word already moved (EAGAIN), or interrupted: look again.
  }
  return notified;
}

void CWakeSignal::Notify() noexcept {
  m_Count.fetch_add(1, std::memory_order_seq_cst);
  // Read before it is taken: the common case, nobody asleep, writes nothing shared.
  if (m_bSleeping.load(std::memory_order_seq_cst) && m_bSleeping.exchange(false, std::memory_order_seq_cst)) {
    m_KernelWakes.fetch_add(1, std::memory_order_relaxed);
    ::syscall(SYS_futex, FutexWord(m_Count), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, INT_MAX, nullptr, nullptr, 0);
  }
}

}  // namespace tarvex
