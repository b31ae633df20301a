#include "chart/CChartFileStream.h"

namespace tarvex {

std::size_t EncodeVarLen(std::uint32_t value, std::uint8_t* buffer) {
  value &= kVarLenMask;
  std::uint8_t groups[kMaxVarLenBytes];
  std::size_t n = 0;
  do {
    groups[n++] = static_cast<std::uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t group = groups[n - 1 - i];
    buffer[i] = i + 1 < n ? static_cast<std::uint8_t>(group | 0x80) : group;
  }
  return n;
}

std::uint8_t CLocationDiff::Mask() const {
  std::uint8_t mask = 0;
  if (group) mask |= kMaskGroup;
  if (subGroup || series) mask |= kMaskSubGroupSeries;
  if (index) mask |= kMaskIndex;
  if (connector) mask |= kMaskConnector;
  return mask;
}

CLocationDiff CChartFileStream::DiffFromPrevious(const CLocation& location) const {
  const CLocation& p = m_State.m_PrevLocation;
  return {location.m_Group != p.m_Group, location.m_SubGroup != p.m_SubGroup,
          location.m_Series != p.m_Series, location.m_Index != p.m_Index,
          location.m_Connector != p.m_Connector};
}

}  // namespace tarvex
