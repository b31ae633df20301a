#pragma once
// The signal generator: a source of one of eight shapes on its first output and the same shape
// shifted by a chosen phase difference on its second, scaled by its level block.

#include <cstdint>
#include <memory>

#include "chart/CTemplateComponent.h"
#include "dsp/CSigGenSettings.h"

namespace tarvex {

class CSigGen final : public CTemplateComponent<CSigGenSettings> {
 public:
  CSigGen(int numInputs, int numOutputs, const CSigGenSettings* settings);

  void Process() override;
  bool HasBlockLoop() const override { return true; }
  void ProcessBlock(const float* input, float* output, int frames) override;
  // Takes the sine table of the rate and restarts the table-based shapes; rate 0 changes
  // nothing.
  void SetSampleRate(int rate) override;
  void SettingsChanged(CBaseSettingInfo* info) override;

  // Channel 0 advances the generator one frame and returns its sample; channel 1 returns the
  // sample shifted by the phase difference. Channel 0 is asked first in each frame.
  double GetSample(int channel);

  // Phase of the phase-based shapes and their period, in nanoseconds (64-bit: periods of very
  // low frequencies exceed 32 bits).
  std::int64_t m_Phase = 0;
  std::int64_t m_Period = 0;
  double m_SlopePerNs = 0.0;
  float m_Frequency = 0.0f;
  std::int32_t m_TableIndex = 0;
  std::int32_t m_HarmonicIndex[CSigGenSettings::kHarmonics] = {};
  // One period of a sine in 2 x rate entries, shared with the other generators of the rate; null
  // until the first non-zero rate.
  std::shared_ptr<const double[]> m_pSineTable;
  std::int32_t m_TableSize = 0;
  std::int32_t m_ChirpCounter = 0;

 private:
  std::int32_t Rate() const;
  // Index moved on by the integer part of 2 f, kept inside the table whatever f is.
  std::int32_t StepIndex(std::int32_t index, double frequency) const;
  std::int32_t TableOffset() const;
  double Entry(std::int32_t index) const { return m_pSineTable[Wrap(index)]; }
  std::int32_t Wrap(std::int64_t index) const;
  // Pseudo-random 0 to 32767, the next of the engine's one noise sequence (every generator of
  // the chart draws from it). Engine thread only.
  static int NextRandom();
};

}  // namespace tarvex
