/*
 * Styles a navigation bar from a theme. getNavAppearance builds one opaque appearance on the
 * theme's contrast color, and formatNavbar uses it both standard and at the scroll edge, then sets
 * the bar's tint and bar tint colors.
 */
#include <zampora/nav_bar.h>

namespace zampora {

ZMPNavBarAppearance getNavAppearance(const ZMPTheme& theme, ZMPNavigationBar& navBar,
                                     const std::optional<Color>& tintColor) {
  ZMPNavBarAppearance appearance;
  appearance.opaque = true;
  appearance.backgroundColor = theme.contrastColor;
  appearance.buttonTitleColor = tintColor;
  if (navBar.largeTitleColor) appearance.largeTitleColor = navBar.largeTitleColor;
  if (navBar.titleColor) {
    appearance.titleColor = navBar.titleColor;
  } else {
    appearance.titleColor = theme.accentColor;
    // Writing the accent back means a later call finds a title color set and keeps it, even after
    // the theme's accent changes.
    navBar.titleColor = theme.accentColor;
  }
  return appearance;
}

void formatNavbar(const ZMPTheme& theme, ZMPNavigationBar& navBar) {
  const Color titleColor = theme.navTitleColor ? *theme.navTitleColor : Color::white();
  const ZMPNavBarAppearance appearance = getNavAppearance(theme, navBar, titleColor);
  navBar.standardAppearance = appearance;
  navBar.scrollEdgeAppearance = appearance;
  navBar.translucent = false;
  navBar.tintColor = titleColor;
  navBar.barTintColor = theme.contrastColor;
}

}  // namespace zampora
