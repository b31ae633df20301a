#include <gtest/gtest.h>

#include "AsioHostRig.h"
#include "support/JackRampClients.h"
#include "support/JackTestServer.h"

// The ramp clients share the host's process, and the server orders their periods with
// primitives the thread checker does not see: these tests run in the ordinary builds only.
namespace tarvex {
namespace {

using namespace test;

// Waits for the server to order the clients after new connections, then measures.
void ExpectOnTime(JackRampClients& ramp, int cycles) {
  ASSERT_TRUE(ramp.WaitOnTimeCycles(5, 5000))
      << ramp.DeviatingCycles() << " periods deviated, engine cycles " << g_Engine.cycles.load();
  ramp.ExpectDelay(0);
  ASSERT_TRUE(ramp.WaitOnTimeCycles(static_cast<std::uint64_t>(cycles), 10000));
  // The test servers run synchronously: every period completes, and none may come back late.
  EXPECT_EQ(ramp.DeviatingCycles(), 0u);
}

// The ramp goes through the chart's input, the engine and the chart's output within one period,
// also when a group's block is longer than the buffer (reads past it give silence, writes past
// it are dropped), and a whole period allocates nothing.
TEST(AsioHostRamp, ComesBackInTheSamePeriodWithoutAllocating) {
  HostRig rig(0b01, 0b01);
  ASSERT_TRUE(rig.Running()) << rig.Texts();
  g_Engine.leftGain = 0.5f;
  JackRampClients ramp(CJackAsioDriver::DefaultServerName(), 0.5f);
  const std::string client = HostRig::ClientName();
  ASSERT_TRUE(ramp.Connect(client + ":in_1", client + ":out_1"));
  for (const int blockFactor : {1, 3}) {
    SCOPED_TRACE(blockFactor);
    g_Engine.blockFactor = blockFactor;
    g_Engine.countAllocations = false;
    g_Engine.allocations = 0;
    ExpectOnTime(ramp, 40);
    EXPECT_EQ(g_Engine.allocations.load(), 0u);
  }
}

// Input channels 3 and 5 both feed the right input buffer, added together; the right output
// goes to the odd output channel.
TEST(AsioHostRamp, InputChannelsOfOneParityAreSummed) {
  JackTestServer server({48000, 256, 6, 2, ""});
  ASSERT_TRUE(server.Running());
  setenv("JACK_DEFAULT_SERVER", server.Name().c_str(), 1);
  HostRig rig(0b101000, 0b10);
  ASSERT_TRUE(rig.Running()) << rig.Texts();
  g_Engine.leftGain = 0.0f;
  g_Engine.rightGain = 0.5f;
  JackRampClients ramp(server.Name(), 1.0f);
  const std::string client = HostRig::ClientName();
  ASSERT_TRUE(ramp.Connect(client + ":in_4", client + ":out_2"));
  ASSERT_TRUE(ramp.AlsoFeed(client + ":in_6"));
  ExpectOnTime(ramp, 20);
}

}  // namespace
}  // namespace tarvex
