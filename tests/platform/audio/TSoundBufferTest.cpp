#include "platform/audio/TSoundBuffer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "platform/audio/AudioDeviceList.h"
#include "support/AlsaJackRig.h"
#include "support/AllocationCounter.h"

namespace tarvex {
namespace {

using namespace std::chrono_literals;
using test::AlsaJackRig;

constexpr unsigned kBufferRate = 48000;
constexpr std::uint32_t kBlockBytes = kBufferRate / 10 * 4;  // 100 ms of 16-bit stereo
constexpr std::uint32_t kLoopBytes = 15 * kBlockBytes;

TWaveFormat Format16() {
  TWaveFormat f;
  f.nSamplesPerSec = kBufferRate;
  f.nAvgBytesPerSec = kBufferRate * 4;
  return f;
}

class SoundBufferTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(rig.Ok()) << "needs the JACK server of JACK_DEFAULT_SERVER"; }
  AlsaJackRig rig;
};

TEST_F(SoundBufferTest, LoopPlaysContinuouslyAndCursorsMoveAtTheSampleRate) {
  std::string pcm;
  const int index = AlsaJackRig::IndexIn(TAudioDeviceList::LoopDevices(false));
  ASSERT_GE(index, 1);
  ASSERT_EQ(TSoundBuffer::FindDevice(index, false, pcm), DS_OK);
  TSoundBuffer buf;
  ASSERT_EQ(buf.Create(pcm, false, Format16(), kLoopBytes), DS_OK);
  // 1 kHz fits the loop a whole number of times, so the loop is one continuous sine.
  void *p1, *p2;
  std::uint32_t n1, n2;
  ASSERT_EQ(buf.Lock(0, kLoopBytes, &p1, &n1, &p2, &n2), DS_OK);
  ASSERT_EQ(n1, kLoopBytes);
  auto* s = static_cast<std::int16_t*>(p1);
  for (std::uint32_t f = 0; f < kLoopBytes / 4; ++f)
    s[2 * f] = s[2 * f + 1] = static_cast<std::int16_t>(std::lround(0.5 * 32767 * std::sin(2 * M_PI * 1000.0 * f / kBufferRate)));
  buf.Unlock(p1, n1, p2, n2);

  rig.StartRecording();
  ASSERT_EQ(buf.Play(), DS_OK);
  std::uint32_t lastPlay = 0, advanced = 0, play = 0, write = 0;
  std::size_t allocations = 0;
  const auto t0 = std::chrono::steady_clock::now();
  const unsigned long server0 = rig.ServerFrames();
  while (std::chrono::steady_clock::now() - t0 < 2s) {
    std::this_thread::sleep_for(20ms);
    test::AllocationCounter c;
    ASSERT_EQ(buf.GetCurrentPosition(&play, &write), DS_OK);
    allocations += c.Count();
    advanced += (play + kLoopBytes - lastPlay) % kLoopBytes;
    lastPlay = play;
    // The write cursor is ahead of the play cursor by what the stream holds, at most its ring.
    EXPECT_LE((write + kLoopBytes - play) % kLoopBytes, kBufferRate / 10 * 4 * 2);
  }
  // The server's clock: a loaded machine may run it slower than the wall clock.
  const double seconds = double(rig.ServerFrames() - server0) / rig.Rate();
  buf.Release();
  rig.StopRecording();
  EXPECT_EQ(allocations, 0u) << "polling allocates nothing";
  EXPECT_NEAR(advanced / 4.0 / seconds, kBufferRate, kBufferRate * 0.08);
  EXPECT_LE(buf.Xruns(), 0u);
  const auto take = rig.Recorded(0);
  const auto first = test::Measure(take, rig.Rate()).firstSound;
  ASSERT_LE(first + kBufferRate * 3 / 2, take.size());
  std::vector<float> played(take.begin() + static_cast<std::ptrdiff_t>(first),
                            take.begin() + static_cast<std::ptrdiff_t>(first + kBufferRate * 3 / 2));
  const auto st = test::Measure(played, rig.Rate());
  EXPECT_NEAR(st.frequency, 1000.0, 5.0);
  EXPECT_NEAR(st.rms, 0.5 / std::sqrt(2.0), 0.01);
  EXPECT_LT(st.longestSilence, 4u);
}

