#include "dsp/CLF_FilterKernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/DspTestSupport.h"
#include "chart/CSettings.h"
#include "chart/CompType.h"

namespace tarvex {
namespace {

using test::kPi;

constexpr int kLfRate = 8000;  // M = 200

struct LF {
  explicit LF(int channels = 1) : settings(Make()), kernel(settings, channels) {}
  static CLF_FilterSettings Make() {
    SetCurrentCompType(kLFFilter);
    return CLF_FilterSettings();
  }
  void Apply(int rate = kLfRate) {
    kernel.SetSampleRate(rate);
    for (const char* n :
         {"Cutoff frequency", "Sharp roll-off", "Minimum delay", "Filter type", "Synced Freq", "Q"})
      kernel.SettingsChanged(n, true, rate);
  }
  std::vector<float> Run(const std::vector<float>& in) {
    return test::RunMono(in, [&](const float* x, float* y) { kernel.Process(x, y); });
  }
  CLF_FilterSettings settings;
  CLF_FilterKernel kernel;
};

// Where the chain of frame t starts, in frames before t: the ring set-up puts the write
// position (N f + 1) + ring length - (M f + 1) - 1 ahead of the evaluation position.
int ChainLag(int n, int m, bool sharp) {
  const double f = sharp ? 2.0 : 1.5;
  const int ringLength = (sharp ? 5 : 3) * m + 1;
  return static_cast<int>(n * f + 1.0) + ringLength - static_cast<int>(m * f + 1.0) - 1;
}

// The low pass as a finite impulse response, from its running-sum form: b(t) is the mean of the
// N samples after the chain's start; the plain chain sums b over 2N frames, the sharp chain
// weighs two such sums with 1 + 2 x 0.3259 and -0.3259 and smooths with a mean over N.
std::vector<double> ReferenceLowPass(const std::vector<float>& x, int n, int m, bool sharp) {
  const int lag = ChainLag(n, m, sharp);
  auto at = [&](long i) { return i >= 0 && i < static_cast<long>(x.size()) ? double(x[i]) : 0.0; };
  auto b = [&](long t) {
    double s = 0.0;
    for (int j = 1; j <= n; ++j) s += at(t - lag + j);
    return s / n;
  };
  const double c = 0.3259;
  std::vector<double> y(x.size());
  double sum = 0.0;
  for (long t = 0; t < static_cast<long>(x.size()); ++t) {
    if (sharp)
      sum += c * b(t) - 1.6518 * b(t + n) + 1.6518 * b(t + 3 * n) - c * b(t + 4 * n);
    else
      sum += b(t + 2 * n) - b(t);
    y[static_cast<std::size_t>(t)] = sum / (2.0 * n);
  }
  if (!sharp) return y;
  std::vector<double> z(x.size());
  for (long t = 0; t < static_cast<long>(x.size()); ++t) {
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += t - i >= 0 ? y[static_cast<std::size_t>(t - i)] : 0.0;
    for (int i = 1; i <= n; ++i) s += t - i >= 0 ? y[static_cast<std::size_t>(t - i)] : 0.0;
    z[static_cast<std::size_t>(t)] = s / (2.0 * n);
  }
  return z;
}

TEST(LF_FilterKernel, RingAndStepAt44100) {
  LF f;
  f.settings.m_CutoffFrequency = 100;
  f.Apply(44100);
  EXPECT_EQ(f.kernel.m_RingLength, 5511);
  EXPECT_EQ(f.kernel.m_N, 220);
}

struct ResponseRow {
  int cutoff;
  bool sharp;
};
const ResponseRow kResponseRows[] = {{40, true}, {100, true}, {333, true},
                                     {40, false}, {100, false}, {333, false}};

// Low pass and high pass against the finite impulse response computed here, on noise; the high
// pass is the input, delayed by the fixed latency, minus the low pass.
TEST(LF_FilterKernel, ResponsesMatchTheRunningSumFilter) {
  const auto in = test::Noise(2500, 1, 1.0f, 21);
  for (const ResponseRow& r : kResponseRows) {
    SCOPED_TRACE(testing::Message() << r.cutoff << " Hz sharp " << r.sharp);
    const int n = kLfRate / (2 * r.cutoff);
    const int m = kLfRate / 40;
    const auto ref = ReferenceLowPass(in, n, m, r.sharp);
    const double f = r.sharp ? 2.0 : 1.5;
    const int latency = (r.sharp ? 5 : 3) * m + 1 - static_cast<int>(m * f + 1.0) - 1;
    LF lp;
    lp.settings.m_CutoffFrequency = static_cast<unsigned short>(r.cutoff);
    lp.settings.m_bSharpRollOff = r.sharp;
    lp.settings.m_FilterType = FilterType::LowPass;
    lp.Apply();
    LF hp;
    hp.settings.m_CutoffFrequency = static_cast<unsigned short>(r.cutoff);
    hp.settings.m_bSharpRollOff = r.sharp;
    hp.Apply();
    const auto low = lp.Run(in);
    const auto high = hp.Run(in);
    for (std::size_t t = 0; t < in.size(); ++t) {
      ASSERT_NEAR(low[t], ref[t], 1e-5) << t;
      const double delayed = t >= static_cast<std::size_t>(latency) ? in[t - latency] : 0.0;
      ASSERT_NEAR(high[t], delayed - ref[t], 1e-5) << t;
      ASSERT_NEAR(double(high[t]) + low[t], delayed, 1e-6) << t;
    }
  }
}

// The plain low pass is a mean over N followed by a mean over 2N: its gain at f is the product
// of the two Dirichlet kernels, which vanishes at the cut-off.
TEST(LF_FilterKernel, PlainLowPassGainIsTheProductOfTwoMeans) {
  const int cutoff = 100;
  const int n = kLfRate / (2 * cutoff);
  for (const double freq : {20.0, 50.0, 80.0, 100.0, 150.0}) {
    LF f;
    f.settings.m_CutoffFrequency = cutoff;
    f.settings.m_bSharpRollOff = false;
    f.settings.m_FilterType = FilterType::LowPass;
    f.Apply();
    std::vector<float> in(4000);
    for (std::size_t i = 0; i < in.size(); ++i)
      in[i] = static_cast<float>(std::sin(2 * kPi * freq * static_cast<double>(i) / kLfRate));
    const auto out = f.Run(in);
    auto dirichlet = [&](int len) {
      const double w = kPi * freq / kLfRate;
      return std::sin(w * len) / (len * std::sin(w));
    };
    const double expected = std::fabs(dirichlet(n) * dirichlet(2 * n));
    EXPECT_NEAR(test::GoertzelAmplitude(out, 800, 3200, freq, kLfRate), expected, 2e-3) << freq;
  }
}

TEST(LF_FilterKernel, ConstantInputSettles) {
  for (const FilterType type : {FilterType::HighPass, FilterType::LowPass}) {
    LF f;
    f.settings.m_CutoffFrequency = 100;
    f.settings.m_FilterType = type;
    f.Apply();
    const auto out = f.Run(std::vector<float>(2000, 0.5f));
    EXPECT_NEAR(out.back(), type == FilterType::HighPass ? 0.0f : 0.5f, 1e-6);
  }
}

// A cut-off of 0 passes the input with the fixed latency whatever the type: 3 x M frames with
// sharp roll-off, 3 x M + 1 - (1.5 x M + 1) without.
TEST(LF_FilterKernel, CutoffZeroDelaysTheInput) {
  const int m = kLfRate / 40;
  struct Row { bool sharp; FilterType type; int latency; };
  const Row rows[] = {{true, FilterType::HighPass, 3 * m}, {true, FilterType::LowPass, 3 * m},
                      {false, FilterType::HighPass, 3 * m + 1 - (3 * m / 2 + 1)}};
  const auto in = test::Noise(1500, 1, 1.0f, 4);
  for (const Row& r : rows) {
    LF f;
    f.settings.m_bSharpRollOff = r.sharp;
    f.settings.m_FilterType = r.type;
    f.Apply();
    const auto out = f.Run(in);
    for (std::size_t t = 0; t < in.size(); ++t)
      ASSERT_EQ(out[t], t >= static_cast<std::size_t>(r.latency) ? in[t - r.latency] : 0.0f) << t;
  }
}

TEST(LF_FilterKernel, TypeSwitchKeepsAndCutoffChangeClearsTheSignal) {
  LF f;
  f.settings.m_CutoffFrequency = 100;
  f.settings.m_FilterType = FilterType::LowPass;
  f.Apply();
  LF twin;  // runs as high pass throughout
  twin.settings.m_CutoffFrequency = 100;
  twin.Apply();
  const auto in = test::Noise(1200, 1, 1.0f, 9);
  const auto low = f.Run(in);
  twin.Run(in);
  f.settings.m_FilterType = FilterType::HighPass;
  f.kernel.SettingsChanged("Filter type", false, kLfRate);
  float x = 0.25f;
  float a = 0.0f;
  float b = 0.0f;
  f.kernel.Process(&x, &a);
  twin.kernel.Process(&x, &b);
  EXPECT_EQ(a, b);
  EXPECT_NE(low.back(), 0.0f);
  // A cut-off that changes N restarts from silence.
  f.settings.m_CutoffFrequency = 50;
  f.kernel.SettingsChanged("Cutoff frequency", false, kLfRate);
  x = 0.0f;
  for (int i = 0; i < 1000; ++i) {
    f.kernel.Process(&x, &a);
    ASSERT_EQ(a, 0.0f);
  }
}

// Cut-offs below 20 Hz would walk past the rings sized for rate / 40: they act as 20 Hz, with N
// held in 32 bits (1 Hz at 192 kHz would not fit 16).
TEST(LF_FilterKernel, CutoffsBelowTwentyHertzActAsTwenty) {
  for (const int rate : {kLfRate, 192000}) {
    const int len = rate == kLfRate ? 3000 : 30000;
    const auto in = test::Noise(static_cast<std::size_t>(len), 2, 1.0f, 17);
    auto run = [&](int cutoff, bool sharp) {
      LF f(2);
      f.settings.m_CutoffFrequency = static_cast<unsigned short>(cutoff);
      f.settings.m_bSharpRollOff = sharp;
      f.Apply(rate);
      EXPECT_EQ(f.kernel.m_N, rate / 40);
      std::vector<float> out(in.size());
      for (std::size_t i = 0; i < in.size(); i += 2) f.kernel.Process(&in[i], &out[i]);
      return out;
    };
    for (const bool sharp : {true, false}) {
      const auto expected = run(20, sharp);
      for (const int cutoff : {1, 5, 19}) {
        SCOPED_TRACE(testing::Message() << rate << " " << cutoff << " " << sharp);
        EXPECT_EQ(run(cutoff, sharp), expected);
      }
    }
  }
}

TEST(LF_FilterKernel, RateZeroOutputsSilence) {
  LF f(2);
  f.settings.m_CutoffFrequency = 100;
  f.Apply(0);
  const float in[2] = {0.5f, -0.5f};
  float out[2] = {1.0f, 1.0f};
  for (int i = 0; i < 10; ++i) f.kernel.Process(in, out);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[1], 0.0f);
  // A rate again brings the filter back.
  f.Apply(kLfRate);
  for (int i = 0; i < 3 * kLfRate / 40; ++i) f.kernel.Process(in, out);
  EXPECT_NE(out[0], 0.0f);
}

}  // namespace
}  // namespace tarvex
