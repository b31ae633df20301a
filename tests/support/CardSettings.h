#pragma once
// Sound-card settings the tests start from.

#include "devices/CCardSettings.h"

namespace tarvex::test {

// A switched-on card on the first ASIO driver's first port, at unity level.
inline void MakeAsioCard(CCardSettings& s) {
  s.m_DriverType = Driver::ASIO;
  s.m_DriverIndex = 0;
  s.m_bOff = false;
  s.m_AsioBufferSize = 0;
  s.m_AsioChannels[0] = 0b01;  // the first port
  s.m_Vol.m_bLogScale = false;
  s.m_Vol.m_Level = 100.0f;
}

}  // namespace tarvex::test
