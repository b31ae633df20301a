// The signal components' own block loops (nine-band filter, echo, compressor, delay) against the
// same component run frame by frame: the same output bits for every frame, the same carried
// values and state after the block, with blocks of irregular lengths written in place as the walk
// calls them.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "chart/CComponent.h"
#include "chart/CompType.h"
#include "chart/CreateComponent.h"
#include "chart/CreateSettings.h"
#include "chart/CSettings.h"
#include "support/DspTestSupport.h"

namespace tarvex {
namespace {

// One frame, a few, the walk's longest block and an odd one over a chunk's length.
constexpr int kBlockSizes[] = {1, 7, 256, 2, 64, 13, 256, 130, 3};

struct Case {
  const char* name;
  CompType type;
  int channels;
  int rate;
  std::function<void(CSettings&)> set;
};

// A component of the case with its settings applied whole at the case's rate.
struct Made {
  explicit Made(const Case& c) : rate(c.rate) {
    SetCurrentCompType(c.type);
    settings = CreateSettings(c.type);
    if (c.set) c.set(*settings);
    component = CreateComponent(c.type, settings.get(), c.channels);
    component->m_pRate = &rate;
    component->ApplyAllSettings();
  }
  std::atomic<std::int32_t> rate;
  std::unique_ptr<CSettings> settings;
  std::unique_ptr<CComponent> component;
};

void SetValue(CSettings& s, const char* name, int element, double value) {
  s.FindInfo(name)->SetValue(element, value);
}

// Noise with a loud burst, silence and, for the cases that ask, an infinite sample (a tap at
// level 0 must still add nothing to it).
std::vector<float> Input(std::size_t frames, bool infinite) {
  std::vector<float> in = test::Noise(frames, 2, 0.5f, 77);
  for (std::size_t i = 400; i < 460; ++i) in[i] *= 3.0f;
  std::fill(in.begin() + 1200, in.begin() + 1600, 0.0f);
  if (infinite) in[2 * 900 + 1] = std::numeric_limits<float>::infinity();
  return in;
}

TEST(BlockKernels, BlocksGiveTheFrameCallsBits) {
  auto bandsApart = [](int taps) {
    return [taps](CSettings& s) {
      for (int b = 0; b < 9; ++b) SetValue(s, "Band Levels", b, b % 2 == 0 ? 100 : 35 + b);
      SetValue(s, "Filter length", 0, taps);
    };
  };
  auto echo = [](double delayMs, float zeroTap) {
    return [delayMs, zeroTap](CSettings& s) {
      SetValue(s, "Delay", 0, delayMs);
      if (zeroTap >= 0) SetValue(s, "Levels", static_cast<int>(zeroTap), 0.0);
    };
  };
  auto delay = [](double seconds, double longest) {
    return [seconds, longest](CSettings& s) {
      SetValue(s, "Delay", 0, seconds);
      SetValue(s, "MaxDelay", 0, longest);
    };
  };
  const Case cases[] = {
      {"nine-band, bands apart, 33 taps, stereo", kFilter, 2, 44100, bandsApart(33)},
      {"nine-band, bands apart, 65 taps, stereo", kFilter, 2, 44100, bandsApart(65)},
      {"nine-band, bands apart, mono", kFilter, 1, 8000, bandsApart(33)},
      {"nine-band, equal bands", kFilter, 2, 44100, nullptr},
      {"echo, defaults, stereo", kEcho, 2, 8000, nullptr},
      {"echo, defaults, mono", kEcho, 1, 8000, nullptr},
      // 4.5 s of ring at 40 Hz: eight spacings of 22 frames leave blocks of 5 frames.
      {"echo, taps reaching the ring's end", kEcho, 2, 40, echo(560.0, -1)},
      {"echo, a ring shorter than a block", kEcho, 2, 20, echo(0.0, -1)},
      {"echo, no spacing", kEcho, 2, 8000, echo(0.0, -1)},
      {"echo, a tap at level 0 over an infinite sample", kEcho, 2, 8000, echo(10.0, 1)},
      {"compressor", kCompressor, 2, 8000, nullptr},
      {"delay, 80 frames in a long ring, stereo", kDelay, 2, 8000, delay(0.01, 10.0)},
      {"delay, 80 frames in a long ring, mono", kDelay, 1, 8000, delay(0.01, 10.0)},
      {"delay, none", kDelay, 2, 8000, delay(0.0, 10.0)},
      // A ring of 17 frames: the blocks wrap round it many times.
      {"delay, a ring shorter than a block", kDelay, 2, 8000, delay(0.001, 0.002)},
      {"delay, as long as the ring allows", kDelay, 2, 8000, delay(0.002, 0.002)},
      {"delay, a few frames in a short ring, mono", kDelay, 1, 8000, delay(0.0005, 0.002)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> in = Input(3000, std::strstr(c.name, "infinite") != nullptr);
    Made frameWise(c);
    Made blockWise(c);
    ASSERT_NE(frameWise.component, nullptr);
    std::vector<float> expected(in.size());
    for (std::size_t i = 0; i < in.size(); i += 2) {
      const float* out = frameWise.component->ProcessFrame(&in[i]);
      expected[i] = out[0];
      expected[i + 1] = out[1];
    }
    std::vector<float> got = in;
    const int frames = static_cast<int>(in.size() / 2);
    for (int done = 0, b = 0; done < frames; ++b) {
      const int n = std::min(kBlockSizes[b % std::size(kBlockSizes)], frames - done);
      float* at = &got[2 * static_cast<std::size_t>(done)];
      blockWise.component->ProcessBlock(at, at, n);
      done += n;
    }
    double energy = 0.0;
    for (float v : expected)
      if (std::isfinite(v)) energy += static_cast<double>(v) * v;
    EXPECT_GT(energy, 1.0);
    EXPECT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(float)), 0);
    for (int k = 0; k < 2; ++k)
      EXPECT_EQ(std::memcmp(&blockWise.component->m_Out[k], &frameWise.component->m_Out[k],
                            sizeof(float)), 0);
    // The state after the blocks is the frame calls' state: the next frames agree too.
    for (std::size_t i = 0; i < 600; i += 2) {
      const float* a = frameWise.component->ProcessFrame(&in[i]);
      const float b[2] = {a[0], a[1]};
      const float* o = blockWise.component->ProcessFrame(&in[i]);
      ASSERT_EQ(std::memcmp(o, b, sizeof b), 0) << "frame " << i / 2 << " after the blocks";
    }
  }
}

}  // namespace
}  // namespace tarvex
