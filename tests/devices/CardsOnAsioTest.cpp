#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/ChartBuilder.h"
#include "chart/CHistory.h"
#include "chart/CModifyComp.h"
#include "chart/CModifySRate.h"
#include "chart/CSettingRecorder.h"
#include "chart/CreateComponent.h"
#include "chart/EngineState.h"
#include "chart/TProcessingThrd.h"
#include "chart/CVolSettings.h"
#include "devices/CAsioThing.h"
#include "devices/CMME_Device.h"
#include "devices/CSoundCard.h"
#include "AsioHostRig.h"
#include "CardsOnHost.h"
#include "EngineOnHostKit.h"
#include "platform/asio/CJackAsioDriver.h"
#include "support/EnvVar.h"
#include "support/JackRampClients.h"
#include "support/JackTestServer.h"
#include "support/WaitUntil.h"

// The sound-card components on the low-latency host over the JACK server named by
// JACK_DEFAULT_SERVER: the input card makes the host, the output card shares it, and the engine's
// cycles run inside the server's process callback.
namespace tarvex {
namespace {

using namespace test;

std::string ClientName() { return HostRig::ClientName(); }

// Records a change of one setting of the component at a location and waits until the engine
// has applied it.
bool Record(CComponentChart& chart, const CLocation& at, const char* setting, float value) {
  CComponent* c = chart.GetComponent(&at);
  auto change = std::make_unique<CModifyComp>(&at, 0, 0, 0, false, c->GetSettings()->FindInfo(setting)->CreateChange(value, 0));
  return UpdateChangeList(std::move(change), false, false) && WaitUntil([] { return EngineAtTarget(); }, 10000);
}

// The input card makes the host, the output card adds its port; a ramp played into the input's
// port comes back from the output's port halved in the same period, and no period allocates.
TEST(CardsOnAsio, RampThroughInputCardAmplifierAndOutputCardInTheSamePeriod) {
  CardsOnHost cards;
  EXPECT_STREQ(cards.m_pIn->m_ErrorText, "");
  ASSERT_TRUE(WaitUntil([&] { return cards.Running(); }, 10000));
  EXPECT_TRUE(Devices().AsioInputInUse.load());
  EXPECT_TRUE(Devices().AsioOutputInUse.load());
  EXPECT_EQ(Devices().CurrentCard[0].load(), nullptr);  // the host serves the cards: no device of their own
  EXPECT_EQ(cards.m_pIn->m_pDevice.load(), nullptr);

  JackRampClients ramp(CJackAsioDriver::DefaultServerName(), 0.5f);
  ASSERT_TRUE(WaitUntil([&] { return ramp.Connect(ClientName() + ":in_1", ClientName() + ":out_1"); }, 10000));
  ASSERT_TRUE(ramp.WaitOnTimeCycles(5, 10000)) << ramp.DeviatingCycles() << " periods deviated";
  ramp.ExpectDelay(0);
  ASSERT_TRUE(ramp.WaitOnTimeCycles(100, 10000));
  EXPECT_EQ(ramp.DeviatingCycles(), 0u);
  EXPECT_EQ(cards.m_pGroup->m_BlockSamples, Devices().m_pAsioThing.load()->m_BufferSize.load());
  EXPECT_GT(PeriodAllocations::s_Blocks.load(), 100);
  EXPECT_EQ(PeriodAllocations::s_Allocations.load(), 0u);

  // The editor windows get the host's channel table of each card's direction.
  auto* inTable = dynamic_cast<CAsioInfoForDisplay*>(cards.m_pIn->GetInfoForDisplay());
  ASSERT_NE(inTable, nullptr);
  EXPECT_EQ(inTable, &Devices().m_pAsioThing.load()->m_InputNames);
  EXPECT_GT(inTable->m_ChannelCount.load(), 0);
  cards.m_pIn->ClearInfoForDisplay();
  EXPECT_FALSE(inTable->m_bChannelListChanged.load());
  EXPECT_EQ(cards.m_pOut->GetInfoForDisplay(), &Devices().m_pAsioThing.load()->m_OutputNames);
  cards.m_pOut->ClearInfoForDisplay();
}

// A card's setting changes recorded while the host runs the chart: a level change is a short step
// of the callback; a driver change, which makes the card a device of its own and queues it, is
// applied by the processing thread between two callbacks, so the driver's thread allocates
// nothing. The input card keeps the host, and the chart keeps running on it.
TEST(CardsOnAsio, DriverChangeWhileRunningIsAppliedOffTheCallback) {
  CardsOnHost cards;
  ASSERT_TRUE(WaitUntil([&] { return cards.Running(); }, 10000));
  HistoryState().m_HistoryWaitMs = 10000;
  SetHistoryPump(nullptr);
  const CLocation outAt{0, 0, 0, 3};
  const int blocks = PeriodAllocations::s_Blocks.load();
  ASSERT_TRUE(Record(cards.m_Chart, outAt, "Level", 50.0f));
  ASSERT_TRUE(Record(cards.m_Chart, outAt, "Driver type", static_cast<float>(Driver::MME)));
  TAudioDeviceA_CPP* device = cards.m_pOut->m_pDevice.load();
  EXPECT_NE(dynamic_cast<CMME_Output*>(device), nullptr);
  EXPECT_EQ(Devices().ClaimedDevice[kDirOutput].load(), device) << "queued for the GUI's reopen";
  EXPECT_FALSE(Devices().AsioOutputInUse.load());
  EXPECT_TRUE(Devices().AsioInputInUse.load());
  const int after = PeriodAllocations::s_Blocks.load();
  EXPECT_TRUE(WaitUntil([&] { return PeriodAllocations::s_Blocks.load() > after + 10; }, 5000))
      << "the chart runs on the host";
  EXPECT_GT(after, blocks);
  EXPECT_EQ(PeriodAllocations::s_Allocations.load(), 0u);
  ClearHistory();
}

// Each card's channel selection changed back and forth while the host runs the chart, recorded
// change by change, then dragged (each value merged into the drag's one modification, which
// applies again): each value goes with only that card held out of the frames, and the driver adds
// and drops the second channel's port while its client runs. No cycle finds the chart held and
// every step is one the engine lends (taken where no cycle is due when none comes for it in time);
// the ramp played into the first input comes back from the first output on time throughout, over
// the connections the test made to those ports (which a rebuild of the host would unregister);
// and the second port comes connected to its physical port and goes again.
TEST(CardsOnAsio, ChannelSelectionChangesKeepTheOtherPortsPlaying) {
  CardsOnHost cards;
  ASSERT_TRUE(WaitUntil([&] { return cards.Running(); }, 10000));
  HistoryState().m_HistoryWaitMs = 10000;
  SetHistoryPump(nullptr);
  const std::string client = ClientName();
  JackRampClients ramp(CJackAsioDriver::DefaultServerName(), 0.5f);
  ASSERT_TRUE(WaitUntil([&] { return ramp.Connect(client + ":in_1", client + ":out_1"); }, 10000));
  ASSERT_TRUE(ramp.WaitOnTimeCycles(5, 10000));
  ramp.ExpectDelay(0);
  const std::uint64_t misses = cards.m_Thread.m_CallbackMisses.load(), locked = cards.m_Thread.m_LockedSteps.load();
  const std::uint64_t lent = cards.m_Thread.m_LentSteps.load(), unlendable = cards.m_Thread.m_UnlendableSteps.load();
  const struct {
    CLocation at;
    const char* port;      // the second channel's port of the card
    const char* physical;  // the server's port it connects to
  } kCards[] = {{{0, 0, 0, 0}, ":in_2", "system:capture_2"}, {{0, 0, 0, 3}, ":out_2", "system:playback_2"}};
  std::uint64_t changes = 0;
  for (const bool dragged : {false, true}) {
    for (const auto& card : kCards) {
      std::unique_ptr<CSettings> copy;  // the card window's copy of its settings
      {
        const auto lock = LockHistory();
        copy = cards.m_Chart.GetComponent(&card.at)->GetSettings()->Clone();
      }
      CSettingRecorder recorder(card.at);
      for (const float mask : {3.0f, 1.0f, 3.0f, 1.0f}) {
        SCOPED_TRACE(std::string(card.port) + " mask " + std::to_string(static_cast<int>(mask)) + (dragged ? " dragged" : ""));
        if (dragged) {
          CBaseSettingInfo* info = copy->FindInfo("ASIO channels");
          auto change = info->CreateChange(mask, 0);
          info->SetValue(0, mask);
          ASSERT_TRUE(recorder.RecordSettingChange({true, false, false, 0}, false, std::move(change)));
        } else {
          ASSERT_TRUE(Record(cards.m_Chart, card.at, "ASIO channels", mask));
        }
        ++changes;
        const std::string port = client + card.port;
        if (mask == 3.0f)
          EXPECT_TRUE(WaitUntil([&] { return ramp.Connected(port, card.physical); }, 5000));
        else
          EXPECT_TRUE(WaitUntil([&] { return !ramp.PortExists(port); }, 5000));
        ASSERT_TRUE(ramp.WaitOnTimeCycles(20, 5000)) << "the ramp comes back over the first ports";
      }
      if (dragged) recorder.SliderReleased();
    }
  }
  ASSERT_TRUE(WaitUntil([] { return EngineAtTarget() && !HistoryState().m_bReExecutePending.load(); }, 10000));
  EXPECT_EQ(ramp.DeviatingCycles(), 0u);
  EXPECT_EQ(cards.m_Thread.m_CallbackMisses.load() - misses, 0u);
  RecordProperty("locked", static_cast<int>(cards.m_Thread.m_LockedSteps.load() - locked));
  // A step no cycle came for within the lend's wait (a loaded machine) is taken holding the chart
  // where no cycle was due; none is one the processing thread could not lend.
  EXPECT_EQ(cards.m_Thread.m_UnlendableSteps.load() - unlendable, 0u);
  EXPECT_GT(cards.m_Thread.m_LentSteps.load() - lent, 0u);
  // A card held out plays silence in the periods it is out: one or two per change.
  EXPECT_LE(ramp.SilentCycles(), 4 * changes);
  RecordProperty("silent", static_cast<int>(ramp.SilentCycles()));
  EXPECT_EQ(PeriodAllocations::s_Allocations.load(), 0u);
  ClearHistory();
}

// Moves the target (undoing or doing again the changes between) and waits until the engine stands
// at it.
bool MoveTo(int target) {
  HistoryState().m_TargetIndex.store(target, std::memory_order_release);
  return WaitUntil([] { return EngineAtTarget(); }, 10000);
}

// Where the chart's cards stand: each on the host or on a device of its own, and whether the host
// runs the cycles (exists: not deleted after the last card left it).
struct CardsStand {
  bool inServed = true, outServed = true, hostRuns = true, hostExists = true;
};

void ExpectStand(const CardsOnHost& cards, const CardsStand& s) {
  EXPECT_TRUE(WaitUntil([&] { return Devices().m_bAsioMode.load() == s.hostRuns; }, 10000)) << "the host runs: " << s.hostRuns;
  EXPECT_TRUE(WaitUntil([&] { return (Devices().m_pAsioThing.load() != nullptr) == s.hostExists; }, 10000))
      << "the host exists: " << s.hostExists;
  for (const CSoundCard* card : {cards.m_pIn, cards.m_pOut}) {
    const bool served = card == cards.m_pIn ? s.inServed : s.outServed;
    SCOPED_TRACE(card == cards.m_pIn ? "input card" : "output card");
    EXPECT_EQ(card->ServedByHost(), served);
    EXPECT_EQ((card->IsInput() ? Devices().AsioInputInUse : Devices().AsioOutputInUse).load(), served);
    EXPECT_EQ(card->m_pDevice.load() != nullptr, !served) << "a card beside the host has a device of its own";
  }
}

// The ramp played into the first input comes back from the first output halved, on time: the
// chart plays on the host (made anew, or reloaded, over the connections made here).
void ExpectRampComesBack() {
  const std::string client = ClientName();
  JackRampClients ramp(CJackAsioDriver::DefaultServerName(), 0.5f);
  ASSERT_TRUE(WaitUntil([&] { return ramp.Connect(client + ":in_1", client + ":out_1"); }, 10000));
  ASSERT_TRUE(ramp.WaitOnTimeCycles(5, 10000));
  ramp.ExpectDelay(0);
  EXPECT_TRUE(ramp.WaitOnTimeCycles(20, 10000));
  EXPECT_EQ(ramp.DeviatingCycles(), 0u);
}

// A card's driver type or driver index, or its sub-group's rate, changed while the host runs the
// chart: recorded, undone (the target moved back before the changes) and done again, or dragged
// (each value merged into the drag's one modification, which applies again). Each goes with only
// the card (or its sub-group) held out of the frames: the processing thread does the heavy part
// (a device made or deleted, the host joined or left, a request posted to it) while the callbacks
// play the rest, so no step holds the chart and no cycle finds it held. Where the change ends the
// host's cycles (the last card leaves it: deleted; a driver index naming no server: its reload
// fails) the host stops after the step, in the processing thread's housekeeping, which then runs
// the cycles itself until a card makes the host anew or its reload succeeds. The cards stand as
// each change leaves them, and once all are undone the chart plays through the host again.
TEST(CardsOnAsio, DriverAndRateChangesKeepEveryCycleRunningTheChart) {
  const CLocation inAt{0, 0, 0, 0}, outAt{0, 0, 0, 3};
  const float alsa = static_cast<float>(Driver::MME), jack = static_cast<float>(Driver::ASIO);
  struct Step {
    CLocation at;
    const char* setting;  // null: the rate of the cards' sub-group
    std::vector<float> values;  // recorded one change each, or dragged into one
  };
  const struct {
    const char* name;
    bool dragged;
    std::vector<Step> steps;
    CardsStand done;  // once every step has applied
  } kCases[] = {
      {"the output card to ALSA beside the input card's host", false, {{outAt, "Driver type", {alsa}}}, {true, false, true, true}},
      {"both cards to ALSA, the last one ending the host", false,
       {{inAt, "Driver type", {alsa}}, {outAt, "Driver type", {alsa}}}, {false, false, false, false}},
      {"the input card's driver index naming no server", false, {{inAt, "Driver index", {1.0f}}}, {true, true, false, true}},
      {"the sub-group's rate", false, {{inAt, nullptr, {44100.0f}}}, {}},
      {"the output card's driver type dragged", true, {{outAt, "Driver type", {alsa, jack, alsa, jack, alsa}}}, {true, false, true, true}},
      {"the input card's driver index dragged", true, {{inAt, "Driver index", {1.0f, 0.0f, 1.0f}}}, {true, true, false, true}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    CardsOnHost cards;
    ASSERT_TRUE(WaitUntil([&] { return cards.Running(); }, 10000));
    HistoryState().m_HistoryWaitMs = 10000;
    SetHistoryPump(nullptr);
    const std::uint64_t misses = cards.m_Thread.m_CallbackMisses.load(), locked = cards.m_Thread.m_LockedSteps.load();
    const std::uint64_t unlendable = cards.m_Thread.m_UnlendableSteps.load();
    std::atomic<std::int32_t>& rate = cards.m_pGroup->m_pSubGroups->Get(0)->m_Rate;
    int changes = 0;
    for (const Step& step : c.steps) {
      if (step.setting == nullptr) {
        for (const float value : step.values) {
          ASSERT_TRUE(UpdateChangeList(std::make_unique<CModifySRate>(&step.at, rate.load(), static_cast<std::int32_t>(value), 0, 0), false, false));
          ASSERT_TRUE(WaitUntil([] { return EngineAtTarget(); }, 10000));
          EXPECT_EQ(rate.load(), static_cast<std::int32_t>(value));
          ++changes;
        }
        continue;
      }
      std::unique_ptr<CSettings> copy;  // the card window's copy of its settings
      {
        const auto lock = LockHistory();
        copy = cards.m_Chart.GetComponent(&step.at)->GetSettings()->Clone();
      }
      CSettingRecorder recorder(step.at);
      for (const float value : step.values) {
        SCOPED_TRACE(std::string(step.setting) + " " + std::to_string(value));
        if (c.dragged) {
          CBaseSettingInfo* info = copy->FindInfo(step.setting);
          auto change = info->CreateChange(value, 0);
          info->SetValue(0, value);
          ASSERT_TRUE(recorder.RecordSettingChange({true, false, false, 0}, false, std::move(change)));
          ASSERT_TRUE(WaitUntil([] { return EngineAtTarget() && !HistoryState().m_bReExecutePending.load(); }, 10000));
        } else {
          ASSERT_TRUE(Record(cards.m_Chart, step.at, step.setting, value));
          ++changes;
        }
      }
      if (c.dragged) {
        recorder.SliderReleased();
        ++changes;
      }
    }
    ASSERT_TRUE(WaitUntil([] { return EngineAtTarget() && !HistoryState().m_bReExecutePending.load(); }, 10000));
    ASSERT_EQ(HistoryState().m_ChangeList.Count(), changes);
    ExpectStand(cards, c.done);
    // Undone, done again, undone: the cards stand where they began, and the chart plays on.
    for (const int target : {-1, changes - 1, -1}) {
      SCOPED_TRACE("target " + std::to_string(target));
      ASSERT_TRUE(MoveTo(target));
      ExpectStand(cards, target < 0 ? CardsStand{} : c.done);
      if (c.steps.front().setting == nullptr) {
        EXPECT_EQ(rate.load(), target < 0 ? 48000 : 44100);
      }
    }
    ExpectRampComesBack();
    const std::uint64_t missed = cards.m_Thread.m_CallbackMisses.load() - misses;
    const std::uint64_t lockedSteps = cards.m_Thread.m_LockedSteps.load() - locked;
    RecordProperty(std::string("misses ") + c.name, static_cast<int>(missed));
    RecordProperty(std::string("locked ") + c.name, static_cast<int>(lockedSteps));
    EXPECT_EQ(missed, 0u) << "of " << cards.m_Thread.m_CallbackCycles.load() << " cycles";
    // A step no callback was due for (the host stopping, or a loaded machine) may take the chart:
    // none could miss. Every other step is lent.
    EXPECT_EQ(cards.m_Thread.m_UnlendableSteps.load() - unlendable, 0u)
        << "with " << cards.m_Thread.m_LentSteps.load() << " steps lent, " << lockedSteps << " locked";
    EXPECT_EQ(PeriodAllocations::s_Allocations.load(), 0u);
    ClearHistory();
  }
}

// A card set up switched off makes no host; its table probed at construction is shown once.
TEST(CardsOnAsio, SwitchedOffCardMakesNoHostAndShowsItsProbedTableOnce) {
  CCardSettings s;
  MakeAsioCard(s);
  s.m_bOff = true;
  std::atomic<std::int32_t> rate{48000};
  auto comp = CreateComponent(kCardIn, &s, 2);
  auto* card = static_cast<CSoundCard*>(comp.get());
  card->m_pRate = &rate;
  card->ApplyAllSettings();
  EXPECT_EQ(Devices().m_pAsioThing.load(), nullptr);
  EXPECT_TRUE(Devices().AsioInputInUse.load());
  auto* table = dynamic_cast<CAsioInfoForDisplay*>(card->GetInfoForDisplay());
  ASSERT_NE(table, nullptr);
  EXPECT_GT(table->m_ChannelCount.load(), 0);
  EXPECT_TRUE(table->m_bChannelListChanged.load());
  card->ClearInfoForDisplay();
  EXPECT_EQ(card->GetInfoForDisplay(), nullptr);
  comp.reset();
  EXPECT_FALSE(Devices().AsioInputInUse.load());
}

// Cards set up by their insertion on the test thread, without the engine: the host's requests
// stay where the cards put them. Each test makes, leaves and deletes hosts on a server of its own:
// a client left behind on the shared server by a neighbour's exit can stall its periods.
class CardsWithoutEngine : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_Server.Running()); }
  void TearDown() override {
    m_Cards.clear();
    delete Devices().m_pAsioThing.load();  // stops the driver before its buffers go
    EngineState().m_PendingAsioBufferSize = -1;
    EXPECT_FALSE(Devices().AsioInputInUse.load());
    EXPECT_FALSE(Devices().AsioOutputInUse.load());
  }
  CSoundCard* Insert(CompType type, const CCardSettings& s) {
    auto comp = CreateComponent(type, &s, 2);
    comp->m_pRate = &m_Rate;
    comp->ApplyAllSettings();
    m_Cards.emplace_back(static_cast<CSoundCard*>(comp.release()));
    return m_Cards.back().get();
  }
  // Inserts an input card on the host, which it makes; the card once the host runs the cycles,
  // else null.
  CSoundCard* InsertHostCard() {
    CCardSettings s;
    MakeAsioCard(s);
    CSoundCard* card = Insert(kCardIn, s);
    EXPECT_NE(Devices().m_pAsioThing.load(), nullptr) << card->m_ErrorText;
    return Devices().m_pAsioThing.load() != nullptr && WaitUntil([] { return Devices().m_bAsioMode.load(); }, 5000) ? card : nullptr;
  }
  void Change(CSoundCard* card, void (*edit)(CCardSettings&)) {
    edit(*card->m_pSettings);
    card->SettingsChanged(nullptr);
  }
  JackTestServer m_Server;
  EnvVar m_ServerName{"JACK_DEFAULT_SERVER", m_Server.Name().c_str()};
  std::atomic<std::int32_t> m_Rate{48000};
  std::vector<std::unique_ptr<CSoundCard>> m_Cards;
};

