// The signal kernels against sox on the same input, where sox has the same operation. sox
// works on 32-bit integers internally and writes 32-bit floats rounded to steps of 2^-24 of full
// scale, so its output is within 2^-25 of the exact value; each comparison states the tolerance
// its arithmetic allows on top of that.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/DspTestSupport.h"
#include "chart/CSettings.h"
#include "chart/CVolSettings.h"
#include "chart/CompType.h"
#include "chart/CreateComponent.h"
#include "dsp/CDelayKernel.h"
#include "dsp/CDynamicKernel.h"
#include "dsp/CFilterKernel.h"

namespace tarvex {
namespace {

using test::kPi;

constexpr int kSoxRate = 8000;
const double kFloatEps = std::ldexp(1.0, -23);
const double kSoxStep = std::ldexp(1.0, -25);  // sox's output rounding

// Runs an interleaved signal through a kernel's frame operation.
template <typename F>
std::vector<float> RunFrames(const std::vector<float>& in, int channels, F&& frame) {
  std::vector<float> out(in.size());
  for (std::size_t i = 0; i < in.size(); i += static_cast<std::size_t>(channels))
    frame(&in[i], &out[i]);
  return out;
}

std::vector<float> Sox(const std::vector<float>& in, int channels, const std::string& effects) {
  test::TempDir dir;
  test::WriteRawFloats(dir / "in.f32", in);
  EXPECT_EQ(test::RunSox(dir / "in.f32", dir / "out.f32", kSoxRate, channels, effects), 0) << effects;
  return test::ReadRawFloats(dir / "out.f32");
}

TEST(SoxCrossCheck, DelayMatchesSoxDelay) {
  SetCurrentCompType(kDelay);
  CDelaySettings s;
  s.m_Delay = 0.0125f;  // 100 frames
  CDelayKernel k(s, 2);
  k.SetSampleRate(kSoxRate, true);
  k.SettingsChanged(kSoxRate, true);
  const auto in = test::Noise(2000, 2, 0.9f, 41);
  const auto ours = RunFrames(in, 2, [&](const float* x, float* y) { k.Process(x, y); });
  const auto sox = Sox(in, 2, "delay 100s 100s");
  ASSERT_GE(sox.size(), in.size());
  for (std::size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(ours[i], sox[i], kSoxStep) << i;
}

// The echo's default taps are sox's echo with the same delays and decays. Tarvex rounds the sum
// to a float after each of its nine taps (each rounding below 2^-25 for sums under 0.5), sox
// rounds once.
TEST(SoxCrossCheck, EchoMatchesSoxEcho) {
  SetCurrentCompType(kEcho);
  CReverbSettings s;
  CReverbKernel k(s, 2);
  k.SetSampleRate(kSoxRate);
  k.SettingsChanged(kSoxRate);
  const auto in = test::Noise(12000, 2, 0.25f, 43);
  const auto ours = RunFrames(in, 2, [&](const float* x, float* y) { k.Process(x, y); });
  const auto sox =
      Sox(in, 2, "echo 1 1 100 0.5 200 0.25 300 0.12 400 0.06 500 0.03 600 0.01");
  ASSERT_GE(sox.size(), in.size());
  const double tolerance = 9 * std::ldexp(1.0, -25) + kSoxStep;
  double worst = 0.0;
  for (std::size_t i = 0; i < in.size(); ++i)
    worst = std::max(worst, std::fabs(double(ours[i]) - sox[i]));
  EXPECT_LT(worst, tolerance);
}

// The nine-band filter's designed coefficients given to sox's FIR: sox removes the filter's
// (length - 1) / 2 frames of latency, Tarvex keeps them.
TEST(SoxCrossCheck, NineBandFilterMatchesSoxFirWithTheSameCoefficients) {
  struct Row { int length; unsigned char levels[9]; };
  const Row rows[] = {{33, {100, 0, 100, 0, 100, 0, 100, 0, 100}},
                      {65, {10, 20, 40, 80, 100, 80, 40, 20, 10}}};
  for (const Row& r : rows) {
    SetCurrentCompType(kFilter);
    CFilterSettings s;
    s.m_FilterLength = static_cast<unsigned char>(r.length);
    for (int b = 0; b < 9; ++b) s.m_BandLevels[b] = r.levels[b];
    CFilterKernel k(s, 2);
    k.SetSampleRate(kSoxRate);
    for (const char* n : {"Band Levels", "Filter length"}) k.SettingsChanged(n, true, kSoxRate);
    const auto in = test::Noise(3000, 2, 0.4f, 47);
    const auto ours = RunFrames(in, 2, [&](const float* x, float* y) { k.Process(x, y); });
    test::TempDir dir;
    {
      std::ofstream coeffs(dir / "coeffs.txt");
      char line[64];
      for (int j = 0; j < r.length; ++j) {
        std::snprintf(line, sizeof line, "%.17g\n", k.Coefficients()[r.length - 1 - j]);
        coeffs << line;
      }
    }
    test::WriteRawFloats(dir / "in.f32", in);
    ASSERT_EQ(test::RunSox(dir / "in.f32", dir / "out.f32", kSoxRate, 2,
                           "fir '" + (dir / "coeffs.txt") + "'"),
              0);
    const auto sox = test::ReadRawFloats(dir / "out.f32");
    const std::size_t lag = 2 * static_cast<std::size_t>(r.length / 2);
    ASSERT_GE(sox.size() + lag, in.size());
    double worst = 0.0;
    for (std::size_t i = lag; i < in.size(); ++i)
      worst = std::max(worst, std::fabs(double(ours[i]) - sox[i - lag]));
    EXPECT_LT(worst, kFloatEps) << r.length;
  }
}

// The compressor's static curve is sox compand's transfer function with the same breakpoints:
// half compression halves the level in dB between L = -30 dB and U = 0 dB and adds 15 dB below L.
// Both follow the envelope of a steady sine with a long release, so the settled amplitudes agree
// to within the envelope ripple of the two detectors (0.5%).
TEST(SoxCrossCheck, CompressorCurveMatchesSoxCompand) {
  for (const double amplitude : {0.5, 0.1, 0.05, 0.01}) {
    SCOPED_TRACE(amplitude);
    SetCurrentCompType(kCompressor);
    CDynamicSettings s(kCompressor);
    s.m_AttackTime = 0.002f;
    CDynamicKernel k(s, kCompressor);
    k.SetSampleRate(kSoxRate);
    k.SettingsChanged(kSoxRate);
    std::vector<float> in(16000);
    for (std::size_t i = 0; i < in.size(); ++i)
      in[i] = static_cast<float>(amplitude * std::sin(2 * kPi * 250.0 * double(i) / kSoxRate));
    const auto ours = RunFrames(in, 1, [&](const float* x, float* y) { k.Process(x, y, 1); });
    const auto sox = Sox(in, 1, "compand 0.002,1.5 -200,-185,-30,-15,0,0 0 -200 0");
    ASSERT_GE(sox.size(), in.size());
    const double a = test::GoertzelAmplitude(ours, 8000, 8000, 250.0, kSoxRate);
    const double b = test::GoertzelAmplitude(sox, 8000, 8000, 250.0, kSoxRate);
    const double inDb = 20 * std::log10(amplitude);
    const double outDb = inDb >= -30 ? inDb / 2 : inDb + 15;
    EXPECT_NEAR(a / b, 1.0, 0.005);
    EXPECT_NEAR(a, std::pow(10.0, outDb / 20), 0.005 * a);
  }
}

// The level and mixing components against sox's vol, remix and swap on the same stereo noise.
// Each result is one rounding from the exact value in Tarvex (below 2^-25 for results under 1)
// and in sox (its output step, plus 2^-31 from its 32-bit integers); the amplifier's float gain
// adds at most 2^-24 of the result. So every row agrees within 2^-23. One-output components
// leave their second output at 0, which the sox chains give as a silent second channel.
struct LevelRow {
  const char* name;
  CompType type;
  int channels;     // of the component's connectors
  float level;      // amplifier or balance level
  bool logScale;    // amplifier level in dB
  float amplitude;  // of the noise, so that no result clips in sox
  const char* sox;
};

std::unique_ptr<CComponent> LevelComponent(const LevelRow& r) {
  SetCurrentCompType(r.type);
  if (r.type == kAmplify) {
    CVolSettings s;
    s.m_Level = r.level;
    s.m_bLogScale = r.logScale;
    return CreateComponent(r.type, &s, r.channels);
  }
  if (r.type == kBalance) {
    CSingleSetting s;
    s.m_Level = r.level;
    return CreateComponent(r.type, &s, r.channels);
  }
  return CreateComponent(r.type, nullptr, r.channels);
}

TEST(SoxCrossCheck, LevelAndMixingComponentsMatchSoxVolRemixAndSwap) {
  const LevelRow rows[] = {
      {"average", kAverage, 1, 0, false, 0.9f, "remix 1v0.5,2v0.5 0"},
      {"add", kAdd, 1, 0, false, 0.45f, "remix 1v1,2v1 0"},
      {"difference", kDifference, 1, 0, false, 0.45f, "remix 1v1,2v-1 0"},
      {"fork", kFork, 1, 0, false, 0.9f, "remix 1 1"},
      {"swap", kSwap, 1, 0, false, 0.9f, "swap"},
      {"amplify 30 %", kAmplify, 2, 30.0f, false, 0.9f, "vol 0.3"},
      {"amplify -50 %", kAmplify, 2, -50.0f, false, 0.9f, "vol -0.5"},
      {"amplify 250 %", kAmplify, 2, 250.0f, false, 0.35f, "vol 2.5"},
      {"amplify -6 dB", kAmplify, 2, -6.0f, true, 0.9f, "vol -6dB"},
      {"amplify 17.5 dB", kAmplify, 2, 17.5f, true, 0.12f, "vol 17.5dB"},
      {"amplify -40 dB", kAmplify, 2, -40.0f, true, 0.9f, "vol -40dB"},
      {"balance 150", kBalance, 1, 150.0f, false, 0.6f, "remix 1v1.5 2v0.5"},
      {"balance 40", kBalance, 1, 40.0f, false, 0.6f, "remix 1v0.4 2v1.6"},
  };
  for (const LevelRow& r : rows) {
    SCOPED_TRACE(std::string(r.name) + ": sox " + r.sox);
    auto comp = LevelComponent(r);
    ASSERT_NE(comp, nullptr);
    comp->ApplyAllSettings();
    const auto in = test::Noise(4000, 2, r.amplitude, 53);
    const auto ours = RunFrames(in, 2, [&](const float* x, float* y) {
      const float* out = comp->ProcessFrame(x);
      y[0] = out[0];
      y[1] = out[1];
    });
    const auto sox = Sox(in, 2, r.sox);
    ASSERT_EQ(sox.size(), in.size());
    double worst = 0.0;
    std::size_t at = 0;
    for (std::size_t i = 0; i < in.size(); ++i) {
      const double d = std::fabs(double(ours[i]) - sox[i]);
      if (d > worst) worst = d, at = i;
    }
    EXPECT_LE(worst, kFloatEps) << "at sample " << at << ": " << ours[at] << " vs " << sox[at];
  }
}

}  // namespace
}  // namespace tarvex
