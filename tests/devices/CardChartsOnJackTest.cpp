// Charts with sound-card components run by the processing thread itself on the test rig's ALSA
// PCM over a JACK dummy server: the thread suspends itself while a callback device clocks a group
// and that device's callbacks resume it. A stand-in for the GUI thread does the idle work (reopen
// claimed devices, kick watchdogs) and the main timer's part (delete parked devices, refresh the
// cards, which reports open failures).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/ChartBuilder.h"
#include "chart/CreateComponent.h"
#include "chart/EngineState.h"
#include "chart/TProcessingThrd.h"
#include "devices/CDirectSoundDevice.h"
#include "devices/CMME_Device.h"
#include "devices/CSoundCard.h"
#include "devices/CWriteFileComp.h"
#include "dsp/CSigGenSettings.h"
#include "platform/audio/AudioDeviceList.h"
#include "support/AlsaJackRig.h"
#include "support/WaitUntil.h"
#include "support/WavBytes.h"

namespace tarvex {
namespace {

using namespace std::chrono_literals;
using test::AlsaJackRig;

constexpr unsigned kRate = 48000;
constexpr unsigned kBlock = kRate / 10;  // one ring buffer, one group block

// Passes its input through and counts the frames; stamps the server's frame count at the first.
class FrameCounter final : public CTemplateComponent<DummySettings> {
 public:
  explicit FrameCounter(const AlsaJackRig& rig) : CTemplateComponent<DummySettings>(2, 2, nullptr, 1), m_Rig(rig) {}
  void Process() override {
    if (m_Frames.load(std::memory_order_relaxed) == 0) m_FirstAt.store(m_Rig.ServerFrames(), std::memory_order_release);
    m_Out[0] = m_In[0];
    m_Out[1] = m_In[1];
    m_Frames.fetch_add(1, std::memory_order_release);
  }
  // Written on the engine thread, read by the test.
  std::atomic<long> m_Frames{0};
  std::atomic<unsigned long> m_FirstAt{0};

 private:
  const AlsaJackRig& m_Rig;
};

// Frame n carries (n mod 997 + 1) / 1024 on both channels: a lost or repeated frame shows.
class IndexSource final : public CTemplateComponent<DummySettings> {
 public:
  static constexpr int kPeriod = 997;
  IndexSource() : CTemplateComponent<DummySettings>(0, 2, nullptr, 1) {}
  void Process() override {
    m_Out[0] = m_Out[1] = static_cast<float>(m_N % kPeriod + 1) / 1024.0f;
    ++m_N;
  }

