#include "dsp/CDynamicKernel.h"

#include <bit>
#include <cmath>
#include <cstdlib>

#include "chart/FrameLoop.h"
#include "dsp/SampleMath.h"

namespace tarvex {

namespace {

const double kLn2 = std::log(2.0);

// Halvings after which U x 2^-n is 0 as a float for every finite threshold U.
constexpr std::int64_t kFloorHalvings = 300;

// A threshold from its level block: dB with the log flag, else percent (at least 0.000001).
float Threshold(const CVolSettings& block) {
  if (block.m_bLogScale) return static_cast<float>(std::pow(10.0, 0.05 * block.m_Level));
  if (block.m_Level < 0.000001f) return 0.000001f;
  return static_cast<float>(0.01 * block.m_Level);
}

}  // namespace

CDynamicKernel::CDynamicKernel(const CDynamicSettings& settings, CompType type)
    : m_Settings(settings), m_Type(type) {
  // The limiter starts transparent and the mute closed; the compressor and expander take their
  // limit gain at the first settings change.
  const float start = type == kLimiter ? 1.0f : 0.0f;
  m_Gain[0] = m_Gain[1] = start;
}

void CDynamicKernel::SetSampleRate(int rate) {
  m_DecaySamples = TruncToInt32(static_cast<double>(rate) * m_Settings.m_DecayTime);
  m_AttackSamples = TruncToInt32(static_cast<double>(rate) * m_Settings.m_AttackTime);
  if (m_AttackSamples < 1) m_AttackSamples = 1;
  const std::int64_t floor = -kFloorHalvings * static_cast<std::int64_t>(m_DecaySamples);
  m_CounterFloor = m_DecaySamples > 0 && floor > INT32_MIN ? static_cast<std::int32_t>(floor)
                                                           : INT32_MIN;
  RecomputeCounter(0);
  RecomputeCounter(1);
}

void CDynamicKernel::UpdateThresholds(int rate) {
  m_UpperThldLevel = Threshold(m_Settings.m_Upper);
  m_LowerThldLevel = Threshold(m_Settings.m_Lower);
  SetSampleRate(rate);
}

void CDynamicKernel::SettingsChanged(int rate) {
  UpdateThresholds(rate);
  const float u = m_UpperThldLevel;
  const float l = m_LowerThldLevel;
  switch (m_Type) {
    case kMute:
      m_GateThld[0] = m_GateThld[1] = MuteThreshold(-m_Settings.m_Hysteresis);
      break;
    case kCompressor: {
      const float r = u / l;
      m_GainLimit = m_Settings.m_bMaxCompression ? r : (r > 0.0f ? std::sqrt(r) : 0.0f);
      if (m_FirstTime) m_Gain[0] = m_Gain[1] = m_GainLimit;
      m_FirstTime = false;
      break;
    }
    case kExpander:
      m_GainLimit = l / u;
      if (m_FirstTime) m_Gain[0] = m_Gain[1] = m_GainLimit;
      m_FirstTime = false;
      break;
    default:
      break;
  }
}

float CDynamicKernel::MuteThreshold(float percentOffset) const {
  return static_cast<float>((100.0f + percentOffset) * m_UpperThldLevel * 0.01);
}

void CDynamicKernel::RecomputeCounter(int c) {
  const double d = m_DecaySamples;
  if (m_DecaySamples <= 0) {
    m_Counter[c] = 0;
  } else if (m_Held[c] == 0.0f) {
    m_Counter[c] = TruncToInt32(-20.0 * d);
  } else {
    const double ratio = static_cast<double>(m_Peak[c]) / m_UpperThldLevel;
    m_Counter[c] = TruncToInt32(std::log(ratio) * d / kLn2);
  }
  if (m_Counter[c] < m_CounterFloor) m_Counter[c] = m_CounterFloor;
}

inline float CDynamicKernel::HeldLevel(std::int32_t counter) {
  const std::uint32_t upper = std::bit_cast<std::uint32_t>(m_UpperThldLevel);
  HeldEntry& e = m_HeldCache[static_cast<std::uint32_t>(counter) & (kHeldCacheSize - 1)];
  if (e.counter == counter && e.decay == m_DecaySamples && e.upper == upper) return e.held;
  return ComputeHeldLevel(counter, upper, e);
}

float CDynamicKernel::ComputeHeldLevel(std::int32_t counter, std::uint32_t upper, HeldEntry& e) {
  const double x = static_cast<double>(counter) / m_DecaySamples;
  const auto held = static_cast<float>(std::exp2(x) * m_UpperThldLevel);
  e = HeldEntry{counter, m_DecaySamples, upper, held};
  return held;
}

inline void CDynamicKernel::Release(int c) {
  if (m_DecaySamples <= 0) {
    // Without a decay time the held level drops at once.
    m_Held[c] = 0.0f;
  } else {
    if (m_Counter[c] > m_CounterFloor) --m_Counter[c];
    m_Held[c] = HeldLevel(m_Counter[c]);
  }
  m_Peak[c] = m_Held[c];
}

template <CompType T>
bool CDynamicKernel::GainReached(float gain, float target) const {
  if constexpr (T == kLimiter || T == kCompressor) return gain <= target;
  else return gain >= target;
}

template <CompType T>
float CDynamicKernel::ComputeGain(int c, float level) const {
  const float u = m_UpperThldLevel;
  if constexpr (T == kLimiter) {
    return level >= u ? u / level : 1.0f;
  } else if constexpr (T == kMute) {
    return level >= m_GateThld[c] ? 1.0f : 0.0f;
  } else if constexpr (T == kCompressor) {
    if (level >= u) return 1.0f;
    if (level <= m_LowerThldLevel) return m_GainLimit;
    return m_Settings.m_bMaxCompression ? u / level : std::sqrt(u / level);
  } else {
    if (level >= u) return 1.0f;
    if (level <= m_LowerThldLevel) return m_GainLimit;
    return level / u;
  }
}

template <CompType T>
void CDynamicKernel::OnAttack(int c) {
  if constexpr (T == kMute) m_GateThld[c] = MuteThreshold(-m_Settings.m_Hysteresis);
  else (void)c;
}

template <CompType T>
bool CDynamicKernel::GainDiffers(float newGain, float gain) const {
  if constexpr (T == kLimiter || T == kCompressor) return newGain < gain;
  else if constexpr (T == kMute) return newGain != gain;
  else return newGain > gain;
}

template <CompType T>
void CDynamicKernel::ReleaseStep(int c) {
  const float u = m_UpperThldLevel;
  const float held = m_Held[c];
  if constexpr (T == kLimiter) {
    // A held level of 0 is an unbounded ratio: the gain is 1.
    const float g = held > 0.0f ? u / held : 1.0f;
    m_Gain[c] = g >= 1.0f ? 1.0f : g;
  } else if constexpr (T == kMute) {
    if (held >= m_GateThld[c]) {
      m_Gain[c] = 1.0f;
    } else {
      if (m_Gain[c] != 0.0f) m_GateThld[c] = MuteThreshold(m_Settings.m_Hysteresis);
      m_Gain[c] = 0.0f;
    }
  } else if constexpr (T == kCompressor) {
    if (m_Gain[c] < m_GainLimit) {
      float g;
      if (held >= u) g = 1.0f;
      else if (held <= 0.0f) g = m_GainLimit;  // unbounded ratio: the maximum gain
      else g = m_Settings.m_bMaxCompression ? u / held : std::sqrt(u / held);
      if (g > m_GainLimit) g = m_GainLimit;
      m_Gain[c] = g;
    }
  } else {
    if (m_Gain[c] > m_GainLimit) {
      float g = held >= u ? 1.0f : held / u;
      if (g < m_GainLimit) g = m_GainLimit;
      m_Gain[c] = g;
    }
  }
}

template <CompType T>
void CDynamicKernel::ProcessDynamics(const float* in, float* out, int channels) {
  for (int c = 0; c < channels; ++c) {
    const float level = std::fabs(in[c]);
    if (level > m_Peak[c]) {
      const float g = ComputeGain<T>(c, level);
      m_Peak[c] = level;
      if (GainDiffers<T>(g, m_Gain[c])) {
        m_Target[c] = g;
        m_Slope[c] = level / (level - m_Held[c]) * (m_Target[c] - m_Gain[c]) /
                     static_cast<float>(m_AttackSamples);
        OnAttack<T>(c);
      } else {
        m_Held[c] = m_Peak[c];
        RecomputeCounter(c);
      }
    }
    if (m_Slope[c] == 0.0f) {
      Release(c);
      ReleaseStep<T>(c);
    } else {
      float g = m_Gain[c] + m_Slope[c];
      if (GainReached<T>(g, m_Target[c])) {
        g = m_Target[c];
        m_Slope[c] = 0.0f;
        m_Held[c] = m_Peak[c];
        RecomputeCounter(c);
      }
      m_Gain[c] = g;
    }
    out[c] = static_cast<float>(static_cast<double>(m_Gain[c]) * in[c]);
  }
}

template <CompType T>
void CDynamicKernel::Process(const float* in, float* out, int channels) {
  if constexpr (T == kLimiter) {
    if (m_Settings.m_bClipMode) {
      // Hard clipping at the upper threshold; the level follower is left alone.
      const float u = m_UpperThldLevel;
      for (int c = 0; c < channels; ++c) {
        const float x = in[c];
        out[c] = std::fabs(x) > u ? (x > 0.0f ? u : -u) : x;
      }
      return;
    }
  }
  ProcessDynamics<T>(in, out, channels);
}

void CDynamicKernel::Process(const float* in, float* out, int channels) {
  switch (m_Type) {
    case kLimiter: Process<kLimiter>(in, out, channels); break;
    case kMute: Process<kMute>(in, out, channels); break;
    case kCompressor: Process<kCompressor>(in, out, channels); break;
    case kExpander: Process<kExpander>(in, out, channels); break;
    default: break;
  }
}

template <CompType T>
void CDynamicKernel::ProcessFrames(const float* input, float* output, int frames, float* out,
                                   int channels) {
  LoopFrames(out, input, output, frames,
             [this, channels](const float* in, float* o) { Process<T>(in, o, channels); });
}

template void CDynamicKernel::Process<kLimiter>(const float*, float*, int);
template void CDynamicKernel::Process<kMute>(const float*, float*, int);
template void CDynamicKernel::Process<kCompressor>(const float*, float*, int);
template void CDynamicKernel::Process<kExpander>(const float*, float*, int);

template void CDynamicKernel::ProcessFrames<kLimiter>(const float*, float*, int, float*, int);
template void CDynamicKernel::ProcessFrames<kMute>(const float*, float*, int, float*, int);
template void CDynamicKernel::ProcessFrames<kCompressor>(const float*, float*, int, float*, int);
template void CDynamicKernel::ProcessFrames<kExpander>(const float*, float*, int, float*, int);

}  // namespace tarvex
