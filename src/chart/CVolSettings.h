#pragma once
// The level block ("Level", "Log scale", "Log minimum"): the amplifier's settings, and a member of
// every settings class that scales a signal by a level.

#include "chart/CSettings.h"

namespace tarvex {

class CVolSettings : public CTemplateSettings<CVolSettings> {
 public:
  CVolSettings();

  // Linear gain: 10^(0.05 x Level) in log mode, 0.01 x Level otherwise.
  long double GetGain() const;

  bool m_bLogScale = false;
  short m_LogMin = -66;
  float m_Level = 25.0f;
};

// The balance's settings: one "Level" in percent (100 = centre).
class CSingleSetting : public CTemplateSettings<CSingleSetting> {
 public:
  CSingleSetting();
  float m_Level = 100.0f;
};

// The settings type named by components without settings; never instantiated as an object.
class DummySettings : public CTemplateSettings<DummySettings> {};

}  // namespace tarvex
