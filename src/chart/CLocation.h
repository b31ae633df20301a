#pragma once
// The address of a component (or its icon, or a connection end) in a chart: five 16-bit words.

#include <cstdint>

namespace tarvex {

struct CLocation {
  // Group word of "no location": no component, no analysis point.
  static constexpr std::uint16_t kNone = 127;

  std::uint16_t m_Group;
  std::uint16_t m_SubGroup;
  std::uint16_t m_Series;
  std::uint16_t m_Index;
  // 0 in a component's location; the output or input slot in a connection end.
  std::uint16_t m_Connector = 0;

  // The connector word is 0; every producer of a location sets the other four words.
  CLocation() : m_Group(kNone), m_SubGroup(0), m_Series(0), m_Index(0) {}
  constexpr CLocation(std::uint16_t group, std::uint16_t subGroup, std::uint16_t series,
                      std::uint16_t index, std::uint16_t connector = 0)
      : m_Group(group), m_SubGroup(subGroup), m_Series(series), m_Index(index),
        m_Connector(connector) {}

  bool IsNone() const { return m_Group == kNone; }
  // Same component: group, sub-group, series and index (the connector word is not compared).
  bool SameComponent(const CLocation& o) const {
    return m_Group == o.m_Group && m_SubGroup == o.m_SubGroup && m_Series == o.m_Series &&
           m_Index == o.m_Index;
  }
  friend bool operator==(const CLocation&, const CLocation&) = default;
};

}  // namespace tarvex
