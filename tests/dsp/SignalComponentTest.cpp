// The signal components as the engine drives them: made by the factory with their default
// settings, applied whole at a sub-group's rate, run frame by frame, and changed gradually.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "support/DspTestSupport.h"
#include "chart/CComponent.h"
#include "chart/CompType.h"
#include "chart/CreateComponent.h"
#include "chart/CreateSettings.h"
#include "dsp/CDelay.h"
#include "dsp/CSigGenSettings.h"
#include "support/AllocationCounter.h"

namespace tarvex {
namespace {

constexpr int kSignalRate = 8000;

// A component of the type with its default settings, inserted into a sub-group of kSignalRate.
struct Inserted {
  Inserted(CompType type, int channels) {
    SetCurrentCompType(type);
    auto settings = CreateSettings(type);
    component = CreateComponent(type, settings.get(), channels);
    if (component == nullptr) return;
    component->m_pRate = &rate;
    component->ApplyAllSettings();
  }
  std::vector<float> Run(const std::vector<float>& in) {
    std::vector<float> out(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
      const float frame[2] = {in[i], in[i]};
      out[i] = component->ProcessFrame(frame)[0];
    }
    return out;
  }
  std::atomic<std::int32_t> rate{kSignalRate};
  std::unique_ptr<CComponent> component;
};

std::vector<float> Delayed(const std::vector<float>& in, std::size_t frames, double gain = 1.0) {
  std::vector<float> out(in.size(), 0.0f);
  for (std::size_t i = frames; i < in.size(); ++i)
    out[i] = static_cast<float>(gain * in[i - frames]);
  return out;
}

struct DefaultRow {
  CompType type;
  std::vector<float> input;
  // What the defaults make of the input, from frame `from` on (the dynamics settle first).
  std::function<std::vector<float>(const std::vector<float>&)> expected;
  std::size_t from;
};

// Every type with its default settings: cut-off 0 (a pure delay of 3 x rate / 40 frames), equal
// band levels (16 frames), the silent band-pass filter, thresholds at full scale (the compressor
// doubles a steady 0.25, the expander halves a steady 0.5), the mute opening for 0.5, a 3 s
// delay and the halving echo taps 100 ms apart.
TEST(SignalComponents, DefaultsEndToEnd) {
  const auto noise = test::Noise(1500, 1, 0.5f, 61);
  std::vector<float> impulse(30000, 0.0f);
  impulse[0] = 1.0f;
  const std::vector<DefaultRow> rows = {
      {kLFFilter, noise, [](const auto& in) { return Delayed(in, 3 * kSignalRate / 40); }, 0},
      {kFilter, noise, [](const auto& in) { return Delayed(in, 16); }, 0},
      {kCxFilter, noise, [](const auto& in) { return std::vector<float>(in.size(), 0.0f); }, 0},
      {kLimiter, noise, [](const auto& in) { return in; }, 0},
      {kMute, test::SquareWave(0.5f, 400, 8), [](const auto& in) { return in; }, 8},
      {kCompressor, test::SquareWave(0.25f, 4000, 8),
       [](const auto& in) { return Delayed(in, 0, 2.0); }, 2000},
      {kExpander, test::SquareWave(0.5f, 4000, 8),
       [](const auto& in) { return Delayed(in, 0, 0.5); }, 2000},
      {kDelay, impulse, [](const auto& in) { return Delayed(in, 3 * kSignalRate); }, 0},
      {kEcho, impulse,
       [](const auto& in) {
         std::vector<float> out(in.size(), 0.0f);
         const float levels[] = {1.0f, 0.5f, 0.25f, 0.12f, 0.06f, 0.03f, 0.01f};
         for (std::size_t k = 0; k < 7; ++k) out[k * 800] = levels[k];
         return out;
       },
       0},
  };
  for (const DefaultRow& row : rows) {
    for (const int channels : {1, 2}) {
      SCOPED_TRACE(testing::Message() << "type " << int(row.type) << " channels " << channels);
      Inserted c(row.type, channels);
      ASSERT_NE(c.component, nullptr);
      EXPECT_FALSE(c.component->HasError());
      const auto out = c.Run(row.input);
      const auto expected = row.expected(row.input);
      for (std::size_t i = row.from; i < out.size(); ++i)
        ASSERT_NEAR(out[i], expected[i], 2e-3 * std::fabs(expected[i]) + 1e-7) << i;
    }
  }
}

// A modification of "Delay" reaches the delay through ApplySettingChange and keeps its signal; a
// "MaxDelay" beyond the rings is refused until the next whole application.
TEST(SignalComponents, DelayModificationsKeepTheRing) {
  Inserted c(kDelay, 1);
  auto* delay = static_cast<CDelay*>(c.component.get());
  const auto in = test::Noise(200, 1, 0.5f, 3);
  c.Run(in);
  auto toShort = c.component->GetSettings()->GetInfoAt(0)->CreateChange(0.005f, 0);  // 40 frames
  c.component->ApplySettingChange(toShort.get(), false);
  const auto out = c.Run(std::vector<float>(40, 0.0f));
  EXPECT_EQ(out.front(), in[160]);
  auto longer = c.component->GetSettings()->GetInfoAt(1)->CreateChange(20.0f, 0);
  c.component->ApplySettingChange(longer.get(), false);
  EXPECT_EQ(delay->Kernel().m_Length, 80001u);
  c.component->ApplyAllSettings();
  EXPECT_EQ(delay->Kernel().m_Length, 160001u);
}

struct RampSpec {
  int index;    // setting index
  int element;  // element of the setting
  float target;
};

struct GradualRow {
  CompType type;
  std::vector<RampSpec> ramps;
};

// Every component runs frames while gradual changes move its settings, without a single heap
// allocation on the running thread, and the changes arrive.
TEST(SignalComponents, NoAllocationWhileFramesRunAndSettingsRamp) {
  const GradualRow rows[] = {
      {kLFFilter, {{0, 0, 300.0f}, {3, 0, 36.0f}}},
      {kFilter, {{1, 3, 0.0f}, {2, 0, 65.0f}}},  // lengths 34 to 64 on the way are refused
      {kCxFilter, {}},
      {kLimiter, {{6, 0, 20.0f}, {2, 0, 0.01f}}},
      {kMute, {{6, 0, 5.0f}, {4, 0, 30.0f}}},
      {kCompressor, {{6, 0, 50.0f}, {9, 0, -50.0f}}},
      {kExpander, {{6, 0, 50.0f}, {3, 0, 0.0f}}},
      {kDelay, {{0, 0, 0.5f}, {1, 0, 20.0f}}},
      {kEcho, {{1, 0, 500.0f}, {2, 1, 90.0f}}},
      {kSigGen, {{5, 0, 2000.0f}, {3, 0, 50.0f}}},  // "Frequency" and "Level"
  };
  const auto in = test::Noise(3000, 2, 0.8f, 67);
  for (const GradualRow& row : rows) {
    SCOPED_TRACE(int(row.type));
    Inserted c(row.type, 2);
    ASSERT_NE(c.component, nullptr);
    TTypedList<CGradModCtrlr> owner(true);  // the modifications' controllers
    for (const RampSpec& r : row.ramps) {
      auto record = c.component->GetSettings()->GetInfoAt(r.index)->CreateChange(r.target,
                                                                                 r.element);
      ASSERT_TRUE(record->CreateGradModCtrlrs(2000, 1));
      for (CGradModCtrlr* ctrl : *record->m_pGradModCtrlrs) owner.Add(ctrl);
      c.component->AddGradModRecord(record.release(), nullptr);
    }
    float sink = 0.0f;
    test::AllocationCounter counter;
    for (std::size_t i = 0; i < in.size(); i += 2) sink += c.component->ProcessFrame(&in[i])[0];
    EXPECT_EQ(counter.Count(), 0u);
    EXPECT_TRUE(std::isfinite(sink));
    for (const RampSpec& r : row.ramps)
      EXPECT_FLOAT_EQ(
          static_cast<float>(c.component->GetSettings()->GetInfoAt(r.index)->GetValue(r.element)),
          r.target);
  }
}

// A very low frequency keeps its whole period: 0.2 Hz is a period of about 5e9 ns, beyond 32
// bits. At 1000 Hz the phase moves 1e6 ns a frame; the square is low for the first half of the
// period and the sawtooth rises from -1 to 1 over it.
TEST(SignalComponents, SignalGeneratorKeepsVeryLowFrequencies) {
  for (const ShapeType shape : {ShapeType::Square, ShapeType::Sawtooth}) {
    SetCurrentCompType(kSigGen);
    CSigGenSettings s;
    s.m_Shape = shape;
    s.m_Frequency = 0.2f;
    s.m_Vol.m_Level = 100.0f;
    auto gen = CreateComponent(kSigGen, &s, 1);
    ASSERT_NE(gen, nullptr);
    std::atomic<std::int32_t> rate{1000};
    gen->m_pRate = &rate;
    gen->ApplyAllSettings();
    const float none[2] = {0.0f, 0.0f};
    const auto period = static_cast<std::int64_t>(1e9 / static_cast<double>(0.2f));
    std::int64_t phase = 0;
    int rising = 0;
    for (int i = 0; i < 11000; ++i) {
      phase += 1000000;
      if (phase > period) phase -= period;
      const double expected = shape == ShapeType::Square
                                  ? (phase < period / 2 ? -1.0 : 1.0)
                                  : static_cast<double>(phase) * 2.0 / period - 1.0;
      const float y = gen->ProcessFrame(none)[0];
      ASSERT_NEAR(y, expected, 1e-5) << int(shape) << " frame " << i;
      rising += y > 0.0f;
    }
    EXPECT_GT(rising, 4000);  // it did reach its second half-period, twice
  }
}

}  // namespace
}  // namespace tarvex
