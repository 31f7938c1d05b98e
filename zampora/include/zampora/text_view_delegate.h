#pragma once

#include <memory>
#include <optional>

#include <zampora/orientation.h>

namespace zampora {

// The composer's text editing screen; defined by the composer's UI layer, made for a
// host by makeEditTextViewController (<zampora/text_editor.h>).
class EditTextBaseViewController;

// Implemented by the host: locks the orientation while the composer shows and may supply
// its own text editing screen. Both operations are optional; the defaults do nothing.
class ZMPTextViewDelegate {
 public:
  virtual ~ZMPTextViewDelegate() = default;
  // The editing screen to show on a double tap; none lets the composer make its own.
  virtual std::shared_ptr<EditTextBaseViewController> getTextViewController() { return nullptr; }
  virtual void lockOrientation(InterfaceOrientationMask mask,
                               std::optional<InterfaceOrientation> orientation) {
    (void)mask;
    (void)orientation;
  }
};

}  // namespace zampora
