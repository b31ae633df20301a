// Sound cards whose JACK server dies while a chart runs, on a server of the test's own that it
// kills by its pid and starts again under the same name. A stand-in for the GUI thread does the
// idle work, the main timer's refresh of the cards, and the failure dialog's "Try again" (all
// settings applied again with the processing thread suspended).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <tuple>
#include <cstdlib>
#include <memory>
#include <thread>

#include "support/ChartBuilder.h"
#include "chart/CHistory.h"
#include "chart/CModifyComp.h"
#include "chart/CreateComponent.h"
#include "chart/EngineState.h"
#include "chart/TProcessingThrd.h"
#include "devices/CAsioThing.h"
#include "devices/CSoundCard.h"
#include "dsp/CSigGenSettings.h"
#include "platform/audio/AudioDeviceList.h"
#include "support/AlsaJackRig.h"
#include "support/CardSettings.h"
#include "EngineOnHostKit.h"
#include "support/JackTestServer.h"
#include "support/WaitUntil.h"

namespace tarvex {
namespace {

using namespace std::chrono_literals;
using test::JackTestServer;
using test::MakeAsioCard;
using test::WaitUntil;

// Passes its input through, counts the frames and keeps the loudest input value since the test
// last cleared it. Written on the engine thread, read by the test.
class Counter final : public CTemplateComponent<DummySettings> {
 public:
  Counter() : CTemplateComponent<DummySettings>(2, 2, nullptr, 1) {}
  void Process() override {
    m_Out[0] = m_In[0];
    m_Out[1] = m_In[1];
    const float loudest = std::max(std::abs(m_In[0]), std::abs(m_In[1]));
    if (loudest > m_Loudest.load(std::memory_order_relaxed)) m_Loudest.store(loudest, std::memory_order_relaxed);
    m_Frames.fetch_add(1, std::memory_order_release);
  }
  std::atomic<long> m_Frames{0};
  std::atomic<float> m_Loudest{0.0f};
};

// Counts grow by at least `frames` within timeoutMs.
bool Advances(const Counter& c, long frames, int timeoutMs) {
  const long from = c.m_Frames.load();
  return WaitUntil([&] { return c.m_Frames.load() >= from + frames; }, timeoutMs);
}

class ServerOfItsOwn : public ::testing::Test {
 protected:
  void SetUp() override {
    m_pServer = std::make_unique<JackTestServer>();
    ASSERT_TRUE(m_pServer->Running());
    m_Name = m_pServer->Name();
    // The low-latency driver list and the ALSA JACK plug-in both reach the server by this name.
    ::setenv("JACK_DEFAULT_SERVER", m_Name.c_str(), 1);
    EngineState().m_FailedComponents.Clear();
    HistoryState().m_HistoryWaitMs = 10000;
    SetHistoryPump(nullptr);
  }
  void TearDown() override {
    StopGui();
    test::StopEngineOnHost(m_Thread, m_Chart);
    DeleteParkedDevices();
    ClearHistory();
    EngineState().m_FailedComponents.Clear();
  }

  // Kills the server, as a crash would.
  void KillServer() {
    m_pServer->Kill();
    m_pServer.reset();  // reclaims the server's entry before a new one takes the name
  }
  bool RestartServer() {
    JackTestServer::Options o;
    o.name = m_Name;
    m_pServer = std::make_unique<JackTestServer>(o);
    return m_pServer->Running();
  }

  // The engine, and the GUI's idle work and timer every 50 ms.
  void Start() {
    m_Chart.ComputeBufferTimings();
    m_Thread.m_pChart = &m_Chart;
    m_Thread.Resume();
    m_Gui = std::thread([this] {
      while (!m_bStopGui.load()) {
        ReopenClaimedDevices();
        KickDeviceWatchdogs();
        DeleteParkedDevices();
        for (CSoundCard* card : m_Cards)
          if (card->GetInfoForDisplay() != nullptr) card->ClearInfoForDisplay();
        if (m_bRetry.exchange(false)) {
          // "Try again": on the GUI thread, with the processing thread suspended.
          for (CComponent* failed : EngineState().m_FailedComponents) {
            m_Thread.RequestSuspend();
            while (!m_Thread.Suspended()) std::this_thread::sleep_for(1ms);
            failed->ApplyAllSettings();
            m_Thread.Resume();
          }
          EngineState().m_FailedComponents.Clear();
          m_bRetried = true;
        }
        std::this_thread::sleep_for(50ms);
      }
    });
  }
  void StopGui() {
    m_bStopGui = true;
    if (m_Gui.joinable()) m_Gui.join();
  }
  void TryAgain() {
    m_bRetried = false;
    m_bRetry = true;
    ASSERT_TRUE(WaitUntil([&] { return m_bRetried.load(); }, 5000));
  }
  bool Failed(CComponent* c) const { return EngineState().m_FailedComponents.IndexOf(c) >= 0; }
  // Records a change of one setting of the component at `at` and waits for the engine to apply it.
  bool Record(const CLocation& at, const char* setting, float value) {
    CComponent* c = m_Chart.GetComponent(&at);
    auto change = std::make_unique<CModifyComp>(&at, 0, 0, 0, false,
                                                c->GetSettings()->FindInfo(setting)->CreateChange(value, 0));
    return UpdateChangeList(std::move(change), false, false) && WaitUntil([] { return EngineAtTarget(); }, 10000);
  }

