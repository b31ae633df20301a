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

// An owner whose threads were left running keeps its context current after it went.
TEST_F(DevicesOwnerTest, ContextLeftBehindStaysCurrent) {
  CDevicesContext* made = nullptr;
  {
    CDevicesOwner owner;
    made = &owner.Context();
    owner.LeaveBehind();
  }
  EXPECT_EQ(CurrentDevicesContext.load(), made);
  delete made;
}

}  // namespace
}  // namespace tarvex
