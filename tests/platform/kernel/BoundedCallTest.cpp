// A call run within a bound: one that returns is waited for, one that blocks is let go at the
// bound and still ends on its own once it is released.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/kernel/BoundedCall.h"

namespace tarvex {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

TEST(BoundedCall, WaitsForACallThatReturnsAndLetsGoOfOneThatBlocks) {
  struct Case {
    const char* name;
    bool blocks;
    bool returnsInTime;
  };
  for (const Case& c : {Case{"returns", false, true}, Case{"blocks", true, false}}) {
    SCOPED_TRACE(c.name);
    auto release = std::make_shared<std::atomic<bool>>(!c.blocks);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    const std::size_t letGo = LetGoBoundedCalls();
    const auto from = steady_clock::now();
    const bool returned = RunBounded(
        [release, ended] {
          while (!release->load()) std::this_thread::sleep_for(milliseconds(1));
          ended->store(true);
        },
        milliseconds(300));
    const auto took = steady_clock::now() - from;
    EXPECT_EQ(returned, c.returnsInTime);
    EXPECT_EQ(LetGoBoundedCalls(), letGo + (c.returnsInTime ? 0 : 1));
    EXPECT_LT(took, milliseconds(2000));
    if (c.blocks) {
      EXPECT_GE(took, milliseconds(300));
      EXPECT_FALSE(ended->load());
    } else {
      EXPECT_TRUE(ended->load());
    }
    // The let-go call ends once released, with the state it owns still valid.
    release->store(true);
    const auto until = steady_clock::now() + std::chrono::seconds(10);
    while (!ended->load() && steady_clock::now() < until) std::this_thread::sleep_for(milliseconds(1));
    EXPECT_TRUE(ended->load());
  }
}

}  // namespace
}  // namespace tarvex