// The second card shares the host; deleting one card keeps it for the other, deleting the last
// asks the processing thread to delete it.
TEST_F(CardsWithoutEngine, HostIsSharedAndReleasedWithTheLastCard) {
  CCardSettings s;
  MakeAsioCard(s);
  Insert(kCardIn, s);
  CAsioThing* host = Devices().m_pAsioThing.load();
  ASSERT_NE(host, nullptr) << m_Cards[0]->m_ErrorText;
  EXPECT_EQ(EngineState().m_PendingAsioBufferSize.load(), static_cast<std::int32_t>(host->m_BufferSize.load()));
  Insert(kCardOut, s);
  EXPECT_EQ(Devices().m_pAsioThing.load(), host);
  EXPECT_STREQ(m_Cards[1]->m_ErrorText, "");

  m_Cards.pop_back();
  EXPECT_FALSE(host->m_bDeleteRequest.load());
  EXPECT_TRUE(Devices().AsioInputInUse.load());
  EXPECT_FALSE(Devices().AsioOutputInUse.load());
  m_Cards.pop_back();
  EXPECT_TRUE(host->m_bDeleteRequest.load());
}

// The last card leaving the host asks for its deletion, which the processing thread carries out
// later; a card that joins the host before that (the change undone, or the other card switched to
// it in the same pass) keeps it: the request is taken back and the groups take the host's block
// again. Left, the host would go and leave a card on it with no host to play through.
TEST_F(CardsWithoutEngine, CardJoiningTheHostTheLastCardLeftKeepsIt) {
  CSoundCard* in = InsertHostCard();
  ASSERT_NE(in, nullptr);
  CAsioThing* host = Devices().m_pAsioThing.load();
  const auto block = static_cast<std::int32_t>(host->m_BufferSize.load());
  CCardSettings alsa;
  MakeAsioCard(alsa);
  alsa.m_DriverType = Driver::MME;
  CSoundCard* out = Insert(kCardOut, alsa);
  for (CSoundCard* joining : {in, out}) {
    SCOPED_TRACE(joining == in ? "the leaving card back" : "the other card");
    Change(in, [](CCardSettings& c) { c.m_DriverType = Driver::MME; });
    EXPECT_TRUE(host->m_bDeleteRequest.load()) << "the last card left";
    EXPECT_EQ(EngineState().m_PendingAsioBufferSize.load(), 48000 / 10);
    Change(joining, [](CCardSettings& c) { c.m_DriverType = Driver::ASIO; });
    EXPECT_FALSE(host->m_bDeleteRequest.load());
    EXPECT_EQ(Devices().m_pAsioThing.load(), host);
    EXPECT_TRUE((joining->IsInput() ? Devices().AsioInputInUse : Devices().AsioOutputInUse).load());
    EXPECT_EQ(EngineState().m_PendingAsioBufferSize.load(), block);
    EXPECT_TRUE(Devices().m_bAsioMode.load()) << "the host runs on";
  }
  m_Cards.clear();
  DeleteParkedDevices();  // the input card, on ALSA, handed its device back
}

