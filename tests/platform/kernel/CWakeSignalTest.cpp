#include "platform/kernel/CWakeSignal.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace tarvex {
namespace {

using namespace std::chrono_literals;
using Clock = CWakeSignal::Clock;

// Whether the thread tid (once known) is found asleep (state S) within limit.
bool AsleepWithin(const std::atomic<int>& tid, std::chrono::seconds limit) {
  for (const auto end = Clock::now() + limit; Clock::now() < end; std::this_thread::sleep_for(1ms)) {
    if (tid.load() == 0) continue;
    std::ifstream stat("/proc/self/task/" + std::to_string(tid.load()) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The state follows the command's closing parenthesis.
    const std::size_t close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S') return true;
  }
  return false;
}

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
  // A doze, likewise.
  const auto dozeDeadline = Clock::now() + 30ms;
  EXPECT_FALSE(signal.DozeUntil(signal.Ticket(), dozeDeadline));
  EXPECT_GE(Clock::now(), dozeDeadline);
}

TEST(CWakeSignal, NotifyBetweenTicketAndWaitIsNotLost) {
  CWakeSignal signal;
  const std::uint32_t ticket = signal.Ticket();
  signal.Notify();
  const auto start = Clock::now();
  EXPECT_TRUE(signal.WaitUntil(ticket, start + 10s));
  EXPECT_TRUE(signal.WaitUntil(ticket, Clock::time_point::max()));
  EXPECT_TRUE(signal.DozeUntil(ticket, start + 10s));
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

// A Notify enters the kernel only for a thread gone to sleep since the last Notify that did: with
// nobody asleep none does, and of a burst given to one sleeper only the first. The kernel wakes
// count for the thread that gave them, not for another thread notifying the same signal.
TEST(CWakeSignal, OnlyTheFirstNotifyForASleeperEntersTheKernel) {
  struct Case {
    const char* what;
    bool sleeper;
    int notifies;
    std::uint64_t kernelWakes;
    bool fromOtherThread;  // the notifies come from a thread of their own
  };
  const Case kCases[] = {
      {"nobody asleep, one notify", false, 1, 0, false},
      {"nobody asleep, a thousand notifies", false, 1000, 0, false},
      {"one sleeper, one notify", true, 1, 1, false},
      {"one sleeper, a burst of notifies", true, 50, 1, false},
      {"one sleeper, a burst of notifies from another thread", true, 50, 1, true},
  };
  for (const Case& c : kCases) {
    CWakeSignal signal;
    std::atomic<bool> woken{false};
    std::thread sleeper;
    if (c.sleeper) {
      const std::uint32_t ticket = signal.Ticket();
      std::atomic<int> tid{0};
      sleeper = std::thread([&, ticket] {
        tid = static_cast<int>(::syscall(SYS_gettid));
        woken = signal.WaitUntil(ticket, Clock::now() + 20s);
      });
      // A Notify that came before the sleeper reached the kernel would end its wait without a
      // kernel wake: wait until it sleeps there.
      ASSERT_TRUE(AsleepWithin(tid, 10s)) << c.what;
    }
    const std::uint64_t mine = CWakeSignal::ThreadKernelWakes();
    std::uint64_t notifier = 0;  // the notifying thread's own kernel wakes
    const auto notify = [&] {
      const std::uint64_t before = CWakeSignal::ThreadKernelWakes();
      for (int i = 0; i < c.notifies; ++i) signal.Notify();
      notifier = CWakeSignal::ThreadKernelWakes() - before;
    };
    if (c.fromOtherThread)
      std::thread(notify).join();
    else
      notify();
    if (sleeper.joinable()) sleeper.join();
    EXPECT_EQ(signal.KernelWakes(), c.kernelWakes) << c.what;
    EXPECT_EQ(notifier, c.kernelWakes) << c.what;
    EXPECT_EQ(CWakeSignal::ThreadKernelWakes() - mine, c.fromOtherThread ? 0u : c.kernelWakes) << c.what;
    EXPECT_EQ(woken.load(), c.sleeper) << c.what;
    // Once the sleeper is gone, further notifies are free again.
    for (int i = 0; i < 100; ++i) signal.Notify();
    EXPECT_EQ(signal.KernelWakes(), c.kernelWakes) << c.what;
  }
}

// A doze is ended by its deadline, not by a Notify: a Notify while it sleeps enters no kernel, and
// the doze reports the moved counter at its deadline. (A Notify before it, and none at all: with
// the waits above.)
TEST(CWakeSignal, ADozeEndsAtItsDeadlineAndItsNotifiesEnterNoKernel) {
  CWakeSignal signal;
  const std::uint32_t ticket = signal.Ticket();
  std::atomic<int> tid{0};
  std::atomic<bool> moved{false};
  Clock::time_point deadline{}, ended{};
  std::thread dozer([&] {
    deadline = Clock::now() + 300ms;
    tid = static_cast<int>(::syscall(SYS_gettid));
    moved = signal.DozeUntil(ticket, deadline);
    ended = Clock::now();
  });
  ASSERT_TRUE(AsleepWithin(tid, 10s));
  const std::uint64_t mine = CWakeSignal::ThreadKernelWakes();
  for (int i = 0; i < 50; ++i) signal.Notify();
  dozer.join();
  EXPECT_EQ(signal.KernelWakes(), 0u);
  EXPECT_EQ(CWakeSignal::ThreadKernelWakes(), mine);
  EXPECT_TRUE(moved.load());
  EXPECT_GE(ended, deadline);
}

}  // namespace
}  // namespace tarvex
