#include "chart/CVolSettings.h"

#include <cmath>

namespace tarvex {

CVolSettings::CVolSettings() {
  Register<float>("Level", &m_Level, 25.0f);
  Register<bool>("Log scale", &m_bLogScale, false);
  Register<short>("Log minimum", &m_LogMin, -66);
}

long double CVolSettings::GetGain() const {
  if (m_bLogScale) {
    const long double exponent = 0.05L * static_cast<long double>(m_Level);
    return static_cast<long double>(std::pow(10.0, static_cast<double>(exponent)));
  }
  return 0.01L * static_cast<long double>(m_Level);
}

CSingleSetting::CSingleSetting() { Register<float>("Level", &m_Level, 100.0f); }

}  // namespace tarvex
