#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <vector>

#include "chart/CompType.h"
#include "chart/CreateComponent.h"
#include "dsp/CSigGen.h"
#include "support/AllocationCounter.h"

namespace tarvex {
namespace {

constexpr double kSigGenPi = 3.14159265358979323846;

struct Signal {
  std::vector<double> ch[2];
};

// Runs a generator made by the factory with the settings at the rate for the given frames.
Signal Generate(const CSigGenSettings& settings, int rate, int frames) {
  auto gen = CreateComponent(kSigGen, &settings, 1);
  EXPECT_NE(gen, nullptr);
  std::atomic<std::int32_t> r{rate};
  gen->m_pRate = &r;
  gen->ApplyAllSettings();
  Signal out;
  const float none[2] = {0.0f, 0.0f};
  for (int i = 0; i < frames; ++i) {
    const float* v = gen->ProcessFrame(none);
    out.ch[0].push_back(v[0]);
    out.ch[1].push_back(v[1]);
  }
  return out;
}

// The complex DFT coefficient of x at frequency f, normalised to the amplitude of a sine.
std::complex<double> Bin(const std::vector<double>& x, double f, int rate) {
  std::complex<double> sum = 0.0;
  for (std::size_t t = 0; t < x.size(); ++t)
    sum += x[t] * std::polar(1.0, -2.0 * kSigGenPi * f * static_cast<double>(t) / rate);
  return sum * (2.0 / static_cast<double>(x.size()));
}

// Sign changes per second, halved: the frequency of a signal with two crossings per period.
double CrossingFrequency(const std::vector<double>& x, int rate) {
  int crossings = 0;
  for (std::size_t t = 1; t < x.size(); ++t)
    if ((x[t - 1] < 0.0) != (x[t] < 0.0)) ++crossings;
  return crossings / 2.0 * rate / static_cast<double>(x.size());
}

// How far the second output's component at f runs ahead of the first's, in periods of f,
// folded into [-0.01, 0.99).
double Shift(const Signal& sig, double f, int rate) {
  double shift =
      (std::arg(Bin(sig.ch[1], f, rate)) - std::arg(Bin(sig.ch[0], f, rate))) / (2.0 * kSigGenPi);
  shift -= std::floor(shift);
  if (shift > 0.99) shift -= 1.0;
  return shift;
}

double Peak(const std::vector<double>& x) {
  double p = 0.0;
  for (double v : x) p = std::max(p, std::fabs(v));
  return p;
}

struct ShapeCase {
  ShapeType shape;
  PhaseDiff phase;
  float frequency;
  double peak;        // expected amplitude at "Level" 25 (gain 0.25)
  double fundamental;  // amplitude of the fundamental, from the shape's Fourier series
  double shift;       // second output ahead of the first, in periods
};

TEST(SigGen, EveryPeriodicShapeHasItsFrequencyAmplitudeAndPhase) {
  constexpr int kRate = 44100;
  const ShapeCase cases[] = {
      {ShapeType::Sine, PhaseDiff::InPhase, 1000.0f, 0.25, 0.25, 0.0},
      {ShapeType::Sine, PhaseDiff::HalfPeriod, 441.0f, 0.25, 0.25, 0.5},
      {ShapeType::Sine, PhaseDiff::QuarterPeriod, 250.0f, 0.25, 0.25, 0.25},
      {ShapeType::Square, PhaseDiff::InPhase, 100.0f, 0.25, 0.25 * 4.0 / kSigGenPi, 0.0},
      {ShapeType::Square, PhaseDiff::HalfPeriod, 100.0f, 0.25, 0.25 * 4.0 / kSigGenPi, 0.5},
      {ShapeType::Square, PhaseDiff::QuarterPeriod, 50.0f, 0.25, 0.25 * 4.0 / kSigGenPi, 0.25},
      {ShapeType::Triangle, PhaseDiff::QuarterPeriod, 100.0f, 0.25, 0.25 * 8.0 / (kSigGenPi * kSigGenPi),
       0.25},
      {ShapeType::Sawtooth, PhaseDiff::HalfPeriod, 100.0f, 0.25, 0.25 * 2.0 / kSigGenPi, 0.5},
      // Low for the first 25 % of the period: the fundamental of a pulse of that width.
      {ShapeType::Rectangle, PhaseDiff::QuarterPeriod, 200.0f, 0.25,
       0.25 * 4.0 / kSigGenPi * std::sin(kSigGenPi * 0.25), 0.25},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE("shape " + std::to_string(static_cast<int>(c.shape)) + " phase " +
                 std::to_string(static_cast<int>(c.phase)) + " at " + std::to_string(c.frequency));
    CSigGenSettings s;
    s.m_Shape = c.shape;
    s.m_PhaseDiff = c.phase;
    s.m_Frequency = c.frequency;
    const Signal sig = Generate(s, kRate, kRate);
    for (int ch = 0; ch < 2; ++ch) {
      EXPECT_NEAR(CrossingFrequency(sig.ch[ch], kRate), c.frequency, 1.0);
      EXPECT_NEAR(Peak(sig.ch[ch]), c.peak, 0.002);
    }
    const auto b0 = Bin(sig.ch[0], c.frequency, kRate);
    const auto b1 = Bin(sig.ch[1], c.frequency, kRate);
    EXPECT_NEAR(std::abs(b0), c.fundamental, 0.004);
    EXPECT_NEAR(std::abs(b1), c.fundamental, 0.004);
    EXPECT_NEAR(Shift(sig, c.frequency, kRate), c.shift, 0.01);
  }
}

TEST(SigGen, RectangleSpendsItsLowPartOfThePeriodLow) {
  CSigGenSettings s;
  s.m_Shape = ShapeType::Rectangle;
  s.m_Frequency = 100.0f;
  s.m_RectPerCent = 25.0f;
  const Signal sig = Generate(s, 48000, 48000);
  int low = 0;
  for (double v : sig.ch[0]) low += v < 0.0 ? 1 : 0;
  EXPECT_NEAR(low / 48000.0, 0.25, 0.002);
  EXPECT_NEAR(Peak(sig.ch[0]), 0.25, 1e-6);
}

TEST(SigGen, SpecialSinesAndTheLevelBlock) {
  CSigGenSettings s;
  s.m_Frequency = 22050.0f;  // half the rate: the table's peaks, alternating
  Signal sig = Generate(s, 44100, 6);
  for (int t = 0; t < 6; ++t) EXPECT_NEAR(std::fabs(sig.ch[0][t]), 0.25, 1e-6);
  for (int t = 1; t < 6; ++t) EXPECT_LT(sig.ch[0][t] * sig.ch[0][t - 1], 0.0);

  s.m_Frequency = 0.0f;  // a constant
  s.m_Vol.m_bLogScale = true;
  s.m_Vol.m_Level = -6.0f;
  sig = Generate(s, 44100, 10);
  for (double v : sig.ch[0]) EXPECT_NEAR(v, std::pow(10.0, -0.3), 1e-6);

  sig = Generate(CSigGenSettings(), 0, 10);  // no rate: silence
  EXPECT_EQ(Peak(sig.ch[0]) + Peak(sig.ch[1]), 0.0);
}

TEST(SigGen, HarmonicsGiveTheirLevelsAtMultiplesOfTheFundamental) {
  constexpr int kRate = 44100;
  CSigGenSettings s;
  s.m_Shape = ShapeType::Harmonics;
  s.m_Vol.m_Level = 100.0f;
  s.m_HarmonicLevels[0] = 50;
  s.m_HarmonicLevels[1] = 50;
  s.m_HarmonicLevels[3] = 20;
  s.m_PhaseDiff = PhaseDiff::QuarterPeriod;
  const Signal sig = Generate(s, kRate, kRate);
  const double expected[] = {0.5, 0.5, 0.0, 0.2, 0.0};
  for (int m = 1; m <= 5; ++m) {
    for (int ch = 0; ch < 2; ++ch)
      EXPECT_NEAR(std::abs(Bin(sig.ch[ch], 100.0 * m, kRate)), expected[m - 1], 0.002) << m;
    // The second output shifts every harmonic by a quarter of its own period.
    if (expected[m - 1] > 0.0) {
      EXPECT_NEAR(Shift(sig, 100.0 * m, kRate), 0.25, 0.01) << m;
    }
  }
}

TEST(SigGen, NoiseStaysInItsRangeAndAveragesNearZero) {
  CSigGenSettings s;
  s.m_Shape = ShapeType::Noise;
  s.m_Vol.m_Level = 100.0f;
  const Signal sig = Generate(s, 8000, 20000);
  double mean = 0.0;
  for (int ch = 0; ch < 2; ++ch)
    for (double v : sig.ch[ch]) {
      ASSERT_GE(v, -1.0);
      ASSERT_LE(v, 32767.0 / 16384.0 - 1.0);
      mean += v;
    }
  EXPECT_NEAR(mean / 40000.0, 0.0, 0.02);
  EXPECT_NE(sig.ch[0], sig.ch[1]);  // each channel draws its own values
}

// Two noise generators of one chart draw from one sequence in turn: they play different samples,
// so their sum has twice the power of one of them, not the four times of one signal doubled.
TEST(SigGen, TwoNoiseGeneratorsPlayDifferentSamples) {
  CSigGenSettings s;
  s.m_Shape = ShapeType::Noise;
  s.m_Vol.m_Level = 100.0f;
  std::atomic<std::int32_t> rate{8000};
  auto a = CreateComponent(kSigGen, &s, 1);
  auto b = CreateComponent(kSigGen, &s, 1);
  for (auto* g : {a.get(), b.get()}) {
    g->m_pRate = &rate;
    g->ApplyAllSettings();
  }
  const float none[2] = {0.0f, 0.0f};
  double powerA = 0.0, powerSum = 0.0;
  int same = 0;
  constexpr int kFrames = 20000;
  for (int i = 0; i < kFrames; ++i) {
    const float x = a->ProcessFrame(none)[0];
    const float y = b->ProcessFrame(none)[0];
    same += x == y;
    powerA += double(x) * x;
    powerSum += (double(x) + y) * (double(x) + y);
  }
  EXPECT_LT(same, kFrames / 100);
  EXPECT_NEAR(powerSum / powerA, 2.0, 0.1);
}

// Frequency of the chirp around frame t, from the crossings in a short window.
double LocalFrequency(const std::vector<double>& x, int t, int window, int rate) {
  std::vector<double> part(x.begin() + t, x.begin() + t + window);
  return CrossingFrequency(part, rate);
}

TEST(SigGen, ChirpSweepsRepeatsAndKeepsItsSilentPart) {
  constexpr int kRate = 8000;
  CSigGenSettings s;
  s.m_Shape = ShapeType::Chirp;
  s.m_ChirpStartFreq = 500.0f;
  s.m_ChirpEndFreq = 2000.0f;
  s.m_ChirpOnTime = 2.0f;
  s.m_ChirpOffTime = 1.0f;
  const Signal sig = Generate(s, kRate, 6 * kRate);
  constexpr int kWin = 400;  // 50 ms
  // Linear sweep over the on time: 500 Hz at the start, 1250 in the middle, near 2000 at the end.
  EXPECT_NEAR(LocalFrequency(sig.ch[0], 0, kWin, kRate), 500.0 + 1500.0 * 0.0125, 30.0);
  EXPECT_NEAR(LocalFrequency(sig.ch[0], kRate - kWin / 2, kWin, kRate), 1250.0, 30.0);
  EXPECT_NEAR(LocalFrequency(sig.ch[0], 2 * kRate - kWin - 1, kWin, kRate), 1962.5, 30.0);
  // Silent for the off time, then the same sweep again.
  EXPECT_EQ(Peak(std::vector<double>(sig.ch[0].begin() + 2 * kRate + 1,
                                     sig.ch[0].begin() + 3 * kRate - 1)), 0.0);
  for (const int t : {0, kRate / 2, kRate, 3 * kRate / 2})
    EXPECT_NEAR(LocalFrequency(sig.ch[0], 3 * kRate + t, kWin, kRate),
                LocalFrequency(sig.ch[0], t, kWin, kRate), 25.0) << t;

  // An end above half the rate holds at half the rate.
  s.m_ChirpEndFreq = 6000.0f;
  s.m_ChirpOffTime = 0.0f;
  const Signal high = Generate(s, kRate, 2 * kRate);
  for (int t = 2 * kRate - kWin; t < 2 * kRate - 1; ++t) ASSERT_LE(high.ch[0][t] * high.ch[0][t + 1], 0.0);

  // An on time of no frames is silence, not a division by zero.
  s.m_ChirpOnTime = 0.0f;
  EXPECT_EQ(Peak(Generate(s, kRate, 100).ch[0]), 0.0);
}

// With "Triangle" the chirp sweeps up from its start to its end in the first half of the on time
// and back down in the second.
TEST(SigGen, TriangleChirpSweepsUpAndBackDown) {
  constexpr int kRate = 8000;
  CSigGenSettings s;
  s.m_Shape = ShapeType::Chirp;
  s.m_bTriangle = true;
  s.m_ChirpStartFreq = 500.0f;
  s.m_ChirpEndFreq = 2000.0f;
  s.m_ChirpOnTime = 2.0f;
  s.m_ChirpOffTime = 0.0f;
  const Signal sig = Generate(s, kRate, 2 * kRate);
  constexpr int kWin = 400;
  const struct {
    int centre;       // frame in the middle of the measuring window
    double expected;  // mean frequency over the window
  } rows[] = {
      {kRate / 4, 875.0}, {kRate / 2, 1250.0}, {kRate - kWin / 2, 1962.5},
      {kRate + kWin / 2, 1962.5}, {3 * kRate / 2, 1250.0}, {2 * kRate - kWin / 2 - 1, 537.5},
  };
  for (const auto& r : rows)
    EXPECT_NEAR(LocalFrequency(sig.ch[0], r.centre - kWin / 2, kWin, kRate), r.expected, 30.0) << r.centre;
}

// A chirp end of exactly 0 Hz becomes 1 Hz in the component's own settings; other ends stay.
TEST(SigGen, ChirpEndsOfZeroBecomeOneHertz) {
  const struct {
    float start, end;
    float startAfter, endAfter;
  } rows[] = {
      {0.0f, 2000.0f, 1.0f, 2000.0f}, {500.0f, 0.0f, 500.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 1.0f},
      {1.0f, 1.0f, 1.0f, 1.0f},       {0.5f, 300.0f, 0.5f, 300.0f},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.start << " to " << r.end);
    CSigGenSettings s;
    s.m_Shape = ShapeType::Chirp;
    s.m_ChirpStartFreq = r.start;
    s.m_ChirpEndFreq = r.end;
    auto gen = CreateComponent(kSigGen, &s, 1);
    std::atomic<std::int32_t> rate{8000};
    gen->m_pRate = &rate;
    gen->ApplyAllSettings();
    const auto* own = static_cast<const CSigGenSettings*>(gen->GetSettings());
    EXPECT_EQ(own->m_ChirpStartFreq, r.startAfter);
    EXPECT_EQ(own->m_ChirpEndFreq, r.endAfter);
    const float none[2] = {0.0f, 0.0f};
    for (int i = 0; i < 8000; ++i) ASSERT_TRUE(std::isfinite(gen->ProcessFrame(none)[0]));
  }
}

// A change of "Shape" starts the new shape at phase 0, wherever the old one stood; a change of
// "Frequency" keeps the phase.
TEST(SigGen, AShapeChangeRestartsThePhase) {
  constexpr int kRate = 8000;  // 125000 ns a frame; 100 Hz: a period of 10 ms
  const struct {
    ShapeType from, to;
    double first;  // the new shape's first sample, at "Level" 100
  } rows[] = {
      {ShapeType::Square, ShapeType::Sawtooth, 125000 * 2.0 / 1e7 - 1.0},
      {ShapeType::Sawtooth, ShapeType::Triangle, 125000 * 2.0 / 5e6 - 1.0},
      {ShapeType::Triangle, ShapeType::Sawtooth, 125000 * 2.0 / 1e7 - 1.0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << int(r.from) << " to " << int(r.to));
    CSigGenSettings s;
    s.m_Shape = r.from;
    s.m_Frequency = 100.0f;
    s.m_Vol.m_Level = 100.0f;
    auto component = CreateComponent(kSigGen, &s, 1);
    auto* gen = static_cast<CSigGen*>(component.get());
    std::atomic<std::int32_t> rate{kRate};
    gen->m_pRate = &rate;
    gen->ApplyAllSettings();
    const float none[2] = {0.0f, 0.0f};
    for (int i = 0; i < 30; ++i) gen->ProcessFrame(none);
    ASSERT_EQ(gen->m_Phase, 30 * 125000);
    auto frequency = gen->GetSettings()->FindInfo("Frequency")->CreateChange(100.0f, 0);
    gen->ApplySettingChange(frequency.get(), false);
    EXPECT_EQ(gen->m_Phase, 30 * 125000) << "a frequency change keeps the phase";
    auto shape = gen->GetSettings()->FindInfo("Shape")->CreateChange(static_cast<float>(r.to), 0);
    gen->ApplySettingChange(shape.get(), false);
    EXPECT_EQ(gen->m_Phase, 0);
    EXPECT_NEAR(gen->ProcessFrame(none)[0], r.first, 1e-6);
  }
}

TEST(SigGen, FrequencyChangeContinuesTheSineAndARateChangeRebuildsTheTable) {
  CSigGenSettings s;
  s.m_Vol.m_Level = 100.0f;
  auto gen = CreateComponent(kSigGen, &s, 1);
  std::atomic<std::int32_t> rate{8000};
  gen->m_pRate = &rate;
  gen->ApplyAllSettings();
  const float none[2] = {0.0f, 0.0f};
  double last = 0.0;
  for (int i = 0; i < 37; ++i) last = gen->ProcessFrame(none)[0];
  auto change = gen->GetSettings()->GetInfoAt(5)->CreateChange(500.0f, 0);  // "Frequency"
  gen->ApplySettingChange(change.get(), false);
  const double next = gen->ProcessFrame(none)[0];
  // One step of 500 Hz at 8000 Hz from where the sine stood: no jump.
  EXPECT_LT(std::fabs(next - last), 2.0 * kSigGenPi * 500.0 / 8000.0 + 1e-6);

  rate = 48000;
  gen->SetSampleRate(48000);
  std::vector<double> x;
  for (int i = 0; i < 48000; ++i) x.push_back(gen->ProcessFrame(none)[0]);
  EXPECT_NEAR(CrossingFrequency(x, 48000), 500.0, 1.0);
  EXPECT_NEAR(Peak(x), 1.0, 1e-4);
}

// Generators of one rate read one sine table (it is 2 x rate entries, 768 kB at 48000 Hz); one of
// them changing its rate leaves the others' samples as they would be alone.
TEST(SigGen, GeneratorsOfOneRateShareTheirTable) {
  CSigGenSettings s;
  s.m_Frequency = 997.0f;
  s.m_Vol.m_Level = 100.0f;
  std::atomic<std::int32_t> shared{48000};
  std::atomic<std::int32_t> alone{48000};
  auto a = CreateComponent(kSigGen, &s, 1);
  auto b = CreateComponent(kSigGen, &s, 1);
  auto reference = CreateComponent(kSigGen, &s, 1);
  a->m_pRate = b->m_pRate = &shared;
  reference->m_pRate = &alone;
  for (auto* gen : {a.get(), b.get(), reference.get()}) gen->ApplyAllSettings();
  EXPECT_EQ(static_cast<CSigGen*>(a.get())->m_pSineTable, static_cast<CSigGen*>(b.get())->m_pSineTable);

  const float none[2] = {0.0f, 0.0f};
  for (int i = 0; i < 100; ++i) b->ProcessFrame(none);
  std::atomic<std::int32_t> other{44100};
  b->m_pRate = &other;
  b->SetSampleRate(44100);
  for (int i = 0; i < 1000; ++i) {
    const float* x = a->ProcessFrame(none);
    const float left = x[0];
    const float right = x[1];
    const float* y = reference->ProcessFrame(none);
    ASSERT_EQ(left, y[0]) << "frame " << i;
    ASSERT_EQ(right, y[1]) << "frame " << i;
  }
  b.reset();
  a.reset();
  // The last generator of a rate let go of its table; the next one has a table of that rate again.
  auto c = CreateComponent(kSigGen, &s, 1);
  c->m_pRate = &shared;
  c->ApplyAllSettings();
  std::vector<double> x;
  for (int i = 0; i < 4800; ++i) x.push_back(c->ProcessFrame(none)[0]);
  EXPECT_NEAR(Peak(x), 1.0, 1e-4);
  EXPECT_NEAR(CrossingFrequency(x, 48000), 997.0, 10.0);
}

// A sub-group takes any rate of its WAV files, 1 to 100000 Hz: the sine of every such rate has its
// table (2 x rate entries, at most 1.6 MB) and its frequency.
TEST(SigGen, EveryRateAFileMayHaveGetsItsSineTable) {
  struct Case {
    int rate;
    float frequency;
  } cases[] = {{1, 0.25f}, {7, 1.0f}, {999, 100.0f}, {37800, 997.0f}, {44101, 5000.0f},
               {88200, 20000.0f}, {99999, 440.0f}, {100000, 12345.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    CSigGenSettings s;
    s.m_Frequency = c.frequency;
    s.m_Vol.m_Level = 100.0f;
    auto gen = CreateComponent(kSigGen, &s, 1);
    std::atomic<std::int32_t> rate{c.rate};
    gen->m_pRate = &rate;
    gen->ApplyAllSettings();
    EXPECT_EQ(static_cast<CSigGen*>(gen.get())->m_TableSize, 2 * c.rate);
    const float none[2] = {0.0f, 0.0f};
    std::vector<double> x;
    const int frames = std::max(c.rate, 40);
    for (int i = 0; i < frames; ++i) x.push_back(gen->ProcessFrame(none)[0]);
    // A table of a few entries a period is filled by the same recurrence, a little above 1 at most.
    for (double v : x) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) <= 1.2) << v;
    if (c.rate < 100) continue;  // too few frames a period for a sine's shape
    EXPECT_NEAR(Peak(x), 1.0, 1e-3);
    EXPECT_NEAR(CrossingFrequency(x, c.rate), c.frequency, 2.0);
  }
}

