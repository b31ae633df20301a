#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <jack/jack.h>

#include "platform/asio/AsioDrivers.h"
#include "platform/asio/AsioHostFunctions.h"
#include "platform/asio/CJackAsioDriver.h"
#include "platform/asio/CAsioProcess.h"
#include "support/AllocationCounter.h"
#include "AsioTestHost.h"
#include "support/JackTestServer.h"

namespace tarvex {
namespace {

using namespace test;

TEST(AsioDriverList, ListsTheServersThatRunAndNumbersThemFromZero) {
  AsioDriverList byDefault;
  EXPECT_EQ(byDefault.asioGetNumDev(), 1);

  // Servers that do not run are left out; the running one takes id 0.
  AsioDriverList list({"tarvex-no-such-server", Server(), "tarvex-no-such-server-2"});
  ASSERT_EQ(list.asioGetNumDev(), 1);
  char name[64];
  ASSERT_EQ(list.asioGetDriverName(0, name, sizeof name), ASE_OK);
  EXPECT_EQ(std::string(name), "JACK " + Server());
  EXPECT_EQ(list.asioGetDriverName(1, name, sizeof name), DRVERR_device_not_found);
  EXPECT_EQ(list.asioGetDriverName(0, nullptr, 32), DRVERR_invalid_param);

  IASIO* driver = nullptr;
  EXPECT_EQ(list.asioOpenDriver(0, nullptr), DRVERR_invalid_param);
  EXPECT_EQ(list.asioOpenDriver(1, &driver), DRVERR_device_not_found);
  ASSERT_EQ(list.asioOpenDriver(0, &driver), ASE_OK);
  EXPECT_NE(driver, nullptr);
  IASIO* second = nullptr;
  EXPECT_EQ(list.asioOpenDriver(0, &second), DRVERR_device_already_open);
  EXPECT_EQ(list.asioCloseDriver(0), ASE_OK);
  EXPECT_EQ(list.asioOpenDriver(0, &second), ASE_OK);

  AsioDriverList none({"tarvex-no-such-server"});
  EXPECT_EQ(none.asioGetNumDev(), 0);
}

TEST(AsioHostFunctions, AnswerNotPresentWithNeutralOutputsWithoutADriver) {
  ASSERT_EQ(g_Asio.theAsioDriver.load(), nullptr);
  std::int32_t a = 7, b = 7, c = 7, d = 7;
  ASIOSampleRate rate = 0;
  ASIOSamples pos = 0;
  ASIOTimeStamp stamp = 0;
  const std::pair<const char*, std::function<ASIOError()>> calls[] = {
      {"Start", [] { return ASIOStart(); }},
      {"Stop", [] { return ASIOStop(); }},
      {"GetChannels", [&] { return ASIOGetChannels(&a, &b); }},
      {"GetLatencies", [&] { return ASIOGetLatencies(&a, &b); }},
      {"GetBufferSize", [&] { return ASIOGetBufferSize(&a, &b, &c, &d); }},
      {"CanSampleRate", [] { return ASIOCanSampleRate(48000); }},
      {"GetSampleRate", [&] { return ASIOGetSampleRate(&rate); }},
      {"SetSampleRate", [] { return ASIOSetSampleRate(48000); }},
      {"GetSamplePosition", [&] { return ASIOGetSamplePosition(&pos, &stamp); }},
      {"DisposeBuffers", [] { return ASIODisposeBuffers(); }},
      {"OutputReady", [] { return ASIOOutputReady(); }},
  };
  for (const auto& [name, call] : calls) EXPECT_EQ(call(), ASE_NotPresent) << name;
  // The counts come back as 0.
  a = b = c = d = 7;
  ASIOGetChannels(&a, &b);
  EXPECT_EQ(a + b, 0);
  a = b = 7;
  ASIOGetLatencies(&a, &b);
  EXPECT_EQ(a + b, 0);
  a = b = 7;
  ASIOGetBufferSize(&a, &b, &c, &d);
  EXPECT_EQ(a + b + c + d, 0);

  ASIOChannelInfo info{};
  EXPECT_EQ(ASIOGetChannelInfo(&info), ASE_NotPresent);
  EXPECT_EQ(info.channelGroup, -1);
  EXPECT_STREQ(info.name, "None");

  int dummy = 0;
  ASIOBufferInfo buffers[2] = {{ASIOTrue, 0, {&dummy, &dummy}}, {ASIOFalse, 0, {&dummy, &dummy}}};
  EXPECT_EQ(ASIOCreateBuffers(buffers, 2, 256, &g_Callbacks), ASE_NotPresent);
  EXPECT_EQ(buffers[1].buffers[0], nullptr);
  EXPECT_EQ(buffers[1].buffers[1], nullptr);

  ASIODriverInfo driverInfo{};
  EXPECT_EQ(ASIOInit(&driverInfo), ASE_NotPresent);
  EXPECT_STREQ(driverInfo.name, "No ASIO Driver");
  EXPECT_EQ(ASIOExit(), ASE_OK);
}

TEST(JackAsioDriver, OffersTheServersPortsRateAndPeriod) {
  LoadedDriver host(Server());
  ASSERT_TRUE(host.loaded) << host.info.errorMessage;
  EXPECT_EQ(std::string(host.info.name), ("JACK " + Server()).substr(0, 31));
  EXPECT_STREQ(host.info.errorMessage, "No ASIO Driver Error");

  std::int32_t inputs = 0, outputs = 0;
  ASSERT_EQ(ASIOGetChannels(&inputs, &outputs), ASE_OK);
  EXPECT_EQ(inputs, 2);
  EXPECT_EQ(outputs, 2);
  const struct { ASIOBool isInput; std::int32_t channel; const char* name; } channels[] = {
      {ASIOTrue, 0, "system:capture_1"}, {ASIOTrue, 1, "system:capture_2"},
      {ASIOFalse, 0, "system:playback_1"}, {ASIOFalse, 1, "system:playback_2"}};
  for (const auto& ch : channels) {
    ASIOChannelInfo info{ch.channel, ch.isInput, 0, 0, 0, {}};
    ASSERT_EQ(ASIOGetChannelInfo(&info), ASE_OK);
    EXPECT_STREQ(info.name, ch.name);
    EXPECT_EQ(info.type, ASIOSTFloat32LSB) << ch.name;
  }
  ASIOChannelInfo beyond{2, ASIOTrue, 0, 0, 0, {}};
  EXPECT_EQ(ASIOGetChannelInfo(&beyond), ASE_InvalidParameter);

  // The fixture's server runs at 48 kHz with 256-frame periods: that is all the driver offers.
  std::int32_t min = 0, max = 0, preferred = 0, granularity = -1;
  ASSERT_EQ(ASIOGetBufferSize(&min, &max, &preferred, &granularity), ASE_OK);
  EXPECT_EQ(min, 256);
  EXPECT_EQ(max, 256);
  EXPECT_EQ(preferred, 256);
  EXPECT_EQ(granularity, 0);
  ASIOSampleRate rate = 0;
  ASSERT_EQ(ASIOGetSampleRate(&rate), ASE_OK);
  EXPECT_EQ(rate, 48000.0);
  EXPECT_EQ(ASIOCanSampleRate(48000), ASE_OK);
  EXPECT_EQ(ASIOCanSampleRate(44100), ASE_NoClock);
  EXPECT_EQ(ASIOSetSampleRate(44100), ASE_NoClock);

  std::int32_t inLatency = 0, outLatency = 0;
  ASSERT_EQ(ASIOGetLatencies(&inLatency, &outLatency), ASE_OK);
  EXPECT_EQ(inLatency, 256) << "the dummy backend reports one period of capture latency";
  EXPECT_GE(outLatency, 256);

  // Buffers of another size than the server's period cannot be made.
  ASIOBufferInfo wrong[1] = {{ASIOTrue, 0, {}}};
  EXPECT_EQ(ASIOCreateBuffers(wrong, 1, 128, &g_Callbacks), ASE_InvalidMode);
  ASIOBufferInfo noSuchChannel[1] = {{ASIOFalse, 2, {}}};
  EXPECT_EQ(ASIOCreateBuffers(noSuchChannel, 1, 256, &g_Callbacks), ASE_InvalidParameter);
}

TEST(JackAsioDriver, OffersAtMostThirtyTwoPortsAndCutsLongNames) {
  // A server name of 35 characters makes a driver name of 40.
  std::string longName = "tarvex-long-" + std::to_string(getpid());
  longName.resize(35, 'x');
  JackTestServer server({48000, 256, 40, 40, longName});
  ASSERT_TRUE(server.Running());
  ASSERT_EQ(server.Name().size(), 35u);
  LoadedDriver host(server.Name());
  ASSERT_TRUE(host.loaded) << host.info.errorMessage;
  std::int32_t inputs = 0, outputs = 0;
  ASSERT_EQ(ASIOGetChannels(&inputs, &outputs), ASE_OK);
  EXPECT_EQ(inputs, 32);
  EXPECT_EQ(outputs, 32);

  AsioDrivers* drivers = g_Asio.asioDrivers.load();
  char name[32];
  ASSERT_EQ(drivers->asioGetDriverName(0, name, 32), ASE_OK);
  const std::string full = "JACK " + server.Name();
  EXPECT_EQ(std::string(name), full.substr(0, 28) + "...");
  char current[32];
  ASSERT_TRUE(drivers->getCurrentDriverName(current));
  EXPECT_STREQ(current, name);
  char shortBuffer[64];
  ASSERT_EQ(drivers->asioGetDriverName(0, shortBuffer, 64), ASE_OK);
  EXPECT_EQ(std::string(shortBuffer), full);
}

// A new period on the server: the driver asks the host for a reset and hands it no period of
// the wrong size until the buffers are made again.
TEST(JackAsioDriver, ServerPeriodChangeAsksForAResetAndNeverOverrunsTheBuffers) {
  JackTestServer server;
  ASSERT_TRUE(server.Running());
  LoadedDriver host(server.Name());
  ASSERT_TRUE(host.loaded) << host.info.errorMessage;
  ASSERT_EQ(host.StartLoopBack(), "");
  ASSERT_TRUE(WaitUntil([] { return g_Log.switches.load() > 3; }));

  ASSERT_TRUE(server.SetBufferSize(128));
  ASSERT_TRUE(WaitUntil([] { return g_Log.resetRequests.load() > 0; }));
  ASSERT_TRUE(WaitUntil([&] { return host.Driver()->MismatchedCycles() > 3; }));
  const int before = g_Log.switches.load();
  const auto mismatched = host.Driver()->MismatchedCycles();
  ASSERT_TRUE(WaitUntil([&] { return host.Driver()->MismatchedCycles() > mismatched + 3; }));
  EXPECT_EQ(g_Log.switches.load(), before) << "no switch while the buffers have the old size";

  // The host's reset: buffers again at the new size.
  ASSERT_EQ(ASIODisposeBuffers(), ASE_OK);
  ASSERT_EQ(host.StartLoopBack(), "");
  EXPECT_EQ(g_Log.frames, 128);
  ASSERT_TRUE(WaitUntil([] { return g_Log.switches.load() > 3; }));
  std::int32_t inLatency = 0, outLatency = 0;
  ASSERT_EQ(ASIOGetLatencies(&inLatency, &outLatency), ASE_OK);
  EXPECT_EQ(inLatency, 128);
}

// Whether the client's port exists, and whether it is connected to the other port (as another
// client of the server sees them).
class PortWatch {
 public:
  explicit PortWatch(const std::string& server)
      : m_pClient(jack_client_open(("port-watch-" + std::to_string(getpid())).c_str(),
                                   static_cast<jack_options_t>(JackNoStartServer | JackServerName), nullptr,
                                   server.c_str())) {}
  ~PortWatch() {
    if (m_pClient) jack_client_close(m_pClient);
  }
  PortWatch(const PortWatch&) = delete;
  PortWatch& operator=(const PortWatch&) = delete;
  bool Exists(const std::string& port) const { return m_pClient && jack_port_by_name(m_pClient, port.c_str()); }
  bool Connected(const std::string& port, const std::string& other) const {
    jack_port_t* p = m_pClient ? jack_port_by_name(m_pClient, port.c_str()) : nullptr;
    return p && jack_port_connected_to(p, other.c_str());
  }

