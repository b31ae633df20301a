#include "dsp/CDelayKernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

#include "support/DspTestSupport.h"
#include "chart/CSettings.h"
#include "chart/FrameLoop.h"
#include "chart/CompType.h"

namespace tarvex {
namespace {

struct Delay {
  explicit Delay(int channels = 1) : settings(Make()), kernel(settings, channels) {}
  static CDelaySettings Make() {
    SetCurrentCompType(kDelay);
    return CDelaySettings();
  }
  // A whole application: the rate (busy), then each of the two settings (busy).
  void Apply(int rate) {
    kernel.SetSampleRate(rate, true);
    kernel.SettingsChanged(rate, true);
    kernel.SettingsChanged(rate, true);
  }
  std::vector<float> Run(const std::vector<float>& in) {
    return test::RunMono(in, [&](const float* x, float* y) { kernel.Process(x, y); });
  }
  CDelaySettings settings;
  CDelayKernel kernel;
};

struct Echo {
  explicit Echo(int channels = 1) : settings(Make()), kernel(settings, channels) {}
  static CReverbSettings Make() {
    SetCurrentCompType(kEcho);
    return CReverbSettings();
  }
  void Apply(int rate) {
    kernel.SetSampleRate(rate);
    for (int i = 0; i < 3; ++i) kernel.SettingsChanged(rate);
  }
  std::vector<float> Run(const std::vector<float>& in) {
    return test::RunMono(in, [&](const float* x, float* y) { kernel.Process(x, y); });
  }
  CReverbSettings settings;
  CReverbKernel kernel;
};

std::vector<float> Impulse(std::size_t frames) {
  std::vector<float> v(frames, 0.0f);
  v[0] = 1.0f;
  return v;
}

TEST(DelayKernel, CountsAt44100) {
  Delay d;
  d.Apply(44100);
  EXPECT_EQ(d.kernel.m_Length, 441001u);
  EXPECT_EQ(d.kernel.m_DelaySamples, 132300u);
  Echo e;
  e.Apply(44100);
  EXPECT_EQ(e.kernel.m_TapSpacing, 4410u);
  EXPECT_EQ(e.kernel.m_Length, 198451u);
}

// The count is the product plus 0.499999999999, truncated: 1000.5 frames give 1000, 1000.6 give
// 1001; an impulse comes out exactly that many frames later (0: in the same frame).
TEST(DelayKernel, ImpulseResponses) {
  struct Row { int rate; float delay; std::uint32_t frames; };
  const Row rows[] = {{2, 500.25f, 1000}, {5, 200.12f, 1001}, {8000, 0.0f, 0},
                      {8000, 0.01f, 80}, {44100, 0.1f, 4410}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.rate << " x " << r.delay);
    Delay d;
    d.settings.m_Delay = r.delay;
    d.settings.m_MaxDelay = static_cast<float>(r.frames + 2) / r.rate;
    d.Apply(r.rate);
    EXPECT_EQ(d.kernel.m_DelaySamples, r.frames);
    const auto out = d.Run(Impulse(r.frames + 10));
    for (std::size_t t = 0; t < out.size(); ++t)
      ASSERT_EQ(out[t], t == r.frames ? 1.0f : 0.0f) << t;
  }
}

// A new "Delay" acts at the next frame on the stored signal; the write index stays.
TEST(DelayKernel, DelayChangeKeepsTheStoredSignal) {
  Delay d;
  d.settings.m_Delay = 0.01f;  // 80 frames at 8000
  d.Apply(8000);
  const auto in = test::Noise(500, 1, 1.0f, 1);
  d.Run(in);
  d.settings.m_Delay = 0.005f;  // 40 frames
  d.kernel.SettingsChanged(8000, false);
  const auto next = test::Noise(100, 1, 1.0f, 2);
  const auto out = d.Run(next);
  for (std::size_t t = 0; t < 40; ++t) ASSERT_EQ(out[t], in[in.size() - 40 + t]);
  for (std::size_t t = 40; t < out.size(); ++t) ASSERT_EQ(out[t], next[t - 40]);
}

// A "MaxDelay" raised outside a whole application cannot grow the rings: the change is refused
// until the next application, and a delay longer than the ring is clamped to the longest the
// ring holds. A lower "MaxDelay" is taken within the rings.
TEST(DelayKernel, MaxDelayAndDelayStayInsideTheRing) {
  Delay d(2);
  d.settings.m_Delay = 0.01f;
  d.settings.m_MaxDelay = 0.025f;  // 201 frames at 8000
  d.Apply(8000);
  ASSERT_EQ(d.kernel.m_Length, 201u);
  d.settings.m_MaxDelay = 5.0f;
  d.settings.m_Delay = 1.0f;
  d.kernel.SettingsChanged(8000, false);
  EXPECT_EQ(d.kernel.m_Length, 201u);
  EXPECT_EQ(d.kernel.m_DelaySamples, 200u);
  const auto in = test::Noise(1000, 2, 1.0f, 3);
  std::vector<float> out(in.size());
  for (std::size_t i = 0; i < in.size(); i += 2) d.kernel.Process(&in[i], &out[i]);
  for (std::size_t i = 400; i < in.size(); ++i) ASSERT_EQ(out[i], in[i - 400]);
  // 0.01 s is a little under 80 frames: the ring holds 80 and the delay is clamped to 79.
  d.settings.m_MaxDelay = 0.01f;
  d.kernel.SettingsChanged(8000, false);
  EXPECT_EQ(d.kernel.m_Length, 80u);
  EXPECT_LT(d.kernel.m_WriteIndex, 80u);
  EXPECT_EQ(d.kernel.m_DelaySamples, 79u);
  // The next whole application makes rings of the new length.
  d.settings.m_MaxDelay = 5.0f;
  d.Apply(8000);
  EXPECT_EQ(d.kernel.m_Length, 40001u);
  EXPECT_EQ(d.kernel.m_DelaySamples, 8000u);
}

// A change of rate outside a whole application reallocates and restarts from silence; at rate 0
// there are no rings and the output is 0.
TEST(DelayKernel, RateChangesReallocate) {
  Delay d(2);
  d.settings.m_Delay = 0.0f;
  d.Apply(8000);
  const float x[2] = {0.5f, -0.5f};
  float y[2] = {1.0f, 1.0f};
  d.kernel.SetSampleRate(0, false);
  d.kernel.Process(x, y);
  EXPECT_EQ(y[0], 0.0f);
  EXPECT_EQ(y[1], 0.0f);
  d.settings.m_Delay = 0.001f;
  d.kernel.SetSampleRate(16000, false);
  EXPECT_EQ(d.kernel.m_DelaySamples, 16u);
  for (int i = 0; i < 16; ++i) {
    d.kernel.Process(x, y);
    ASSERT_EQ(y[0], 0.0f);
  }
  d.kernel.Process(x, y);
  EXPECT_EQ(y[0], 0.5f);
  EXPECT_EQ(y[1], -0.5f);
}

TEST(DelayKernel, OneChannelLeavesTheSecondOutputAlone) {
  Delay d(1);
  d.settings.m_Delay = 0.0f;
  d.Apply(8000);
  Echo e(1);
  e.Apply(8000);
  const float x[2] = {0.5f, 0.5f};
  float y[2] = {0.0f, -3.0f};
  d.kernel.Process(x, y);
  EXPECT_EQ(y[0], 0.5f);
  EXPECT_EQ(y[1], -3.0f);
  e.kernel.Process(x, y);
  EXPECT_EQ(y[0], 0.5f);
  EXPECT_EQ(y[1], -3.0f);
}

// An impulse gives the direct signal at "Levels"[0] percent and tap k at k spacings; "number of
// echoes" changes nothing, and a spacing beyond an eighth of the ring is clamped to it.
TEST(EchoKernel, ImpulseResponses) {
  struct Row {
    float delayMs;
    unsigned int echoes;
    std::vector<float> levels;
    std::uint32_t spacing;
  };
  const Row rows[] = {
      {100.0f, 9, {100, 50, 25, 12, 6, 3, 1, 0, 0}, 800},
      {100.0f, 3, {100, 50, 25, 12, 6, 3, 1, 0, 0}, 800},
      {12.5f, 9, {0, 10, 20, 30, 40, 50, 60, 70, 80}, 100},
      {1000.0f, 9, {100, 50, 25, 12, 6, 3, 1, 10, 20}, 4500},  // 36001-frame ring
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.delayMs);
    Echo e;
    e.settings.m_Delay = r.delayMs;
    e.settings.m_NumberOfEchoes = r.echoes;
    for (int k = 0; k < 9; ++k) e.settings.m_Levels[k] = r.levels[static_cast<std::size_t>(k)];
    e.Apply(8000);
    EXPECT_EQ(e.kernel.m_TapSpacing, r.spacing);
    const auto out = e.Run(Impulse(36001));
    for (std::size_t t = 0; t < out.size(); ++t) {
      float expected = 0.0f;
      if (t % r.spacing == 0 && t / r.spacing < 9)
        expected = static_cast<float>(r.levels[t / r.spacing] * 0.01);
      ASSERT_EQ(out[t], expected) << t;
    }
  }
}

