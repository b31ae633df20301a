#pragma once
// Settings of the sound-card input and output: driver interface and device, PCM format, JACK
// buffer size and channel mask, on/off, and the input level block.

#include "chart/CVolSettings.h"

namespace tarvex {

class CCardSettings : public CTemplateSettings<CCardSettings> {
 public:
  static constexpr int kMaskBytes = 4;
  // Descriptors 0 to 2 are the level block: "Log scale", "Log Min", "Level".
  static constexpr int kLevelSettings = 3;
  CCardSettings();

  // The setting indexes of "Driver index" and "Driver type", taken as they are registered.
  int m_DriverIndexSetting = -1;
  int m_DriverTypeSetting = -1;

  CVolSettings m_Vol;
  bool m_bOff = false;  // "On": 0 = switched on (runs), non-zero = switched off
  unsigned char m_BitsPerSample = 16;
  unsigned char m_NumChannels = 2;
  unsigned char m_DriverIndex = 0;
  Driver m_DriverType = Driver::MME;
  int m_AsioBufferSize = 0;  // 0: the driver's preferred size
  // Bit i (byte i / 8, bit i % 8) selects channel i of the low-latency driver.
  char m_AsioChannels[kMaskBytes] = {};
};

}  // namespace tarvex
