#include "platform/kernel/TThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/kernel/Kernel.h"
#include "support/WaitUntil.h"

namespace tarvex {
namespace {

using namespace std::chrono_literals;
using test::WaitUntil;

// Runs cycles; between cycles it passes the safe point. Optionally suspends itself after a cycle.
class CycleThread final : public TThread {
 public:
  explicit CycleThread(bool selfSuspend = false) : m_bSelfSuspend(selfSuspend) {}
  ~CycleThread() override { Destroy(); }

  std::atomic<long> cycles{0};
  std::atomic<bool> inCycle{false};
  std::atomic<long> selfSuspensions{0};

 protected:
  void Execute() override {
    while (!Terminated()) {
      inCycle.store(true);
      std::this_thread::yield();
      cycles.fetch_add(1);
      inCycle.store(false);
      if (m_bSelfSuspend) {
        selfSuspensions.fetch_add(1);
        Suspend();
      }
      CheckSuspend();
    }
  }

 private:
  const bool m_bSelfSuspend;
};

TEST(TThread, CreatedSuspendedRunsOnlyAfterResume) {
  CycleThread t;
  // The new thread parks on its own schedule; a loaded machine may take longer than a fixed nap.
  EXPECT_TRUE(WaitUntil([&] { return t.Suspended(); }));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(t.cycles.load(), 0);
  EXPECT_TRUE(t.Suspended());
  t.Resume();
  EXPECT_TRUE(WaitUntil([&] { return t.cycles.load() > 10; }));
}

TEST(TThread, SuspendFromAnotherThreadWaitsForTheSafePoint) {
  CycleThread t;
  t.Resume();
  ASSERT_TRUE(WaitUntil([&] { return t.cycles.load() > 0; }));
  for (int round = 0; round < 50; ++round) {
    t.Suspend();
    // Suspend returned: the worker is parked between cycles and stays there.
    EXPECT_TRUE(t.Suspended());
    EXPECT_FALSE(t.inCycle.load());
    const long frozen = t.cycles.load();
    std::this_thread::sleep_for(1ms);
    EXPECT_EQ(t.cycles.load(), frozen);
    t.Resume();
  }
  const long before = t.cycles.load();
  EXPECT_TRUE(WaitUntil([&] { return t.cycles.load() > before; }));
}

TEST(TThread, SelfSuspendedThreadIsWokenFromAThirdThread) {
  CycleThread t(/*selfSuspend=*/true);
  t.Resume();
  for (long expected = 1; expected <= 20; ++expected) {
    ASSERT_TRUE(WaitUntil([&] { return t.Suspended() && t.cycles.load() == expected; }));
    // A device callback's thread: its wake, or a plain Resume, ends the self-suspension.
    std::thread waker([&] { expected % 2 != 0 ? t.Wake() : t.Resume(); });
    waker.join();
    ASSERT_TRUE(WaitUntil([&] { return t.cycles.load() > expected; }));
  }
}

// A wake that comes while the worker is still busy (before it suspends itself) is kept.
class WakeFirstThread final : public TThread {
 public:
  ~WakeFirstThread() override { Destroy(); }
  std::atomic<bool> woken{false};
  std::atomic<bool> passedSuspend{false};
  std::atomic<bool> mayContinue{false};

 protected:
  void Execute() override {
    while (!mayContinue.load()) std::this_thread::sleep_for(1ms);  // busy with a cycle
    Suspend();  // the wake already arrived: returns at once
    passedSuspend.store(true);
    while (!Terminated()) CheckSuspend(), std::this_thread::sleep_for(1ms);
  }
};

TEST(TThread, WakeBeforeSelfSuspendIsNotLost) {
  for (const bool resume : {false, true}) {
    SCOPED_TRACE(resume ? "Resume" : "Wake");
    WakeFirstThread t;
    t.Resume();
    // Arrives before the worker suspends itself.
    if (resume)
      t.Resume();
    else
      t.Wake();
    t.mayContinue.store(true);
    EXPECT_TRUE(WaitUntil([&] { return t.passedSuspend.load(); }, 2000));
  }
}

// A caller that must not wait without limit asks for the suspension and returns while the
// worker is still in its unit of work; the worker parks at its next safe point.
TEST(TThread, RequestedSuspensionReturnsAtOnceAndTakesEffectAtTheSafePoint) {
  WakeFirstThread t;
  t.Resume();
  ASSERT_TRUE(WaitUntil([&] { return !t.Suspended(); }));  // busy with its cycle
  t.RequestSuspend();
  std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(t.Suspended());
  t.Wake();  // its own suspension then passes at once
  t.mayContinue.store(true);
  ASSERT_TRUE(WaitUntil([&] { return t.Suspended(); }));
  EXPECT_TRUE(t.passedSuspend.load());
  t.Resume();
  EXPECT_TRUE(WaitUntil([&] { return !t.Suspended(); }));
}

TEST(TThread, WakeDoesNotEndASuspensionAnotherThreadHolds) {
  CycleThread t(/*selfSuspend=*/true);
  t.Resume();
  ASSERT_TRUE(WaitUntil([&] { return t.Suspended() && t.cycles.load() == 1; }));
  t.Suspend();  // the owner holds it too (e.g. while saving)
  t.Wake();     // a device callback
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(t.cycles.load(), 1);
  EXPECT_TRUE(t.Suspended());
  t.Resume();
  EXPECT_TRUE(WaitUntil([&] { return t.cycles.load() >= 2; }));
}

TEST(TThread, TerminateWhileSuspendedEndsTheThread) {
  {
    CycleThread t;
    t.Resume();
    ASSERT_TRUE(WaitUntil([&] { return t.cycles.load() > 0; }));
    t.Suspend();
    t.Terminate();
    t.WaitFor();
    EXPECT_TRUE(t.Finished());
  }
  {
    CycleThread selfSuspended(/*selfSuspend=*/true);
    selfSuspended.Resume();
    ASSERT_TRUE(WaitUntil([&] { return selfSuspended.Suspended(); }));
    // Destruction terminates and releases the self-suspension.
  }
  {
    CycleThread neverStarted;
    neverStarted.Terminate();
    neverStarted.WaitFor();
    EXPECT_EQ(neverStarted.cycles.load(), 0);
  }
}

TEST(TThread, PriorityFallsBackSilentlyWithoutRealTimeRights) {
  CycleThread t;
  t.SetPriority(TThreadPriority::tpTimeCritical);
  t.Resume();
  ASSERT_TRUE(WaitUntil([&] { return t.cycles.load() > 0; }));
  EXPECT_EQ(t.Priority(), TThreadPriority::tpTimeCritical);
  // Whether SCHED_FIFO was granted depends on the machine; either way the thread keeps running.
  const long before = t.cycles.load();
  EXPECT_TRUE(WaitUntil([&] { return t.cycles.load() > before; }));
  t.SetPriority(TThreadPriority::tpNormal);
  EXPECT_FALSE(t.IsRealTime());
}

TEST(Kernel, TickCountIsMonotonicAndSleepWaits) {
  const std::uint64_t start = GetTickCount64();
  Sleep(15);
  const std::uint64_t end = GetTickCount64();
  EXPECT_GE(end - start, 15u);
  EXPECT_LT(end - start, 5000u);
}

}  // namespace
}  // namespace tarvex
