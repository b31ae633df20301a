#pragma once
// Settings of the delay (delay and ring length in seconds) and of the echo (tap spacing and the
// nine tap levels).

#include "chart/CSettings.h"

namespace tarvex {

class CDelaySettings : public CTemplateSettings<CDelaySettings> {
 public:
  CDelaySettings();
  float m_Delay = 3.0f;      // seconds
  float m_MaxDelay = 10.0f;  // seconds: the ring's length
};

class CReverbSettings : public CTemplateSettings<CReverbSettings> {
 public:
  static constexpr int kTaps = 9;
  CReverbSettings();
  unsigned int m_NumberOfEchoes = 9;
  float m_Delay = 100.0f;  // milliseconds between taps
  float m_Levels[kTaps] = {};  // percent per tap
};

}  // namespace tarvex
