#include "componentwindows/CCutoffGrid.h"

namespace tarvex {

int CCutoffGrid::Realisable(int f, int stored) const {
  if (f > 0 && f < 20) f = f > stored ? 20 : 0;
  if (f <= 0 || m_Rate == 0) return 0;
  // The nearest whole half period; at least one sample, so a cut-off above the rate cannot
  // ask for a half period of 0.
  auto n = static_cast<std::uint32_t>(static_cast<double>(m_Rate) / (2.0 * f) + 0.5);
  if (n == 0) n = 1;
  return static_cast<int>(m_Rate / (2 * n));
}

int CCutoffGrid::HalfPeriod(int cutoff) const {
  if (cutoff <= 0 || m_Rate == 0) return 0;
  return static_cast<int>(m_Rate / (2u * static_cast<std::uint32_t>(cutoff)));
}

int CCutoffGrid::CutoffOf(int halfPeriod) const {
  if (halfPeriod <= 0) return 0;
  return static_cast<int>(m_Rate / (2u * static_cast<std::uint32_t>(halfPeriod)));
}

CCutoffGrid::Shown CCutoffGrid::Show(int stored) const {
  Shown s;
  s.halfPeriod = HalfPeriod(stored);
  if (s.halfPeriod == 0) return s;
  s.cutoff = static_cast<float>(m_Rate) / (2.0f * static_cast<float>(s.halfPeriod));
  const int step = stored / s.halfPeriod;
  const int q = step > 10 ? 10 : step > 5 ? 5 : step > 2 ? 2 : 1;
  const int t = static_cast<int>(s.cutoff + 0.5f * static_cast<float>(q));
  s.label = t - t % q;
  s.lineSize = step > 1 ? step : 1;
  return s;
}

}  // namespace tarvex
