#include "dsp/CAmplify.h"

#include <emmintrin.h>

#include <cmath>

namespace tarvex {

void CAmplify::Process() {
  const float level = m_Level;
  m_Out[0] = level * m_In[0];
  if (m_InChannels > 1) m_Out[1] = level * m_In[1];
}

void CAmplify::ProcessBlock(const float* input, float* output, int frames) {
  if (frames <= 0) return;
  const float level = m_Level;
  const __m128 gain = _mm_set1_ps(level);
  const int values = 2 * frames;
  int v = 0;
  if (m_InChannels > 1) {
    // Each value is one float multiply, as in the frame call: four at a time.
    for (; v + 4 <= values; v += 4)
      _mm_storeu_ps(output + v, _mm_mul_ps(gain, _mm_loadu_ps(input + v)));
    for (; v < values; ++v) output[v] = level * input[v];
  } else {
    // One channel: the second value of every frame is a cleared 0.
    const __m128 firstOnly = _mm_castsi128_ps(_mm_set_epi32(0, -1, 0, -1));
    for (; v + 4 <= values; v += 4)
      _mm_storeu_ps(output + v,
                    _mm_and_ps(firstOnly, _mm_mul_ps(gain, _mm_loadu_ps(input + v))));
    for (; v < values; v += 2) {
      output[v] = level * input[v];
      output[v + 1] = 0.0f;
    }
  }
  m_Out[0] = output[values - 2];
  m_Out[1] = output[values - 1];
}

void CAmplify::SettingsChanged(CBaseSettingInfo* info) {
  (void)info;
  const CVolSettings& s = *m_pSettings;
  // "Log minimum" is for the editor's scale only; the gain has no floor.
  m_Level = s.m_bLogScale ? static_cast<float>(std::pow(10.0, 0.05 * static_cast<double>(s.m_Level)))
                          : static_cast<float>(0.01 * static_cast<double>(s.m_Level));
}

}  // namespace tarvex
