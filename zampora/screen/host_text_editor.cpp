#include <gtk/gtk.h>

#include <zampora/text_editor.h>

#include "screen/edit_text_view_controller.h"

namespace zampora {
namespace {

// The editing screen whose only change is where its editor comes from; the host has
// no header of the screen itself, so it hands over a function instead of a subclass.
class HostTextEditScreen final : public EditTextBaseViewController {
 public:
  explicit HostTextEditScreen(std::function<GtkTextView*()> makeTextView)
      : makeTextView_(std::move(makeTextView)) {}

  Gtk::TextView* getTextView() override {
    GtkTextView* own = makeTextView_ ? makeTextView_() : nullptr;
    if (!own) return EditTextBaseViewController::getTextView();
    // The wrapper belongs to the widget: it goes when the widget does.
    return Glib::wrap(own);
  }

 private:
  std::function<GtkTextView*()> makeTextView_;
};

}  // namespace

std::shared_ptr<EditTextBaseViewController> makeEditTextViewController(
    std::function<GtkTextView*()> makeTextView) {
  return std::make_shared<HostTextEditScreen>(std::move(makeTextView));
}

}  // namespace zampora
