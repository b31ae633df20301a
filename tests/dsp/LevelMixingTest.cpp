#include <gtest/gtest.h>

#include <string>

#include "chart/CVolSettings.h"
#include "chart/CompType.h"
#include "chart/CreateComponent.h"
#include "chart/CreateSettings.h"

namespace tarvex {
namespace {

struct AmplifyCase {
  float level;
  bool log;
  int channels;
  float in0, in1;
  float out0, out1;
};

TEST(Amplify, GainFollowsTheLevelBlock) {
  const AmplifyCase cases[] = {
      {100.0f, false, 2, 0.5f, -0.25f, 0.5f, -0.25f},  // unity in percent
      {25.0f, false, 2, 1.0f, 1.0f, 0.25f, 0.25f},     // the default level
      {-50.0f, false, 2, 1.0f, 0.5f, -0.5f, -0.25f},   // a negative level inverts
      {0.0f, true, 2, 0.5f, -0.25f, 0.5f, -0.25f},     // 0 dB
      {20.0f, true, 2, 0.5f, 0.1f, 5.0f, 1.0f},
      {-20.0f, true, 2, 0.5f, 1.0f, 0.05f, 0.1f},
      {200.0f, false, 1, 0.5f, 0.7f, 1.0f, 0.0f},      // one channel: the second output stays 0
  };
  for (const AmplifyCase& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level) + (c.log ? " dB" : " %"));
    CVolSettings s;
    s.m_Level = c.level;
    s.m_bLogScale = c.log;
    auto amp = CreateComponent(kAmplify, &s, c.channels);
    ASSERT_NE(amp, nullptr);
    amp->ApplyAllSettings();
    const float in[2] = {c.in0, c.in1};
    const float* out = amp->ProcessFrame(in);
    EXPECT_NEAR(out[0], c.out0, 1e-6);
    EXPECT_NEAR(out[1], c.out1, 1e-6);
  }
}

TEST(Amplify, ASingleChangeOfAnySettingRecomputesTheGain) {
  CVolSettings s;
  auto amp = CreateComponent(kAmplify, &s, 2);
  amp->ApplyAllSettings();
  EXPECT_FLOAT_EQ(amp->m_Level, 0.25f);
  CSettings* own = amp->GetSettings();
  auto toLog = own->GetInfoAt(1)->CreateChange(1.0f, 0);  // "Log scale" on: 25 dB
  amp->ApplySettingChange(toLog.get(), false);
  EXPECT_NEAR(amp->m_Level, 17.7827941f, 1e-4);
  amp->ApplySettingChange(toLog.get(), true);
  EXPECT_FLOAT_EQ(amp->m_Level, 0.25f);
}

struct BalanceCase {
  float level;
  float out0, out1;  // for inputs 0.5, 0.25
};

TEST(Balance, ShiftsThePairBetweenLeftAndRight) {
  const BalanceCase cases[] = {
      {100.0f, 0.5f, 0.25f}, {0.0f, 0.0f, 0.5f}, {200.0f, 1.0f, 0.0f}, {150.0f, 0.75f, 0.125f},
      {250.0f, 1.25f, -0.125f},  // not clamped: the right factor turns negative
  };
  for (const BalanceCase& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level));
    CSingleSetting s;
    s.m_Level = c.level;
    auto bal = CreateComponent(kBalance, &s, 1);
    ASSERT_NE(bal, nullptr);
    const float in[2] = {0.5f, 0.25f};
    const float* out = bal->ProcessFrame(in);
    EXPECT_NEAR(out[0], c.out0, 1e-6);
    EXPECT_NEAR(out[1], c.out1, 1e-6);
  }
}

struct MixCase {
  CompType type;
  float in0, in1;
  float out0, out1;
};

TEST(Mixing, EachOperationOnOneFrame) {
  const MixCase cases[] = {
      {kFork, 0.3f, 0.9f, 0.3f, 0.3f},
      {kAverage, 1.0f, -1.0f, 0.0f, 0.0f},     {kAverage, 0.5f, 0.25f, 0.375f, 0.0f},
      {kAdd, 0.5f, 0.25f, 0.75f, 0.0f},
      {kDifference, 0.5f, 0.125f, 0.375f, 0.0f},  // the second from the first
      {kAmpMod, -1.0f, 0.7f, 0.0f, 0.0f},      {kAmpMod, 0.0f, 0.7f, 0.7f, 0.0f},
      {kAmpMod, 0.5f, 0.5f, 0.75f, 0.0f},
      {kSwap, 0.1f, 0.2f, 0.2f, 0.1f},
  };
  for (const MixCase& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type));
    auto comp = CreateComponent(c.type, nullptr, 1);
    ASSERT_NE(comp, nullptr);
    comp->m_Out[1] = 42.0f;  // a one-output component never writes out1: the frame clears it
    const float in[2] = {c.in0, c.in1};
    const float* out = comp->ProcessFrame(in);
    EXPECT_FLOAT_EQ(out[0], c.out0);
    EXPECT_FLOAT_EQ(out[1], c.out1);
  }
}

}  // namespace
}  // namespace tarvex
