#include "devices/CSoundCard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "chart/CreateComponent.h"
#include "chart/CSettings.h"
#include "devices/CDirectSoundDevice.h"
#include "devices/CMME_Device.h"

namespace tarvex {
namespace {

std::unique_ptr<CSoundCard> MakeCard(bool input, const CCardSettings& s) {
  auto comp = CreateComponent(input ? kCardIn : kCardOut, &s, 2);
  return std::unique_ptr<CSoundCard>(static_cast<CSoundCard*>(comp.release()));
}

class SoundCardFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    SetCurrentCompType(kCardIn);
    EngineState().m_FailedComponents.Clear();
  }
  void TearDown() override {
    ReopenClaimedDevices();
    DeleteParkedDevices();
    EngineState().m_FailedComponents.Clear();
    for (auto* slots : {Devices().OpenDevice, Devices().ClaimedDevice, Devices().ParkedDevice}) {
      EXPECT_EQ(slots[0].load(), nullptr);
      EXPECT_EQ(slots[1].load(), nullptr);
    }
    EXPECT_EQ(Devices().CurrentCard[0].load(), nullptr);
    EXPECT_EQ(Devices().CurrentCard[1].load(), nullptr);
    EngineState().DeviceChanged = false;
  }
  // Inserted into a sub-group at `rate` and set up, as the engine's insertion does.
  std::unique_ptr<CSoundCard> Insert(bool input, const CCardSettings& s) {
    auto card = MakeCard(input, s);
    card->m_pRate = &rate;
    card->ApplyAllSettings();
    return card;
  }
  std::atomic<std::int32_t> rate{48000};
  CCardSettings settings;
};

TEST_F(SoundCardFixture, InsertingADefaultCardMakesItsCallbackDeviceQueuedForOpening) {
  for (bool input : {true, false}) {
    auto card = Insert(input, settings);
    TAudioDeviceA_CPP* device = card->m_pDevice.load();
    ASSERT_NE(device, nullptr);
    if (input)
      EXPECT_NE(dynamic_cast<CMME_Input*>(device), nullptr);
    else
      EXPECT_NE(dynamic_cast<CMME_Output*>(device), nullptr);
    const std::uint32_t dir = input ? kDirInput : kDirOutput;
    EXPECT_EQ(device->m_RequestedRate.load(), 48000u);
    EXPECT_EQ(device->m_RequestedBits.load(), 16);
    EXPECT_EQ(device->m_RequestedChannels.load(), 2);
    EXPECT_EQ(device->m_RequestedDeviceIndex.load(), 0);
    EXPECT_FALSE(device->m_bRequestedOff.load());
    EXPECT_FALSE(device->m_bRunning.load()) << "the engine never opens it";
    EXPECT_EQ(Devices().ClaimedDevice[dir].load(), device);
    EXPECT_EQ(Devices().CurrentCard[dir].load(), card.get());
    EXPECT_EQ(card->m_Level, 0.25f);
    // The device is switched off before the GUI reopens it here, so no sound card is needed.
    device->m_bRequestedOff = true;
    ReopenClaimedDevices();
    card.reset();
    EXPECT_EQ(Devices().ParkedDevice[dir].load(), device) << "a deleted card hands its device back";
    EXPECT_TRUE(EngineState().DeviceChanged.load());
    DeleteParkedDevices();
  }
}

// Two output cards: the second card's claim, which only the GUI's idle work can free, gives up
// after its bound and the display refresh claims the device later; both cards deleted in one
// pass park both devices, and the timer deletes both.
TEST_F(SoundCardFixture, TwoCardsOfADirectionClaimWithinABoundAndBothDevicesAreDeleted) {
  settings.m_DriverIndex = 200;  // opens fail at once: no sound card needed
  auto first = Insert(false, settings);
  const auto started = std::chrono::steady_clock::now();
  auto second = Insert(false, settings);
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, std::chrono::milliseconds(TAudioDeviceA_CPP::kClaimWaitMs));
  EXPECT_LT(waited, std::chrono::milliseconds(TAudioDeviceA_CPP::kClaimWaitMs + 1000));
  TAudioDeviceA_CPP* a = first->m_pDevice.load();
  TAudioDeviceA_CPP* b = second->m_pDevice.load();
  EXPECT_EQ(Devices().ClaimedDevice[kDirOutput].load(), a);
  ReopenClaimedDevices();
  EXPECT_EQ(second->GetInfoForDisplay(), nullptr);
  EXPECT_EQ(Devices().ClaimedDevice[kDirOutput].load(), b) << "claimed by the refresh once the slot is free";
  ReopenClaimedDevices();
  first->GetInfoForDisplay();
  second->GetInfoForDisplay();
  EXPECT_EQ(EngineState().m_FailedComponents.Count(), 2) << "both cards report their device";

  first.reset();
  second.reset();
  EXPECT_EQ(Devices().ParkedDevice[kDirOutput].load(), b);
  EXPECT_EQ(b->m_pNextParked.load(), a) << "the first device is kept, not overwritten";
  DeleteParkedDevices();  // both destructors run: nothing leaks
  EXPECT_EQ(Devices().ParkedDevice[kDirOutput].load(), nullptr);
}

