#include "dsp/CFft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "support/AllocationCounter.h"

namespace tarvex {
namespace {

// Naive DFT of one bin of a windowed block, scaled as the transform scales it.
double NaiveBin(const std::vector<double>& x, const double* window, int k) {
  const int n = static_cast<int>(x.size());
  std::complex<double> sum = 0.0;
  for (int i = 0; i < n; ++i)
    sum += window[i] * x[i] * std::polar(1.0, -2.0 * std::numbers::pi * double(k) * i / n);
  double m = 4.0 / (double(n) * n) * std::norm(sum);
  if (k == 0 || k == n / 2) m *= 0.5;
  return m;
}

TEST(CFftTest, MatchesNaiveDftForEverySizeAndWindow) {
  std::mt19937 rng(20261212);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  const WindowType windows[] = {WindowType::Flat, WindowType::Hanning, WindowType::Hamming, WindowType::Blackman};
  for (int n = CFft::kMinSize; n <= CFft::kMaxSize; n *= 2) {
    for (WindowType w : windows) {
      SCOPED_TRACE(testing::Message() << "N " << n << " window " << int(w));
      CFft fft(w, n);
      // A ring longer than the block, read from near its end so the read wraps.
      const int length = n + 7;
      std::vector<float> ring(length);
      for (float& v : ring) v = dist(rng);
      const int first = length - 3;
      std::vector<double> block(n);
      double level = 0.0;
      for (int i = 0; i < n; ++i) {
        block[i] = ring[(first + i) % length];
        level += block[i] * block[i];
      }
      fft.LoadInput(ring.data(), length, first);
      EXPECT_NEAR(fft.InputLevel(), level / n, 1e-6);
      const float* mag = fft.Compute();
      // Every bin for the small sizes, a spread of bins (both ends included) for the large ones.
      const int step = n <= 2048 ? 1 : n / 128;
      std::vector<int> bins;
      for (int k = 0; k <= n / 2; k += step) bins.push_back(k);
      bins.push_back(n / 2);
      bins.push_back(1);
      for (int k : bins) {
        const double expect = NaiveBin(block, fft.Window(), k);
        ASSERT_NEAR(mag[k], expect, 1e-6 + 1e-4 * expect) << "bin " << k;
      }
    }
  }
}

TEST(CFftTest, WindowsMatchTheirDefinitions) {
  const int n = 512, half = n / 2;
  struct Case {
    WindowType type;
    double (*raw)(int k, int n);  // entry half - 1 - k before normalising
  } cases[] = {
      {WindowType::Flat, [](int, int) { return 1.0; }},
      {WindowType::Hanning, [](int k, int n) { return 0.5 + 0.5 * std::cos(2 * std::numbers::pi * k / n); }},
      {WindowType::Hamming, [](int k, int n) { return 0.54 + 0.46 * std::cos(2 * std::numbers::pi * k / n); }},
      {WindowType::Blackman, [](int k, int n) {
         const double d = 6.28318 / (n - 1);
         return 0.42 + 0.5 * std::cos(k * d) + 0.08 * std::cos(2 * k * d);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.type));
    CFft fft(c.type, n);
    double sum = 0.0;
    for (int k = 0; k < half; ++k) sum += c.raw(k, n);
    const double mean = sum / half;
    EXPECT_NEAR(fft.WindowMean(), mean, 1e-12);
    double total = 0.0;
    for (int k = 0; k < half; ++k) {
      EXPECT_NEAR(fft.Window()[half - 1 - k], c.raw(k, n) / mean, 1e-12) << k;
      EXPECT_EQ(fft.Window()[n - 1 - k], fft.Window()[k]);
    }
    for (int i = 0; i < n; ++i) total += fft.Window()[i];
    EXPECT_NEAR(total / n, 1.0, 1e-12);
  }
  // The Hanning window's two largest, equal entries sit in the middle.
  CFft hann(WindowType::Hanning, n);
  const double* w = hann.Window();
  EXPECT_EQ(std::max_element(w, w + n) - w, 255);
  EXPECT_EQ(w[255], w[256]);
  // Kaiser types get a defined, symmetric, bell-shaped window of mean 1.
  for (WindowType k : {WindowType::Kaiser50, WindowType::Kaiser70, WindowType::Kaiser90}) {
    CFft fft(k, n);
    double t = 0.0;
    for (int i = 0; i < n; ++i) t += fft.Window()[i];
    EXPECT_NEAR(t / n, 1.0, 1e-12);
    EXPECT_GT(fft.Window()[255], 10 * fft.Window()[0]);
  }
}

TEST(CFftTest, EdgeCases) {
  // Smallest size: 5 stages, 17 bins; constant 1.0 with the flat window gives 2.0 in bin 0.
  CFft fft(WindowType::Flat, 32);
  EXPECT_EQ(fft.Stages(), 5);
  std::vector<float> ones(32, 1.0f);
  fft.LoadInput(ones.data(), 32, 0);
  const float* mag = fft.Compute();
  EXPECT_NEAR(mag[0], 2.0, 1e-12);
  for (int k = 1; k <= 16; ++k) EXPECT_NEAR(mag[k], 0.0, 1e-12) << k;
  EXPECT_FLOAT_EQ(fft.InputLevel(), 1.0f);

  // A sine of amplitude a centred on a bin gives about a^2 there; twice the level gives a^2.
  const int n = 1024;
  CFft hann(WindowType::Hanning, n);
  std::vector<float> sine(n);
  for (int i = 0; i < n; ++i) sine[i] = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 64 * i / n));
  hann.LoadInput(sine.data(), n, 0);
  const float* m = hann.Compute();
  EXPECT_NEAR(m[64], 0.25, 0.25 * 0.02);
  EXPECT_NEAR(2.0 * hann.InputLevel(), 0.25, 1e-4);

  // A first index outside the ring is taken modulo its length, never read past its end.
  hann.LoadInput(sine.data(), n, -1);
  const float wrapped = hann.Compute()[64];
  hann.LoadInput(sine.data(), n, n - 1);
  EXPECT_EQ(hann.Compute()[64], wrapped);
}

TEST(CFftTest, TransformAllocatesNothing) {
  CFft fft(WindowType::Hanning, 32768);
  std::vector<float> ring(44100 * 5, 0.25f);
  test::AllocationCounter c;
  fft.LoadInput(ring.data(), static_cast<int>(ring.size()), 1000);
  fft.Compute();
  EXPECT_EQ(c.Count(), 0u);
}

}  // namespace
}  // namespace tarvex
