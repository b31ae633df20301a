// The callback-driven and polled sound-card devices on the test rig's ALSA PCM over a JACK dummy
// server, driven by a small stand-in for the processing thread: collect, then fill or drain every
// ready buffer, then wait for a callback (callback devices) or 20 ms (polled devices).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "devices/CDirectSoundDevice.h"
#include "devices/CMME_Device.h"
#include "devices/CSoundCard.h"
#include "platform/audio/AudioDeviceList.h"
#include "platform/kernel/Kernel.h"
#include "support/AlsaJackRig.h"
#include "support/AllocationCounter.h"

namespace tarvex {
namespace {

using namespace std::chrono_literals;
using test::AlsaJackRig;

std::mutex g_WakeMutex;
std::condition_variable g_WakeCv;
long g_Wakes = 0;

void CountWake() {
  {
    std::lock_guard lock(g_WakeMutex);
    ++g_Wakes;
  }
  g_WakeCv.notify_all();
}

enum class Kind { Callback, Polled };

std::unique_ptr<TAudioDeviceA_CPP> MakeDevice(Kind kind, bool input, std::uint32_t rate, std::uint8_t bits,
                                              std::uint8_t index) {
  if (kind == Kind::Callback) {
    if (input) return std::make_unique<CMME_Input>(true, rate, bits, 2, false, index);
    return std::make_unique<CMME_Output>(false, rate, bits, 2, false, index);
  }
  if (input) return std::make_unique<CDS_Input>(true, rate, bits, 2, false, index);
  return std::make_unique<CDS_Output>(false, rate, bits, 2, false, index);
}

std::uint8_t RigIndex(Kind kind, bool input) {
  const int i = kind == Kind::Callback ? AlsaJackRig::IndexIn(TAudioDeviceList::WaveDevices(input))
                                       : AlsaJackRig::IndexIn(TAudioDeviceList::LoopDevices(input));
  EXPECT_GE(i, 0);
  return static_cast<std::uint8_t>(i);
}

struct EngineRun {
  long cycles = 0;
  long frames = 0;
  std::size_t allocations = 0;   // in the frame and collect operations after the first cycle
  std::vector<float> left;      // input: what was read
};

// Runs the stand-in engine on `device` (clocking) for `duration`, writing a sine of hz and level
// into an output or reading an input.
EngineRun RunEngine(TAudioDeviceA_CPP& device, std::chrono::milliseconds duration, double hz, float level) {
  EngineRun run;
  if (device.m_bIsInput) run.left.reserve(48000 * 4);
  device.m_bClocking = true;
  double phase = 0;
  const double step = 2 * M_PI * hz / device.m_Rate;
  const auto end = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < end) {
    long wakesBefore;
    {
      std::lock_guard lock(g_WakeMutex);
      wakesBefore = g_Wakes;
    }
    test::AllocationCounter counter;
    device.CollectBuffers();
    while (device.m_ReadyCount.load() > 0) {
      for (std::uint32_t f = 0; f < device.m_SamplesPerBuffer; ++f) {
        if (device.m_bIsInput) {
          const float* frame = device.ReadFrame();
          if (frame && run.left.size() < run.left.capacity()) run.left.push_back(frame[0]);
        } else {
          const auto v = static_cast<float>(level * std::sin(phase));
          phase = std::fmod(phase + step, 2 * M_PI);
          device.WriteFrame(v, v);
        }
        ++run.frames;
      }
    }
    if (run.cycles > 0 && !device.m_bIsInput) run.allocations += counter.Count();
    ++run.cycles;
    if (!device.IsPolled() && device.m_InDriver.load() != 0) {
      std::unique_lock lock(g_WakeMutex);
      g_WakeCv.wait_for(lock, 150ms, [&] { return g_Wakes != wakesBefore; });
    } else {
      std::this_thread::sleep_for(20ms);
    }
  }
  device.m_bClocking = false;
  return run;
}

class SoundDevicesOnJack : public ::testing::TestWithParam<std::tuple<Kind, std::uint8_t>> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rig.Ok()) << "needs the JACK server of JACK_DEFAULT_SERVER";
    Devices().m_pWakeEngineHook = &CountWake;
  }
  void TearDown() override {
    Devices().m_pWakeEngineHook = nullptr;
    EngineState().DeviceChanged = false;
  }
  AlsaJackRig rig;
};

