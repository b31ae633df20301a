#include "dsp/CFilterKernel.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "support/DspTestSupport.h"
#include "chart/CSettings.h"
#include "chart/CompType.h"

namespace tarvex {
namespace {

using test::kPi;

struct Nine {
  explicit Nine(int channels = 1) : settings(Make()), kernel(settings, channels) {}
  static CFilterSettings Make() {
    SetCurrentCompType(kFilter);
    return CFilterSettings();
  }
  // Applies every setting as a component's insertion does.
  void Apply(int rate) {
    kernel.SetSampleRate(rate);
    const char* names[] = {"Number of bands", "Band Levels", "Filter length", "Sharpness",
                           "Log scale", "Log min"};
    for (const char* n : names) kernel.SettingsChanged(n, true, rate);
  }
  void SetLevels(const std::array<int, 9>& levels) {
    for (int b = 0; b < 9; ++b) settings.m_BandLevels[b] = static_cast<unsigned char>(levels[b]);
  }
  std::vector<float> Run(const std::vector<float>& in) {
    return test::RunMono(in, [&](const float* x, float* y) { kernel.Process(x, y); });
  }
  CFilterSettings settings;
  CFilterKernel kernel;
};

// The Kaiser-windowed prototype computed here on its own, with the standard library's Bessel
// function.
std::vector<double> ReferencePrototype(int length) {
  const int c = length / 2;
  const double beta = length == 65 ? 5.0 : 2.5;
  std::vector<double> p(static_cast<std::size_t>(length));
  for (int k = 0; k < length; ++k) {
    const double d = k - c;
    const double x = d / 16.0;
    const double sinc = d == 0 ? 1.0 : std::sin(kPi * x) / (kPi * x);
    const double r = d / c;
    p[static_cast<std::size_t>(k)] = sinc / 16.0 *
                                     std::cyl_bessel_i(0.0, beta * std::sqrt(1.0 - r * r)) /
                                     std::cyl_bessel_i(0.0, beta);
  }
  return p;
}

// Coefficients designed from the levels with exact cosines: band b modulates the prototype at
// b x (rate / 16) Hz with weight 0.01 x level, doubled for the seven inner bands.
std::vector<double> ReferenceCoefficients(const std::array<int, 9>& levels, int length, int rate) {
  const auto p = ReferencePrototype(length);
  const int s = rate / 16;
  std::vector<double> h(static_cast<std::size_t>(length));
  for (int k = 0; k < length; ++k) {
    double sum = 0.0;
    for (int b = 0; b < 9; ++b) {
      const double w = 0.01 * levels[static_cast<std::size_t>(b)] * (b >= 1 && b <= 7 ? 2 : 1);
      sum += w * std::cos(2.0 * kPi * static_cast<double>(b) * s * k / rate);
    }
    h[static_cast<std::size_t>(k)] = sum * p[static_cast<std::size_t>(k)];
  }
  return h;
}

double Magnitude(const std::vector<double>& h, double f, double rate) {
  double re = 0.0;
  double im = 0.0;
  for (std::size_t k = 0; k < h.size(); ++k) {
    re += h[k] * std::cos(2.0 * kPi * f * static_cast<double>(k) / rate);
    im -= h[k] * std::sin(2.0 * kPi * f * static_cast<double>(k) / rate);
  }
  return std::hypot(re, im);
}

TEST(FilterKernel, PrototypesMatchTheKaiserDesign) {
  struct Row { int length; int d; double value; };
  const Row rows[] = {{33, 0, 0.0625},      {33, 1, 0.061867505}, {33, 8, 0.031002069},
                      {33, 15, 0.0015080065}, {65, 0, 0.0625},     {65, 8, 0.0345373},
                      {65, 17, -0.00186022},  {65, 31, -0.000104654}};
  for (const Row& r : rows) {
    const float* p = CFilterKernel::Prototype(r.length);
    const int c = r.length / 2;
    EXPECT_NEAR(p[c + r.d], r.value, 1e-7) << r.length << " d " << r.d;
    EXPECT_EQ(p[c + r.d], p[c - r.d]);
  }
  for (const int length : {33, 65}) {
    const auto ref = ReferencePrototype(length);
    const float* p = CFilterKernel::Prototype(length);
    for (int k = 0; k < length; ++k) EXPECT_NEAR(p[k], ref[static_cast<std::size_t>(k)], 1e-7);
  }
}

// The recurrence approximates one period of a cosine to within about 2 pi / rate, for rates of
// every residue modulo 4.
TEST(FilterKernel, CosineTableFollowsACosine) {
  for (const int rate : {16000, 22050, 11025, 44100, 8001}) {
    SCOPED_TRACE(rate);
    Nine f;
    f.Apply(rate);
    const double* t = f.kernel.CosTable();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t[0], 1.0);
    double worst = 0.0;
    for (int i = 0; i < rate; ++i)
      worst = std::max(worst, std::fabs(t[i] - std::cos(2.0 * kPi * i / rate)));
    EXPECT_LT(worst, 1.01 * 2.0 * kPi / rate);
  }
}

// Equal levels scale and delay the input without filtering: by 16 frames with 33 taps and 32
// with 65.
TEST(FilterKernel, EqualLevelsScaleAndDelay) {
  struct Row { int level; int length; int delay; };
  const Row rows[] = {{100, 33, 16}, {50, 33, 16}, {50, 65, 32}, {255, 65, 32}, {0, 33, 16}};
  const auto in = test::Noise(300, 1, 1.0f, 7);
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.level << " " << r.length);
    Nine f;
    f.settings.m_FilterLength = static_cast<unsigned char>(r.length);
    f.SetLevels({r.level, r.level, r.level, r.level, r.level, r.level, r.level, r.level, r.level});
    f.Apply(44100);
    const auto out = f.Run(in);
    for (std::size_t i = 0; i < in.size(); ++i) {
      const float expected = i < static_cast<std::size_t>(r.delay)
                                 ? 0.0f
                                 : static_cast<float>(r.level * 0.01 * in[i - r.delay]);
      ASSERT_FLOAT_EQ(out[i], expected) << i;
    }
  }
}

