#include "dsp/CDelay.h"

namespace tarvex {

void CDelay::ProcessBlock(const float* input, float* output, int frames) {
  m_Kernel.ProcessFrames(input, output, frames, m_Out);
}

void CReverb::ProcessBlock(const float* input, float* output, int frames) {
  m_Kernel.ProcessFrames(input, output, frames, m_Out);
}

CDelay::CDelay(int numInputs, int numOutputs, const CDelaySettings* settings, int channels)
    : CTemplateComponent<CDelaySettings>(numInputs, numOutputs, settings, channels),
      m_Kernel(*m_pSettings, channels) {}

void CDelay::SetSampleRate(int rate) {
  if (m_pRate == nullptr) return;
  m_Kernel.SetSampleRate(rate, m_bApplyingAll);
}

void CDelay::SettingsChanged(CBaseSettingInfo* info) {
  (void)info;
  if (m_pRate == nullptr) return;
  m_Kernel.SettingsChanged(m_pRate->load(std::memory_order_acquire), m_bApplyingAll);
}

CReverb::CReverb(int numInputs, int numOutputs, const CReverbSettings* settings, int channels)
    : CTemplateComponent<CReverbSettings>(numInputs, numOutputs, settings, channels),
      m_Kernel(*m_pSettings, channels) {}

void CReverb::SetSampleRate(int rate) {
  (void)rate;
  if (m_pRate == nullptr) return;
  m_Kernel.SetSampleRate(m_pRate->load(std::memory_order_acquire));
}

void CReverb::SettingsChanged(CBaseSettingInfo* info) {
  (void)info;
  if (m_pRate == nullptr) return;
  m_Kernel.SettingsChanged(m_pRate->load(std::memory_order_acquire));
}

}  // namespace tarvex
