#include "dsp/CDynamic.h"

namespace tarvex {

CDynamic::CDynamic(int numInputs, int numOutputs, const CDynamicSettings* settings, int channels,
                   CompType type)
    : CTemplateComponent<CDynamicSettings>(numInputs, numOutputs, settings, channels),
      m_Kernel(*m_pSettings, type) {}

int CDynamic::Rate() const {
  return m_pRate != nullptr ? m_pRate->load(std::memory_order_acquire) : 0;
}

void CDynamic::SetSampleRate(int rate) {
  (void)rate;
  m_Kernel.SetSampleRate(Rate());
}

void CDynamic::SettingsChanged(CBaseSettingInfo* info) {
  (void)info;
  m_Kernel.SettingsChanged(Rate());
}

}  // namespace tarvex
