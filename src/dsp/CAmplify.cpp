#include "dsp/CAmplify.h"

#include <cmath>

namespace tarvex {

void CAmplify::Process() {
  const float level = m_Level;
  m_Out[0] = level * m_In[0];
  if (m_InChannels > 1) m_Out[1] = level * m_In[1];
}

void CAmplify::SettingsChanged(CBaseSettingInfo* info) {
  (void)info;
  const CVolSettings& s = *m_pSettings;
  // "Log minimum" is for the editor's scale only; the gain has no floor.
  m_Level = s.m_bLogScale ? static_cast<float>(std::pow(10.0, 0.05 * static_cast<double>(s.m_Level)))
                          : static_cast<float>(0.01 * static_cast<double>(s.m_Level));
}

}  // namespace tarvex
