#include "platform/audio/TWaveDevice.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "platform/audio/AudioDeviceList.h"
#include "support/AlsaJackRig.h"
#include "support/AllocationCounter.h"

namespace tarvex {
namespace {

using namespace std::chrono_literals;
using test::AlsaJackRig;

constexpr unsigned kRate = 48000;
constexpr unsigned kFrames = kRate / 10;  // 100 ms buffers
constexpr int kBuffers = 15;

TWaveFormat Format(unsigned bits, unsigned channels) {
  TWaveFormat f;
  f.nChannels = static_cast<std::uint16_t>(channels);
  f.wBitsPerSample = static_cast<std::uint16_t>(bits);
  f.nSamplesPerSec = kRate;
  f.nBlockAlign = static_cast<std::uint16_t>(channels * bits / 8);
  f.nAvgBytesPerSec = f.nBlockAlign * kRate;
  return f;
}

// Fifteen 100 ms buffers of 16-bit stereo, and what the callbacks saw.
struct Ring {
  std::array<std::vector<char>, kBuffers> data;
  std::array<TWaveHeader, kBuffers> headers;
  std::atomic<int> done{0};
  std::atomic<int> closes{0};
  std::atomic<std::size_t> callbackAllocations{0};
  std::vector<double> doneAtMs = std::vector<double>(4096);
  std::vector<unsigned long> doneAtServerFrame = std::vector<unsigned long>(4096);
  const AlsaJackRig* rig = nullptr;
  std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
  double phase = 0;         // output: next sine phase (callback thread)
  std::vector<std::int16_t> recorded = std::vector<std::int16_t>(kRate * 2 * 4);
  std::size_t recordedSamples = 0;

  Ring() {
    for (int i = 0; i < kBuffers; ++i) {
      data[i].assign(kFrames * 4, 0);
      headers[i].lpData = data[i].data();
      headers[i].dwBufferLength = kFrames * 4;
      headers[i].dwUser = static_cast<std::uintptr_t>(i);
    }
  }
  void FillSine(int i, double hz, double level) {
    auto* s = reinterpret_cast<std::int16_t*>(data[i].data());
    for (unsigned f = 0; f < kFrames; ++f) {
      s[2 * f] = s[2 * f + 1] = static_cast<std::int16_t>(std::lround(level * 32767 * std::sin(phase)));
      phase = std::fmod(phase + 2 * M_PI * hz / kRate, 2 * M_PI);
    }
  }
};

// Output: refills each returned buffer with the continuing sine and queues it again.
void PlayProc(TWaveDevice* dev, std::uint32_t msg, std::uintptr_t instance, std::uintptr_t p1, std::uintptr_t) {
  auto* ring = reinterpret_cast<Ring*>(instance);
  if (msg == WOM_CLOSE) ring->closes.fetch_add(1);
  if (msg != WOM_DONE) return;
  const std::size_t before = test::ThreadAllocationCount();
  auto* h = reinterpret_cast<TWaveHeader*>(p1);
  const int n = ring->done.fetch_add(1);
  if (n < static_cast<int>(ring->doneAtMs.size()))
  {
    ring->doneAtMs[n] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - ring->t0).count();
    ring->doneAtServerFrame[n] = ring->rig ? ring->rig->ServerFrames() : 0;
  }
  ring->FillSine(static_cast<int>(h->dwUser), 1000, 0.5);
  dev->AddBuffer(h);
  ring->callbackAllocations.fetch_add(test::ThreadAllocationCount() - before);
}

// Input: keeps the recorded samples and queues the buffer again.
void RecordProc(TWaveDevice* dev, std::uint32_t msg, std::uintptr_t instance, std::uintptr_t p1, std::uintptr_t) {
  auto* ring = reinterpret_cast<Ring*>(instance);
  if (msg == WIM_CLOSE) ring->closes.fetch_add(1);
  if (msg != WIM_DATA) return;
  const std::size_t before = test::ThreadAllocationCount();
  auto* h = reinterpret_cast<TWaveHeader*>(p1);
  const auto* s = reinterpret_cast<const std::int16_t*>(h->lpData);
  const std::size_t n = h->dwBytesRecorded.load() / 2;
  for (std::size_t i = 0; i < n && ring->recordedSamples < ring->recorded.size(); ++i)
    ring->recorded[ring->recordedSamples++] = s[i];
  ring->done.fetch_add(1);
  if (dev->IsOpen()) dev->AddBuffer(h);
  ring->callbackAllocations.fetch_add(test::ThreadAllocationCount() - before);
}

class WaveDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rig.Ok()) << "needs the JACK server of JACK_DEFAULT_SERVER";
  }
  AlsaJackRig rig;
  Ring ring;
};