// A level acts at the next frame; a new spacing acts on the stored signal.
TEST(EchoKernel, ChangesActOnTheStoredSignal) {
  Echo e;
  e.Apply(8000);  // spacing 800
  e.Run(Impulse(500));
  e.settings.m_Levels[0] = 0.0f;
  e.settings.m_Delay = 50.0f;  // 400 frames
  e.kernel.SettingsChanged(8000);
  // From frame 500 on the input is 0.25; the impulse was at frame 0.
  const auto out = e.Run(std::vector<float>(500, 0.25f));
  EXPECT_EQ(out[0], 0.0f);                   // frame 500: taps at 100 and before: silence
  EXPECT_EQ(out[300], 0.25f);                // frame 800: tap 2 meets the impulse (25%)
  EXPECT_EQ(out[400], 0.125f);               // frame 900: tap 1 meets the 0.25 run (50%)
}

// Every summing of the echo's block loop that this processor runs gives the frame call's bits, in
// blocks of irregular lengths written in place: levels of any size and sign (one at 0, left out),
// taps across the ring's seam, samples tiny (subnormal), huge (sums overflowing) and infinite, a
// single tap or none, and a new rate halfway that makes the ring again at another length.
TEST(EchoKernel, EverySummingGivesTheFrameCallsBits) {
  constexpr int kBlocks[] = {1, 7, 300, 2, 64, 13, 256, 130, 3, 33};
  const float kLevels[CReverbSettings::kTaps] = {97.3f, -41.5f, 12.125f, 0.0f, 3.3e-3f, 250.0f, 1e-30f, 66.6f, 0.5f};
  const float kOneTap[CReverbSettings::kTaps] = {0.0f, 0.0f, -41.5f};
  const float kNoTap[CReverbSettings::kTaps] = {};
  struct Case {
    const char* what;
    int channels;
    int rate;
    float delayMs;
    int laterRate;  // applied to both from the middle frame on, when not 0
    const float* levels = nullptr;  // kLevels when null
  };
  const Case kCases[] = {
      {"stereo", 2, 8000, 7.3f, 0},
      {"mono", 1, 8000, 7.3f, 0},
      // A 181-frame ring: eight spacings of 22 frames leave chunks of 5 frames, taps wrap often.
      {"stereo, taps reaching the ring's end", 2, 40, 560.0f, 0},
      {"mono, no spacing", 1, 8000, 0.0f, 0},
      {"stereo, the ring made shorter", 2, 8000, 560.0f, 40},
      {"mono, the ring made longer", 1, 40, 560.0f, 8000},
      {"stereo, one tap", 2, 8000, 7.3f, 0, kOneTap},
      {"stereo, no tap", 2, 8000, 7.3f, 0, kNoTap},
  };
  std::vector<float> in = test::Noise(4000, 2, 0.9f, 11);
  for (std::size_t i = 100; i < 160; ++i) in[i] = 1e-40f * (i % 3 == 0 ? -1.0f : 1.0f);
  for (std::size_t i = 600; i < 640; ++i) in[i] = 3e38f;
  in[2 * 1500] = std::numeric_limits<float>::infinity();
  in[2 * 1700 + 1] = -std::numeric_limits<float>::infinity();
  for (const CReverbKernel::Summing& summing : CReverbKernel::Summings()) {
    if (!summing.runs()) continue;
    for (const Case& c : kCases) {
      SCOPED_TRACE(testing::Message() << summing.name << ", " << c.what);
      Echo frameWise(c.channels), blockWise(c.channels);
      for (Echo* e : {&frameWise, &blockWise}) {
        e->settings.m_Delay = c.delayMs;
        std::copy_n(c.levels != nullptr ? c.levels : kLevels, CReverbSettings::kTaps, e->settings.m_Levels);
        e->Apply(c.rate);
      }
      blockWise.kernel.UseSumming(summing.sum);
      const std::size_t frames = in.size() / 2;
      const std::size_t middle = c.laterRate != 0 ? frames / 2 : frames;
      std::vector<float> expected(in.size());
      float out[2] = {};
      const auto frameCall = [&](const float* x, float* y) { frameWise.kernel.Process(x, y); };
      LoopFrames(out, in.data(), expected.data(), static_cast<int>(middle), frameCall);
      if (middle < frames) frameWise.Apply(c.laterRate);
      LoopFrames(out, &in[2 * middle], &expected[2 * middle], static_cast<int>(frames - middle), frameCall);
      std::vector<float> got = in;
      float carried[2] = {};
      for (std::size_t done = 0, b = 0; done < frames; ++b) {
        if (done == middle) blockWise.Apply(c.laterRate);
        const std::size_t end = done < middle ? middle : frames;
        const int n = std::min<int>(kBlocks[b % std::size(kBlocks)], static_cast<int>(end - done));
        blockWise.kernel.ProcessFrames(&got[2 * done], &got[2 * done], n, carried);
        done += static_cast<std::size_t>(n);
      }
      for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(std::memcmp(&got[i], &expected[i], sizeof(float)), 0)
            << "value " << i << ": " << got[i] << " for " << expected[i];
      EXPECT_EQ(std::memcmp(carried, out, sizeof out), 0);
      EXPECT_EQ(blockWise.kernel.m_WriteIndex, frameWise.kernel.m_WriteIndex);
    }
  }
}

TEST(EchoKernel, RateZeroOutputsSilence) {
  Echo e(2);
  e.Apply(0);
  const float x[2] = {0.5f, 0.5f};
  float y[2] = {1.0f, 1.0f};
  e.kernel.Process(x, y);
  EXPECT_EQ(y[0], 0.0f);
  EXPECT_EQ(y[1], 0.0f);
}

}  // namespace
}  // namespace tarvex