struct BandRow {
  std::array<int, 9> levels;
  int length;
};

const BandRow kBandRows[] = {
    {{100, 0, 0, 0, 0, 0, 0, 0, 0}, 33},     {{0, 0, 0, 0, 0, 0, 0, 0, 100}, 65},
    {{100, 0, 100, 0, 100, 0, 100, 0, 100}, 33}, {{100, 0, 100, 0, 100, 0, 100, 0, 100}, 65},
    {{0, 10, 20, 30, 40, 50, 60, 70, 80}, 33},   {{80, 70, 60, 50, 40, 30, 20, 10, 0}, 65},
    {{100, 100, 100, 100, 0, 100, 100, 100, 100}, 65},
};

// Gains at every band centre and half-way between bands: a sine through the filter, measured
// with the Goertzel recurrence, against the response of coefficients designed independently.
TEST(FilterKernel, BandGainsMatchTheDesignedResponse) {
  constexpr int kRate = 16000;  // band spacing 1000 Hz
  for (const BandRow& row : kBandRows) {
    SCOPED_TRACE(testing::Message() << "length " << row.length << " levels " << row.levels[0]
                                    << "," << row.levels[1] << "," << row.levels[8]);
    const auto h = ReferenceCoefficients(row.levels, row.length, kRate);
    for (int half = 1; half < 16; ++half) {
      const double f = 500.0 * half;
      Nine filter;
      filter.settings.m_FilterLength = static_cast<unsigned char>(row.length);
      filter.SetLevels(row.levels);
      filter.Apply(kRate);
      std::vector<float> in(1200);
      for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<float>(0.5 * std::sin(2.0 * kPi * f * static_cast<double>(i) / kRate));
      const auto out = filter.Run(in);
      // 1000 frames hold a whole number of periods of every probe frequency.
      const double gain = test::GoertzelAmplitude(out, 200, 1000, f, kRate) / 0.5;
      EXPECT_NEAR(gain, Magnitude(h, f, kRate), 2e-3) << f << " Hz";
      if (half % 2 == 0) {  // a band centre: about that band's level
        EXPECT_NEAR(gain, row.levels[static_cast<std::size_t>(half / 2)] * 0.01, 0.03) << f;
      }
    }
  }
}

// The impulse response is the coefficients, newest tap last; the designed filter is symmetric
// about its centre tap at rates that are multiples of 16 (to within the cosine table's
// approximation), so its latency is 16 or 32 frames.
TEST(FilterKernel, ImpulseResponseAndLatency) {
  for (const BandRow& row : kBandRows) {
    const int rate = 32000;
    Nine f;
    f.settings.m_FilterLength = static_cast<unsigned char>(row.length);
    f.SetLevels(row.levels);
    f.Apply(rate);
    std::vector<float> in(100, 0.0f);
    in[0] = 1.0f;
    const auto out = f.Run(in);
    const auto h = ReferenceCoefficients(row.levels, row.length, rate);
    double energy = 0.0;
    double moment = 0.0;
    for (int t = 0; t < row.length; ++t) {
      const double y = out[static_cast<std::size_t>(t)];
      EXPECT_NEAR(y, h[static_cast<std::size_t>(row.length - 1 - t)], 2e-4);
      energy += y * y;
      moment += t * y * y;
    }
    EXPECT_NEAR(moment / energy, row.length / 2, 0.01);
    for (std::size_t t = static_cast<std::size_t>(row.length); t < out.size(); ++t)
      EXPECT_EQ(out[t], 0.0f);
  }
}

