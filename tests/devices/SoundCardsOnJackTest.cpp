// Sound-card components on the test rig's ALSA PCM over a JACK dummy server, run by stand-ins
// for the processing thread (collect, process due blocks, wait for a callback or 20 ms; it also
// applies a settings change between two cycles) and for the GUI's idle work and timer (reopen
// claimed devices, kick watchdogs, delete parked devices); and the probing of the rig's devices.
// Whole charts run by the processing thread itself: CardChartsOnJackTest.cpp.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "chart/CreateComponent.h"
#include "chart/CSettings.h"
#include "devices/CDevice_Info.h"
#include "devices/CSoundCard.h"
#include "platform/audio/AudioDeviceList.h"
#include "support/AlsaJackRig.h"

namespace tarvex {
namespace {

using namespace std::chrono_literals;
using test::AlsaJackRig;

std::mutex g_Mutex;
std::condition_variable g_Cv;
long g_Wakes = 0;
void Wake() {
  {
    std::lock_guard lock(g_Mutex);
    ++g_Wakes;
  }
  g_Cv.notify_all();
}

// What a card's "group" produces or consumes per frame. Engine thread.
using FrameFn = std::function<void(CSoundCard&, long frame)>;

class Rig : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rig.Ok()) << "needs the JACK server of JACK_DEFAULT_SERVER";
    Devices().m_pWakeEngineHook = &Wake;
  }
  void TearDown() override {
    Stop();
    Devices().m_pWakeEngineHook = nullptr;
    EngineState().DeviceChanged = false;
  }

  // Inserts a card on the engine thread's behalf (here: before the engine runs).
  CSoundCard* AddCard(bool input, Driver driver, std::uint8_t bits, FrameFn fn, float level = 25.0f) {
    SetCurrentCompType(input ? kCardIn : kCardOut);
    CCardSettings s;
    s.m_DriverType = driver;
    s.m_BitsPerSample = bits;
    s.m_Vol.m_Level = level;
    const auto& list = driver == Driver::MME ? TAudioDeviceList::WaveDevices(input) : TAudioDeviceList::LoopDevices(input);
    s.m_DriverIndex = static_cast<unsigned char>(AlsaJackRig::IndexIn(list));
    auto comp = CreateComponent(input ? kCardIn : kCardOut, &s, 2);
    auto* card = static_cast<CSoundCard*>(comp.release());
    card->m_pRate = &rate;
    card->ApplyAllSettings();
    cards.push_back({std::unique_ptr<CSoundCard>(card), std::move(fn), std::make_unique<std::atomic<long>>(0)});
    return card;
  }

  void Start() {
    engine = std::thread([this] { RunEngine(); });
    gui = std::thread([this] {
      while (!stopGui.load()) {
        ReopenClaimedDevices();
        KickDeviceWatchdogs();
        DeleteParkedDevices();
        std::this_thread::sleep_for(10ms);
      }
    });
  }
  void Stop() {
    stopEngine = true;
    if (engine.joinable()) engine.join();
    // Deleting the cards parks their devices; the GUI deletes them.
    cards.clear();
    stopGui = true;
    if (gui.joinable()) gui.join();
    ReopenClaimedDevices();
    DeleteParkedDevices();
  }
  // Runs on the engine thread at its next cycle.
  void OnEngine(std::function<void()> edit) {
    std::lock_guard lock(editMutex);
    pendingEdit = std::move(edit);
    editPending = true;
  }

  struct Card {
    std::unique_ptr<CSoundCard> card;
    FrameFn fn;
    std::unique_ptr<std::atomic<long>> frames;  // written by the engine, read by the test
  };

  void RunEngine() {
    while (!stopEngine.load()) {
      if (editPending.exchange(false)) {
        std::lock_guard lock(editMutex);
        pendingEdit();
      }
      if (EngineState().DeviceChanged.exchange(false)) {
        // Each card clocks its own group when its device runs.
        for (Card& c : cards)
          if (TAudioDeviceA_CPP* d = c.card->m_pDevice.load()) d->m_bClocking = d->m_bRunning.load();
      }
      long wakesBefore;
      {
        std::lock_guard lock(g_Mutex);
        wakesBefore = g_Wakes;
      }
      for (auto& slot : Devices().CurrentCard)
        if (CSoundCard* card = slot.load())
          if (TAudioDeviceA_CPP* d = card->m_pDevice.load()) d->CollectBuffers();
      bool waitForCallback = false;
      for (Card& c : cards) {
        TAudioDeviceA_CPP* d = c.card->m_pDevice.load();
        if (!d || Devices().ClaimedDevice[d->m_Direction].load() == d || !d->m_bRunning.load()) continue;
        while (d->m_ReadyCount.load() > 0) {
          for (std::uint32_t f = 0; f < d->m_SamplesPerBuffer; ++f) c.fn(*c.card, c.frames->fetch_add(1));
        }
        waitForCallback = waitForCallback || (!d->IsPolled() && d->m_InDriver.load() != 0);
      }
      if (waitForCallback) {
        std::unique_lock lock(g_Mutex);
        g_Cv.wait_for(lock, 150ms, [&] { return g_Wakes != wakesBefore; });
      } else {
        std::this_thread::sleep_for(20ms);
      }
    }
  }

  AlsaJackRig rig;
  std::atomic<std::int32_t> rate{48000};
  std::vector<Card> cards;
  std::thread engine, gui;
  std::atomic<bool> stopEngine{false}, stopGui{false};
  std::mutex editMutex;
  std::function<void()> pendingEdit;
  std::atomic<bool> editPending{false};
};

