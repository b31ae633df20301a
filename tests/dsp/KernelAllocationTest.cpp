// No signal kernel allocates while frames run, including while its settings change between
// frames as a gradual change moves them.

#include <gtest/gtest.h>

#include <vector>

#include "support/AllocationCounter.h"
#include "support/DspTestSupport.h"
#include "chart/CSettings.h"
#include "chart/CompType.h"
#include "dsp/CDelayKernel.h"
#include "dsp/CDynamicKernel.h"
#include "dsp/CFilterKernel.h"
#include "dsp/CLF_FilterKernel.h"

namespace tarvex {
namespace {

constexpr int kAllocRate = 44100;

// Runs frames of stereo noise; every 64 frames `change(step)` alters a setting.
template <typename Frame, typename Change>
std::size_t AllocationsWhileRunning(Frame&& frame, Change&& change) {
  const auto in = test::Noise(4096, 2, 0.8f, 5);
  std::vector<float> out(in.size());
  test::AllocationCounter counter;
  for (std::size_t i = 0, step = 0; i < in.size(); i += 2) {
    frame(&in[i], &out[i]);
    if ((i / 2) % 64 == 63) change(static_cast<int>(step++));
  }
  return counter.Count();
}

TEST(KernelAllocation, DynamicsAllocateNothing) {
  for (const CompType type : {kLimiter, kMute, kCompressor, kExpander}) {
    SetCurrentCompType(type);
    CDynamicSettings s(type);
    CDynamicKernel k(s, type);
    k.SetSampleRate(kAllocRate);
    k.SettingsChanged(kAllocRate);
    EXPECT_EQ(AllocationsWhileRunning([&](const float* x, float* y) { k.Process(x, y, 2); },
                                      [&](int step) {
                                        s.m_Upper.m_Level = 100.0f - step;
                                        s.m_AttackTime = 0.001f * step;
                                        s.m_bClipMode = step % 2 == 1;
                                        k.SettingsChanged(kAllocRate);
                                      }),
              0u)
        << int(type);
  }
}

TEST(KernelAllocation, FiltersAllocateNothing) {
  SetCurrentCompType(kFilter);
  CFilterSettings s;
  CFilterKernel k(s, 2);
  k.SetSampleRate(kAllocRate);
  k.SettingsChanged("Band Levels", true, kAllocRate);
  EXPECT_EQ(AllocationsWhileRunning([&](const float* x, float* y) { k.Process(x, y); },
                                    [&](int step) {
                                      s.m_BandLevels[step % 9] = static_cast<unsigned char>(step);
                                      k.SettingsChanged("Band Levels", false, kAllocRate);
                                      if (step % 10 == 9) {
                                        s.m_FilterLength = s.m_FilterLength == 33 ? 65 : 33;
                                        k.SettingsChanged("Filter length", false, kAllocRate);
                                      }
                                    }),
            0u);
  CBPFKernel bpf(2);
  EXPECT_EQ(AllocationsWhileRunning([&](const float* x, float* y) { bpf.Process(x, y); },
                                    [](int) {}),
            0u);
}

TEST(KernelAllocation, LowFrequencyFilterAllocatesNothing) {
  SetCurrentCompType(kLFFilter);
  CLF_FilterSettings s;
  s.m_CutoffFrequency = 100;
  CLF_FilterKernel k(s, 2);
  k.SetSampleRate(kAllocRate);
  k.SettingsChanged("Cutoff frequency", true, kAllocRate);
  EXPECT_EQ(AllocationsWhileRunning([&](const float* x, float* y) { k.Process(x, y); },
                                    [&](int step) {
                                      s.m_CutoffFrequency =
                                          static_cast<unsigned short>(5 + 7 * step);
                                      k.SettingsChanged("Cutoff frequency", false, kAllocRate);
                                      if (step % 5 == 4) {
                                        s.m_bSharpRollOff = !s.m_bSharpRollOff;
                                        k.SettingsChanged("Sharp roll-off", false, kAllocRate);
                                      }
                                    }),
            0u);
}

TEST(KernelAllocation, DelayAndEchoAllocateNothing) {
  SetCurrentCompType(kDelay);
  CDelaySettings ds;
  ds.m_Delay = 0.01f;
  ds.m_MaxDelay = 0.5f;
  CDelayKernel d(ds, 2);
  d.SetSampleRate(kAllocRate, true);
  d.SettingsChanged(kAllocRate, true);
  EXPECT_EQ(AllocationsWhileRunning([&](const float* x, float* y) { d.Process(x, y); },
                                    [&](int step) {
                                      ds.m_Delay = 0.001f * step;
                                      ds.m_MaxDelay = 0.1f * step;  // above the ring: refused
                                      d.SettingsChanged(kAllocRate, false);
                                    }),
            0u);
  SetCurrentCompType(kEcho);
  CReverbSettings es;
  CReverbKernel e(es, 2);
  e.SetSampleRate(kAllocRate);
  e.SettingsChanged(kAllocRate);
  EXPECT_EQ(AllocationsWhileRunning([&](const float* x, float* y) { e.Process(x, y); },
                                    [&](int step) {
                                      es.m_Delay = 10.0f * step;
                                      es.m_Levels[step % 9] = 50.0f;
                                      e.SettingsChanged(kAllocRate);
                                    }),
            0u);
}

}  // namespace
}  // namespace tarvex