// Changed low-latency values of a card with a host become the host's requests.
TEST_F(CardsWithoutEngine, ChangedValuesBecomeTheHostsRequests) {
  CSoundCard* card = InsertHostCard();
  ASSERT_NE(card, nullptr);
  CAsioThing* host = Devices().m_pAsioThing.load();

  // The server alone decides the period: the groups are re-timed with the host's size, not with
  // a size the host never runs (blocks of 128 frames would leave half of each buffer unplayed).
  Change(card, [](CCardSettings& c) { c.m_AsioBufferSize = 128; });
  EXPECT_EQ(host->m_BufferSize.load(), 256u);
  EXPECT_EQ(EngineState().m_PendingAsioBufferSize.load(), 256);

  Change(card, [](CCardSettings& c) { c.m_bOff = true; });
  EXPECT_TRUE(host->m_bUnloadRequest.load());

  EngineState().m_PendingAsioBufferSize = -1;
  Change(card, [](CCardSettings& c) { c.m_bOff = false; });
  EXPECT_EQ(EngineState().m_PendingAsioBufferSize.load(), static_cast<std::int32_t>(host->m_BufferSize.load()));

  // A level change passes nothing to the host.
  host->m_bUnloadRequest = false;
  EngineState().m_PendingAsioBufferSize = -1;
  Change(card, [](CCardSettings& c) { c.m_Vol.m_Level = 50.0f; });
  EXPECT_FALSE(host->m_bUnloadRequest.load());
  EXPECT_EQ(EngineState().m_PendingAsioBufferSize.load(), -1);
  EXPECT_FLOAT_EQ(card->m_Level, 0.5f);
}

