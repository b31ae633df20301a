#include "platform/kernel/CWakeSignal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace tarvex {
namespace {

using namespace std::chrono_literals;
using Clock = CWakeSignal::Clock;

TEST(CWakeSignal, WaitWithoutNotifyEndsAtItsDeadlineNotBefore) {
  CWakeSignal signal;
  const auto start = Clock::now();
  const auto deadline = start + 30ms;
  EXPECT_FALSE(signal.WaitUntil(signal.Ticket(), deadline));
  EXPECT_GE(Clock::now(), deadline);
  // A deadline already passed does not sleep at all.
  const auto late = Clock::now();
  EXPECT_FALSE(signal.WaitUntil(signal.Ticket(), late - 1s));
  EXPECT_LT(Clock::now() - late, 1s);
}

TEST(CWakeSignal, NotifyBetweenTicketAndWaitIsNotLost) {
  CWakeSignal signal;
  const std::uint32_t ticket = signal.Ticket();
  signal.Notify();
  const auto start = Clock::now();
  EXPECT_TRUE(signal.WaitUntil(ticket, start + 10s));
  EXPECT_TRUE(signal.WaitUntil(ticket, Clock::time_point::max()));
  // Even with the deadline gone, the wake that came is reported.
  EXPECT_TRUE(signal.WaitUntil(ticket, start - 1s));
  EXPECT_LT(Clock::now() - start, 5s);
  // A fresh ticket waits for the next Notify.
  EXPECT_FALSE(signal.WaitUntil(signal.Ticket(), Clock::now() + 5ms));
}

TEST(CWakeSignal, NotifyFromAnotherThreadEndsEveryWait) {
  CWakeSignal signal;
  const std::uint32_t ticket = signal.Ticket();
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  const auto start = Clock::now();
  for (int i = 0; i < 2; ++i)
    waiters.emplace_back([&] {
      if (signal.WaitUntil(ticket, Clock::now() + 20s)) woken.fetch_add(1);
    });
  // Gives both time to go to sleep in the kernel; a Notify that comes earlier must end them too.
  std::this_thread::sleep_for(50ms);
  signal.Notify();
  for (std::thread& t : waiters) t.join();
  EXPECT_EQ(woken.load(), 2);
  EXPECT_LT(Clock::now() - start, 10s);
}

// Two threads hand a turn back and forth, each sleeping until the other's Notify: a wake lost
// between a waiter's check and its sleep leaves that waiter to its deadline.
TEST(CWakeSignal, ThreadsPassingTurnsLoseNoWake) {
  CWakeSignal signal;
  std::atomic<int> turn{0};
  std::atomic<bool> timedOut{false};
  constexpr int kRounds = 20000;
  auto player = [&](int me) {
    for (int round = 0; round < kRounds && !timedOut.load(); ++round) {
      for (;;) {
        const std::uint32_t ticket = signal.Ticket();
        if (turn.load(std::memory_order_acquire) == me || timedOut.load()) break;
        if (!signal.WaitUntil(ticket, Clock::now() + 2s)) timedOut.store(true);
      }
      turn.store(1 - me, std::memory_order_release);
      signal.Notify();
    }
  };
  std::thread other(player, 1);
  player(0);
  other.join();
  EXPECT_FALSE(timedOut.load());
}

}  // namespace
}  // namespace tarvex