 private:
  long m_N = 0;
};

const char* Name(Driver d) { return d == Driver::MME ? "callback" : "polled"; }

unsigned long Xruns(TAudioDeviceA_CPP* device) {
  if (device == nullptr) return 0;
  return device->IsPolled() ? static_cast<CDirectSoundDevice*>(device)->Xruns()
                            : static_cast<CMME_Device*>(device)->Xruns();
}

// The device index of a PCM in the numbering of the driver kind.
std::uint8_t IndexOf(Driver driver, bool input, const char* pcm) {
  const auto& list = driver == Driver::MME ? TAudioDeviceList::WaveDevices(input) : TAudioDeviceList::LoopDevices(input);
  const int i = AlsaJackRig::IndexIn(list, pcm);
  EXPECT_GE(i, 0) << pcm << " is not listed";
  return static_cast<std::uint8_t>(std::max(i, 0));
}

std::unique_ptr<CComponent> Card(bool input, Driver driver, const char* pcm = AlsaJackRig::kPcm, float level = 100.0f) {
  CCardSettings s;
  s.m_DriverType = driver;
  s.m_BitsPerSample = 16;
  s.m_Vol.m_bLogScale = false;
  s.m_Vol.m_Level = level;
  s.m_DriverIndex = IndexOf(driver, input, pcm);
  return CreateComponent(input ? kCardIn : kCardOut, &s, 2);
}

std::unique_ptr<CComponent> SineGenerator(float hz, float level) {
  CSigGenSettings s;
  s.m_Shape = ShapeType::Sine;
  s.m_Frequency = hz;
  s.m_Vol.m_bLogScale = false;
  s.m_Vol.m_Level = level;
  return CreateComponent(kSigGen, &s, 2);
}

std::unique_ptr<CComponent> FileWriter(const std::string& path) {
  CWriteFileSettings s;
  std::snprintf(s.m_FileName, sizeof s.m_FileName, "%s", path.c_str());
  s.m_BitsPerSample = 16;
  s.m_NumChannels = 2;
  return CreateComponent(kWriteFile, &s, 2);
}

// The left channel of a 16-bit stereo file as floats.
std::vector<float> LeftOfFile(const std::string& path) {
  const std::vector<std::int32_t> all = test::SoxDecode(path);
  std::vector<float> left(all.size() / 2);
  for (std::size_t i = 0; i < left.size(); ++i) left[i] = static_cast<float>(all[2 * i] / 2147483648.0);
  return left;
}

std::vector<float> Slice(const std::vector<float>& x, std::size_t from, std::size_t length) {
  from = std::min(from, x.size());
  const std::size_t end = std::min(x.size(), from + length);
  return std::vector<float>(x.begin() + static_cast<std::ptrdiff_t>(from), x.begin() + static_cast<std::ptrdiff_t>(end));
}

class ChartOnRig : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rig.Ok()) << "needs the JACK server of JACK_DEFAULT_SERVER";
    Devices().m_pWakeEngineHook = nullptr;  // device callbacks resume the processing thread itself
    EngineState().m_FailedComponents.Clear();
  }
  void TearDown() override {
    Stop();
    EngineState().m_FailedComponents.Clear();
    EngineState().DeviceChanged = false;
  }

  // Inserts one group of one series at 48 kHz, before the engine runs; returns the components.
  std::vector<CComponent*> AddGroupOf(std::vector<std::unique_ptr<CComponent>> comps) {
    std::vector<CComponent*> made;
    for (auto& c : comps) {
      made.push_back(c.get());
      if (auto* card = dynamic_cast<CSoundCard*>(c.get())) cards.push_back(card);
    }
    CComponentGroup* g = test::AddGroup(chart, kRate);
    test::AddSeries(g->m_pSubGroups->Get(0), std::move(comps));
    return made;
  }
  FrameCounter* Counter() {
    counters.push_back(new FrameCounter(rig));
    return counters.back();
  }

  void Start() {
    chart.ComputeBufferTimings();
    thread.m_pChart = &chart;
    thread.Resume();
    gui = std::thread([this] {
      auto lastTimer = std::chrono::steady_clock::now();
      while (!stopGui.load()) {
        ReopenClaimedDevices();
        KickDeviceWatchdogs();
        if (std::chrono::steady_clock::now() - lastTimer >= 150ms) {
          lastTimer = std::chrono::steady_clock::now();
          DeleteParkedDevices();
          for (CSoundCard* card : cards)
            if (card->GetInfoForDisplay() != nullptr) card->ClearInfoForDisplay();
        }
        std::this_thread::sleep_for(10ms);
      }
    });
  }
  // Ends the GUI stand-in (its results are then the test's to read) and the processing thread.
  void StopGuiAndEngine() {
    stopGui = true;
    if (gui.joinable()) gui.join();
    if (!thread.Finished()) {
      thread.Terminate();
      thread.Resume();
      thread.WaitFor();
    }
  }
  // Deletes the chart (the cards park their devices) and the parked devices.
  void Stop() {
    StopGuiAndEngine();
    thread.m_pChart = nullptr;
    chart.m_pGroups->Clear();
    cards.clear();
    counters.clear();
    DeleteParkedDevices();
  }
  TAudioDeviceA_CPP* Device(std::size_t card) const { return cards.at(card)->m_pDevice.load(); }
  bool Running(std::size_t card) const {
    TAudioDeviceA_CPP* d = Device(card);
    return d != nullptr && d->m_bRunning.load();
  }

  AlsaJackRig rig;
  CComponentChart chart;
  TProcessingThrd thread{true};
  std::vector<CSoundCard*> cards;        // owned by the chart
  std::vector<FrameCounter*> counters;   // owned by the chart
  std::thread gui;
  std::atomic<bool> stopGui{false};
  test::TempDir dir;
};

class CardChartOnRig : public ChartOnRig, public ::testing::WithParamInterface<Driver> {};