TEST_F(WaveDeviceTest, PlaysQueuedBuffersInOrderWithoutGapsAndCallsBackOncePerBuffer) {
  const int index = AlsaJackRig::IndexIn(TAudioDeviceList::WaveDevices(false));
  ASSERT_GE(index, 0);
  TWaveDevice dev;
  ASSERT_EQ(dev.Open(index, false, Format(16, 2), &PlayProc, reinterpret_cast<std::uintptr_t>(&ring)),
            MMSYSERR_NOERROR);
  rig.StartRecording();
  ring.rig = &rig;
  ring.t0 = std::chrono::steady_clock::now();
  // All eight are filled before the first is queued: from then on the callbacks own the phase.
  for (int i = 0; i < 8; ++i) ring.FillSine(i, 1000, 0.5);
  for (int i = 0; i < 8; ++i) {
    ASSERT_EQ(dev.PrepareHeader(&ring.headers[i]), MMSYSERR_NOERROR);
    ASSERT_EQ(dev.AddBuffer(&ring.headers[i]), MMSYSERR_NOERROR);
  }
  rig.WaitServerFrames(kRate * 3);
  const unsigned long xruns = dev.Xruns();
  const int played = ring.done.load();  // the close returns the rest unplayed
  dev.Close();
  rig.StopRecording();
  EXPECT_EQ(ring.closes.load(), 1);
  EXPECT_EQ(ring.callbackAllocations.load(), 0u) << "the done path allocates nothing";

  const int done = ring.done.load();
  EXPECT_GE(played, 25);  // 3 s of 100 ms buffers after the first
  EXPECT_EQ(done, played + 8) << "the close hands back the eight queued buffers";
  // Period of the done callbacks in steady state.
  double worst = 0, sum = 0;
  int count = 0;
  for (int i = 9; i < std::min(played, 4096); ++i) {
    const double d = ring.doneAtMs[i] - ring.doneAtMs[i - 1];
    worst = std::max(worst, std::fabs(d - 100.0));
    sum += d;
    ++count;
  }
  const double serverPeriod = double(ring.doneAtServerFrame[std::min(played, 4096) - 1] - ring.doneAtServerFrame[8]) /
                              (std::min(played, 4096) - 9);
  std::printf("done callbacks: %d played, %d in all, mean period %.2f ms (%.0f server frames), worst deviation "
              "%.2f ms, xruns %lu\n", played, done, sum / count, serverPeriod, worst, dev.Xruns());
  // One callback per 100 ms buffer of the server's clock (a loaded machine may run it slower than
  // the wall clock).
  EXPECT_NEAR(serverPeriod, kFrames, kFrames * 0.05);

  for (int c = 0; c < 2; ++c) {
    const auto take = rig.Recorded(c);
    const auto stats = test::Measure(take, rig.Rate());
    ASSERT_LT(stats.firstSound, take.size());
    // Only the played part: the tail after the close is silence.
    std::vector<float> played(take.begin() + static_cast<std::ptrdiff_t>(stats.firstSound),
                              take.begin() + static_cast<std::ptrdiff_t>(std::min(take.size(), stats.firstSound + 2 * rig.Rate())));
    const auto s = test::Measure(played, rig.Rate());
    EXPECT_NEAR(s.rms, 0.5 / std::sqrt(2.0), 0.01);
    // A loaded JACK server may drop a whole period of its own now and then, which moves the
    // zero-crossing count a little; a device that lost or repeated buffers would move it far more.
    EXPECT_NEAR(s.frequency, 1000.0, 50.0);
    if (xruns == 0) {  // an overloaded machine's stream underrun leaves a gap of its own
      EXPECT_LT(s.longestSilence, 4u) << "no gap in the played sound";
    }
  }
}

