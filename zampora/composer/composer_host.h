// What the composer program does as the composer's host: while the composer shows, it
// keeps the window in portrait form, at least the portrait size and never wider than
// tall (and lets go of that when it disappears), and lets the library
// make its own text editing screen.
#pragma once

#include <memory>
#include <optional>

#include <zampora/text_view_delegate.h>

#include "platform/view_controller.h"

namespace zampora::composer {

class ComposerHost : public ZMPTextViewDelegate {
 public:
  ComposerHost(int portraitWidth, int portraitHeight)
      : portraitWidth_(portraitWidth), portraitHeight_(portraitHeight) {}

  // The navigation controller whose window is kept in portrait.
  void setNavigation(std::weak_ptr<platform::NavigationController> navigation) {
    navigation_ = std::move(navigation);
  }

  void lockOrientation(InterfaceOrientationMask mask,
                       std::optional<InterfaceOrientation> orientation) override;

  bool isLocked() const { return locked_; }

 private:
  int portraitWidth_;
  int portraitHeight_;
  std::weak_ptr<platform::NavigationController> navigation_;
  void keepPortrait();
  bool locked_ = false;
  bool watching_ = false;
  // What the window had before the lock.
  bool savedResizable_ = true;
};

}  // namespace zampora::composer
