// Hue, saturation and brightness to RGB by the closed form, written differently from the
// library's sector switch, so that a slip in either shows: the core tests check the
// conversions with it, the colour panels' tests the pixels they draw.
#pragma once

#include <algorithm>
#include <cmath>

namespace zmptest {

struct RGBd {
  double r, g, b;
};

inline RGBd referenceRGB(double h, double s, double v) {
  auto channel = [&](double n) {
    const double k = std::fmod(n + h * 6, 6.0);
    return v - v * s * std::max(0.0, std::min({k, 4 - k, 1.0}));
  };
  return {channel(5), channel(3), channel(1)};
}

}  // namespace zmptest
