/*
 * Converts theme colours to drawing colours and styles sliders and toggles, reading ZMPConfig's
 * theme on every call so a theme change shows at the next styling.
 */
#include "kit/theme_style.h"

#include <zampora/config.h>

namespace zampora {

std::optional<platform::RGBA> rgbaOf(const std::optional<Color>& colour) {
  // A colour the theme leaves unset stays unset, so the control setters receive nullopt.
  if (!colour) return std::nullopt;
  return colour->rgba();
}

void applySliderStyling(platform::Slider& slider) {
  const auto& theme = ZMPConfig::instance().theme;
  slider.setTintColor(rgbaOf(theme.tintColor));
  slider.setThumbTintColor(rgbaOf(theme.tintColor));
  slider.setMinimumTrackTintColor(rgbaOf(theme.tintColor));
  slider.setMaximumTrackTintColor(rgbaOf(theme.accentColor));
}

void applyToggleStyling(platform::Button& toggle, bool on) {
  const auto& theme = ZMPConfig::instance().theme;
  toggle.setSelected(on);
  toggle.setTintColor(rgbaOf(on ? theme.tintColor : theme.accentColor));
}

}  // namespace zampora
