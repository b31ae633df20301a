// The release of the dynamics' level follower: the held level of every release frame is the
// release formula's float, exp2(counter / decay samples) x upper threshold, however often the
// same counters come again and whatever settings changed between them.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "chart/CSettings.h"
#include "dsp/CDynamicKernel.h"

namespace tarvex {
namespace {

float ReleaseFormula(std::int32_t counter, std::int32_t decay, float upper) {
  return static_cast<float>(std::exp2(static_cast<double>(counter) / decay) * upper);
}

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct ReleaseCase {
  CompType type;
  float upperPercent;  // upper threshold per burst pair, then changed
  float changedUpper;
  float decaySeconds;
  float changedDecay;
};

TEST(DynamicRelease, EveryReleaseFrameHoldsTheFormulasFloat) {
  const ReleaseCase cases[] = {
      {kCompressor, 100.0f, 60.0f, 0.05f, 0.02f},
      {kLimiter, 50.0f, 70.0f, 0.03f, 0.06f},
      {kExpander, 40.0f, 90.0f, 0.04f, 0.04f},
      {kMute, 30.0f, 30.0f, 0.05f, 0.01f},
  };
  constexpr int kRate = 8000;
  for (const ReleaseCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    SetCurrentCompType(c.type);
    CDynamicSettings settings(c.type);
    settings.m_Upper.m_bLogScale = false;
    settings.m_Upper.m_Level = c.upperPercent;
    settings.m_DecayTime = c.decaySeconds;
    CDynamicKernel kernel(settings, c.type);
    kernel.SetSampleRate(kRate);
    kernel.SettingsChanged(kRate);
    int releaseFrames = 0;
    // Bursts of the same levels, so that the release walks the same counters again; the
    // threshold and the decay change halfway, and back, so that old results would be at hand.
    for (int burst = 0; burst < 8; ++burst) {
      if (burst == 4 || burst == 6) {
        settings.m_Upper.m_Level = burst == 4 ? c.changedUpper : c.upperPercent;
        settings.m_DecayTime = burst == 4 ? c.changedDecay : c.decaySeconds;
        kernel.SettingsChanged(kRate);
      }
      for (int i = 0; i < 2000; ++i) {
        const bool loud = i < 40;
        float x = loud ? (i % 2 == 0 ? 0.9f : -0.7f) * (1.0f - 0.1f * (burst % 3)) : 0.0f;
        const bool release = kernel.m_Slope[0] == 0.0f && !(std::fabs(x) > kernel.m_Peak[0]);
        float y = 0.0f;
        kernel.Process(&x, &y, 1);
        if (!release || kernel.m_DecaySamples <= 0) continue;
        ++releaseFrames;
        const float expected =
            ReleaseFormula(kernel.m_Counter[0], kernel.m_DecaySamples, kernel.m_UpperThldLevel);
        ASSERT_TRUE(SameBits(kernel.m_Held[0], expected))
            << "burst " << burst << " frame " << i << ": " << kernel.m_Held[0] << " vs "
            << expected;
      }
    }
    EXPECT_GT(releaseFrames, 8 * 1900);
  }
}

}  // namespace
}  // namespace tarvex
