#pragma once
// Settings of the low-frequency filter: cut-off, roll-off and high- or low-pass type.

#include "chart/CSettings.h"

namespace tarvex {

class CLF_FilterSettings : public CTemplateSettings<CLF_FilterSettings> {
 public:
  CLF_FilterSettings();

  bool m_bSharpRollOff = true;
  bool m_bMinimumDelay = false;
  FilterType m_FilterType = FilterType::HighPass;
  unsigned short m_CutoffFrequency = 0;
  unsigned short m_SyncedFreq = 0;
  unsigned char m_Q = 0;
};

}  // namespace tarvex
