#pragma once
// The nine-band filter (a level per band from 0 Hz to half the rate) and the band-pass filter
// (20 taps that are all 0: it outputs silence), both finite impulse responses over a history of
// past samples per channel.

#include "chart/CTemplateComponent.h"
#include "chart/FrameLoop.h"
#include "dsp/CFilterKernel.h"

namespace tarvex {

class CFilter final : public CTemplateComponent<CFilterSettings> {
 public:
  CFilter(int numInputs, int numOutputs, const CFilterSettings* settings, int channels);
  void Process() override { m_Kernel.Process(m_In, m_Out); }
  bool HasBlockLoop() const override { return true; }
  void ProcessBlock(const float* input, float* output, int frames) override;
  // Rebuilds the rate's cosine table and redesigns; rate 0 only drops the table.
  void SetSampleRate(int rate) override;
  // Clears the histories on a whole application or a new length; redesigns while the band levels
  // differ.
  void SettingsChanged(CBaseSettingInfo* info) override;
  const CFilterKernel& Kernel() const { return m_Kernel; }

 private:
  CFilterKernel m_Kernel;
};

class CBPF final : public CTemplateComponent<CBPF_Settings> {
 public:
  CBPF(int numInputs, int numOutputs, const CBPF_Settings* settings, int channels)
      : CTemplateComponent<CBPF_Settings>(numInputs, numOutputs, settings, channels),
        m_Kernel(channels) {}
  void Process() override { m_Kernel.Process(m_In, m_Out); }
  bool HasBlockLoop() const override { return true; }
  void ProcessBlock(const float* input, float* output, int frames) override {
    LoopFrames(m_Out, input, output, frames,
               [this](const float* in, float* out) { m_Kernel.Process(in, out); });
  }

 private:
  CBPFKernel m_Kernel;
};

}  // namespace tarvex