TEST_F(WaveDeviceTest, RecordsIntoQueuedBuffersAfterStart) {
  rig.PlaySine(440, 0.25f);
  const int index = AlsaJackRig::IndexIn(TAudioDeviceList::WaveDevices(true));
  ASSERT_GE(index, 0);
  TWaveDevice dev;
  ASSERT_EQ(dev.Open(index, true, Format(16, 2), &RecordProc, reinterpret_cast<std::uintptr_t>(&ring)),
            MMSYSERR_NOERROR);
  for (int i = 0; i < 14; ++i) {
    dev.PrepareHeader(&ring.headers[i]);
    dev.AddBuffer(&ring.headers[i]);
  }
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(ring.done.load(), 0) << "nothing is recorded before the start";
  ASSERT_EQ(dev.Start(), MMSYSERR_NOERROR);
  std::this_thread::sleep_for(1500ms);
  dev.Close();
  rig.PlaySine(0, 0);
  EXPECT_GE(ring.done.load(), 12);
  EXPECT_EQ(ring.closes.load(), 1);
  EXPECT_EQ(ring.callbackAllocations.load(), 0u);
  for (int c = 0; c < 2; ++c) {
    std::vector<float> x;
    // Skip the first 100 ms: the stream starts from the converter's silence.
    for (std::size_t i = kRate * 2 / 10 + c; i < ring.recordedSamples; i += 2) x.push_back(ring.recorded[i] / 32768.0f);
    const auto s = test::Measure(x, kRate);
    EXPECT_NEAR(s.frequency, 440.0, 3.0);
    EXPECT_NEAR(s.rms, 0.25 / std::sqrt(2.0), 0.01);
  }
}

TEST_F(WaveDeviceTest, ResetReturnsEveryQueuedBufferDoneAndUnprepareRefusesQueuedOnes) {
  const int index = AlsaJackRig::IndexIn(TAudioDeviceList::WaveDevices(false));
  TWaveDevice dev;
  ASSERT_EQ(dev.Open(index, false, Format(16, 2), nullptr, 0), MMSYSERR_NOERROR);
  TWaveHeader unprepared;
  unprepared.lpData = ring.data[14].data();
  unprepared.dwBufferLength = kFrames * 4;
  EXPECT_EQ(dev.AddBuffer(&unprepared), WAVERR_UNPREPARED);
  for (int i = 0; i < 6; ++i) {
    dev.PrepareHeader(&ring.headers[i]);
    dev.AddBuffer(&ring.headers[i]);
  }
  EXPECT_EQ(dev.AddBuffer(&ring.headers[5]), WAVERR_STILLPLAYING);
  EXPECT_EQ(dev.UnprepareHeader(&ring.headers[5]), WAVERR_STILLPLAYING);
  ASSERT_EQ(dev.Reset(), MMSYSERR_NOERROR);
  for (int i = 0; i < 6; ++i) {
    const auto flags = ring.headers[i].dwFlags.load();
    EXPECT_TRUE(flags & WHDR_DONE) << i;
    EXPECT_FALSE(flags & WHDR_INQUEUE) << i;
    EXPECT_EQ(dev.UnprepareHeader(&ring.headers[i]), MMSYSERR_NOERROR);
  }
  // The device stays open and plays again.
  dev.PrepareHeader(&ring.headers[0]);
  EXPECT_EQ(dev.AddBuffer(&ring.headers[0]), MMSYSERR_NOERROR);
  EXPECT_EQ(dev.Close(), MMSYSERR_NOERROR);
  EXPECT_EQ(dev.Close(), MMSYSERR_INVALHANDLE);
}

TEST_F(WaveDeviceTest, OpenFailuresGiveTheMatchingResultCode) {
  struct Case { const char* what; unsigned index; const char* pcm; unsigned bits; std::uint32_t expected; };
  const Case cases[] = {
      {"index past the list", static_cast<unsigned>(TAudioDeviceList::WaveDevices(false).size()), nullptr, 16, MMSYSERR_BADDEVICEID},
      {"index 255", 255, nullptr, 16, MMSYSERR_BADDEVICEID},
      {"unknown PCM name", 0, "no_such_pcm_anywhere", 16, MMSYSERR_BADDEVICEID},
      {"12-bit samples", 0, AlsaJackRig::kPcm, 12, WAVERR_BADFORMAT},
  };
  for (const Case& c : cases) {
    TWaveDevice dev;
    const std::uint32_t r = c.pcm ? dev.OpenPcm(c.pcm, false, Format(c.bits, 2), nullptr, 0)
                                  : dev.Open(c.index, false, Format(c.bits, 2), nullptr, 0);
    EXPECT_EQ(r, c.expected) << c.what;
    EXPECT_FALSE(dev.IsOpen()) << c.what;
  }
}

}  // namespace
}  // namespace tarvex