  std::unique_ptr<JackTestServer> m_pServer;
  std::string m_Name;
  CComponentChart m_Chart;
  TProcessingThrd m_Thread{true};
  std::vector<CSoundCard*> m_Cards;  // owned by the chart
  std::thread m_Gui;
  std::atomic<bool> m_bStopGui{false};
  std::atomic<bool> m_bRetry{false};
  std::atomic<bool> m_bRetried{false};
};

// A card on the test rig's ALSA PCM, which reaches the JACK server through ALSA's JACK plug-in.
std::unique_ptr<CComponent> AlsaCard(bool input, Driver driver) {
  CCardSettings s;
  s.m_DriverType = driver;
  s.m_BitsPerSample = 16;
  const auto& list = driver == Driver::MME ? TAudioDeviceList::WaveDevices(input) : TAudioDeviceList::LoopDevices(input);
  const int index = test::AlsaJackRig::IndexIn(list);
  EXPECT_GE(index, 0);
  s.m_DriverIndex = static_cast<std::uint8_t>(std::max(index, 0));
  return CreateComponent(input ? kCardIn : kCardOut, &s, 2);
}

std::unique_ptr<CComponent> Sine() {
  CSigGenSettings s;
  s.m_Shape = ShapeType::Sine;
  s.m_Frequency = 1000.0f;
  s.m_Vol.m_bLogScale = false;
  s.m_Vol.m_Level = 50.0f;
  return CreateComponent(kSigGen, &s, 2);
}

// What the user does once the server is back.
enum class Way { TryAgain, OffAndOn, CloseChart };

const char* WayName(Way w) {
  return w == Way::TryAgain ? "TryAgain" : w == Way::OffAndOn ? "OffAndOn" : "CloseChart";
}
const char* DriverName(Driver d) {
  return d == Driver::ASIO ? "LowLatency" : d == Driver::MME ? "AlsaCallback" : "AlsaPolled";
}

// The server of a running chart dies and comes back, and the user takes one way back, for each
// driver code. The chart: sine -> counter -> output card (on the low-latency host also an input
// card ahead of it), and a second group of a counter alone on the engine's own clock. Within a
// second of the death the cards carry their error text and are on the failed list while the other
// group runs on; "Try again" and switching the cards off and on bring the sound back with no
// failure left; closing the chart ends cleanly (the fixture's teardown).
class ServerDeath : public ServerOfItsOwn, public ::testing::WithParamInterface<std::tuple<Driver, Way>> {
 protected:
  void SetUp() override {
    ServerOfItsOwn::SetUp();
    if (Alsa()) MakeRig();
  }
  void TearDown() override {
    ServerOfItsOwn::TearDown();
    m_pRig.reset();
  }
  Driver DriverCode() const { return std::get<0>(GetParam()); }
  bool Alsa() const { return DriverCode() != Driver::ASIO; }
  void MakeRig() {
    m_pRig = std::make_unique<test::AlsaJackRig>();
    ASSERT_TRUE(m_pRig->Ok());
  }
  TAudioDeviceA_CPP* Device() const { return m_Cards.empty() ? nullptr : m_Cards.back()->m_pDevice.load(); }
  // Sound reaches the server: the host runs the chart, or the device plays into the rig.
  bool Sounding() const {
    if (!Alsa()) return Devices().m_bAsioMode.load() && Devices().m_pAsioThing.load() != nullptr;
    return Device() != nullptr && Device()->m_bRunning.load() && !Device()->DriverFailed();
  }
  bool RigHearsSound() {
    m_pRig->StartRecording();
    m_pRig->WaitServerFrames(48000 * 3 / 2, 5000);  // past the device's lead of 0.8 s
    m_pRig->StopRecording();
    for (float v : m_pRig->Recorded(0))
      if (std::abs(v) > 0.1f) return true;
    return false;
  }
  std::unique_ptr<test::AlsaJackRig> m_pRig;
};

TEST_P(ServerDeath, IsReportedAndTheWayBackEndsCleanly) {
  const auto [driver, way] = GetParam();
  std::vector<std::unique_ptr<CComponent>> comps;
  CCardSettings asio;
  MakeAsioCard(asio);
  if (driver == Driver::ASIO) {
    comps.push_back(CreateComponent(kCardIn, &asio, 2));
    m_Cards.push_back(static_cast<CSoundCard*>(comps.back().get()));
  } else {
    comps.push_back(Sine());
  }
  auto counter = std::make_unique<Counter>();
  Counter* cardFrames = counter.get();
  comps.push_back(std::move(counter));
  comps.push_back(driver == Driver::ASIO ? CreateComponent(kCardOut, &asio, 2) : AlsaCard(false, driver));
  m_Cards.push_back(static_cast<CSoundCard*>(comps.back().get()));
  const int cardCount = static_cast<int>(m_Cards.size());
  auto alone = std::make_unique<Counter>();
  Counter* otherFrames = alone.get();
  test::AddSeries(test::AddGroup(m_Chart, 48000)->m_pSubGroups->Get(0), std::move(comps));
  test::AddSeries(test::AddGroup(m_Chart, 48000)->m_pSubGroups->Get(0), test::Comps(std::move(alone)));
  Start();
  ASSERT_TRUE(WaitUntil([&] { return Sounding(); }, 10000)) << m_Cards.back()->m_ErrorText;
  ASSERT_TRUE(Advances(*cardFrames, 9600, 5000));

  KillServer();
  if (m_pRig) m_pRig->ForgetDeadClient();
  const auto killed = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitUntil([&] { return EngineState().m_FailedComponents.Count() == cardCount; }, 5000))
      << "[" << m_Cards.back()->m_ErrorText << "]";
  const auto reportMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - killed).count();
  std::printf("%s: reported %lld ms after the server's death: %s\n", DriverName(driver),
              static_cast<long long>(reportMs), m_Cards.back()->m_ErrorText);
  EXPECT_LT(reportMs, 1000);
  for (CSoundCard* card : m_Cards) EXPECT_STRNE(card->m_ErrorText, "");
  EXPECT_TRUE(Advances(*otherFrames, 24000, 3000)) << "the rest of the chart runs on";

