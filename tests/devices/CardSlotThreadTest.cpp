#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "RingDevice.h"
#include "chart/CClockDevice.h"
#include "chart/CComponentChart.h"
#include "chart/EngineState.h"
#include "devices/CSoundCard.h"
#include "support/ChartBuilder.h"

namespace tarvex {
namespace {

// An output card whose device the test hands it, as a card makes one when its settings apply.
class SlotCard final : public CSoundCard {
 public:
  explicit SlotCard(const CCardSettings& s) : CSoundCard(2, 0, &s, false) {}
  void Process() override {}
  // Becomes the current output card with the device.
  void Take(TAudioDeviceA_CPP* device) {
    m_pDevice.store(device);
    Devices().CurrentCard[kDirOutput].store(this);
  }
  // The driver switched to none: the card drops its device at once.
  void SwitchDriverOff() {
    m_pSettings->m_DriverType = Driver::None;
    SettingsChanged(nullptr);
  }
};

// A callback that found the current card's device is descheduled before it collects the device's
// buffers; meanwhile the processing thread ends the card's device and the window deletes what was
// parked. The device must outlive the callback's use of it.
TEST(CardSlotThreads, ACallbackBetweenFindingTheDeviceAndUsingItKeepsTheDeviceAlive) {
  struct Case {
    const char* what;
    std::function<void(std::unique_ptr<SlotCard>&)> end;
  };
  const Case cases[] = {
      {"card deleted", [](std::unique_ptr<SlotCard>& card) { card.reset(); }},
      {"driver switched off", [](std::unique_ptr<SlotCard>& card) { card->SwitchDriverOff(); }},
  };
  const CCardSettings settings;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto card = std::make_unique<SlotCard>(settings);
    auto* device = new RingDevice(false, 48000, 16, 2);
    card->Take(device);
    std::atomic<bool> found{false}, ended{false}, endedBeforeUse{false};
    std::atomic<const CClockDevice*> seen{nullptr};
    std::thread callback([&] {
      const CCurrentClockDevices current;
      seen = current[kDirOutput];
      found = true;
      // Descheduled here for up to 300 ms, or until the device's end has gone through.
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
      while (!ended.load() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
      endedBeforeUse = ended.load();
      if (current[kDirOutput] != nullptr) current[kDirOutput]->CollectBuffers();
    });
    while (!found.load()) std::this_thread::yield();
    c.end(card);
    DeleteParkedDevices();  // the window's timer
    ended = true;
    callback.join();
    EXPECT_EQ(seen.load(), static_cast<const CClockDevice*>(device));
    EXPECT_FALSE(endedBeforeUse.load());
    EXPECT_EQ(Devices().CurrentCard[kDirOutput].load(), nullptr);
    card.reset();
    DeleteParkedDevices();
  }
  EngineState().DeviceChanged = false;
}

// Cycles back to back, each collecting the current card's running device, never leave a card's
// end waiting for ever, while cards with running devices are made current and deleted, and their
// parked devices deleted, one after another.
TEST(CardSlotThreads, CyclesGoOnWhileCardsWithRunningDevicesComeAndGo) {
  Devices().CardsWithoutDevices = true;  // no host probe per card
  const CCardSettings settings;
  std::atomic<bool> stop{false};
  std::atomic<long> found{0};
  std::thread callback([&] {
    while (!stop.load()) {
      const CCurrentClockDevices current;
      if (current[kDirOutput] != nullptr) {
        current[kDirOutput]->CollectBuffers();
        found.fetch_add(1, std::memory_order_relaxed);
      }
    }
  });
  for (int i = 0; i < 300; ++i) {
    auto card = std::make_unique<SlotCard>(settings);
    auto* device = new RingDevice(false, 48000, 16, 2);
    ASSERT_TRUE(device->Claim());
    device->Reopen();
    ASSERT_TRUE(device->IsRunning());
    card->Take(device);
    const long before = found.load();
    while (found.load() == before) std::this_thread::yield();  // a cycle found it
    card.reset();
    DeleteParkedDevices();
  }
  stop = true;
  callback.join();
  EXPECT_EQ(Devices().CurrentCard[kDirOutput].load(), nullptr);
  Devices().CardsWithoutDevices = false;
  EngineState().DeviceChanged = false;
}

// A device's reopen has the engine pick the groups' clocking cards again, which skips a failed card,
// while the window's refresh of the same card writes the card's error text from its device: the
// engine reads the card's failure without touching the text, and the healthy card stays the clock.
TEST(CardSlotThreads, TheEnginePicksTheClockWhileTheWindowRefreshesTheCardsText) {
  Devices().CardsWithoutDevices = true;  // no host probe per card
  const CCardSettings settings;
  CComponentChart chart;
  CComponentGroup* group = test::AddGroup(chart, 48000);
  auto* card = new SlotCard(settings);
  auto* series = new CComponentSeries;
  series->m_pItems->Add(card);
  group->m_pSubGroups->Get(0)->m_pSeries->Add(series);
  auto* device = new RingDevice(false, 48000, 16, 2);
  ASSERT_TRUE(device->Claim());
  device->Reopen();  // the claim goes with the open: the refresh now reads the device's text
  ASSERT_TRUE(device->IsRunning());
  card->Take(device);

  std::atomic<bool> stop{false};
  std::atomic<long> picks{0}, clockedByCard{0};
  std::thread engine([&] {
    while (!stop.load()) {
      chart.SelectTimingMasters();
      picks.fetch_add(1, std::memory_order_relaxed);
      if (group->m_pClockCard == card) clockedByCard.fetch_add(1, std::memory_order_relaxed);
    }
  });
  // The window's refreshes, each once the engine has picked again.
  for (int i = 0; i < 2000; ++i) {
    const long before = picks.load();
    EXPECT_EQ(card->GetInfoForDisplay(), nullptr);
    while (picks.load() == before) std::this_thread::yield();
  }
  stop = true;
  engine.join();
  EXPECT_FALSE(card->HasError()) << card->m_ErrorText;
  EXPECT_EQ(clockedByCard.load(), picks.load()) << "every pick took the running card";
  group->m_pSubGroups->Get(0)->m_pSeries->Clear();  // the card goes first, parking its device
  DeleteParkedDevices();
  Devices().CardsWithoutDevices = false;
  EngineState().DeviceChanged = false;
}

}  // namespace
}  // namespace tarvex
