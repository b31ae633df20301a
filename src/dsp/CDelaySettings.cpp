#include "dsp/CDelaySettings.h"

namespace tarvex {

CDelaySettings::CDelaySettings() {
  Register<float>("Delay", &m_Delay, 3.0f);
  Register<float>("MaxDelay", &m_MaxDelay, 10.0f);
}

CReverbSettings::CReverbSettings() {
  // 100, then each level the previous one truncated and halved: 100, 50, 25, 12, 6, 3, 1, 0, 0.
  float levels[kTaps];
  int level = 100;
  for (float& l : levels) {
    l = static_cast<float>(level);
    level /= 2;
  }
  Register<unsigned int>("number of echoes", &m_NumberOfEchoes, 9);
  Register<float>("Delay", &m_Delay, 100.0f);
  Register<float>("Levels", m_Levels, 0.0f, kTaps, false, levels);
}

}  // namespace tarvex
