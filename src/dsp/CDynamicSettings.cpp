#include "dsp/CDynamicSettings.h"

#include "chart/CompType.h"

namespace tarvex {

namespace {

struct DynamicDefaults {
  float level;
  float decay;
  float hysteresis;
  float lowerLevel;
  bool lowerLog;
};

// Values the processing of a type never reads ("Hysteresis" outside the mute, the lower
// threshold of the limiter and the mute) still get a fixed default, so that chart files store
// them the same way every time.
DynamicDefaults DefaultsFor(std::uint8_t typeCode) {
  switch (typeCode) {
    case kLimiter: return {100.0f, 1.5f, 10.0f, -30.0f, true};
    case kMute: return {20.0f, 0.05f, 10.0f, -30.0f, true};
    case kCompressor: return {100.0f, 1.5f, 10.0f, -30.0f, true};
    case kExpander: return {100.0f, 1.5f, 10.0f, -15.0f, true};
    default: return {100.0f, 1.5f, 10.0f, -30.0f, true};
  }
}

}  // namespace

CDynamicSettings::CDynamicSettings(std::uint8_t typeCode) : m_TypeCode(typeCode) {
  const DynamicDefaults d = DefaultsFor(typeCode);
  Register<bool>("Clip  mode", &m_bClipMode, false);
  Register<bool>("Maximum compression", &m_bMaxCompression, false);
  Register<float>("Attack time", &m_AttackTime, 0.0f);
  Register<float>("Decay time", &m_DecayTime, d.decay);
  Register<float>("Hysteresis", &m_Hysteresis, d.hysteresis);
  Register<float>("Input delay", &m_InputDelay, 0.0f);
  Register<float>("Level", &m_Upper.m_Level, d.level);
  Register<bool>("Log scale", &m_Upper.m_bLogScale, false);
  Register<short>("Log min", &m_Upper.m_LogMin, -66);
  Register<float>("Lower threshold level", &m_Lower.m_Level, d.lowerLevel);
  Register<bool>("Lower threshold log scale", &m_Lower.m_bLogScale, d.lowerLog);
  Register<short>("Lower threshold Log min", &m_Lower.m_LogMin, -66);
}

}  // namespace tarvex
