#pragma once
// Settings of the dynamics components (limiter, mute, compressor, expander): an upper and a lower
// threshold level block, attack and decay times and the mute's hysteresis.

#include <memory>

#include "chart/CVolSettings.h"

namespace tarvex {

class CDynamicSettings : public CTemplateSettings<CDynamicSettings> {
 public:
  // typeCode: 25 limiter, 26 mute, 27 compressor, 28 expander; it picks the defaults.
  explicit CDynamicSettings(std::uint8_t typeCode);
  std::unique_ptr<CDynamicSettings> MakeBlank() const {
    return std::make_unique<CDynamicSettings>(m_TypeCode);
  }

  std::uint8_t m_TypeCode;
  bool m_bClipMode = false;
  bool m_bMaxCompression = false;
  CVolSettings m_Upper;
  CVolSettings m_Lower;
  float m_InputDelay = 0.0f;
  float m_AttackTime = 0.0f;
  float m_DecayTime = 0.0f;
  float m_Hysteresis = 0.0f;
};

}  // namespace tarvex
