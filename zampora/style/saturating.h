#pragma once

// Whole numbers from the doubles of geometry and sliders, as the composer's arithmetic
// takes them (Int(x)): truncated toward zero; a value out of range saturates instead of
// being undefined behaviour.

#include <cmath>
#include <cstdint>
#include <limits>

namespace zampora {

// NaN gives 0; a value at or beyond ±2^63 gives the limit on its side.
inline std::int64_t truncatedInt64(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (x <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(x);
}

}  // namespace zampora
