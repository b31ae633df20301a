#include <gtest/gtest.h>

#include "AsioTestHost.h"
#include "support/JackRampClients.h"
#include "support/JackTestServer.h"

// The ramp clients share the driver's process, and the server orders their periods with
// primitives the thread checker does not see: these tests run in the ordinary builds only.
namespace tarvex {
namespace {

using namespace test;

// The buffer switch is the process callback: halves alternate, the input comes from the ports
// in the same period as the output goes out, and a whole cycle allocates nothing.
TEST(JackAsioDriver, BufferSwitchPassesTheRampThroughInTheSamePeriodWithoutAllocating) {
  LoadedDriver host(Server());
  ASSERT_TRUE(host.loaded) << host.info.errorMessage;
  ASSERT_EQ(host.StartLoopBack(), "");
  JackRampClients ramp(Server());
  ASSERT_TRUE(ramp.Ok());
  const std::string client = host.ClientName();
  ASSERT_TRUE(ramp.Connect(client + ":in_1", client + ":out_1"));
  // The server may take a few periods to order the clients after the new connections.
  ASSERT_TRUE(ramp.WaitOnTimeCycles(5, 5000));
  ramp.ExpectDelay(0);
  ASSERT_TRUE(ramp.WaitOnTimeCycles(40, 5000));
  // The test servers run synchronously: every period completes, and none may come back late.
  EXPECT_EQ(ramp.DeviatingCycles(), 0u);
  EXPECT_GE(g_Log.switches.load(), 40);
  EXPECT_EQ(g_Log.sameHalfTwice.load(), 0);
  EXPECT_EQ(g_Log.allocations.load(), 0u);

  ASIOSamples position = 0;
  ASIOTimeStamp stamp = 0;
  EXPECT_EQ(ASIOGetSamplePosition(&position, &stamp), ASE_OK);
  EXPECT_GT(stamp, 0);
  ASSERT_EQ(ASIOStop(), ASE_OK);
  const int stopped = g_Log.switches.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(g_Log.switches.load(), stopped) << "no switch after stop";
  EXPECT_EQ(ASIODisposeBuffers(), ASE_OK);
}

// After the server's period changed and the host made its buffers again, the ramp still comes
// back in the same period, at the new size.
TEST(JackAsioDriver, RampPassesAgainAfterTheBuffersFollowAPeriodChange) {
  JackTestServer server;
  ASSERT_TRUE(server.Running());
  LoadedDriver host(server.Name());
  ASSERT_TRUE(host.loaded) << host.info.errorMessage;
  ASSERT_EQ(host.StartLoopBack(), "");
  JackRampClients ramp(server.Name());
  const std::string client = host.ClientName();
  ASSERT_TRUE(ramp.Connect(client + ":in_1", client + ":out_1"));
  ASSERT_TRUE(ramp.WaitOnTimeCycles(5, 5000));

  ASSERT_TRUE(ramp.SetBufferSize(128));
  ASSERT_TRUE(WaitUntil([] { return g_Log.resetRequests.load() > 0; }));
  ASSERT_TRUE(WaitUntil([&] { return host.Driver()->MismatchedCycles() > 3; }));

  // The host's reset: buffers again at the new size.
  ASSERT_EQ(ASIODisposeBuffers(), ASE_OK);
  ASSERT_EQ(host.StartLoopBack(), "");
  EXPECT_EQ(g_Log.frames, 128);
  ASSERT_TRUE(ramp.Connect(client + ":in_1", client + ":out_1"));
  ASSERT_TRUE(ramp.WaitOnTimeCycles(5, 5000));
  ramp.ExpectDelay(0);
  ASSERT_TRUE(ramp.WaitOnTimeCycles(20, 5000));
  EXPECT_EQ(ramp.DeviatingCycles(), 0u);
}

}  // namespace
}  // namespace tarvex
