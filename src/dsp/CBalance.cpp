#include "dsp/CBalance.h"

#include <emmintrin.h>

#include <cstring>

namespace tarvex {

void CBalance::Process() {
  const float s = static_cast<float>(0.01 * static_cast<double>(m_pSettings->m_Level));
  m_Out[0] = static_cast<float>(static_cast<double>(s) * m_In[0]);
  m_Out[1] = static_cast<float>((2.0 - static_cast<double>(s)) * m_In[1]);
}

void CBalance::ProcessBlock(const float* input, float* output, int frames) {
  if (frames <= 0) return;
  const float s = static_cast<float>(0.01 * static_cast<double>(m_pSettings->m_Level));
  // (s, 2 - s) times (left, right) in double, each rounded to float: the frame call's operations.
  const __m128d factors = _mm_set_pd(2.0 - static_cast<double>(s), static_cast<double>(s));
  for (int i = 0; i < frames; ++i) {
    double bits;  // the frame's two floats, moved as one 8-byte value
    std::memcpy(&bits, input + 2 * i, sizeof bits);
    const __m128 pair = _mm_castpd_ps(_mm_set_sd(bits));
    const __m128 result = _mm_cvtpd_ps(_mm_mul_pd(factors, _mm_cvtps_pd(pair)));
    bits = _mm_cvtsd_f64(_mm_castps_pd(result));
    std::memcpy(output + 2 * i, &bits, sizeof bits);
  }
  m_Out[0] = output[2 * frames - 2];
  m_Out[1] = output[2 * frames - 1];
}

}  // namespace tarvex
