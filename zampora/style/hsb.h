// Hue, saturation and brightness: the coordinates of the colour picker's field and
// strip, converted to and from RGB colours.
#pragma once

#include <optional>

#include <zampora/color.h>

namespace zampora {

struct HSBA {
  double hue = 0, saturation = 0, brightness = 0, alpha = 1;
};

// The RGB colour of a hue, saturation and brightness (each 0...1; hue 1 is hue 0 again).
Color colorWithHSB(double hue, double saturation, double brightness, double alpha = 1.0);

// A colour split into hue, saturation, brightness and alpha; nothing when its components
// are not all finite numbers.
std::optional<HSBA> hsbaOf(const Color& color);

}  // namespace zampora
