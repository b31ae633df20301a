#pragma once
// The table of sample rates the program offers: 11025, 22050, 44100, then 1000 to 100000 Hz in
// steps of 1000 (devices are probed, and rates offered, in this order).

#include <array>
#include <cstdint>

namespace tarvex {

class CRates {
 public:
  static constexpr int kCount = 103;
  static constexpr std::int64_t kMaxRate = 100000;

  CRates();
  // Whether the rate is one of the table's entries.
  bool IsValidRate(std::uint32_t rate) const;
  // Whether a sub-group may hold the rate: 0 (none) or 1 to kMaxRate, the range of the WAV files
  // a read-file or write-file gives its sub-group. A chart file or a recorded change with any
  // other rate is refused, before a component sizes tables by it.
  static bool IsSubGroupRate(std::int64_t rate);
  const std::array<std::uint32_t, kCount>& Rates() const { return m_Rates; }

 private:
  std::array<std::uint32_t, kCount> m_Rates{};
};

}  // namespace tarvex
