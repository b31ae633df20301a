#pragma once
// The low-frequency filter: separates the part of a signal below a cut-off of some tens to
// hundreds of hertz, as a low pass or (the input, delayed, minus the low pass) a high pass.

#include "chart/CTemplateComponent.h"
#include "dsp/CLF_FilterKernel.h"

namespace tarvex {

class CLF_Filter final : public CTemplateComponent<CLF_FilterSettings> {
 public:
  CLF_Filter(int numInputs, int numOutputs, const CLF_FilterSettings* settings, int channels);
  void Process() override { m_Kernel.Process(m_In, m_Out); }
  bool HasBlockLoop() const override { return true; }
  void ProcessBlock(const float* input, float* output, int frames) override;
  // Makes the rings of the rate and clears them; rate 0 drops them (the output is silence).
  void SetSampleRate(int rate) override;
  // A new step or roll-off re-forms the chain and clears the signal; a new type acts at once.
  void SettingsChanged(CBaseSettingInfo* info) override;
  const CLF_FilterKernel& Kernel() const { return m_Kernel; }

 private:
  CLF_FilterKernel m_Kernel;
};

}  // namespace tarvex
