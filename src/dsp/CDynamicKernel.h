#pragma once
// The per-channel level follower and gain of the dynamics components (limiter, mute, compressor,
// expander): a peak detector with an exponential release and a linear attack ramp, and the gain
// law of each type. Engine thread only; nothing here allocates.

#include <array>
#include <cstdint>

#include "chart/CompType.h"
#include "dsp/CDynamicSettings.h"

namespace tarvex {

class CDynamicKernel {
 public:
  static constexpr int kMaxChannels = 2;

  // type: kLimiter, kMute, kCompressor or kExpander; settings stay owned by the caller.
  CDynamicKernel(const CDynamicSettings& settings, CompType type);

  // Sample counts and release counters for the rate.
  void SetSampleRate(int rate);
  // Thresholds, counts and counters, then what the type derives from them (any setting changed).
  void SettingsChanged(int rate);
  // One frame of `channels` channels; the type is fixed at compile time for the hot path.
  template <CompType T>
  void Process(const float* in, float* out, int channels);
  // Process<T> over a block, through out (the component's m_Out) as the component's frame call
  // would (see LoopFrames).
  template <CompType T>
  void ProcessFrames(const float* input, float* output, int frames, float* out, int channels);
  // Dispatches on the kernel's own type.
  void Process(const float* in, float* out, int channels);

  CompType Type() const { return m_Type; }

  std::int32_t m_AttackSamples = 1;
  std::int32_t m_DecaySamples = 0;
  float m_Peak[kMaxChannels] = {};
  float m_Slope[kMaxChannels] = {};
  std::int32_t m_Counter[kMaxChannels] = {};
  float m_Target[kMaxChannels] = {};
  bool m_FirstTime = true;
  float m_UpperThldLevel = 1.0f;
  float m_LowerThldLevel = 1.0f;
  float m_Held[kMaxChannels] = {};
  float m_Gain[kMaxChannels] = {};
  float m_GainLimit = 1.0f;                   // compressor: maximum gain; expander: floor gain
  float m_GateThld[kMaxChannels] = {};        // mute only

 private:
  // The held level of a release counter, exp2(counter / decay samples) x upper threshold as a
  // float, from a direct-mapped cache of results of that same formula: a level follower in
  // release walks the same counters again and again, and the result must stay float for float
  // what the formula gives. Entries hold their key and the formula's inputs, so a changed decay
  // or threshold never reads an old entry.
  float HeldLevel(std::int32_t counter);
  struct HeldEntry;
  // The formula for a counter the cache does not hold, kept in entry e; out of line, as the
  // level follower mostly finds its counters in the cache.
  [[gnu::noinline]] float ComputeHeldLevel(std::int32_t counter, std::uint32_t upper, HeldEntry& e);
  void UpdateThresholds(int rate);
  void RecomputeCounter(int c);
  void Release(int c);
  template <CompType T> void ProcessDynamics(const float* in, float* out, int channels);
  template <CompType T> bool GainReached(float gain, float target) const;
  template <CompType T> float ComputeGain(int c, float level) const;
  template <CompType T> void OnAttack(int c);
  template <CompType T> bool GainDiffers(float newGain, float gain) const;
  template <CompType T> void ReleaseStep(int c);
  float MuteThreshold(float percentOffset) const;

  const CDynamicSettings& m_Settings;
  CompType m_Type;
  // Lowest release counter: the held level is 0 there for any threshold, and the counter never
  // wraps around however long the silence lasts.
  std::int32_t m_CounterFloor = 0;
  struct HeldEntry {
    std::int32_t counter = 0;
    std::int32_t decay = 0;  // 0: empty (the formula is never used without a decay time)
    std::uint32_t upper = 0;  // the threshold's bits
    float held = 0.0f;
  };
  // 64 KiB per kernel, shared by the channels.
  static constexpr std::uint32_t kHeldCacheSize = 4096;
  std::array<HeldEntry, kHeldCacheSize> m_HeldCache{};
};

}  // namespace tarvex
