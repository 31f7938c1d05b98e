#include "composer_host.h"

namespace zampora::composer {

void ComposerHost::lockOrientation(InterfaceOrientationMask mask,
                                   std::optional<InterfaceOrientation> orientation) {
  auto navigation = navigation_.lock();
  if (!navigation) return;
  Gtk::Window& window = navigation->window();
  // A desktop window has no orientation: portrait only means a portrait form.
  const bool portraitOnly = mask == orientation_mask::portrait ||
                            (orientation && *orientation == InterfaceOrientation::portrait &&
                             (mask & orientation_mask::landscape) == 0);
  if (portraitOnly) {
    if (!locked_) savedResizable_ = window.get_resizable();
    locked_ = true;
    // Portrait on a desktop: at least the portrait size, larger as the user likes, but
    // never wider than tall.
    window.set_size_request(portraitWidth_, portraitHeight_);
    window.set_resizable(true);
    int width = 0, height = 0;
    window.get_default_size(width, height);
    if (width < portraitWidth_ || height < portraitHeight_) {
      window.set_default_size(portraitWidth_, portraitHeight_);
    }
    if (!watching_) {
      watching_ = true;
      window.property_default_width().signal_changed().connect([this] { keepPortrait(); });
      window.property_default_height().signal_changed().connect([this] { keepPortrait(); });
    }
    return;
  }
  if (!locked_) return;
  locked_ = false;
  // The size the user gave the window stays: the text editor shows at it too.
  window.set_size_request(-1, -1);
  window.set_resizable(savedResizable_);
}

void ComposerHost::keepPortrait() {
  auto navigation = navigation_.lock();
  if (!navigation || !locked_) return;
  Gtk::Window& window = navigation->window();
  int width = 0, height = 0;
  window.get_default_size(width, height);
  // A window made wider than tall grows as tall as it is wide.
  if (width > height) window.set_default_size(width, width);
}

}  // namespace zampora::composer
