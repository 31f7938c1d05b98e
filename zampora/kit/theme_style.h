// The theme's colours on the toolkit's controls: the slider and toggle stylings the
// panels share, and theme colours as drawing colours.
#pragma once

#include <optional>

#include <zampora/color.h>

#include "platform/button.h"
#include "platform/slider.h"

namespace zampora {

std::optional<platform::RGBA> rgbaOf(const std::optional<Color>& colour);

// Tint, thumb and the track left of the thumb in the theme's tintColor, the track right
// of it in accentColor (read at the moment of use).
void applySliderStyling(platform::Slider& slider);

// A toggle that is on is tinted with tintColor, one that is off with accentColor.
void applyToggleStyling(platform::Button& toggle, bool on);

}  // namespace zampora
