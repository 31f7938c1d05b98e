#pragma once

// The composer's text editing screen with a text view of the host's, for a host's
// ZMPTextViewDelegate::getTextViewController:
//
//   std::shared_ptr<zampora::EditTextBaseViewController> getTextViewController() override {
//     return zampora::makeEditTextViewController([] {
//       return GTK_TEXT_VIEW(gtk_text_view_new());  // the host's own editor
//     });
//   }
//
// Part of the full library (the composer's user interface), like <zampora/composer.h>.

#include <functional>
#include <memory>

#include <zampora/text_view_delegate.h>

typedef struct _GtkTextView GtkTextView;

namespace zampora {

// A new editing screen that asks `makeTextView` for its editor once, when it loads. The
// answer is a new text view not inside another widget yet (a floating reference is
// fine; the screen takes it); the screen makes it editable, styles it, places it and
// fills it with the passage and reference. An empty function, or a function answering
// nothing, gives the composer's own editor.
std::shared_ptr<EditTextBaseViewController> makeEditTextViewController(
    std::function<GtkTextView*()> makeTextView);

}  // namespace zampora