TEST(FilterKernel, LengthChangeClearsAndLevelChangeKeepsTheHistories) {
  Nine f;
  f.SetLevels({100, 0, 0, 0, 0, 0, 0, 0, 0});
  f.Apply(16000);
  const auto in = test::Noise(200, 1, 1.0f, 3);
  f.Run(in);
  // A band level moves (gradually, say): the filter goes on with its stored signal.
  f.settings.m_BandLevels[1] = 30;
  f.kernel.SettingsChanged("Band Levels", false, 16000);
  float zero = 0.0f;
  float out = 0.0f;
  f.kernel.Process(&zero, &out);
  EXPECT_NE(out, 0.0f);
  // A new length restarts from silence.
  f.settings.m_FilterLength = 65;
  f.kernel.SettingsChanged("Filter length", false, 16000);
  EXPECT_EQ(f.kernel.Length(), 65);
  for (int i = 0; i < 70; ++i) {
    f.kernel.Process(&zero, &out);
    ASSERT_EQ(out, 0.0f);
  }
}

// A length other than 33 or 65 (a damaged chart file) is refused: the last valid length and the
// stored signal stay, and nothing indexes past the histories.
TEST(FilterKernel, InvalidLengthIsRefused) {
  for (const int bad : {0, 34, 64, 66, 200, 255}) {
    SCOPED_TRACE(bad);
    Nine f(2);
    f.settings.m_FilterLength = 65;
    f.Apply(16000);
    // The stereo input comes out of the 65-tap filter delayed by 32 frames, across the refused
    // change.
    const auto in = test::Noise(300, 2, 1.0f, 5);
    std::vector<float> out(in.size());
    for (std::size_t i = 0; i < 100; i += 2) f.kernel.Process(&in[i], &out[i]);
    f.settings.m_FilterLength = static_cast<unsigned char>(bad);
    f.kernel.SettingsChanged("Filter length", false, 16000);
    EXPECT_EQ(f.kernel.Length(), 65);
    for (std::size_t i = 100; i < in.size(); i += 2) f.kernel.Process(&in[i], &out[i]);
    for (std::size_t i = 64; i < in.size(); ++i) ASSERT_FLOAT_EQ(out[i], in[i - 64]) << i;
    // And the designed path reads only inside the histories.
    f.SetLevels({100, 0, 0, 0, 0, 0, 0, 0, 0});
    f.kernel.SettingsChanged("Band Levels", false, 16000);
    for (std::size_t i = 0; i < in.size(); i += 2) f.kernel.Process(&in[i], &out[i]);
    EXPECT_TRUE(std::isfinite(out.back()));
  }
  Nine fresh;
  fresh.settings.m_FilterLength = 100;
  fresh.Apply(16000);
  EXPECT_EQ(fresh.kernel.Length(), 33);
}

// At rate 0 the table goes and no design runs: unequal levels keep their last coefficients.
TEST(FilterKernel, RateZeroKeepsTheLastCoefficients) {
  Nine f;
  f.SetLevels({100, 0, 0, 0, 0, 0, 0, 0, 0});
  f.Apply(16000);
  std::vector<double> before(f.kernel.Coefficients(), f.kernel.Coefficients() + 33);
  f.kernel.SetSampleRate(0);
  EXPECT_EQ(f.kernel.CosTable(), nullptr);
  f.settings.m_BandLevels[3] = 100;
  f.kernel.SettingsChanged("Band Levels", false, 0);
  EXPECT_EQ(std::vector<double>(f.kernel.Coefficients(), f.kernel.Coefficients() + 33), before);
}

TEST(FilterKernel, BandPassFilterOutputsSilence) {
  CBPFKernel bpf(2);
  const auto in = test::Noise(100, 2, 1.0f, 11);
  for (std::size_t i = 0; i < in.size(); i += 2) {
    float out[2] = {1.0f, 1.0f};
    bpf.Process(&in[i], out);
    ASSERT_EQ(out[0], 0.0f);
    ASSERT_EQ(out[1], 0.0f);
  }
}

}  // namespace
}  // namespace tarvex
