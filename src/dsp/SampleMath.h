#pragma once
// Conversions shared by the signal components: truncation toward zero that saturates instead of
// overflowing (settings may come from damaged chart files), and the sample-frame counts derived
// from a rate and a time.

#include <cmath>
#include <cstdint>
#include <limits>

namespace tarvex {

// The double truncated toward zero into [lo, hi]; NaN gives lo.
template <typename I>
constexpr I TruncClamp(double v, I lo = std::numeric_limits<I>::min(),
                       I hi = std::numeric_limits<I>::max()) {
  if (!(v >= static_cast<double>(lo))) return lo;
  if (v >= static_cast<double>(hi)) return hi;
  return static_cast<I>(v);
}

inline std::int32_t TruncToInt32(double v) { return TruncClamp<std::int32_t>(v); }
inline std::uint32_t TruncToUInt32(double v) { return TruncClamp<std::uint32_t>(v); }

}  // namespace tarvex
