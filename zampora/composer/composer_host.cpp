#include "composer_host.h"

namespace zampora::composer {

void ComposerHost::lockOrientation(InterfaceOrientationMask mask,
                                   std::optional<InterfaceOrientation> orientation) {
  auto navigation = navigation_.lock();
  if (!navigation) return;
  Gtk::Window& window = navigation->window();
  // A desktop window has no orientation: portrait only means a portrait size that the
  // user cannot change while the composer shows.
  const bool portraitOnly = mask == orientation_mask::portrait ||
                            (orientation && *orientation == InterfaceOrientation::portrait &&
                             (mask & orientation_mask::landscape) == 0);
  if (portraitOnly) {
    if (!locked_) {
      savedResizable_ = window.get_resizable();
      window.get_default_size(savedWidth_, savedHeight_);
    }
    locked_ = true;
    window.set_default_size(portraitWidth_, portraitHeight_);
    window.set_size_request(portraitWidth_, portraitHeight_);
    window.set_resizable(false);
    return;
  }
  if (!locked_) return;
  locked_ = false;
  window.set_size_request(-1, -1);
  window.set_resizable(savedResizable_);
  if (savedWidth_ > 0 && savedHeight_ > 0) window.set_default_size(savedWidth_, savedHeight_);
}

}  // namespace zampora::composer
