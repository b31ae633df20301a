#include "devices/CCardSettings.h"

namespace tarvex {

CCardSettings::CCardSettings() {
  Register<bool>("Log scale", &m_Vol.m_bLogScale, false);
  Register<short>("Log Min", &m_Vol.m_LogMin, -66);
  Register<float>("Level", &m_Vol.m_Level, 25.0f);
  Register<unsigned char>("Bits per sample", &m_BitsPerSample, 16);
  Register<unsigned char>("Number of channels", &m_NumChannels, 2);
  m_DriverIndexSetting = Register<unsigned char>("Driver index", &m_DriverIndex, 0)->m_Index;
  Register<int>("ASIO Buffer size", &m_AsioBufferSize, 0);
  Register<bool>("On", &m_bOff, false);
  m_DriverTypeSetting = Register<Driver>("Driver type", &m_DriverType, Driver::MME)->m_Index;
  Register<char>("ASIO channels", m_AsioChannels, 0, kMaskBytes);
  // A new card uses channels 0 and 1, while the default mask stays empty: the mask therefore
  // always differs from its default and is always stored.
  m_AsioChannels[0] = 3;
}

}  // namespace tarvex