 private:
  jack_client_t* m_pClient;
};

// A new channel selection while the client runs: the kept channels keep their buffers (the
// loop-back switch goes on with the ones it has), a new channel's port comes connected to its
// physical port, a dropped one's port goes, and the switches never stop. A selection that names
// a channel the server lacks is refused with nothing left registered, a commit with nothing
// prepared is refused, and a prepared selection the host disposes of instead leaves no port.
TEST(JackAsioDriver, ChannelChangeWhileRunningAddsAndDropsPortsAndTheSwitchesGoOn) {
  LoadedDriver host(Server());
  ASSERT_TRUE(host.loaded) << host.info.errorMessage;
  ASIOBufferInfo stopped[1] = {{ASIOFalse, 1, {}}};
  EXPECT_EQ(ASIOChangeChannels(stopped, 1), ASE_InvalidMode) << "no client runs yet";
  ASSERT_EQ(host.StartLoopBack(), "");
  ASSERT_TRUE(WaitUntil([] { return g_Log.switches.load() > 3; }));
  const PortWatch watch(Server());
  const std::string out2 = host.ClientName() + ":out_2";
  EXPECT_EQ(ASIOCommitChannels(), ASE_InvalidMode);

  const struct {
    const char* name;
    std::vector<ASIOBufferInfo> channels;
    ASIOError prepared;
    bool withOut2;  // the second output's port exists afterwards
  } kSteps[] = {
      {"second output added", {{ASIOTrue, 0, {}}, {ASIOFalse, 0, {}}, {ASIOFalse, 1, {}}}, ASE_OK, true},
      {"channel the server lacks", {{ASIOTrue, 0, {}}, {ASIOFalse, 0, {}}, {ASIOFalse, 2, {}}}, ASE_InvalidParameter, true},
      {"second output dropped", {{ASIOTrue, 0, {}}, {ASIOFalse, 0, {}}}, ASE_OK, false},
      {"new port before a channel the server lacks", {{ASIOFalse, 1, {}}, {ASIOTrue, 5, {}}}, ASE_InvalidParameter, false},
  };
  for (auto step : kSteps) {
    SCOPED_TRACE(step.name);
    const auto count = static_cast<std::int32_t>(step.channels.size());
    ASSERT_EQ(ASIOChangeChannels(step.channels.data(), count), step.prepared);
    if (step.prepared == ASE_OK) {
      // The loop-back channels are kept: the switch's buffers stay the ones it was given.
      for (int i = 0; i < 2; ++i)
        for (int h = 0; h < 2; ++h) EXPECT_EQ(step.channels[static_cast<std::size_t>(i)].buffers[h], g_Log.infos[i].buffers[h]);
      ASSERT_EQ(ASIOCommitChannels(), ASE_OK);
    }
    EXPECT_EQ(watch.Exists(out2), step.withOut2);
    if (step.withOut2) {
      EXPECT_TRUE(watch.Connected(out2, "system:playback_2"));
    }
    const int switches = g_Log.switches.load();
    EXPECT_TRUE(WaitUntil([&] { return g_Log.switches.load() > switches + 3; })) << "the switches go on";
  }
  ASIOBufferInfo again[3] = {{ASIOTrue, 0, {}}, {ASIOFalse, 0, {}}, {ASIOFalse, 1, {}}};
  ASSERT_EQ(ASIOChangeChannels(again, 3), ASE_OK);
  EXPECT_TRUE(watch.Exists(out2)) << "registered before it plays";
  EXPECT_EQ(ASIODisposeBuffers(), ASE_OK);
  EXPECT_FALSE(watch.Exists(out2));
  EXPECT_FALSE(watch.Exists(host.ClientName() + ":out_1"));
  EXPECT_EQ(g_Log.sameHalfTwice.load(), 0);
}

// A server that dies: the driver asks the host for a reset, every later call of the host's
// reset path returns without a crash, and the list is then empty.
TEST(JackAsioDriver, KilledServerAsksForAResetAndTheResetPathFailsCleanly) {
  JackTestServer server;
  ASSERT_TRUE(server.Running());
  auto drivers = std::make_unique<AsioDrivers>(std::vector<std::string>{server.Name()});
  g_Asio.asioDrivers.store(drivers.get());
  ASSERT_EQ(drivers->loadDriver(0), ASE_OK);
  ASIODriverInfo info{2, 0, {}, {}, nullptr};
  ASSERT_EQ(ASIOInit(&info), ASE_OK);
  g_Log.Reset();
  std::int32_t min = 0, max = 0, preferred = 0, granularity = 0;
  ASIOGetBufferSize(&min, &max, &preferred, &granularity);
  g_Log.frames = preferred;
  g_Log.infos[0] = {ASIOTrue, 0, {}};
  g_Log.infos[1] = {ASIOFalse, 0, {}};
  ASSERT_EQ(ASIOCreateBuffers(g_Log.infos, 2, preferred, &g_Callbacks), ASE_OK);
  ASSERT_EQ(ASIOStart(), ASE_OK);
  ASSERT_TRUE(WaitUntil([] { return g_Log.switches.load() > 3; }));

  server.Kill();
  ASSERT_TRUE(WaitUntil([] { return g_Log.resetRequests.load() > 0; }));
  ASIOStop();
  ASIODisposeBuffers();
  EXPECT_EQ(ASIOExit(), ASE_OK);
  EXPECT_EQ(g_Asio.theAsioDriver.load(), nullptr);

  // Re-initialising finds the driver gone: init fails, with the server named, and the driver
  // is dropped as the loaded one.
  ASSERT_EQ(drivers->loadDriver(0), ASE_OK);
  EXPECT_EQ(ASIOInit(&info), ASE_NotPresent);
  EXPECT_NE(std::string(info.errorMessage).find(server.Name()), std::string::npos);
  EXPECT_EQ(g_Asio.theAsioDriver.load(), nullptr);
  ASIOExit();
  g_Asio.asioDrivers.store(nullptr);
  // A probe on a loaded machine can still be answered just after the death: the list empties
  // within a few probes.
  EXPECT_TRUE(WaitUntil([&] { return AsioDrivers({server.Name()}).asioGetNumDev() == 0; }));
}

// A server that dies and is back under its name before the host lets go of the driver (the
// host's reset, or a close of the chart, comes just then): the dead server's client is let go of,
// never deactivated or closed, which crashed inside libjack in about one close in four. A new
// driver on the server that is back runs again, and closing it is a real close.
TEST(JackAsioDriver, DeadServersClientIsLetGoOfWhenItsServerIsBackUnderItsName) {
  JackTestServer::Options options;
  auto server = std::make_unique<JackTestServer>(options);
  ASSERT_TRUE(server->Running());
  options.name = server->Name();
  const std::size_t letGo = CJackAsioDriver::LetGoClients();
  {
    LoadedDriver host(options.name);
    ASSERT_TRUE(host.loaded);
    ASSERT_EQ(host.StartLoopBack(), "");
    ASSERT_TRUE(WaitFor([] { return g_Log.switches.load() > 3; }));
    server->Kill();
    server.reset();
    ASSERT_TRUE(WaitFor([] { return g_Log.resetRequests.load() > 0; }));
    EXPECT_TRUE(host.Driver()->ServerGone());
    server = std::make_unique<JackTestServer>(options);
    ASSERT_TRUE(server->Running());
    EXPECT_EQ(ASIOStop(), ASE_OK);
    EXPECT_EQ(ASIODisposeBuffers(), ASE_OK);
  }
  EXPECT_EQ(CJackAsioDriver::LetGoClients(), letGo + 1);
  EXPECT_EQ(g_Log.resetRequests.load(), 1) << "one reset per death";

  {
    LoadedDriver host(options.name);
    ASSERT_TRUE(host.loaded) << host.info.errorMessage;
    ASSERT_EQ(host.StartLoopBack(), "");
    EXPECT_TRUE(WaitFor([] { return g_Log.switches.load() > 3; }));
  }
  EXPECT_EQ(CJackAsioDriver::LetGoClients(), letGo + 1);
}

// A server's death that libjack does not report (its notice went to another process's client of
// the same name): the driver's own watch tells the host within a couple of seconds, also when a
// server of the same name is back at once. A server that only stops is alive and not reported.
TEST(JackAsioDriver, ServerDeathTheLibraryMissesReachesTheHostWithinSeconds) {
  enum class Fate { Killed, KilledAndBack, Stopped };
  const struct { const char* name; Fate fate; } cases[] = {
      {"killed", Fate::Killed},
      {"killed, and a server of its name back at once", Fate::KilledAndBack},
      {"stopped for two seconds", Fate::Stopped},
  };
  struct NoticesIgnored {
    NoticesIgnored() { g_Asio.m_JackLimits.s_bHearShutdownNotice = false; }
    ~NoticesIgnored() { g_Asio.m_JackLimits.s_bHearShutdownNotice = true; }
  } ignored;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JackTestServer::Options options;
    auto server = std::make_unique<JackTestServer>(options);
    ASSERT_TRUE(server->Running());
    options.name = server->Name();
    LoadedDriver host(options.name);
    ASSERT_TRUE(host.loaded);
    ASSERT_EQ(host.StartLoopBack(), "");
    ASSERT_TRUE(WaitFor([] { return g_Log.switches.load() > 3; }));
    const auto reported = [] { return g_Log.resetRequests.load() > 0; };
    if (c.fate == Fate::Stopped) {
      server->Pause();
      EXPECT_FALSE(WaitUntil(reported, 2000));
      server->Continue();
      const int switches = g_Log.switches.load();
      EXPECT_TRUE(WaitFor([&] { return g_Log.switches.load() > switches + 3; }));
      EXPECT_FALSE(host.Driver()->ServerGone());
      continue;
    }
    const auto killed = std::chrono::steady_clock::now();
    server->Kill();
    if (c.fate == Fate::KilledAndBack) {
      server.reset();
      server = std::make_unique<JackTestServer>(options);
      ASSERT_TRUE(server->Running());
    }
    ASSERT_TRUE(WaitUntil(reported, 3000));
    std::printf("%s: the host heard of the death after %lld ms\n", c.name,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - killed).count()));
    EXPECT_TRUE(host.Driver()->ServerGone());
    EXPECT_EQ(ASIOStop(), ASE_OK);
    EXPECT_EQ(ASIODisposeBuffers(), ASE_OK);
  }
}

