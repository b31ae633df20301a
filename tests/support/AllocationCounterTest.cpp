#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace tarvex::test {
namespace {

// Keeps an allocation observable, so the compiler cannot elide the new/delete pair.
void* volatile g_Sink = nullptr;

TEST(AllocationCounter, CountsOnlyTheCallingThread) {
  AllocationCounter counter;
  auto p = std::make_unique<int>(1);
  std::vector<int> v(100);
  EXPECT_EQ(counter.Count(), 2u);
  EXPECT_EQ(counter.Bytes(), sizeof(int) + 100 * sizeof(int));

  // Another thread's allocations do not enter this thread's count.
  std::size_t otherThreadCount = 0;
  std::thread t([&] {
    AllocationCounter inner;
    for (int i = 0; i < 10; ++i) {
      auto q = std::make_unique<double>(i);
      g_Sink = q.get();
    }
    otherThreadCount = inner.Count();
  });
  t.join();
  EXPECT_EQ(otherThreadCount, 10u);
  // Starting the thread allocates its state here, but none of its ten allocations land here.
  EXPECT_LT(counter.Count(), 2u + 10u);
}

TEST(AllocationCounter, ArithmeticAllocatesNothing) {
  float buffer[64] = {};
  AllocationCounter counter;
  for (float& f : buffer) f = f * 0.5f + 1.0f;
  EXPECT_EQ(counter.Count(), 0u);
}

}  // namespace
}  // namespace tarvex::test