// Signal generator -> output card: 5 s of the generator's sine arrive at the server at its level,
// with no gap after the start-up lead.
TEST_P(CardChartOnRig, GeneratorToOutputCardArrivesAtTheServerForFiveSeconds) {
  FrameCounter* counter = Counter();
  AddGroupOf(test::Comps(SineGenerator(1000, 50), std::unique_ptr<CComponent>(counter), Card(false, GetParam())));
  rig.StartRecording();
  Start();
  ASSERT_TRUE(test::WaitUntil([&] { return Running(0); }, 5000)) << Device(0)->OpenError();
  rig.WaitServerFrames(kRate * 62 / 10);  // the start-up lead, then 5 s of sound
  const unsigned long xruns = Xruns(Device(0));
  StopGuiAndEngine();
  rig.StopRecording();
  const auto take = rig.Recorded(0);
  const auto all = test::Measure(take, kRate);
  ASSERT_LT(all.firstSound, take.size()) << "nothing arrived";
  // From the recording's start to the first sound: the open and the device's lead; from the
  // engine's first frame to its arrival: the device's own lead.
  const double firstSoundMs = all.firstSound * 1000.0 / kRate;
  const double deviceLeadMs =
      (static_cast<double>(rig.TakeStart() + all.firstSound) - static_cast<double>(counter->m_FirstAt.load())) * 1000.0 / kRate;
  std::printf("%s output in a chart: first sound after %.0f ms of recording, %.0f ms after the engine's first frame; "
              "%lu stream xruns\n", Name(GetParam()), firstSoundMs, deviceLeadMs, xruns);
  EXPECT_STREQ(cards[0]->m_ErrorText, "");
  const auto steady = Slice(take, all.firstSound, kRate * 5);
  ASSERT_EQ(steady.size(), kRate * 5u) << "5 s of sound after the start-up lead";
  const auto s = test::Measure(steady, kRate);
  EXPECT_NEAR(s.rms, 0.5 / std::sqrt(2.0), 0.01) << "\"Level\" 50, linear";
  // A stream underrun of an overloaded machine leaves a gap; the device itself leaves none.
  if (xruns == 0) {
    EXPECT_NEAR(s.frequency, 1000.0, 2.0);
    EXPECT_LT(s.longestSilence, 4u) << "no gap";
  } else {
    std::printf("%lu stream xruns: gap check left out\n", xruns);
    EXPECT_NEAR(s.frequency, 1000.0, 50.0);
  }
}

// Input card -> write-file: the file holds what a client of the server plays, at the card's level,
// and every frame the group processed.
TEST_P(CardChartOnRig, InputCardIntoWriteFileRecordsWhatTheServerPlays) {
  rig.PlaySine(440, 0.25f);
  FrameCounter* counter = Counter();
  const std::string path = dir / "in.wav";
  AddGroupOf(test::Comps(Card(true, GetParam(), AlsaJackRig::kPcm, 50), std::unique_ptr<CComponent>(counter),
                         FileWriter(path)));
  Start();
  ASSERT_TRUE(test::WaitUntil([&] { return Running(0); }, 5000)) << Device(0)->OpenError();
  rig.WaitServerFrames(kRate * 3);
  StopGuiAndEngine();
  rig.PlaySine(0, 0);
  const long processed = counter->m_Frames.load();
  EXPECT_STREQ(cards[0]->m_ErrorText, "");
  Stop();  // the writer finishes its file
  const auto left = LeftOfFile(path);
  EXPECT_EQ(static_cast<long>(left.size()), processed) << "every processed frame is in the file";
  EXPECT_GE(processed, static_cast<long>(kRate * 2)) << "the group ran on the input's clock";
  const auto first = test::Measure(left, kRate).firstSound;
  ASSERT_LT(first + kRate, left.size());
  const auto steady = Slice(left, first, left.size() - first);
  const auto s = test::Measure(steady, kRate);
  EXPECT_NEAR(s.frequency, 440.0, 2.0);
  EXPECT_NEAR(s.rms, 0.5 * 0.25 / std::sqrt(2.0), 0.005) << "\"Level\" 50, linear: half the device samples";
  EXPECT_LT(s.longestSilence, 4u) << "no gap after the first sound";
}

