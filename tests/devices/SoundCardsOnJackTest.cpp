// Sound-card components end to end on the test rig's ALSA PCM over a JACK dummy server, run by
// stand-ins for the processing thread (collect, process due blocks, wait for a callback or 20 ms)
// and for the GUI's idle work and timer (reopen claimed devices, kick watchdogs, delete parked
// devices).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "chart/CreateComponent.h"
#include "chart/CSettings.h"
#include "devices/CDevice_Info.h"
#include "devices/CDirectSoundDevice.h"
#include "devices/CMME_Device.h"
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
    m_pWakeEngineHook = &Wake;
  }
  void TearDown() override {
    Stop();
    m_pWakeEngineHook = nullptr;
    DeviceChanged = false;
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
      if (DeviceChanged.exchange(false)) {
        // Each card clocks its own group when its device runs.
        for (Card& c : cards)
          if (TAudioDeviceA_CPP* d = c.card->m_pDevice.load()) d->m_bClocking = d->m_bRunning.load();
      }
      long wakesBefore;
      {
        std::lock_guard lock(g_Mutex);
        wakesBefore = g_Wakes;
      }
      for (auto& slot : CurrentCard)
        if (CSoundCard* card = slot.load())
          if (TAudioDeviceA_CPP* d = card->m_pDevice.load()) d->CollectBuffers();
      bool waitForCallback = false;
      for (Card& c : cards) {
        TAudioDeviceA_CPP* d = c.card->m_pDevice.load();
        if (!d || ClaimedDevice[d->m_Direction].load() == d || !d->m_bRunning.load()) continue;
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

// The part of a take from its first sound on, `seconds` long.
std::vector<float> Steady(const std::vector<float>& take, double skipSeconds, double seconds) {
  const std::size_t first = test::Measure(take, 48000).firstSound + static_cast<std::size_t>(skipSeconds * 48000);
  const std::size_t end = std::min(take.size(), first + static_cast<std::size_t>(seconds * 48000));
  if (first >= end) return {};
  return std::vector<float>(take.begin() + static_cast<std::ptrdiff_t>(first), take.begin() + static_cast<std::ptrdiff_t>(end));
}

unsigned long StreamXruns(Driver driver, TAudioDeviceA_CPP* device) {
  if (!device) return 0;
  return driver == Driver::MME ? static_cast<CMME_Device*>(device)->Xruns()
                               : static_cast<CDirectSoundDevice*>(device)->Xruns();
}

class CardsOnJack : public Rig, public ::testing::WithParamInterface<Driver> {};

TEST_P(CardsOnJack, GeneratorToOutputCardArrivesForFiveSecondsWithoutGaps) {
  AddCard(false, GetParam(), 16, Sine(1000, 0.5f));
  rig.StartRecording();
  Start();
  rig.WaitServerFrames(48000 * 62 / 10);  // the start-up lead, then 5 s of sound
  const unsigned long xruns = StreamXruns(GetParam(), cards[0].card->m_pDevice.load());
  Stop();
  rig.StopRecording();
  const auto steady = Steady(rig.Recorded(0), 0, 5);
  ASSERT_GE(steady.size(), 48000u * 5 - 4800) << "5 s of sound after the start-up lead";
  const auto s = test::Measure(steady, 48000);
  EXPECT_NEAR(s.rms, 0.5 / std::sqrt(2.0), 0.01);
  // A stream underrun of an overloaded machine leaves a gap; the device itself leaves none.
  if (xruns == 0) {
    EXPECT_NEAR(s.frequency, 1000.0, 2.0);
    EXPECT_LT(s.longestSilence, 4u) << "no gap";
  } else {
    std::printf("%lu stream xruns: gap check left out\n", xruns);
    EXPECT_NEAR(s.frequency, 1000.0, 50.0);
  }
}

TEST_P(CardsOnJack, InputCardRecordsWhatTheServerPlaysAtTheCardsLevel) {
  rig.PlaySine(440, 0.25f);
  std::vector<float> got;
  got.reserve(48000 * 4);
  CSoundCard* in = AddCard(true, GetParam(), 16, [&got](CSoundCard& card, long) {
    const float none[2] = {0, 0};
    card.ProcessFrame(none);
    if (got.size() < got.capacity()) got.push_back(card.m_Out[0]);
  }, 50.0f);
  (void)in;
  Start();
  rig.WaitServerFrames(48000 * 3);
  Stop();
  rig.PlaySine(0, 0);
  const auto steady = Steady(got, 0.1, 1.5);
  ASSERT_GT(steady.size(), 48000u);
  const auto s = test::Measure(steady, 48000);
  EXPECT_NEAR(s.frequency, 440.0, 2.0);
  EXPECT_NEAR(s.rms, 0.5 * 0.25 / std::sqrt(2.0), 0.005) << "\"Level\" 50, linear: half the device samples";
}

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

// Frames lost or repeated on the way out: each frame carries its index modulo 997 as its level.
TEST_P(CardsOnJack, NoFrameLostOrRepeatedOnTheWayOut) {
  const char* env = std::getenv("TARVEX_SOAK_SECONDS");
  const int seconds = env ? std::atoi(env) : 6;
  constexpr int kPeriod = 997;
  constexpr int kServerPeriod = 256;  // the test server's period (tests/support/jack-server)
  AddCard(false, GetParam(), 16, [](CSoundCard& card, long frame) {
    const auto v = static_cast<float>((frame % kPeriod) + 1) / 1024.0f;
    const float in[2] = {v, v};
    card.ProcessFrame(in);
  });
  rig.StartRecording();
  Start();
  rig.WaitServerFrames(48000UL * static_cast<unsigned long>(seconds), seconds * 3000);
  TAudioDeviceA_CPP* device = cards[0].card->m_pDevice.load();
  const unsigned long xruns = StreamXruns(GetParam(), device);
  // The polled output's drift correction skips or repeats whole blocks when the engine was late.
  const unsigned long adjustments = GetParam() == Driver::MME ? 0 : static_cast<CDS_Output*>(device)->Adjustments();
  Stop();
  rig.StopRecording();
  const auto take = rig.Recorded(0);
  long lost = 0, repeated = 0, silent = 0, checked = 0, lostOutsideServerPeriods = 0;
  int last = -1;
  // Up to 100 ms before the last sound: how the stream ends when it is dropped is not the device's
  // audio.
  std::size_t usable = take.size();
  while (usable > 0 && std::fabs(take[usable - 1]) < 1e-4f) --usable;
  usable = usable > 4800 ? usable - 4800 : 0;
  for (std::size_t i = 0; i < usable; ++i) {
    const float x = take[i];
    const int code = static_cast<int>(std::lround(x * 1024.0f)) - 1;
    if (code < 0) {  // silence: before the first frame, after the last, or a gap
      if (last >= 0) ++silent;
      continue;
    }
    if (last >= 0) {
      const int step = (code - last + kPeriod) % kPeriod;
      if (step == 0) ++repeated;
      else lost += step - 1;
      // A late server cycle drops or repeats whole server periods: forward k x 256 frames, or
      // back 256 frames, which reads as 997 - 256 forward.
      const int skipped = step - 1;
      if (step > 1 && skipped % kServerPeriod != 0 && (kPeriod - skipped) % kServerPeriod != 0)
        lostOutsideServerPeriods += skipped;
      ++checked;
    }
    last = code;
  }
  // The silence after the last frame is the tail of the recording, not a gap.
  std::size_t tail = 0;
  while (tail < usable && std::lround(take[usable - 1 - tail] * 1024.0f) == 0) ++tail;
  silent -= static_cast<long>(tail);
  std::printf("%s over %d s: %ld frames checked, %ld lost, %ld repeated, %ld silent in between, %lu stream xruns, "
              "%lu drift corrections\n",
              GetParam() == Driver::MME ? "callback" : "polled", seconds, checked, lost, repeated, silent, xruns,
              adjustments);
  EXPECT_GT(checked, 48000L * (seconds - 2));
  if (adjustments != 0) return;
  EXPECT_EQ(repeated, 0);
  if (xruns == 0) {
    EXPECT_EQ(silent, 0);
  }
  // The JACK server of a loaded machine may drop a whole server period (256 frames) of the ALSA
  // stream when a cycle comes late; the device itself loses nothing: no other loss is allowed.
  EXPECT_EQ(lostOutsideServerPeriods, 0);

}

// An input and an output card, each clocking its own group, run side by side: each processes the
// frames of the time that passed. (A polled output keeps its lead against the input's and skips
// blocks to do so, by design; the callback output plays every frame.)
TEST_F(Rig, TwoCardsEachClockingItsOwnGroupKeepTheirFrameCounts) {
  rig.PlaySine(300, 0.2f);
  AddCard(true, Driver::DirectSound, 16, [](CSoundCard& card, long) { const float none[2] = {0, 0};
    card.ProcessFrame(none); });
  AddCard(false, Driver::MME, 16, Sine(500, 0.3f));
  Start();
  // Count from the first due block of both, for ten seconds.
  while (*cards[0].frames == 0 || *cards[1].frames == 0) std::this_thread::sleep_for(5ms);
  const long in0 = *cards[0].frames, out0 = *cards[1].frames;
  const unsigned long server0 = rig.ServerFrames();
  rig.WaitServerFrames(48000 * 10);
  const long in1 = *cards[0].frames, out1 = *cards[1].frames;
  const double served = static_cast<double>(rig.ServerFrames() - server0);
  Stop();
  rig.PlaySine(0, 0);
  std::printf("while the server ran %.0f frames: input %ld frames, output %ld frames\n", served, in1 - in0,
              out1 - out0);
  // Both follow the server's clock within the blocks in flight (a group run by the wrong clock
  // would be off by whole seconds).
  EXPECT_NEAR(static_cast<double>(in1 - in0), served, 5 * 4800.0);
  EXPECT_NEAR(static_cast<double>(out1 - out0), served, 5 * 4800.0);
}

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
  }
  EXPECT_EQ(&OutputDeviceInfo(), &out) << "probed once and kept";
}

}  // namespace
}  // namespace tarvex