TEST(SigGen, FrequenciesAboveTheRateStayInsideTheTable) {
  CSigGenSettings s;
  for (const float f : {9000.0f, 100000.0f, -300.0f, 0.1f}) {
    SCOPED_TRACE(f);
    for (ShapeType shape : {ShapeType::Sine, ShapeType::Square, ShapeType::Harmonics,
                            ShapeType::Chirp}) {
      s.m_Shape = shape;
      s.m_Frequency = f;
      s.m_FundamentalFreq = f;
      s.m_ChirpEndFreq = f;
      const Signal sig = Generate(s, 8000, 2000);
      EXPECT_LE(Peak(sig.ch[0]), 4.0);
    }
  }
}

// Settings from a damaged chart (NaN, infinite or huge times and frequencies) give bounded
// output and no undefined conversion; a rate no sub-group may hold sizes no table.
TEST(SigGen, NonFiniteSettingsAndRatesOutsideTheTableStayBounded) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    float onTime, offTime, startFreq, endFreq, frequency;
  } cases[] = {
      {"NaN on time", nan, 0.5f, 500.0f, 2000.0f, 1000.0f},
      {"infinite off time", 0.1f, inf, 500.0f, 2000.0f, 1000.0f},
      {"minus infinite on time", -inf, 0.1f, 500.0f, 2000.0f, 1000.0f},
      {"huge on time", 3.0e38f, 0.0f, 500.0f, 2000.0f, 1000.0f},
      {"NaN end frequency", 0.1f, 0.1f, 500.0f, nan, 1000.0f},
      {"infinite start frequency", 0.1f, 0.1f, inf, 2000.0f, 1000.0f},
      {"NaN frequency", 0.1f, 0.1f, 500.0f, 2000.0f, nan},
      {"infinite frequency", 0.1f, 0.1f, 500.0f, 2000.0f, inf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (ShapeType shape : {ShapeType::Chirp, ShapeType::Sine, ShapeType::Triangle, ShapeType::Harmonics}) {
      CSigGenSettings s;
      s.m_Shape = shape;
      s.m_ChirpOnTime = c.onTime;
      s.m_ChirpOffTime = c.offTime;
      s.m_ChirpStartFreq = c.startFreq;
      s.m_ChirpEndFreq = c.endFreq;
      s.m_Frequency = c.frequency;
      s.m_FundamentalFreq = c.frequency;
      const Signal sig = Generate(s, 8000, 500);
      for (int ch = 0; ch < 2; ++ch)
        for (double v : sig.ch[ch]) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) <= 4.0) << v;
    }
  }
  CSigGenSettings s;
  auto gen = CreateComponent(kSigGen, &s, 1);
  for (const int rate : {0x7FFFFFFF, 268435455, 100001, -44100}) {
    SCOPED_TRACE(rate);
    test::AllocationCounter allocations;
    gen->SetSampleRate(rate);
    EXPECT_EQ(allocations.Count(), 0u);
  }
}

}  // namespace
}  // namespace tarvex
