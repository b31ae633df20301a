#pragma once
// The display records and enumerations shared by the graphs and their windows.

#include <cstdint>

namespace tarvex {

// Analysis window of the spectrum's transform.
enum class WindowType : std::uint16_t {
  Flat = 4677, Hanning = 4678, Hamming = 4679, Blackman = 4680,
  Kaiser50 = 4681, Kaiser70 = 4682, Kaiser90 = 4683
};

// Where the oscilloscope's trigger point sits on screen; None for the spectrum.
enum class TrigPosition : std::int32_t { None = 297655, Left = 297656, Right = 297657, Centre = 297658 };

enum class TrigMode : std::uint16_t { Continuous = 8443, ReTrigger = 8444, Single = 8445 };

// The display record of a graph; the graph keeps an active and a requested copy.
struct GraphSettings {
  std::int32_t m_BlockLength = 0;
  bool m_bXLog = false;
  float m_XStart = 0.0f;
  std::int32_t m_XDivisions = 0;
  float m_VertGain = 1.0f;
  bool m_bYLog = false;
  std::int32_t m_LogMax = 0;
  std::int32_t m_LogMin = 0;
  std::int32_t m_HorzDivisions = 0;
  bool m_bInterpolate = false;
  TrigPosition m_TrigPosition = TrigPosition::None;
  bool m_bPeak = false;
  std::int32_t m_TrigChannel = 0;  // counted from 1; -1 none
  std::int32_t m_SampleRate = 0;   // 0: no signal
};

// The oscilloscope's trigger record.
struct TriggerSettings {
  float m_MsPerDiv = 1.0f;
  bool m_bPosEdge = true;
  TrigMode m_Mode = TrigMode::Continuous;
  std::int32_t m_Level = 0;  // percent of the amplitude range, -95 to 95
};

}  // namespace tarvex
