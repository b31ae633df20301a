#pragma once
// The delay (its input a settable time later) and the echo (the direct signal plus eight delayed
// copies at equal spacing, each with its own level), both over rings of past samples.

#include "chart/CTemplateComponent.h"
#include "dsp/CDelayKernel.h"

namespace tarvex {

class CDelay final : public CTemplateComponent<CDelaySettings> {
 public:
  CDelay(int numInputs, int numOutputs, const CDelaySettings* settings, int channels);
  void Process() override { m_Kernel.Process(m_In, m_Out); }
  bool HasBlockLoop() const override { return true; }
  void ProcessBlock(const float* input, float* output, int frames) override;
  // New counts for the rate; the rings are made again (here, or by the settings of a whole
  // application that follow).
  void SetSampleRate(int rate) override;
  void SettingsChanged(CBaseSettingInfo* info) override;
  const CDelayKernel& Kernel() const { return m_Kernel; }

 private:
  CDelayKernel m_Kernel;
};

class CReverb final : public CTemplateComponent<CReverbSettings> {
 public:
  CReverb(int numInputs, int numOutputs, const CReverbSettings* settings, int channels);
  void Process() override { m_Kernel.Process(m_In, m_Out); }
  bool HasBlockLoop() const override { return true; }
  void ProcessBlock(const float* input, float* output, int frames) override;
  // Rings of 4.5 s of the rate, restarting from silence.
  void SetSampleRate(int rate) override;
  // The tap spacing follows "Delay"; the levels are read every frame.
  void SettingsChanged(CBaseSettingInfo* info) override;
  const CReverbKernel& Kernel() const { return m_Kernel; }

 private:
  CReverbKernel m_Kernel;
};

}  // namespace tarvex
