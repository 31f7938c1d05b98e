// Fitting the passage and its reference to the composition: both sizes come down a
// point at a time until the page's text block is no higher than its share of the
// height it is fitted to (the composition's, or that of the picture's text area), and
// the size controls go up to a share of the composition's width.
//
// Each question to the page may run the main loop, during which the screen that owns
// the fitter may close: a fitting checks the screen's life after each question and
// touches nothing more once it has gone.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <zampora/config.h>

#include "kit/protocols.h"
#include "panels/layout_panels.h"
#include "platform/life.h"
#include "platform/object_ref.h"

namespace zampora {

class ZMPTextFitter {
 public:
  // What the fitter works through: the screen's own, read anew at each step (a panel
  // may go while the page is asked).
  struct Text {
    const platform::DelegateRef<KWFontSizeDelegate>* passage = nullptr;
    const platform::DelegateRef<KWFontSizeDelegate>* reference = nullptr;
    const platform::DelegateRef<KWFontFormatDelegate>* geometry = nullptr;
    const platform::Strong<ZMPAlignmentPanelView>* alignment = nullptr;
    // The text block's height on the page (asks the page).
    std::function<double()> blockHeight;
    // The composition's width in page pixels.
    std::function<double()> width;
    // Expires when the screen goes.
    std::function<std::weak_ptr<void>()> life;
  };

  explicit ZMPTextFitter(Text text) : text_(std::move(text)) {}

  // The text box's width on a composition `width` wide, in whole pixels as the page
  // takes it.
  static std::int64_t textBoxWidth(double width);

  // Shrinks the text until the block takes at most its share of the composition's
  // height.
  void fitToComposition();
  // Puts the box on `area` (shares of the composition's width) and shrinks the text
  // until the block takes at most its share of the area's height. A copy: the
  // configuration may change while the page is asked.
  void fitToArea(ZMPTextArea area);
  // The size controls' maxima from the composition's width.
  void setSizeMaxima();

 private:
  // The loop of the size fitting against `limit`; false when the screen went away
  // during a page query.
  bool shrinkUntil(double limit);

  Text text_;
};

}  // namespace zampora