// A card whose host failed goes on the failed list once, and the host is handed to the processing
// thread for deletion (that thread may be inside the host's housekeeping right now).
TEST_F(CardsWithoutEngine, HostFailureIsReportedOnceAndTheHostHandedBackForDeletion) {
  CCardSettings s;
  MakeAsioCard(s);
  CSoundCard* card = Insert(kCardIn, s);
  CAsioThing* host = Devices().m_pAsioThing.load();
  ASSERT_NE(host, nullptr) << card->m_ErrorText;
  EngineState().m_FailedComponents.Clear();
  card->SetErrorText(" JACK error: Cannot start.");
  for (int tick = 0; tick < 3; ++tick) {
    EXPECT_EQ(card->GetInfoForDisplay(), nullptr);
    card->ClearInfoForDisplay();
  }
  EXPECT_EQ(EngineState().m_FailedComponents.Count(), 1);
  EXPECT_EQ(EngineState().m_FailedComponents.IndexOf(card), 0);
  EXPECT_TRUE(host->m_bDeleteRequest.load());
  EngineState().m_FailedComponents.Clear();
}

// A driver that cannot be loaded: the card shows the host's texts, and no host is left behind.
TEST_F(CardsWithoutEngine, MissingDriverGivesTheHostsTextsAndNoHost) {
  CCardSettings s;
  MakeAsioCard(s);
  s.m_DriverIndex = 7;
  CSoundCard* card = Insert(kCardOut, s);
  EXPECT_EQ(Devices().m_pAsioThing.load(), nullptr);
  EXPECT_STREQ(card->m_ErrorText, " JACK error: Cannot load JACK driver.\n\nDevice not found ");
  EXPECT_EQ(EngineState().m_PendingAsioBufferSize.load(), -1);
  EXPECT_FALSE(Devices().AsioInputInUse.load());
  EXPECT_TRUE(Devices().AsioOutputInUse.load());
}