  ASSERT_TRUE(RestartServer());
  if (Alsa()) MakeRig();
  if (way == Way::CloseChart) return;  // the teardown closes the chart with the server back
  if (way == Way::TryAgain) {
    TryAgain();
  } else {
    EngineState().m_FailedComponents.Clear();  // the failure dialog was ignored
    for (CSoundCard* card : m_Cards) {
      const CLocation at = GetComponentLocation(m_Chart, card);
      ASSERT_TRUE(Record(at, "On", 1.0f));
      ASSERT_TRUE(Record(at, "On", 0.0f));
    }
  }
  ASSERT_TRUE(WaitUntil([&] { return Sounding(); }, 10000)) << m_Cards.back()->m_ErrorText;
  EXPECT_TRUE(Advances(*cardFrames, 9600, 5000)) << "frames again";
  if (Alsa()) {
    EXPECT_TRUE(RigHearsSound()) << "the server hears the card again";
  }
  std::this_thread::sleep_for(300ms);  // several refreshes of the cards
  for (CSoundCard* card : m_Cards) EXPECT_STREQ(card->m_ErrorText, "");
  EXPECT_EQ(EngineState().m_FailedComponents.Count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, ServerDeath,
                         ::testing::Combine(::testing::Values(Driver::ASIO, Driver::MME, Driver::DirectSound),
                                            ::testing::Values(Way::TryAgain, Way::OffAndOn, Way::CloseChart)),
                         [](const auto& info) {
                           return std::string(DriverName(std::get<0>(info.param))) + "_" + WayName(std::get<1>(info.param));
                         });

// An input card on the rig's PCM clocks its group (input -> counter): the server dies, the card
// is reported within a second and the group goes over to the engine's clock; once the server is
// back, "Try again" reopens the device and its group runs on the card's clock again.
class InputServerDeath : public ServerDeath {};

TEST_P(InputServerDeath, IsReportedAndTryAgainReopensTheDevice) {
  m_pRig->PlaySine(440, 0.25f);
  auto counter = std::make_unique<Counter>();
  Counter* cardFrames = counter.get();
  auto in = AlsaCard(true, DriverCode());
  m_Cards = {static_cast<CSoundCard*>(in.get())};
  test::AddSeries(test::AddGroup(m_Chart, 48000)->m_pSubGroups->Get(0), test::Comps(std::move(in), std::move(counter)));
  Start();
  ASSERT_TRUE(WaitUntil([&] { return Sounding(); }, 10000)) << m_Cards[0]->m_ErrorText;
  ASSERT_TRUE(Advances(*cardFrames, 9600, 5000));
  EXPECT_GT(cardFrames->m_Loudest.load(), 0.01f) << "the sine reaches the chart";

  KillServer();
  m_pRig->ForgetDeadClient();
  const auto killed = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitUntil([&] { return Failed(m_Cards[0]); }, 5000));
  EXPECT_LT(std::chrono::steady_clock::now() - killed, 1000ms);
  EXPECT_STREQ(m_Cards[0]->m_ErrorText, "Cannot start input device.\n\nNo device driver is present.");
  // A frame that began before the failure ends first; from then on the card gives silence, not
  // its last sample held.
  std::this_thread::sleep_for(100ms);
  cardFrames->m_Loudest = 0.0f;
  EXPECT_TRUE(Advances(*cardFrames, 24000, 3000)) << "the group runs on the engine's clock";
  EXPECT_EQ(cardFrames->m_Loudest.load(), 0.0f) << "the input whose device is gone delivers silence";