TEST_F(SoundCardFixture, FormatChangesQueueTheSameDeviceAndLevelChangesQueueNothing) {
  settings.m_DriverIndex = 200;  // opens fail at once: no sound card needed
  auto card = Insert(true, settings);
  TAudioDeviceA_CPP* device = card->m_pDevice.load();
  ReopenClaimedDevices();
  ASSERT_EQ(Devices().ClaimedDevice[kDirInput].load(), nullptr);
  struct Case { const char* what; void (*edit)(CCardSettings&); bool queues; };
  const Case cases[] = {
      {"level", [](CCardSettings& s) { s.m_Vol.m_Level = 50; }, false},
      {"log scale", [](CCardSettings& s) { s.m_Vol.m_bLogScale = true; }, false},
      {"bits", [](CCardSettings& s) { s.m_BitsPerSample = 24; }, true},
      {"channels", [](CCardSettings& s) { s.m_NumChannels = 1; }, true},
      {"driver index", [](CCardSettings& s) { s.m_DriverIndex = 201; }, true},
      {"switched off", [](CCardSettings& s) { s.m_bOff = true; }, true},
      {"buffer size of the other driver kind", [](CCardSettings& s) { s.m_AsioBufferSize = 64; }, true},
  };
  for (const Case& c : cases) {
    c.edit(*card->m_pSettings);
    card->SettingsChanged(nullptr);
    EXPECT_EQ(card->m_pDevice.load(), device) << c.what;
    EXPECT_EQ(Devices().ClaimedDevice[kDirInput].load() == device, c.queues) << c.what;
    ReopenClaimedDevices();
  }
  EXPECT_EQ(device->m_RequestedBits.load(), 24);
  EXPECT_EQ(device->m_RequestedChannels.load(), 1);
  EXPECT_EQ(device->m_RequestedDeviceIndex.load(), 201);
  EXPECT_TRUE(device->m_bRequestedOff.load());
  EXPECT_FLOAT_EQ(card->m_Level, std::pow(10.0f, 0.05f * 50));
  // A new sub-group rate: requested and queued.
  card->SetSampleRate(44100);
  EXPECT_EQ(device->m_RequestedRate.load(), 44100u);
  EXPECT_EQ(Devices().ClaimedDevice[kDirInput].load(), device);
}

TEST_F(SoundCardFixture, DriverTypeChangesReplaceOrDropTheDevice) {
  settings.m_DriverIndex = 200;
  auto card = Insert(false, settings);
  ReopenClaimedDevices();
  struct Case { Driver type; bool polled; bool hasDevice; bool asio; };
  const Case cases[] = {
      {Driver::DirectSound, true, true, false},
      {Driver::MME, false, true, false},
      {Driver::ASIO, false, false, true},
      {Driver::DirectSound, true, true, false},
      {Driver::None, false, false, false},
  };
  for (const Case& c : cases) {
    card->m_pSettings->m_DriverType = c.type;
    card->SettingsChanged(nullptr);
    TAudioDeviceA_CPP* device = card->m_pDevice.load();
    EXPECT_EQ(device != nullptr, c.hasDevice) << int(c.type);
    EXPECT_EQ(Devices().CurrentCard[kDirOutput].load() == card.get(), c.hasDevice) << int(c.type);
    EXPECT_EQ(Devices().AsioOutputInUse.load(), c.asio) << int(c.type);
    if (device) {
      EXPECT_EQ(device->IsPolled(), c.polled);
      EXPECT_EQ(Devices().ClaimedDevice[kDirOutput].load(), device);
    }
    ReopenClaimedDevices();
  }
}

TEST_F(SoundCardFixture, ADeviceThatCannotOpenShowsItsTextAndFailsTheCardOnce) {
  struct Case { Driver type; std::uint8_t index; const char* text; };
  const Case cases[] = {
      {Driver::MME, 200, "Cannot open input device.\n\nSpecified device identifier is out of range."},
      {Driver::DirectSound, 200,
       "Cannot obtain DirectSound interface in input device.\n\nNo sound driver is available for use, or the "
       "given GUID is not a valid DirectSound device ID."},
  };
  for (const Case& c : cases) {
    settings.m_DriverType = c.type;
    settings.m_DriverIndex = c.index;
    auto card = Insert(true, settings);
    EXPECT_EQ(card->GetInfoForDisplay(), nullptr);
    EXPECT_FALSE(card->HasError()) << "not opened yet";
    ReopenClaimedDevices();
    card->GetInfoForDisplay();
    const std::string expected = std::string(c.text).substr(0, CComponent::kErrorTextSize - 1);
    EXPECT_EQ(std::string(card->m_ErrorText), expected);
    card->GetInfoForDisplay();
    ASSERT_EQ(EngineState().m_FailedComponents.Count(), 1);
    EXPECT_EQ(EngineState().m_FailedComponents[0], card.get());
    EngineState().m_FailedComponents.Clear();
    card.reset();
    DeleteParkedDevices();  // the main timer's part: the next card waits for it
  }
}

TEST_F(SoundCardFixture, OutputCardsIgnoreTheLevelAndCardsWithoutDeviceLeaveFramesAlone) {
  settings.m_DriverType = Driver::None;
  settings.m_Vol.m_Level = 50;
  auto in = Insert(true, settings);
  auto out = Insert(false, settings);
  EXPECT_EQ(in->m_pDevice.load(), nullptr);
  EXPECT_EQ(out->m_pDevice.load(), nullptr);
  const float frame[2] = {0.5f, -0.5f};
  in->m_Out[0] = 0.75f;
  in->ProcessFrame(frame);
  EXPECT_EQ(in->m_Out[0], 0.75f) << "no device: the outputs stay";
  out->ProcessFrame(frame);  // dropped, no crash
}

}  // namespace
}  // namespace tarvex
