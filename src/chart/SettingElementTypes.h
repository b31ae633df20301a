#pragma once
// The enumerated setting element types and the conversions every element type shares: to and
// from floating point by the element's signedness, and truncation toward zero that keeps the
// element's width of low bytes (so out-of-range values wrap, as chart files and sliders expect).

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace tarvex {

// Sound-card driver interface, stored as one signed byte ('$', '%', '&', '\'').
enum class Driver : std::int8_t { None = 36, MME = 37, DirectSound = 38, ASIO = 39 };

// Signal-generator shape, 16-bit.
enum class ShapeType : std::int16_t {
  Sine = 3765, Square = 3766, Rectangle = 3767, Triangle = 3768, Sawtooth = 3769, Noise = 3770,
  Chirp = 3771, Harmonics = 3772
};

// Phase of the signal generator's second output relative to its first, 16-bit.
enum class PhaseDiff : std::int16_t { InPhase = 8484, HalfPeriod = 8485, QuarterPeriod = 8486 };

// Low-frequency filter type, one signed byte ('#', '$').
enum class FilterType : std::int8_t { HighPass = 35, LowPass = 36 };

template <typename T>
struct ElementTraits {
  static_assert(std::is_trivially_copyable_v<T>);
  using Raw = typename std::conditional_t<std::is_enum_v<T>, std::underlying_type<T>, std::type_identity<T>>::type;
  static constexpr bool kIsFloat = std::is_floating_point_v<Raw>;
  static constexpr bool kIsBool = std::is_same_v<Raw, bool>;

  static double ToDouble(T v) {
    if constexpr (std::is_enum_v<T>)
      return static_cast<double>(static_cast<Raw>(v));
    else
      return static_cast<double>(v);
  }

  // The double truncated toward zero to 64 bits (NaN gives 0, out-of-range values saturate).
  static std::int64_t Truncate(double q) {
    if (std::isnan(q)) return 0;
    constexpr double kLimit = 9223372036854775807.0;
    if (q >= kLimit) return std::numeric_limits<std::int64_t>::max();
    if (q <= -kLimit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(q);
  }

  // Stores q: unchanged for float, 1 for any non-zero bool, else truncated with the low bytes kept.
  static T FromDouble(double q) {
    if constexpr (kIsFloat) {
      return static_cast<T>(q);
    } else if constexpr (kIsBool) {
      return q != 0.0;
    } else {
      using Unsigned = std::make_unsigned_t<Raw>;
      const auto low = static_cast<Unsigned>(static_cast<std::uint64_t>(Truncate(q)));
      return static_cast<T>(static_cast<Raw>(low));
    }
  }

  static bool Equal(T a, T b) {
    if constexpr (kIsFloat)
      return a == b || (a != a && b != b);  // two NaNs (a value left unset) are alike
    else
      return static_cast<Raw>(a) == static_cast<Raw>(b);
  }
  static bool IsZero(T v) { return ToDouble(v) == 0.0; }
};

}  // namespace tarvex
