#pragma once
// Settings of the signal generator: shape, frequency, phase of the second output, the rectangle,
// chirp and harmonics parameters, and the output level block.

#include "chart/CVolSettings.h"

namespace tarvex {

class CSigGenSettings : public CTemplateSettings<CSigGenSettings> {
 public:
  static constexpr int kHarmonics = 8;
  CSigGenSettings();

  CVolSettings m_Vol;
  bool m_bTriangle = false;  // chirp sweeps up and down instead of up
  ShapeType m_Shape = ShapeType::Sine;
  float m_Frequency = 1000.0f;
  PhaseDiff m_PhaseDiff = PhaseDiff::InPhase;
  float m_RectPerCent = 25.0f;
  float m_ChirpStartFreq = 500.0f;
  float m_ChirpEndFreq = 2000.0f;
  float m_ChirpOnTime = 5.0f;
  float m_ChirpOffTime = 0.0f;
  float m_FundamentalFreq = 100.0f;
  int m_HarmonicLevels[kHarmonics] = {};
  bool m_bHarmonicsLogScale = false;
  char m_HarmonicsLogMin = -60;
};

}  // namespace tarvex