// A card whose device cannot open (its PCM names a card that does not exist) shows the device's
// text and goes on the failed list; the chart's other group, clocked by the input card, runs on.
TEST_P(CardChartOnRig, CardThatCannotOpenIsReportedWhileTheOtherGroupRuns) {
  rig.PlaySine(440, 0.25f);
  FrameCounter* recorded = Counter();
  FrameCounter* generated = Counter();
  const std::string path = dir / "other.wav";
  AddGroupOf(test::Comps(Card(true, GetParam()), std::unique_ptr<CComponent>(recorded), FileWriter(path)));
  AddGroupOf(test::Comps(SineGenerator(1000, 50), std::unique_ptr<CComponent>(generated),
                         Card(false, GetParam(), AlsaJackRig::kBrokenPcm)));
  Start();
  ASSERT_TRUE(test::WaitUntil([&] { return Running(0); }, 5000)) << Device(0)->OpenError();
  const long before = recorded->m_Frames.load();
  rig.WaitServerFrames(kRate * 2);
  const long ran = recorded->m_Frames.load() - before;
  StopGuiAndEngine();
  rig.PlaySine(0, 0);
  const char* expected = GetParam() == Driver::MME
                             ? "Cannot open output device.\n\nSpecified device identifier is out of range."
                             : "Cannot create DirectSound buffer in output device.\n\nNo sound driver is available "
                               "for use, or the given GUID is not a valid DirectSound device ID.";
  EXPECT_STREQ(cards[1]->m_ErrorText, expected);
  EXPECT_FALSE(Device(1)->m_bRunning.load());
  EXPECT_EQ(EngineState().m_FailedComponents.Count(), 1) << "reported once";
  EXPECT_EQ(EngineState().m_FailedComponents.IndexOf(cards[1]), 0);
  EXPECT_STREQ(cards[0]->m_ErrorText, "");
  EXPECT_NEAR(static_cast<double>(ran), 2.0 * kRate, 3.0 * kBlock) << "the input's group runs on";
  EXPECT_GT(generated->m_Frames.load(), 0) << "the failed card's group runs on the engine's timer";
  EXPECT_EQ(thread.LastCycleError(), "");
  Stop();
  const auto s = test::Measure(LeftOfFile(path), kRate);
  EXPECT_NEAR(s.frequency, 440.0, 2.0);
}

// Two groups, each clocked by its own card (input -> write-file, generator -> output), both run
// at the server's pace for 30 s: each processes the server's frames within two blocks (0.2 s,
// 0.7 %), and the file holds every frame its group processed.
TEST_P(CardChartOnRig, TwoGroupsClockedByTheirOwnCardsKeepTheirFrameCountsForThirtySeconds) {
  const char* env = std::getenv("TARVEX_TWO_GROUPS_SECONDS");
  const unsigned long seconds = env ? std::strtoul(env, nullptr, 10) : 30;
  rig.PlaySine(300, 0.2f);
  FrameCounter* in = Counter();
  FrameCounter* out = Counter();
  const std::string path = dir / "two.wav";
  AddGroupOf(test::Comps(Card(true, GetParam()), std::unique_ptr<CComponent>(in), FileWriter(path)));
  AddGroupOf(test::Comps(SineGenerator(500, 30), std::unique_ptr<CComponent>(out), Card(false, GetParam())));
  Start();
  ASSERT_TRUE(test::WaitUntil([&] { return in->m_Frames.load() > 0 && out->m_Frames.load() > 0; }, 5000));
  // Counted from a moment both groups run on their clocks.
  rig.WaitServerFrames(kRate);
  const long in0 = in->m_Frames.load(), out0 = out->m_Frames.load();
  const unsigned long server0 = rig.ServerFrames();
  rig.WaitServerFrames(kRate * seconds, static_cast<int>(seconds) * 3000);
  const long in1 = in->m_Frames.load(), out1 = out->m_Frames.load();
  const double served = static_cast<double>(rig.ServerFrames() - server0);
  const unsigned long xruns = Xruns(Device(0)) + Xruns(Device(1));
  const unsigned long adjustments =
      Device(1)->IsPolled() ? static_cast<CDS_Output*>(Device(1))->Adjustments() : 0;
  StopGuiAndEngine();
  rig.PlaySine(0, 0);
  const long inTotal = in->m_Frames.load();
  std::printf("%s cards, while the server ran %.0f frames: input group %ld frames, output group %ld frames; "
              "%lu stream xruns, %lu drift corrections\n",
              Name(GetParam()), served, in1 - in0, out1 - out0, xruns, adjustments);
  EXPECT_EQ(adjustments, 0u) << "an output clocking its own group is never moved: it would skip audio";
  EXPECT_TRUE(Device(0)->m_bClocking.load() && Device(1)->m_bClocking.load()) << "each card clocks its group";
  EXPECT_NEAR(static_cast<double>(in1 - in0), served, 2.0 * kBlock);
  EXPECT_NEAR(static_cast<double>(out1 - out0), served, 2.0 * kBlock);
  Stop();
  EXPECT_EQ(static_cast<long>(LeftOfFile(path).size()), inTotal);
}

