#include "dsp/CFilter.h"

namespace tarvex {

void CFilter::ProcessBlock(const float* input, float* output, int frames) {
  m_Kernel.ProcessFrames(input, output, frames, m_Out);
}

CFilter::CFilter(int numInputs, int numOutputs, const CFilterSettings* settings, int channels)
    : CTemplateComponent<CFilterSettings>(numInputs, numOutputs, settings, channels),
      m_Kernel(*m_pSettings, channels) {}

void CFilter::SetSampleRate(int rate) { m_Kernel.SetSampleRate(rate); }

void CFilter::SettingsChanged(CBaseSettingInfo* info) {
  const int rate = m_pRate != nullptr ? m_pRate->load(std::memory_order_acquire) : 0;
  m_Kernel.SettingsChanged(info->Name(), m_bApplyingAll, rate);
}

}  // namespace tarvex