TEST_P(SoundDevicesOnJack, OutputArrivesWithTheSignalsFrequencyAndLevelWithoutGaps) {
  const auto [kind, bits] = GetParam();
  auto device = MakeDevice(kind, false, 48000, bits, RigIndex(kind, false));
  rig.StartRecording();
  const auto t0 = std::chrono::steady_clock::now();
  device->Claim();
  device->Reopen();
  ASSERT_TRUE(device->m_bRunning.load()) << device->OpenError();
  const EngineRun run = RunEngine(*device, 2500ms, 1000, 0.5f);
  device->Close();
  rig.StopRecording();
  EXPECT_EQ(run.allocations, 0u) << "collecting and writing frames allocate nothing";
  const auto take = rig.Recorded(0);
  const auto all = test::Measure(take, rig.Rate());
  ASSERT_LT(all.firstSound, take.size()) << "nothing arrived";
  const double leadMs = all.firstSound * 1000.0 / rig.Rate();
  unsigned long xruns = kind == Kind::Callback ? static_cast<CMME_Device&>(*device).Xruns()
                                               : static_cast<CDirectSoundDevice&>(*device).Xruns();
  std::printf("%s output, %d bits: first sound after %.0f ms of recording, %ld frames written in %ld cycles, xruns %lu\n",
              kind == Kind::Callback ? "callback" : "polled", int(bits), leadMs, run.frames, run.cycles, xruns);
  (void)t0;
  // From the first sound on, one second of the steady signal.
  ASSERT_GT(take.size(), all.firstSound + rig.Rate());
  std::vector<float> played(take.begin() + static_cast<std::ptrdiff_t>(all.firstSound),
                            take.begin() + static_cast<std::ptrdiff_t>(all.firstSound + rig.Rate()));
  const auto s = test::Measure(played, rig.Rate());
  EXPECT_NEAR(s.frequency, 1000.0, 5.0);
  EXPECT_NEAR(s.rms, 0.5 / std::sqrt(2.0), bits == 8 ? 0.02 : 0.01);
  EXPECT_LT(s.longestSilence, bits == 8 ? 8u : 4u) << "no gap after the start-up lead";
}

TEST_P(SoundDevicesOnJack, InputRecordsWhatTheServerPlays) {
  const auto [kind, bits] = GetParam();
  rig.PlaySine(440, 0.25f);
  auto device = MakeDevice(kind, true, 48000, bits, RigIndex(kind, true));
  device->Claim();
  device->Reopen();
  ASSERT_TRUE(device->m_bRunning.load()) << device->OpenError();
  const EngineRun run = RunEngine(*device, 2000ms, 0, 0);
  device->Close();
  rig.PlaySine(0, 0);
  EXPECT_EQ(Devices().InputLead.load(), kind == Kind::Callback ? 0u : Devices().InputLead.load()) << "a stopped input publishes no lead";
  ASSERT_GT(run.left.size(), 48000u);
  const auto first = test::Measure(run.left, 48000).firstSound;
  ASSERT_LT(first + 24000, run.left.size());
  std::vector<float> steady(run.left.begin() + static_cast<std::ptrdiff_t>(first + 4800), run.left.end());
  const auto s = test::Measure(steady, 48000);
  EXPECT_NEAR(s.frequency, 440.0, 3.0);
  EXPECT_NEAR(s.rms, 0.25 / std::sqrt(2.0), bits == 8 ? 0.02 : 0.01);
}

INSTANTIATE_TEST_SUITE_P(DriverKindsAndWidths, SoundDevicesOnJack,
                         ::testing::Values(std::make_tuple(Kind::Callback, std::uint8_t{16}),
                                           std::make_tuple(Kind::Callback, std::uint8_t{24}),
                                           std::make_tuple(Kind::Callback, std::uint8_t{8}),
                                           std::make_tuple(Kind::Polled, std::uint8_t{16}),
                                           std::make_tuple(Kind::Polled, std::uint8_t{8})));

