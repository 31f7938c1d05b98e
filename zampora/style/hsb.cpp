/*
 * Converts between hue, saturation and brightness and RGB colours. colorWithHSB splits the hue
 * circle into six sectors and builds the channels of its sector from brightness and saturation,
 * and hsbaOf reverses this from the colour's rgba values. With hue 0.25, saturation 1 and
 * brightness 1 the colour is (0.5, 1, 0), and hsbaOf gives hue 0.25 for it again.
 */
#include "style/hsb.h"

#include <algorithm>
#include <cmath>

namespace zampora {

Color colorWithHSB(double hue, double saturation, double brightness, double alpha) {
  const double s = std::clamp(saturation, 0.0, 1.0);
  const double v = std::clamp(brightness, 0.0, 1.0);
  // Wraps any hue into 0...1: −0.25 becomes 0.75.
  double h = hue - std::floor(hue);  // hue 1 (a full turn) is red again
  // An infinite or NaN hue gives NaN here and is read as red.
  if (!std::isfinite(h)) h = 0;
  const double sector = h * 6;
  const double whole = std::floor(sector);
  const double f = sector - whole;
  const double p = v * (1 - s);
  const double q = v * (1 - s * f);
  const double t = v * (1 - s * (1 - f));
  // The modulo catches a hue so close below a whole turn that h rounds to exactly 1, which makes
  // whole 6 and is read as sector 0, red.
  switch (static_cast<int>(whole) % 6) {
    case 0:
      return Color::rgb(v, t, p, alpha);
    case 1:
      return Color::rgb(q, v, p, alpha);
    case 2:
      return Color::rgb(p, v, t, alpha);
    case 3:
      return Color::rgb(p, q, v, alpha);
    case 4:
      // Alpha is passed on as given, without the clamping that saturation and brightness get.
      return Color::rgb(t, p, v, alpha);
    default:
      return Color::rgb(v, p, q, alpha);
  }
}

std::optional<HSBA> hsbaOf(const Color& color) {
  const auto c = color.rgba();
  for (double v : c) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  const double r = c[0], g = c[1], b = c[2];
  const double max = std::max({r, g, b});
  const double min = std::min({r, g, b});
  const double delta = max - min;
  HSBA out;
  out.brightness = max;
  out.alpha = c[3];
  // Black has no saturation, which avoids dividing by zero.
  out.saturation = max > 0 ? delta / max : 0;
  // Greys, where all three channels are equal, keep hue 0.
  if (delta > 0) {
    double h = 0;
    if (max == r) {
      h = (g - b) / delta;
    } else if (max == g) {
      h = 2 + (b - r) / delta;
    } else {
      h = 4 + (r - g) / delta;
    }
    h /= 6;
    // A red-dominant colour with more blue than green comes out negative: (1, 0, 0.5) gives
    // −0.5/6, which becomes 0.9167.
    out.hue = h < 0 ? h + 1 : h;
  }
  return out;
}

}  // namespace zampora