  ASSERT_TRUE(RestartServer());
  MakeRig();
  TryAgain();
  ASSERT_TRUE(WaitUntil([&] { return Sounding(); }, 10000)) << m_Cards[0]->m_ErrorText;
  EXPECT_TRUE(Advances(*cardFrames, 9600, 5000));
  std::this_thread::sleep_for(300ms);
  EXPECT_STREQ(m_Cards[0]->m_ErrorText, "");
  EXPECT_EQ(EngineState().m_FailedComponents.Count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Drivers, InputServerDeath,
                         ::testing::Combine(::testing::Values(Driver::MME, Driver::DirectSound), ::testing::Values(Way::TryAgain)),
                         [](const auto& info) { return std::string(DriverName(std::get<0>(info.param))); });

// No server at all (it was killed before the chart starts): a card on the rig's PCM through ALSA's
// JACK plug-in and a low-latency card each carry their error text and go on the failed list, and
// a group without cards runs on.
TEST_F(ServerOfItsOwn, CardsWithoutTheirServerAreReportedAndTheRestOfTheChartRuns) {
  KillServer();
  CCardSettings asio;
  MakeAsioCard(asio);
  auto in = AlsaCard(true, Driver::MME);
  auto out = CreateComponent(kCardOut, &asio, 2);
  m_Cards = {static_cast<CSoundCard*>(in.get()), static_cast<CSoundCard*>(out.get())};
  auto alone = std::make_unique<Counter>();
  Counter* frames = alone.get();
  test::AddSeries(test::AddGroup(m_Chart, 48000)->m_pSubGroups->Get(0), test::Comps(std::move(in), std::make_unique<Counter>()));
  test::AddSeries(test::AddGroup(m_Chart, 48000)->m_pSubGroups->Get(0), test::Comps(std::make_unique<Counter>(), std::move(out)));
  test::AddSeries(test::AddGroup(m_Chart, 48000)->m_pSubGroups->Get(0), test::Comps(std::move(alone)));
  Start();
  ASSERT_TRUE(WaitUntil([&] { return Failed(m_Cards[0]) && Failed(m_Cards[1]); }, 5000))
      << "[" << m_Cards[0]->m_ErrorText << "] [" << m_Cards[1]->m_ErrorText << "]";
  EXPECT_STREQ(m_Cards[0]->m_ErrorText, "Cannot open input device.\n\nSpecified device identifier is out of range.");
  EXPECT_STREQ(m_Cards[1]->m_ErrorText, " JACK error: Cannot load JACK driver.\n\nDevice not found ");
  EXPECT_EQ(Devices().m_pAsioThing.load(), nullptr);
  EXPECT_TRUE(Advances(*frames, 24000, 3000)) << "the rest of the chart runs";
  EXPECT_EQ(m_Thread.LastCycleError(), "");
}

}  // namespace
}  // namespace tarvex
