#pragma once

#include <optional>

#include <zampora/color.h>
#include <zampora/config.h>

namespace zampora {

// How a navigation bar looks in one state (standard or scrolled to the edge). Text
// attributes are reduced to their foreground colour; none means "not set".
struct ZMPNavBarAppearance {
  bool opaque = false;
  std::optional<Color> backgroundColor;
  // Normal-state title colour of the plain and the done bar buttons.
  std::optional<Color> buttonTitleColor;
  std::optional<Color> titleColor;
  std::optional<Color> largeTitleColor;
  bool operator==(const ZMPNavBarAppearance&) const = default;
};

// The colour state of a navigation bar that the theme styles. The screen that owns the
// bar's widget applies these values to it.
struct ZMPNavigationBar {
  std::optional<Color> titleColor;       // the bar's own title attributes, if any
  std::optional<Color> largeTitleColor;  // the bar's own large-title attributes, if any
  std::optional<ZMPNavBarAppearance> standardAppearance;
  std::optional<ZMPNavBarAppearance> scrollEdgeAppearance;
  bool translucent = true;
  std::optional<Color> tintColor;
  std::optional<Color> barTintColor;
  bool operator==(const ZMPNavigationBar&) const = default;
};

// Styles `navBar` with `theme`: title colour navTitleColor (white when none), an opaque
// appearance on contrastColor for both states, not translucent, tint the title colour and
// bar tint contrastColor.
void formatNavbar(const ZMPTheme& theme, ZMPNavigationBar& navBar);

// A new opaque appearance on contrastColor whose bar buttons use `tintColor`. It keeps the
// bar's own large-title and title colours; a bar without a title colour gets accentColor,
// both in the appearance and on the bar itself.
ZMPNavBarAppearance getNavAppearance(const ZMPTheme& theme, ZMPNavigationBar& navBar,
                                     const std::optional<Color>& tintColor);

}  // namespace zampora
