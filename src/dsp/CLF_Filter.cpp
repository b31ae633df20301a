#include "dsp/CLF_Filter.h"

namespace tarvex {

void CLF_Filter::ProcessBlock(const float* input, float* output, int frames) {
  m_Kernel.ProcessFrames(input, output, frames, m_Out);
}

CLF_Filter::CLF_Filter(int numInputs, int numOutputs, const CLF_FilterSettings* settings,
                       int channels)
    : CTemplateComponent<CLF_FilterSettings>(numInputs, numOutputs, settings, channels),
      m_Kernel(*m_pSettings, channels) {}

void CLF_Filter::SetSampleRate(int rate) { m_Kernel.SetSampleRate(rate); }

void CLF_Filter::SettingsChanged(CBaseSettingInfo* info) {
  const int rate = m_pRate != nullptr ? m_pRate->load(std::memory_order_acquire) : 0;
  m_Kernel.SettingsChanged(info->Name(), m_bApplyingAll, rate);
}

}  // namespace tarvex