// A server that stops answering while the host closes the driver (the close of a chart or of the
// program): the close returns within its bound, on the processing thread's side, and the close
// left to its own thread ends once the server goes on.
TEST(JackAsioDriver, CloseOfAClientWhoseServerDoesNotAnswerReturnsWithinItsBound) {
  JackTestServer server;
  ASSERT_TRUE(server.Running());
  const int bound = g_Asio.m_JackLimits.s_ReleaseTimeoutMs.exchange(500);
  const std::size_t unfinished = CJackAsioDriver::UnfinishedReleases();
  auto host = std::make_unique<LoadedDriver>(server.Name());
  ASSERT_TRUE(host->loaded);
  ASSERT_EQ(host->StartLoopBack(), "");
  ASSERT_TRUE(WaitFor([] { return g_Log.switches.load() > 3; }));

  server.Pause();
  const auto from = std::chrono::steady_clock::now();
  ASIOStop();
  ASIODisposeBuffers();
  host.reset();
  const auto took = std::chrono::steady_clock::now() - from;
  server.Continue();
  g_Asio.m_JackLimits.s_ReleaseTimeoutMs = bound;
  EXPECT_LT(took, std::chrono::seconds(2));
  std::printf("close with the server not answering took %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  EXPECT_EQ(CJackAsioDriver::UnfinishedReleases(), unfinished + 1);

  // The server goes on, and a new client of it runs.
  LoadedDriver again(server.Name());
  ASSERT_TRUE(again.loaded) << again.info.errorMessage;
  ASSERT_EQ(again.StartLoopBack(), "");
  EXPECT_TRUE(WaitFor([] { return g_Log.switches.load() > 3; }));
}

// The probe whether a server runs (the driver list, the card window's rates) asks a server that
// does not answer: it reports no server within its bound instead of holding the caller, and the
// server is found again once it goes on.
TEST(JackAsioDriver, ProbeOfAServerThatDoesNotAnswerReturnsWithinItsBound) {
  JackTestServer server;
  ASSERT_TRUE(server.Running());
  ASSERT_TRUE(CJackAsioDriver::ServerRuns(server.Name()));
  const int bound = g_Asio.m_JackLimits.s_ProbeTimeoutMs.exchange(500);
  server.Pause();
  const auto from = std::chrono::steady_clock::now();
  const bool runs = CJackAsioDriver::ServerRuns(server.Name());
  const std::uint32_t rate = CJackAsioDriver::ServerRate(server.Name());
  const auto took = std::chrono::steady_clock::now() - from;
  server.Continue();
  g_Asio.m_JackLimits.s_ProbeTimeoutMs = bound;
  EXPECT_FALSE(runs);
  EXPECT_EQ(rate, 0u);
  EXPECT_LT(took, std::chrono::seconds(3));
  EXPECT_TRUE(WaitFor([&] { return CJackAsioDriver::ServerRuns(server.Name()); }));
}

// A server whose periods slow down as a client joins (a client of another program that stalls
// for 4 s a period, on a synchronous server): the probe's client gets in at once, its close
// waits for the period to end. The probe answers with the server's rate once its client is in.
TEST(JackAsioDriver, ProbeAnswersOnceItsClientIsInThoughItsCloseWaitsForTheServer) {
  JackTestServer server;
  ASSERT_TRUE(server.Running());
  jack_client_t* slow = jack_client_open("tarvex-slow-client", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                         nullptr, server.Name().c_str());
  ASSERT_NE(slow, nullptr);
  static std::atomic<bool> stalling{false};
  jack_set_process_callback(
      slow,
      [](jack_nframes_t, void*) {
        if (stalling.load()) std::this_thread::sleep_for(std::chrono::milliseconds(4000));
        return 0;
      },
      nullptr);
  jack_set_client_registration_callback(
      slow, [](const char* name, int registered, void*) { if (registered && std::strstr(name, "probe")) stalling = true; },
      nullptr);
  ASSERT_EQ(jack_activate(slow), 0);
  // Whether the stall comes before the probe's close is a race: three probes, each after the
  // stall of the one before has ended. The bound leaves a loaded machine's open its time, and
  // the stall outlasts it.
  const int bound = g_Asio.m_JackLimits.s_ProbeTimeoutMs.exchange(2500);
  std::vector<std::uint32_t> rates;
  for (int probe = 0; probe < 3; ++probe) {
    std::this_thread::sleep_for(std::chrono::milliseconds(4100));
    rates.push_back(CJackAsioDriver::ServerRate(server.Name()));
    stalling = false;
  }
  g_Asio.m_JackLimits.s_ProbeTimeoutMs = bound;
  jack_client_close(slow);
  EXPECT_EQ(rates, std::vector<std::uint32_t>(3, 48000u));
}

}  // namespace
}  // namespace tarvex