// Frames lost or repeated on the way out over TARVEX_SOAK_SECONDS (default 6): each frame carries
// its index modulo 997 as its level.
TEST_P(CardChartOnRig, NoFrameLostOrRepeatedOnTheWayOut) {
  const char* env = std::getenv("TARVEX_SOAK_SECONDS");
  const int seconds = env ? std::atoi(env) : 6;
  constexpr int kPeriod = IndexSource::kPeriod;
  constexpr int kServerPeriod = 256;  // the test server's period (tests/support/jack-server)
  FrameCounter* counter = Counter();
  AddGroupOf(test::Comps(std::make_unique<IndexSource>(), std::unique_ptr<CComponent>(counter), Card(false, GetParam())));
  rig.StartRecording();
  Start();
  rig.WaitServerFrames(kRate * static_cast<unsigned long>(seconds), seconds * 3000);
  TAudioDeviceA_CPP* device = Device(0);
  const unsigned long xruns = Xruns(device);
  const unsigned long adjustments = device->IsPolled() ? static_cast<CDS_Output*>(device)->Adjustments() : 0;
  StopGuiAndEngine();
  rig.StopRecording();
  const auto take = rig.Recorded(0);
  long lost = 0, repeated = 0, silent = 0, checked = 0, lostOutsideServerPeriods = 0;
  int last = -1;
  // Up to 100 ms before the last sound: how the stream ends when it is dropped is not the device's
  // audio.
  std::size_t usable = take.size();
  while (usable > 0 && std::fabs(take[usable - 1]) < 1e-4f) --usable;
  usable = usable > kBlock ? usable - kBlock : 0;
  std::size_t firstSound = usable;
  for (std::size_t i = 0; i < usable; ++i) {
    const int code = static_cast<int>(std::lround(take[i] * 1024.0f)) - 1;
    if (code < 0) {  // silence: before the first frame, or a gap
      if (last >= 0) ++silent;
      continue;
    }
    if (last < 0) firstSound = i;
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
  const double leadMs =
      (static_cast<double>(rig.TakeStart() + firstSound) - static_cast<double>(counter->m_FirstAt.load())) * 1000.0 / kRate;
  std::printf("%s over %d s: %ld frames checked, %ld lost, %ld repeated, %ld silent in between, %lu stream xruns, "
              "%lu drift corrections; first frame heard %.0f ms after the engine made it\n",
              Name(GetParam()), seconds, checked, lost, repeated, silent, xruns, adjustments, leadMs);
  EXPECT_GT(checked, 48000L * (seconds - 2));
  EXPECT_EQ(adjustments, 0u) << "an output clocking its own group is never moved";
  EXPECT_EQ(repeated, 0);
  if (xruns == 0) {
    EXPECT_EQ(silent, 0);
  }
  // The JACK server of a loaded machine may drop a whole server period (256 frames) of the ALSA
  // stream when a cycle comes late; the device itself loses nothing: no other loss is allowed.
  EXPECT_EQ(lostOutsideServerPeriods, 0);
}

INSTANTIATE_TEST_SUITE_P(BothDriverCodes, CardChartOnRig, ::testing::Values(Driver::MME, Driver::DirectSound),
                         [](const auto& info) { return info.param == Driver::MME ? "Callback" : "Polled"; });

}  // namespace
}  // namespace tarvex