TEST_F(SoundBufferTest, MovingThePlayCursorSkipsAudio) {
  TSoundBuffer buf;
  ASSERT_EQ(buf.Create(AlsaJackRig::kPcm, false, Format16(), kLoopBytes), DS_OK);
  ASSERT_EQ(buf.Play(), DS_OK);
  std::this_thread::sleep_for(50ms);
  std::uint32_t play = 0, write = 0;
  buf.GetCurrentPosition(&play, &write);
  const std::uint32_t target = (play + 6 * kBlockBytes) % kLoopBytes;
  ASSERT_EQ(buf.SetCurrentPosition(target), DS_OK);
  std::uint32_t after = 0;
  buf.GetCurrentPosition(&after, nullptr);
  // Within the stream's ring of the new place (what the stream held still plays first).
  const std::uint32_t distance = (after + kLoopBytes - target) % kLoopBytes;
  EXPECT_LT(std::min(distance, kLoopBytes - distance), kBlockBytes);
}

TEST_F(SoundBufferTest, CaptureFillsTheLoopBehindTheCaptureCursor) {
  rig.PlaySine(500, 0.25f);
  std::string pcm;
  ASSERT_EQ(TSoundBuffer::FindDevice(AlsaJackRig::IndexIn(TAudioDeviceList::LoopDevices(true)), true, pcm), DS_OK);
  TSoundBuffer buf;
  ASSERT_EQ(buf.Create(pcm, true, Format16(), kLoopBytes), DS_OK);
  ASSERT_EQ(buf.Play(), DS_OK);
  std::uint32_t capture = 0, read = 0;
  for (int i = 0; i < 60; ++i) {  // 1.2 s
    std::this_thread::sleep_for(20ms);
    buf.GetCurrentPosition(&capture, &read);
  }
  rig.PlaySine(0, 0);
  EXPECT_EQ(capture, read);
  ASSERT_GT(read, 6 * kBlockBytes);
  void *p1, *p2;
  std::uint32_t n1, n2;
  ASSERT_EQ(buf.Lock(read - 5 * kBlockBytes, 4 * kBlockBytes, &p1, &n1, &p2, &n2), DS_OK);
  const auto* s = static_cast<const std::int16_t*>(p1);
  std::vector<float> x;
  for (std::uint32_t i = 0; i < n1 / 2; i += 2) x.push_back(s[i] / 32768.0f);
  const auto st = test::Measure(x, kBufferRate);
  EXPECT_NEAR(st.frequency, 500.0, 10.0);  // a server period dropped by a loaded machine moves it
  EXPECT_NEAR(st.rms, 0.25 / std::sqrt(2.0), 0.01);
}

TEST(SoundBufferErrors, MissingDeviceAndRefusedFormatGiveTheirCodes) {
  std::string pcm;
  EXPECT_EQ(TSoundBuffer::FindDevice(TAudioDeviceList::kMaxDevices, false, pcm), DSERR_NODRIVER);
  EXPECT_EQ(TSoundBuffer::FindDevice(0, false, pcm), DS_OK);
  EXPECT_EQ(pcm, "default");
  TSoundBuffer buf;
  EXPECT_EQ(buf.Create("no_such_pcm_anywhere", false, Format16(), kLoopBytes), DSERR_NODRIVER);
  TWaveFormat bad = Format16();
  bad.wBitsPerSample = 12;
  EXPECT_EQ(buf.Create(AlsaJackRig::kPcm, false, bad, kLoopBytes), DSERR_INVALIDPARAM);
  EXPECT_FALSE(buf.IsCreated());
  std::uint32_t a, b;
  EXPECT_EQ(buf.GetCurrentPosition(&a, &b), DSERR_INVALIDCALL);
}

}  // namespace
}  // namespace tarvex
