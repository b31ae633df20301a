#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "AsioHostRig.h"
#include "platform/asio/AsioDrivers.h"
#include "platform/asio/CAsioProcess.h"
#include "support/JackTestServer.h"

namespace tarvex {
namespace {

using namespace test;

std::string Server() { return CJackAsioDriver::DefaultServerName(); }

std::string Name(const CAsioInfoForDisplay& table, int i) {
  return std::string(table.m_ChannelNames[static_cast<std::size_t>(i)].data());
}

TEST(AsioHost, RunsTheEngineAtTheServersRateAndPeriod) {
  HostRig rig(0b11, 0b11);
  ASSERT_TRUE(rig.Running()) << rig.Texts();
  CAsioThing& host = *rig.Host();
  EXPECT_EQ(host.m_BufferSize.load(), 256u);
  EXPECT_EQ(host.OfferedSizes()[0], 256u);
  EXPECT_EQ(host.OfferedSizes()[1], 0u);
  EXPECT_EQ(host.SampleRate(), 48000.0);
  EXPECT_DOUBLE_EQ(EngineState().m_MsPerSample.load(), 1000.0 / 48000);
  EXPECT_DOUBLE_EQ(EngineState().m_StreamBlockMs.load(), 256 * 1000.0 / 48000);

  // Channel names: the port's name, blanks to column 28, the sample type from column 29.
  ASSERT_EQ(host.m_InputNames.m_ChannelCount.load(), 2);
  EXPECT_EQ(Name(host.m_InputNames, 0), "system:capture_1" + std::string(13, ' ') + "flt 32 LSB");
  EXPECT_EQ(Name(host.m_OutputNames, 1), "system:playback_2" + std::string(12, ' ') + "flt 32 LSB");
  EXPECT_EQ(host.m_InputNames.m_Latency.load(), 256u);
  EXPECT_TRUE(host.m_InputNames.m_bChannelListChanged.load());
  const CCommonAsioInfo& common = *host.m_InputNames.m_pCommon;
  EXPECT_EQ(common.m_DriverCount, 1);
  EXPECT_EQ(std::string(common.m_CurrentDriverName), ("JACK " + Server()).substr(0, 31));
  // The rate table of driver 0 holds the server's rate alone.
  EXPECT_EQ(Devices().RateTables[0][0].load(), 48000u);
  EXPECT_EQ(Devices().RateTables[0][1].load(), 0u);

  // Cycles run one per period, each with a buffer ready for the groups.
  ASSERT_TRUE(WaitUntil([] { return g_Engine.cycles.load() > 10; }));
  EXPECT_EQ(g_Engine.lastBufferSize.load(), 256u);
  // The stream clock advances one period per cycle.
  const double clock = EngineState().m_StreamClockMs.load();
  const int cycles = g_Engine.cycles.load();
  ASSERT_TRUE(WaitUntil([&] { return g_Engine.cycles.load() >= cycles + 5; }));
  const double perCycle = (EngineState().m_StreamClockMs.load() - clock) / (g_Engine.cycles.load() - cycles);
  EXPECT_NEAR(perCycle, 256 * 1000.0 / 48000, 1e-6);
}

TEST(AsioHost, RefusesAnotherRateWithTheServersRateInTheMessage) {
  HostRig rig(1, 1, 44100.0f);
  EXPECT_EQ(Devices().m_pAsioThing.load(), nullptr);
  EXPECT_FALSE(Devices().m_bAsioMode.load());
  EXPECT_EQ(rig.Host()->Message(),
            "Sample rate of 44100 not supported.\nDefault sample rate of this JACK driver= 48000\n\n");
  EXPECT_EQ(rig.Host()->ErrorText(), "");
}

TEST(AsioHost, SecondHostIsRefusedAndLeavesTheFirstRunning) {
  HostRig rig;
  ASSERT_TRUE(rig.Running()) << rig.Texts();
  CAsioThing second(false, 0.0f, 0, 0, 1, 1);
  EXPECT_EQ(second.Message(), "Can only create one instance of the JACK host");
  CAsioThing probe(true, 0.0f, 0, 0, 0, 0);
  EXPECT_EQ(probe.Message(), "Can only create one instance of the JACK host");
  const int cycles = g_Engine.cycles.load();
  EXPECT_TRUE(WaitUntil([&] { return g_Engine.cycles.load() > cycles + 5; }));
  EXPECT_EQ(Devices().m_pAsioThing.load(), rig.Host());
}

TEST(AsioHost, ProbeReadsTheDriverAndLeavesNothingLoaded) {
  ASSERT_EQ(Devices().m_pAsioThing.load(), nullptr);
  CAsioThing probe(true, 0.0f, 0, 0, 0, 0);
  EXPECT_TRUE(probe.IsInitialised());
  EXPECT_EQ(probe.m_OutputNames.m_ChannelCount.load(), 2);
  EXPECT_EQ(Devices().m_pAsioThing.load(), nullptr);
  EXPECT_EQ(g_Asio.asioDrivers.load(), nullptr);
  EXPECT_EQ(g_Asio.theAsioDriver.load(), nullptr);
}

// A new channel selection is applied by the processing thread while the driver runs; the engine
// runs on, never stuck waiting for a client that was not started.
TEST(AsioHost, ChannelChangeIsAppliedAndTheEngineRunsOn) {
  HostRig rig(0b01, 0b01);
  ASSERT_TRUE(rig.Running()) << rig.Texts();
  ASSERT_TRUE(WaitUntil([] { return g_Engine.cycles.load() > 3; }));
  for (const std::uint32_t mask : {0b11u, 0b10u, 0b10u}) {
    SCOPED_TRACE(mask);
    rig.Host()->m_InputNames.m_bChannelSelectionChanged = false;
    rig.Host()->SetChannelMask(false, mask);
    ASSERT_TRUE(WaitUntil([&] { return rig.Host()->m_InputNames.m_bChannelSelectionChanged.load(); }));
    const int cycles = g_Engine.cycles.load();
    EXPECT_TRUE(WaitUntil([&] { return g_Engine.cycles.load() > cycles + 5; }));
    EXPECT_TRUE(Devices().m_bAsioMode.load());
  }
  EXPECT_EQ(rig.Thread().resets.load(), 0);
}

// The sound card switched off and on in one cycle: unload and restart are queued from inside the
// buffer switch, and the processing thread reloads the driver.
TEST(AsioHost, SwitchingOffAndOnInsideACycleQueuesARestart) {
  HostRig rig;
  ASSERT_TRUE(rig.Running()) << rig.Texts();
  ASSERT_TRUE(WaitUntil([] { return g_Engine.cycles.load() > 3; }));
  static std::atomic<std::uint32_t> restartSize{0};
  restartSize = 0;
  g_Engine.once = [] {
    CAsioThing* host = Devices().m_pAsioThing.load();
    host->m_bUnloadRequest = true;
    restartSize = host->Restart();
  };
  ASSERT_TRUE(WaitUntil([] { return restartSize.load() != 0; })) << "the restart waited on itself";
  EXPECT_EQ(restartSize.load(), 256u);
  ASSERT_TRUE(WaitUntil([&] { return rig.Thread().resets.load() == 1; }));
  EXPECT_EQ(rig.Thread().retimedSize.load(), 256u);
  const int cycles = g_Engine.cycles.load();
  EXPECT_TRUE(WaitUntil([&] { return g_Engine.cycles.load() > cycles + 5; }));
  EXPECT_TRUE(rig.Running());
}

// A driver change reloads the driver the card asked for (not the one loaded before): a driver
// that is not in the list fails with the host's texts, and asking for driver 0 again recovers.
TEST(AsioHost, DriverChangeReloadsTheRequestedDriver) {
  HostRig rig;
  ASSERT_TRUE(rig.Running()) << rig.Texts();
  rig.Host()->SetDriver(1, 0);
  ASSERT_TRUE(WaitUntil([&] { return rig.Thread().resets.load() == 1; }));
  EXPECT_FALSE(Devices().m_bAsioMode.load());
  EXPECT_EQ(rig.Texts(), " JACK error: Cannot load JACK driver.|Device not found ");

  rig.Host()->SetDriver(0, 0);
  ASSERT_TRUE(WaitUntil([&] { return rig.Thread().resets.load() == 2; }));
  EXPECT_TRUE(rig.Running()) << rig.Texts();
  const int cycles = g_Engine.cycles.load();
  EXPECT_TRUE(WaitUntil([&] { return g_Engine.cycles.load() > cycles + 5; }));
}

// A running host on a server of the test's own, which the test may change or end. The host goes
// before the server.
struct OwnServerHost {
  JackTestServer server;
  std::unique_ptr<HostRig> rig;

