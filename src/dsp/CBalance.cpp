#include "dsp/CBalance.h"

namespace tarvex {

void CBalance::Process() {
  const float s = static_cast<float>(0.01 * static_cast<double>(m_pSettings->m_Level));
  m_Out[0] = static_cast<float>(static_cast<double>(s) * m_In[0]);
  m_Out[1] = static_cast<float>((2.0 - static_cast<double>(s)) * m_In[1]);
}

}  // namespace tarvex