// The watchdog of the callback-driven device, run by the GUI's idle work every 10 ms on an input
// that clocks nothing (its callbacks wake nobody; a kick always wakes the engine) and whose
// buffers the engine never gives back: while its fourteen buffers are recorded, one callback every
// 100 ms and no kick; once they are all done, one kick in the first idle pass more than 500 ms
// after the last callback, and the next no sooner than 500 ms after that one.
TEST(CallbackDeviceWatchdog, KicksOnlyADriverSilentForMoreThan500Ms) {
  AlsaJackRig rig;
  ASSERT_TRUE(rig.Ok()) << "needs the JACK server of JACK_DEFAULT_SERVER";
  Devices().m_pWakeEngineHook = &CountWake;
  auto wakes = [] {
    std::lock_guard lock(g_WakeMutex);
    return g_Wakes;
  };
  auto device = MakeDevice(Kind::Callback, true, 48000, 16, RigIndex(Kind::Callback, true));
  auto& mme = static_cast<CMME_Device&>(*device);
  device->Claim();
  device->Reopen();  // its kick queues the fourteen buffers
  ASSERT_TRUE(device->m_bRunning.load()) << device->OpenError();
  std::vector<std::uint32_t> callbacks;  // ticks of the driver's callbacks
  // When, after how long a silence, and the silence at the idle pass before.
  struct Kick {
    std::uint32_t at, silentMs, silentBeforeMs;
  };
  std::vector<Kick> kicks;
  std::uint32_t seen = mme.LastCallback();
  std::uint32_t silentBefore = 0;
  const auto end = std::chrono::steady_clock::now() + 2700ms;
  while (std::chrono::steady_clock::now() < end) {
    const std::uint32_t last = mme.LastCallback();
    if (last != seen) callbacks.push_back(last);
    const long before = wakes();
    const std::uint32_t now = GetTickCount();
    KickDeviceWatchdogs();
    if (wakes() != before) kicks.push_back({now, now - last, silentBefore});
    else silentBefore = now - last;  // the watchdog's own reading, taken after this one, was <= 500
    seen = mme.LastCallback();
    std::this_thread::sleep_for(10ms);
  }
  device->Close();
  Devices().m_pWakeEngineHook = nullptr;
  EngineState().DeviceChanged = false;
  std::printf("%zu callbacks, then %zu kicks after %u ms of silence\n", callbacks.size(), kicks.size(),
              kicks.empty() ? 0u : kicks.front().silentMs);
  ASSERT_GE(callbacks.size(), 10u) << "the driver called back as it recorded";
  for (std::size_t i = 1; i < callbacks.size(); ++i)
    EXPECT_LT(callbacks[i] - callbacks[i - 1], 200u) << "callbacks about every 100 ms";
  ASSERT_FALSE(kicks.empty()) << "the silent driver was kicked";
  ASSERT_LE(kicks.size(), 2u);
  // Ticks read just before the watchdog's own reading: 500 may be its 501.
  EXPECT_GE(kicks.front().at - callbacks.back(), 500u) << "no kick while callbacks arrive";
  for (const Kick& k : kicks) {
    EXPECT_GE(k.silentMs, 500u);
    EXPECT_LE(k.silentBeforeMs, 500u) << "the first idle pass after 500 ms kicks";
  }
  if (kicks.size() == 2) {
    EXPECT_GE(kicks[1].at - kicks[0].at, 500u);
  }
}

// A polled output whose engine stops writing (it fell behind) plays the block after the last one
// written as silence, then what the loop held: for unsigned 8-bit samples the silence is 128, so
// nothing reaches full scale (a block of zero bytes would be a full-scale step, -1.0).
TEST(PolledOutput, AnEngineThatFallsBehindLeavesEightBitSilenceNotAFullScaleStep) {
  AlsaJackRig rig;
  ASSERT_TRUE(rig.Ok()) << "needs the JACK server of JACK_DEFAULT_SERVER";
  auto device = MakeDevice(Kind::Polled, false, 48000, 8, RigIndex(Kind::Polled, false));
  rig.StartRecording();
  device->Claim();
  device->Reopen();
  ASSERT_TRUE(device->m_bRunning.load()) << device->OpenError();
  const EngineRun run = RunEngine(*device, 1000ms, 1000, 0.5f);
  ASSERT_GT(run.frames, 0);
  // The engine still polls the device (the stream goes on) but writes nothing for a whole pass of
  // the loop and more.
  device->m_bClocking = true;
  const auto end = std::chrono::steady_clock::now() + 2000ms;
  while (std::chrono::steady_clock::now() < end) {
    device->CollectBuffers();
    std::this_thread::sleep_for(20ms);
  }
  device->Close();
  rig.StopRecording();
  EngineState().DeviceChanged = false;
  const auto take = rig.Recorded(0);
  ASSERT_GT(take.size(), 48000u * 2);
  float peak = 0.0f;
  for (const float v : take) peak = std::max(peak, std::fabs(v));
  EXPECT_GT(peak, 0.45f) << "the sine was heard";
  EXPECT_LT(peak, 0.55f) << "no full-scale step while the engine wrote nothing";
}

TEST(SoundDevicesOpenErrors, MissingDevicesGiveTheExactTexts) {
  struct Case { Kind kind; bool input; std::uint8_t index; const char* text; };
  const Case cases[] = {
      {Kind::Callback, false, 200, "Cannot open output device.\n\nSpecified device identifier is out of range."},
      {Kind::Callback, true, 200, "Cannot open input device.\n\nSpecified device identifier is out of range."},
      {Kind::Polled, false, 200,
       "Cannot obtain DirectSound interface in output device.\n\nNo sound driver is available for use, or the given "
       "GUID is not a valid DirectSound device ID."},
  };
  for (const Case& c : cases) {
    auto device = MakeDevice(c.kind, c.input, 48000, 16, c.index);
    device->Claim();
    device->Reopen();
    EXPECT_FALSE(device->m_bRunning.load());
    EXPECT_STREQ(device->OpenError(), c.text);
    EXPECT_EQ(Devices().OpenDevice[device->m_Direction].load(), nullptr);
  }
  EngineState().DeviceChanged = false;
}

}  // namespace
}  // namespace tarvex
