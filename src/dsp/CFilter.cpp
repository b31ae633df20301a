#include "dsp/CFilter.h"

#include "chart/FrameLoop.h"

namespace tarvex {

void CFilter::ProcessBlock(const float* input, float* output, int frames) {
  LoopFrames(*this, input, output, frames,
             [this](const float* in, float* out) { m_Kernel.Process(in, out); });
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
