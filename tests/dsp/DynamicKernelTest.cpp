#include "dsp/CDynamicKernel.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "support/DspTestSupport.h"
#include "chart/CSettings.h"

namespace tarvex {
namespace {

constexpr int kRate = 8000;

// A dynamics kernel over its own settings, applied as a component's insertion applies them.
struct Dyn {
  explicit Dyn(CompType type) : settings(Make(type)), kernel(settings, type) {}
  static CDynamicSettings Make(CompType type) {
    SetCurrentCompType(type);
    return CDynamicSettings(type);
  }
  void Apply(int rate = kRate) {
    kernel.SetSampleRate(rate);
    kernel.SettingsChanged(rate);
  }
  // Runs a mono signal and returns the output.
  std::vector<float> Run(const std::vector<float>& in) {
    return test::RunMono(in, [&](const float* x, float* y) { kernel.Process(x, y, 1); });
  }
  float Frame(float x) {
    float y = 0.0f;
    kernel.Process(&x, &y, 1);
    return y;
  }
  CDynamicSettings settings;
  CDynamicKernel kernel;
};

struct StaticCurveRow {
  CompType type;
  float upper;       // percent
  float lower;       // dB (log flag set)
  bool maxCompression;
  float level;       // steady input level
  double expectedGain;
};

// Gains the gain laws give on steady levels, from the thresholds alone:
// compressor: 1 above U, sqrt(U / level) (or U / level with maximum compression) down to L,
// the same ratio at L below it; expander: level / U down to L, L / U below; limiter: U / level
// above U.
TEST(DynamicKernel, StaticCurvesOnSteadyLevels) {
  const StaticCurveRow rows[] = {
      {kCompressor, 100, -40, false, 0.25f, 2.0},
      {kCompressor, 100, -40, true, 0.25f, 4.0},
      {kCompressor, 100, -40, false, 0.005f, 10.0},
      {kCompressor, 100, -40, true, 0.005f, 100.0},
      {kCompressor, 100, -40, false, 1.5f, 1.0},
      {kCompressor, 50, -20, false, 0.2f, std::sqrt(0.5 / 0.2)},
      {kExpander, 100, -20, false, 0.5f, 0.5},
      {kExpander, 100, -20, false, 0.05f, 0.1},
      {kExpander, 100, -20, false, 2.0f, 1.0},
      {kLimiter, 100, -30, false, 2.0f, 0.5},
      {kLimiter, 100, -30, false, 0.5f, 1.0},
      {kLimiter, 40, -30, false, 0.8f, 0.5},
  };
  for (const StaticCurveRow& r : rows) {
    SCOPED_TRACE(testing::Message() << "type " << int(r.type) << " level " << r.level
                                    << " max " << r.maxCompression);
    Dyn d(r.type);
    d.settings.m_Upper.m_Level = r.upper;
    d.settings.m_Lower.m_Level = r.lower;
    d.settings.m_Lower.m_bLogScale = true;
    d.settings.m_bMaxCompression = r.maxCompression;
    d.settings.m_AttackTime = 0.005f;
    d.Apply();
    const auto in = test::SquareWave(r.level, kRate, 4);
    const auto out = d.Run(in);
    for (std::size_t i = kRate / 2; i < in.size(); i += 97)
      EXPECT_NEAR(out[i] / in[i], r.expectedGain, 1e-3 * r.expectedGain);
  }
}

TEST(DynamicKernel, StartingGainsOfCompressorAndExpander) {
  Dyn c(kCompressor);
  c.settings.m_Lower.m_Level = -40;
  c.Apply();
  EXPECT_FLOAT_EQ(c.kernel.m_Gain[0], 10.0f);
  EXPECT_FLOAT_EQ(c.kernel.m_Gain[1], 10.0f);
  Dyn e(kExpander);
  e.settings.m_Lower.m_Level = -20;
  e.Apply();
  EXPECT_FLOAT_EQ(e.kernel.m_Gain[0], 0.1f);
  // A later change moves the limit but keeps the running gain.
  e.settings.m_Lower.m_Level = -40;
  e.kernel.SettingsChanged(kRate);
  EXPECT_FLOAT_EQ(e.kernel.m_GainLimit, 0.01f);
  EXPECT_FLOAT_EQ(e.kernel.m_Gain[0], 0.1f);
}

// A peak of 2.0 ramps the limiter's gain linearly from 1 to 0.5 over the attack count (the float
// sum of the slopes may need one frame more to reach the target); with an attack time of 0 the
// ramp ends in its first frame.
TEST(DynamicKernel, LimiterAttackRamp) {
  for (const int attack : {0, 32, 40}) {
    SCOPED_TRACE(attack);
    Dyn d(kLimiter);
    d.settings.m_AttackTime = static_cast<float>(attack) / kRate;
    d.Apply();
    // The attack count is the frame count truncated (0.005 s is a little under 40 frames).
    const int truncated = static_cast<int>(kRate * static_cast<double>(d.settings.m_AttackTime));
    const int frames = truncated < 1 ? 1 : truncated;
    for (int i = 1; i <= frames; ++i) {
      const double expected = 2.0 * (1.0 - 0.5 * i / frames);
      EXPECT_NEAR(d.Frame(2.0f), expected, 1e-4) << "frame " << i;
    }
    if (d.kernel.m_Gain[0] != 0.5f) d.Frame(2.0f);
    EXPECT_EQ(d.kernel.m_Gain[0], 0.5f);
    EXPECT_EQ(d.kernel.m_Slope[0], 0.0f);
    // The release lets the held level sink a little before the next peak pulls it back.
    EXPECT_NEAR(d.Frame(2.0f), 1.0f, 1e-3);
  }
}

// After the peak the held level halves every decay time: the limiter's gain is U / held =
// 0.5 x 2^(t / D) until it reaches 1.
TEST(DynamicKernel, LimiterReleaseHalvesEveryDecayTime) {
  Dyn d(kLimiter);
  d.settings.m_DecayTime = 0.1f;  // D = 800 frames
  d.Apply();
  d.Frame(2.0f);  // attack of one frame: gain 0.5, held 2.0
  const double probe = 0.001;
  for (int t = 1; t <= 1000; ++t) {
    const double gain = d.Frame(static_cast<float>(probe)) / probe;
    const double expected = std::min(1.0, 0.5 * std::exp2(t / 800.0));
    ASSERT_NEAR(gain, expected, 2e-3) << "frame " << t;
  }
}

TEST(DynamicKernel, LimiterClipMode) {
  struct Row { float in; float out; };
  const Row rows[] = {{1.5f, 0.8f}, {-1.5f, -0.8f}, {0.8f, 0.8f}, {-0.8f, -0.8f}, {0.3f, 0.3f}};
  Dyn d(kLimiter);
  d.settings.m_bClipMode = true;
  d.settings.m_Upper.m_Level = 80;
  d.Apply();
  for (const Row& r : rows) EXPECT_FLOAT_EQ(d.Frame(r.in), r.out) << r.in;
  // The level follower was neither read nor moved.
  EXPECT_EQ(d.kernel.m_Peak[0], 0.0f);
  EXPECT_EQ(d.kernel.m_Gain[0], 1.0f);
}

// The gate opens at (100 - hysteresis)% of U right after a settings change, closes at once
// when the held level falls below its threshold, and then needs (100 + hysteresis)% of U to
// open again.
TEST(DynamicKernel, MuteOpensAndClosesWithHysteresis) {
  Dyn d(kMute);  // U = 0.2, hysteresis 10
  d.settings.m_DecayTime = 0.002f;  // 16 frames
  d.Apply();
  // Whether any of a few frames at this level passes the signal.
  auto opens = [&](float level) {
    bool open = false;
    for (int i = 0; i < 6; ++i) open = d.Frame(level) == level || open;
    return open;
  };
  auto silence = [&] {
    for (int i = 0; i < 400; ++i) d.Frame(0.0f);
  };
  EXPECT_FALSE(opens(0.179f));
  EXPECT_TRUE(opens(0.18f));
  silence();
  EXPECT_TRUE(opens(0.5f));
  EXPECT_FLOAT_EQ(d.kernel.m_GateThld[0], 0.18f);
  silence();
  EXPECT_EQ(d.kernel.m_Gain[0], 0.0f);
  EXPECT_FLOAT_EQ(d.kernel.m_GateThld[0], 0.22f);
  EXPECT_FALSE(opens(0.21f));
  silence();
  EXPECT_TRUE(opens(0.22f));
  // A settings change resets the threshold to 90% of U whatever the gate's state.
  silence();
  d.kernel.SettingsChanged(kRate);
  EXPECT_FLOAT_EQ(d.kernel.m_GateThld[0], 0.18f);
}

TEST(DynamicKernel, MuteChannelsAreIndependent) {
  Dyn d(kMute);
  d.settings.m_DecayTime = 0.002f;
  d.Apply();
  float out[2];
  const float open[2] = {0.5f, 0.0f};
  for (int i = 0; i < 8; ++i) d.kernel.Process(open, out, 2);
  EXPECT_FLOAT_EQ(out[0], 0.5f);
  EXPECT_FLOAT_EQ(d.kernel.m_GateThld[0], 0.18f);
  // Channel 1 closed by itself: its threshold rose; channel 0 is untouched by that.
  EXPECT_FLOAT_EQ(d.kernel.m_GateThld[1], 0.18f);
  const float one[2] = {0.5f, 0.2f};
  d.kernel.Process(one, out, 2);
  EXPECT_FLOAT_EQ(out[1], 0.2f);
  const float silence[2] = {0.5f, 0.0f};
  for (int i = 0; i < 400; ++i) d.kernel.Process(silence, out, 2);
  EXPECT_FLOAT_EQ(d.kernel.m_GateThld[1], 0.22f);
  EXPECT_FLOAT_EQ(d.kernel.m_GateThld[0], 0.18f);
  EXPECT_FLOAT_EQ(out[0], 0.5f);
}

TEST(DynamicKernel, OneChannelLeavesTheSecondOutputAlone) {
  Dyn d(kCompressor);
  d.Apply();
  const float in[2] = {0.5f, 0.5f};
  float out[2] = {0.0f, -7.0f};
  d.kernel.Process(in, out, 1);
  EXPECT_EQ(out[1], -7.0f);
  EXPECT_NE(out[0], 0.0f);
}

// Hours of digital silence: the release counter stops at its floor instead of wrapping round, so
// the held level stays 0 and the limiter passes the signal (the compressor at its maximum gain).
TEST(DynamicKernel, LongSilenceNeitherWrapsTheCounterNorSilences) {
  for (const CompType type : {kLimiter, kCompressor}) {
    SCOPED_TRACE(int(type));
    Dyn d(type);
    d.settings.m_Lower.m_Level = -40;
    d.Apply();
    d.Frame(0.5f);
    // As if the counter had run down for 2^31 frames.
    d.kernel.m_Counter[0] = INT32_MIN + 1;
    for (int i = 0; i < 10; ++i) d.Frame(0.0f);
    EXPECT_LE(d.kernel.m_Counter[0], 0);
    EXPECT_EQ(d.kernel.m_Held[0], 0.0f);
    const float expected = type == kLimiter ? 1.0f : 10.0f;
    EXPECT_FLOAT_EQ(d.Frame(1e-6f) / 1e-6f, expected);
  }
}

// A decay count of 0 (a decay time of 0 or a rate of 0) releases at once; every type's gain and
// output stay finite.
TEST(DynamicKernel, DecayCountZeroGivesFiniteGains) {
  for (const CompType type : {kLimiter, kMute, kCompressor, kExpander}) {
    for (const int rate : {kRate, 0}) {
      SCOPED_TRACE(testing::Message() << int(type) << " rate " << rate);
      Dyn d(type);
      d.settings.m_DecayTime = rate == 0 ? 1.5f : 0.0f;
      d.Apply(rate);
      EXPECT_EQ(d.kernel.m_DecaySamples, 0);
      for (const float x : {0.0f, 0.7f, 0.7f, 0.1f, 0.0f, 2.0f, 0.0f}) {
        const float y = d.Frame(x);
        ASSERT_TRUE(std::isfinite(y));
        ASSERT_TRUE(std::isfinite(d.kernel.m_Gain[0]));
      }
    }
  }
}

}  // namespace
}  // namespace tarvex