  OwnServerHost() {
    if (!server.Running()) return;
    setenv("JACK_DEFAULT_SERVER", server.Name().c_str(), 1);
    rig = std::make_unique<HostRig>();
  }
  bool Ready() const {
    return rig && rig->Running() && WaitUntil([] { return g_Engine.cycles.load() > 3; });
  }
  std::string Texts() const { return rig ? rig->Texts() : "no server"; }
};

// A new period on the server reaches the host as the driver's reset request; the processing
// thread reloads the driver and the engine re-times to the new buffer size.
TEST(AsioHost, ServerPeriodChangeResetsTheHostToTheNewSize) {
  OwnServerHost own;
  ASSERT_TRUE(own.Ready()) << own.Texts();
  HostRig& rig = *own.rig;
  JackTestServer& server = own.server;

  ASSERT_TRUE(server.SetBufferSize(128));
  ASSERT_TRUE(WaitUntil([&] { return rig.Thread().retimedSize.load() == 128u; }));
  EXPECT_EQ(rig.Host()->m_BufferSize.load(), 128u);
  EXPECT_EQ(rig.Host()->OfferedSizes()[0], 128u);
  const int cycles = g_Engine.cycles.load();
  ASSERT_TRUE(WaitUntil([&] { return g_Engine.cycles.load() > cycles + 5; }));
  EXPECT_EQ(g_Engine.lastBufferSize.load(), 128u);
  EXPECT_TRUE(rig.Running());
}

// A server that dies takes the reset path: the reload fails with the host's texts, the engine
// leaves the host's mode, and the host is deleted without a crash.
TEST(AsioHost, KilledServerTakesTheResetPathAndFailsCleanly) {
  OwnServerHost own;
  ASSERT_TRUE(own.Ready()) << own.Texts();
  HostRig& rig = *own.rig;

  own.server.Kill();
  ASSERT_TRUE(WaitUntil([&] { return rig.Thread().resets.load() >= 1; }));
  EXPECT_FALSE(Devices().m_bAsioMode.load());
  EXPECT_EQ(rig.Host()->ErrorText(), " JACK error: Cannot load JACK driver.");
  EXPECT_EQ(rig.Host()->Message(), "Device not found ");
  const int cycles = g_Engine.cycles.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(g_Engine.cycles.load(), cycles);
}

}  // namespace
}  // namespace tarvex