// An input card whose host does not run (its driver could not be loaded, or its server died and
// the host was deleted) delivers silence: a recording gets no held last sample as a constant.
TEST_F(CardsWithoutEngine, InputCardWithoutARunningHostDeliversSilence) {
  const struct {
    const char* what;
    std::uint8_t driver;
    bool hostDies;
  } kCases[] = {
      {"driver not loaded", 7, false},
      {"host gone after it ran", 0, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    CCardSettings s;
    MakeAsioCard(s);
    s.m_DriverIndex = c.driver;
    CSoundCard* card = Insert(kCardIn, s);
    if (c.hostDies) {
      ASSERT_TRUE(WaitUntil([] { return Devices().m_bAsioMode.load(); }, 5000)) << card->m_ErrorText;
      delete Devices().m_pAsioThing.load();  // as the processing thread does after the failure
      Devices().m_bAsioMode = false;
    }
    ASSERT_EQ(Devices().m_pAsioThing.load(), nullptr);
    // The last frame the card delivered while its host ran.
    card->m_Out[0] = 0.4f;
    card->m_Out[1] = -0.3f;
    const float none[2] = {0.0f, 0.0f};
    card->ProcessFrame(none);
    EXPECT_EQ(card->m_Out[0], 0.0f);
    EXPECT_EQ(card->m_Out[1], 0.0f);
    m_Cards.clear();
  }
}

}  // namespace
}  // namespace tarvex
