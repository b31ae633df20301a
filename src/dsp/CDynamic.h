#pragma once
// The dynamics components: limiter, mute (a noise gate), compressor and expander. CDynamic follows
// the level of each channel and applies a gain per channel; each subclass fixes the gain law.

#include "chart/CTemplateComponent.h"
#include "dsp/CDynamicKernel.h"

namespace tarvex {

class CDynamic : public CTemplateComponent<CDynamicSettings> {
 public:
  // Re-derives the sample counts and release counters from the sub-group's rate (read through
  // m_pRate, which already holds the new rate).
  void SetSampleRate(int rate) override;
  // Thresholds, counts and counters, whatever setting changed, then the type's own limits.
  void SettingsChanged(CBaseSettingInfo* info) override;

  const CDynamicKernel& Kernel() const { return m_Kernel; }

 protected:
  CDynamic(int numInputs, int numOutputs, const CDynamicSettings* settings, int channels,
           CompType type);
  int Rate() const;

  CDynamicKernel m_Kernel;
};

// Engine-thread operations of the four types: Process runs one frame with the type's gain law.
template <CompType T>
class TDynamic final : public CDynamic {
 public:
  TDynamic(int numInputs, int numOutputs, const CDynamicSettings* settings, int channels)
      : CDynamic(numInputs, numOutputs, settings, channels, T) {}
  void Process() override { m_Kernel.Process<T>(m_In, m_Out, m_InChannels); }
  bool HasBlockLoop() const override { return true; }
  void ProcessBlock(const float* input, float* output, int frames) override {
    m_Kernel.ProcessFrames<T>(input, output, frames, m_Out, m_InChannels);
  }
};

using CLimiter = TDynamic<kLimiter>;
using CMute = TDynamic<kMute>;
using CCompressor = TDynamic<kCompressor>;
using CExpander = TDynamic<kExpander>;

}  // namespace tarvex