FrameFn Sine(double hz, float level) {
  return [hz, level](CSoundCard& card, long frame) {
    const auto v = static_cast<float>(level * std::sin(2 * M_PI * hz * static_cast<double>(frame) / 48000.0));
    const float in[2] = {v, v};
    card.ProcessFrame(in);
  };
}

class CardsOnJack : public Rig, public ::testing::WithParamInterface<Driver> {};

TEST_P(CardsOnJack, BitDepthChangeWhileRunningReopensThroughTheIdleWorkAndSoundResumes) {
  CSoundCard* out = AddCard(false, GetParam(), 16, Sine(1000, 0.5f));
  TAudioDeviceA_CPP* device = out->m_pDevice.load();
  rig.StartRecording();
  Start();
  rig.WaitServerFrames(48000 * 2);
  const auto before = rig.Recorded(0).size();
  OnEngine([out] {
    out->m_pSettings->m_BitsPerSample = 24;
    out->SettingsChanged(nullptr);
  });
  rig.WaitServerFrames(48000 * 3);
  EXPECT_EQ(out->m_pDevice.load(), device) << "the same device object";
  EXPECT_TRUE(device->m_bRunning.load());  // the open that set the format is seen from here on
  EXPECT_EQ(device->m_Bits, 24u) << "reopened at 24 bits";
  Stop();
  rig.StopRecording();
  const auto take = rig.Recorded(0);
  ASSERT_GT(take.size(), before + 48000 * 2);
  const std::vector<float> after(take.end() - 48000, take.end() - 4800);
  const auto s = test::Measure(after, 48000);
  EXPECT_NEAR(s.frequency, 1000.0, 10.0);  // a server period dropped by a loaded machine moves it
  EXPECT_NEAR(s.rms, 0.5 / std::sqrt(2.0), 0.01);
  EXPECT_LT(s.longestSilence, 4u);
}

INSTANTIATE_TEST_SUITE_P(BothDriverCodes, CardsOnJack, ::testing::Values(Driver::MME, Driver::DirectSound),
                         [](const auto& info) { return info.param == Driver::MME ? "Callback" : "Polled"; });

// Probing opens every listed PCM, whose client libraries (PulseAudio) run threads of their own.
TEST(DeviceProbing, ProbedDeviceInfoListsTheRig) {
  AlsaJackRig rig;
  ASSERT_TRUE(rig.Ok());
  const auto t0 = std::chrono::steady_clock::now();
  const CDevice_Info& out = OutputDeviceInfo();
  const CDevice_Info& in = InputDeviceInfo();
  std::printf("probing both directions: %.1f ms\n",
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  for (const CDevice_Info* info : {&out, &in}) {
    const int rig = AlsaJackRig::IndexIn(TAudioDeviceList::WaveDevices(info == &in));
    ASSERT_GE(rig, 0);
    EXPECT_TRUE(info->IsRateSupported(Driver::MME, rig, 48000));
    EXPECT_TRUE(info->IsRateSupported(Driver::DirectSound, rig + 1, 44100));
    EXPECT_FALSE(info->IsRateSupported(Driver::MME, rig, 0));
    // A listed device that cannot open accepts no rate.
    const int broken = AlsaJackRig::IndexIn(TAudioDeviceList::WaveDevices(info == &in), AlsaJackRig::kBrokenPcm);
    ASSERT_GE(broken, 0);
    EXPECT_FALSE(info->IsRateSupported(Driver::MME, broken, 48000));
  }
  EXPECT_EQ(&OutputDeviceInfo(), &out) << "probed once and kept";
}

}  // namespace
}  // namespace tarvex
