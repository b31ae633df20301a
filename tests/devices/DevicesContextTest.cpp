#include <gtest/gtest.h>

#include <optional>

#include "devices/CDevicesContext.h"

namespace tarvex {
namespace {

// The program's own context is set aside while a test makes its owners from none.
class DevicesOwnerTest : public ::testing::Test {
 protected:
  void SetUp() override { CurrentDevicesContext = nullptr; }
  void TearDown() override { CurrentDevicesContext = m_pProgramContext; }
  CDevicesContext* const m_pProgramContext = CurrentDevicesContext.load();
};

// The first owner makes the context; a later one shares it and its end leaves the context to the
// first, whose end takes it away.
TEST_F(DevicesOwnerTest, OneContextPerProgramLivesWithItsFirstOwner) {
  std::optional<CDevicesOwner> first(std::in_place);
  CDevicesContext* made = &first->Context();
  EXPECT_EQ(&Devices(), made);
  {
    CDevicesOwner later;
    EXPECT_EQ(&later.Context(), made);
    later.Context().m_bAsioMode = true;
  }
  EXPECT_EQ(CurrentDevicesContext.load(), made);
  EXPECT_TRUE(Devices().m_bAsioMode.load()) << "state set through the later owner stays";
  first.reset();
  EXPECT_EQ(CurrentDevicesContext.load(), nullptr);
}

// An owner whose threads were left running keeps the context current after every owner went:
// the one that made it, or a later one sharing it (the main window's engine under the program's
// own owner).
TEST_F(DevicesOwnerTest, ContextLeftBehindStaysCurrent) {
  for (const bool byLaterOwner : {false, true}) {
    SCOPED_TRACE(byLaterOwner ? "left behind by a later owner" : "left behind by its maker");
    CDevicesContext* made = nullptr;
    {
      CDevicesOwner first;
      made = &first.Context();
      std::optional<CDevicesOwner> later;
      if (byLaterOwner) later.emplace();
      (byLaterOwner ? *later : first).LeaveBehind();
    }
    ASSERT_EQ(CurrentDevicesContext.load(), made);
    delete made;
    CurrentDevicesContext = nullptr;
  }
}

}  // namespace
}  // namespace tarvex
