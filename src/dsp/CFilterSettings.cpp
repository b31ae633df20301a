#include "dsp/CFilterSettings.h"

namespace tarvex {

CFilterSettings::CFilterSettings() {
  Register<char>("Number of bands", &m_NumberOfBands, 9);
  Register<unsigned char>("Band Levels", m_BandLevels, 100, kBands);
  Register<unsigned char>("Filter length", &m_FilterLength, 33);
  Register<unsigned char>("Sharpness", &m_Sharpness, 50);
  Register<bool>("Log scale", &m_bLogScale, false);
  Register<char>("Log min", &m_LogMin, -60);
}

}  // namespace tarvex
