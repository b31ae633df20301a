#include "chart/CRates.h"

namespace tarvex {

CRates::CRates() {
  m_Rates[0] = 11025;
  m_Rates[1] = 22050;
  m_Rates[2] = 44100;
  for (int i = 3; i < kCount; ++i) m_Rates[i] = static_cast<std::uint32_t>(i * 1000 - 2000);
}

bool CRates::IsValidRate(std::uint32_t rate) const {
  for (const std::uint32_t r : m_Rates)
    if (r == rate) return true;
  return false;
}

bool CRates::IsSubGroupRate(std::int64_t rate) { return rate >= 0 && rate <= kMaxRate; }

}  // namespace tarvex
