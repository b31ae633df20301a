#include "dsp/CSigGenSettings.h"

namespace tarvex {

CSigGenSettings::CSigGenSettings() {
  static constexpr int kHarmonicDefaults[kHarmonics] = {50, 50, 0, 0, 0, 0, 0, 0};
  Register<bool>("Triangle", &m_bTriangle, false);
  Register<bool>("Log scale", &m_Vol.m_bLogScale, false);
  Register<short>("Log Min", &m_Vol.m_LogMin, -66);
  Register<float>("Level", &m_Vol.m_Level, 25.0f);
  Register<ShapeType>("Shape", &m_Shape, ShapeType::Sine);
  Register<float>("Frequency", &m_Frequency, 1000.0f);
  Register<PhaseDiff>("Phase difference", &m_PhaseDiff, PhaseDiff::InPhase);
  Register<float>("RectPerCent", &m_RectPerCent, 25.0f);
  Register<float>("Chirp start freq", &m_ChirpStartFreq, 500.0f);
  Register<float>("Chirp end freq", &m_ChirpEndFreq, 2000.0f);
  Register<float>("Chirp on time", &m_ChirpOnTime, 5.0f);
  Register<float>("Chirp off time", &m_ChirpOffTime, 0.0f);
  Register<float>("Fundamental frequency", &m_FundamentalFreq, 100.0f);
  Register<int>("Harmonic levels", m_HarmonicLevels, 0, kHarmonics, false, kHarmonicDefaults);
  Register<bool>("Harmonics Log scale", &m_bHarmonicsLogScale, false);
  Register<char>("Harmonics log min", &m_HarmonicsLogMin, -60);
}

}  // namespace tarvex
