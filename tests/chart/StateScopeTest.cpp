// A state scope's new engine state takes the clock and the walk's block length of the state in
// use when it is made (a test sets them before its fixture exists), keeps its own changes to
// itself, and leaves the state beneath as it was when it ends, whatever order scopes end in.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "chart/CComponentChart.h"
#include "chart/CStateScope.h"
#include "chart/EngineState.h"

namespace tarvex {
namespace {

std::uint64_t OuterTicks() { return 111; }
std::uint64_t InnerTicks() { return 222; }

TEST(StateScope, ANewStateTakesTheProgramsChoicesAndGivesNoneBack) {
  SetEngineTickSource(&OuterTicks);
  SetBlockWalkFrames(16);
  CEngineState& outer = EngineState();
  {
    CStateScope scope;
    ASSERT_EQ(&EngineState(), &scope.Engine());
    EXPECT_EQ(EngineTickCount(), 111u);
    EXPECT_EQ(BlockWalkFrames(), 16);
    SetEngineTickSource(&InnerTicks);
    SetBlockWalkFrames(0);
    EXPECT_EQ(EngineTickCount(), 222u);
    EXPECT_EQ(outer.m_TickSource.load(), &OuterTicks);
    EXPECT_EQ(outer.m_BlockWalkFrames.load(), 16);
    {
      CStateScope nested;
      EXPECT_EQ(EngineTickCount(), 222u);
      EXPECT_EQ(BlockWalkFrames(), 0);
      SetEngineTickSource(nullptr);  // the system's clock, for this state only
    }
    EXPECT_EQ(EngineTickCount(), 222u);
  }
  ASSERT_EQ(&EngineState(), &outer);
  EXPECT_EQ(EngineTickCount(), 111u);
  EXPECT_EQ(BlockWalkFrames(), 16);
  SetEngineTickSource(nullptr);
  SetBlockWalkFrames(kMaxBlockFrames);
}

TEST(StateScope, TheNewestScopeAliveIsInUseWhenScopesEndOutOfOrder) {
  CEngineState& outer = EngineState();
  auto first = std::make_unique<CStateScope>();
  auto second = std::make_unique<CStateScope>();
  SetBlockWalkFrames(32);
  first.reset();  // a window made before the one that replaces it goes first
  EXPECT_EQ(&EngineState(), &second->Engine());
  EXPECT_EQ(BlockWalkFrames(), 32);
  second.reset();
  EXPECT_EQ(&EngineState(), &outer);
  EXPECT_EQ(BlockWalkFrames(), kMaxBlockFrames);
}

}  // namespace
}  // namespace tarvex
