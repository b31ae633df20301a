#include "dsp/CLF_FilterSettings.h"

namespace tarvex {

CLF_FilterSettings::CLF_FilterSettings() {
  Register<unsigned short>("Cutoff frequency", &m_CutoffFrequency, 0);
  Register<bool>("Sharp roll-off", &m_bSharpRollOff, true);
  Register<bool>("Minimum delay", &m_bMinimumDelay, false);
  Register<FilterType>("Filter type", &m_FilterType, FilterType::HighPass);
  Register<unsigned short>("Synced Freq", &m_SyncedFreq, 0);
  Register<unsigned char>("Q", &m_Q, 0);
}

}  // namespace tarvex
