/*
 * Fits the passage and reference to the composition through the accessors in Text. It lowers both
 * font sizes one point at a time, asking the page for the block's height after each step, and it
 * places the text box on a picture's text area. Every page question may let the screen close. So
 * each method takes the screen's life first, checks it after each question, and rereads the panels
 * through their references on every step.
 */
#include "screen/text_fitter.h"

#include "render/text_fitting.h"
#include "style/saturating.h"

namespace zampora {

std::int64_t ZMPTextFitter::textBoxWidth(double width) {
  // Truncates first and divides last in whole numbers: a width of 1080.9 counts as 1080, and the
  // product with textBoxPercent is then cut down by integer division.
  return truncatedInt64(width) * textBoxPercent / 100;
}

bool ZMPTextFitter::shrinkUntil(double limit) {
  // Taken once before the loop, so the loop can tell that the screen closed during any of its page
  // questions.
  const std::weak_ptr<void> weak = text_.life();
  for (;;) {
    auto* passage = text_.passage->get();
    if (!passage) return true;
    const float size = passage->getFontSize();
    // A passage already at its minimum ends the fitting as done, even if the block is still too
    // high.
    if (size <= passage->getFontSizeMinimum()) return true;
    passage->setFontSize(size - 1);
    if (auto* reference = text_.reference->get()) {
      const float r = reference->getFontSize();
      // The reference stopping at fitFloor ends the fitting after the passage has already come
      // down a point in that round.
      if (r <= fitFloor) return true;
      reference->setFontSize(r - 1);
    }
    const double h = text_.blockHeight();
    if (weak.expired()) return false;  // closed while the page was asked
    if (h <= limit) return true;
  }
}

void ZMPTextFitter::fitToComposition() {
  const std::weak_ptr<void> weak = text_.life();
  const double h = text_.blockHeight();
  if (weak.expired()) return;
  // The height limit is fitHeightShare times the composition's width, and a block already within
  // it changes nothing.
  const double limit = text_.width() * fitHeightShare;
  if (h <= limit) return;
  shrinkUntil(limit);
}

void ZMPTextFitter::fitToArea(ZMPTextArea area) {
  const double w = text_.width();
  const std::weak_ptr<void> weak = text_.life();
  const std::int64_t divWidth = truncatedInt64(w * area.width);
  if (auto* alignment = text_.alignment->get()) {
    alignment->setDivWidth(divWidth);
    // Takes half the spare width away from the area's left edge: with w 1000, left 0.1 and width
    // 0.5, the div is 500 wide and the margin is 100 − 250 = −150.
    alignment->setDivLeftMargin(truncatedInt64(w * area.left) - (truncatedInt64(w) - divWidth) / 2);
  }
  if (auto* geometry = text_.geometry->get()) {
    geometry->setDivTopMargin(truncatedInt64(w * area.top));
    // Setting the top margin may ask the page, so the screen's life is checked before going on.
    if (weak.expired()) return;
  }
  const double limit = w * area.height * fitHeightShare;
  const double h = text_.blockHeight();
  if (weak.expired()) return;
  if (h > limit) shrinkUntil(limit);
}

void ZMPTextFitter::setSizeMaxima() {
  // One maximum, width divided by fontSizeMaximumDivisor, serves both the passage and the
  // reference controls.
  const auto maximum = static_cast<float>(text_.width() / fontSizeMaximumDivisor);
  if (auto* passage = text_.passage->get()) passage->setFontSizeMaximum(maximum);
  if (auto* reference = text_.reference->get()) reference->setFontSizeMaximum(maximum);
}

}  // namespace zampora
