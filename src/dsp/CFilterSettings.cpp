#include "dsp/CFilterSettings.h"

#include "chart/CTemplateSettingInfo.h"

namespace tarvex {

CFilterSettings::CFilterSettings() {
  Register<char>("Number of bands", &m_NumberOfBands, 9);
  Register<unsigned char>("Band Levels", m_BandLevels, 100, kBands);
  Register<unsigned char>("Filter length", &m_FilterLength, 33);
  Register<unsigned char>("Sharpness", &m_Sharpness, 50);
  Register<bool>("Log scale", &m_bLogScale, false);
  Register<char>("Log min", &m_LogMin, -60);
}

std::unique_ptr<CBaseSettingInfo> CFilterSettings::BandResetRecord() const {
  const CBaseSettingInfo* info = FindInfo("Band Levels");
  if (info == nullptr) return nullptr;
  std::unique_ptr<CBaseSettingInfo> record = info->CloneChange();
  auto* typed = dynamic_cast<CTemplateSettingInfo<unsigned char>*>(record.get());
  if (typed == nullptr || !typed->SetRange(0, kBands)) return nullptr;
  typed->AllocPrev();
  for (int k = 0; k < kBands; ++k) {
    typed->m_pPrevValues[k] = m_BandLevels[k];
    typed->SetValue(k, 100.0);
  }
  return record;
}

}  // namespace tarvex
