/*
 * Drives two style panels that turn slider and button input into CSS properties sent to the format
 * delegate. The alignment panel tracks the text block's width, line height and left and top
 * margins in pixels. It keeps the block inside the picture by clamping against imageWidth_, and it
 * asks the delegate for the block's height when it places it vertically. That height query can
 * outlive the panel, so every caller checks the panel's life afterwards and fetches the delegate
 * again. The shadow panel builds text-shadow values from its size slider and the selected button's
 * tag.
 */
#include "panels/layout_panels.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kit/theme_style.h"
#include "render/text_fitting.h"
#include "style/saturating.h"

namespace zampora {

using platform::ActionEvent;
using platform::Button;
using platform::Slider;

namespace {

// Formats a value such as 30 as "30px".
std::string px(std::int64_t n) { return std::to_string(n) + "px"; }

}  // namespace

// --- alignment panel ------------------------------------------------------------------

void ZMPAlignmentPanelView::connectOutlets(platform::Outlets& outlets) {
  ZMPBasePanelView::connectOutlets(outlets);
  outlets.outlet("lineSpacingSlider", lineSpacingSlider);
  outlets.outlet("textWidthSlider", textWidthSlider);
  outlets.action("handleJustificationButtonTap:", [this](const ActionEvent& e) {
    if (auto* b = dynamic_cast<Button*>(e.senderWidget())) handleJustificationButtonTap(*b);
  });
  outlets.action("lineSpacingValueChanged:", [this](const ActionEvent& e) {
    if (auto* s = dynamic_cast<Slider*>(e.senderWidget())) lineSpacingValueChanged(*s);
  });
  outlets.action("textWidthValueChanged:", [this](const ActionEvent& e) {
    if (auto* s = dynamic_cast<Slider*>(e.senderWidget())) textWidthValueChanged(*s);
  });
}

void ZMPAlignmentPanelView::setImageWidth(double width) {
  imageWidth_ = width;
  // Truncated toward zero. The slider below gets the same width, not truncated.
  divWidth = truncatedInt64(imageWidth_ * textBoxPercent / 100);
  if (textWidthSlider) {
    textWidthSlider->setMaximumValue(static_cast<float>(imageWidth_));
    textWidthSlider->setValue(static_cast<float>(imageWidth_ * textBoxPercent / 100));
  }
}

void ZMPAlignmentPanelView::handleJustificationButtonTap(Button& sender) {
  const char* value = nullptr;
  // Tags 100, 101 and 102 map to left, center and right. Any other tag sends nothing.
  switch (sender.tag()) {
    case 100:
      value = "left";
      break;
    case 101:
      value = "center";
      break;
    case 102:
      value = "right";
      break;
    default:
      return;
  }
  if (auto* d = delegate.get()) d->setStyle(CSSProperty::textAlign, value, TextSection::both);
}

void ZMPAlignmentPanelView::lineSpacingValueChanged(Slider& sender) {
  const std::int64_t n = truncatedInt64(sender.value());
  lineHeight = n;
  if (auto* d = delegate.get()) d->setStyle(CSSProperty::lineHeight, px(n), TextSection::both);
}

void ZMPAlignmentPanelView::textWidthValueChanged(Slider& sender) {
  setDivWidth(truncatedInt64(sender.value()));
}

void ZMPAlignmentPanelView::setLineHeightFromFontSize(std::int64_t fontSize) {
  // A font size of 20 gives a line height of 30. The slider is moved to match so that it agrees
  // with the page.
  lineHeight = fontSize + 10;
  if (auto* d = delegate.get()) {
    d->setStyle(CSSProperty::lineHeight, px(lineHeight), TextSection::both);
  }
  if (lineSpacingSlider) lineSpacingSlider->setValue(static_cast<float>(lineHeight));
}

void ZMPAlignmentPanelView::setDivWidth(std::int64_t newWidth) {
  const std::int64_t p = truncatedInt64(imageWidth_);
  const std::int64_t margin = divLeftMargin < 0 ? -divLeftMargin : divLeftMargin;
  // The width is capped so the block plus its offset stays within the picture. With imageWidth_
  // 320 and divLeftMargin −30, a request for 400 becomes 290.
  divWidth = std::min(newWidth, p - margin);
  if (auto* d = delegate.get()) {
    d->setStyle(CSSProperty::maxWidth, std::to_string(divWidth), TextSection::div);
  }
  // The left margin depends on divWidth, so it is sent again after every width change.
  leftMarginUpdate();
}

void ZMPAlignmentPanelView::setDivLeftMargin(std::int64_t newMargin) {
  const std::int64_t p = truncatedInt64(imageWidth_);
  const std::int64_t half = (p - divWidth) / 2;
  // The offset is clamped to half the free width on either side. With imageWidth_ 320 and divWidth
  // 200, half is 60, so 90 becomes 60 and −90 becomes −60.
  if (newMargin > half) {
    divLeftMargin = half;
  } else if (newMargin < -half) {
    divLeftMargin = -half;
  } else {
    divLeftMargin = newMargin;
  }
  leftMarginUpdate();
}

void ZMPAlignmentPanelView::setDivTopMargin(std::int64_t newMargin) {
  auto* d = delegate.get();
  if (!d) return;
  // The height query runs the main loop: this panel may be gone when it returns.
  auto life = platform::lifeOf(*this);
  const std::int64_t h = truncatedInt64(d->getDivHeight());
  if (life.expired()) return;
  const std::int64_t c = divTopMargin;
  // The page measures the box itself, without the margin above it: the box's height is
  // h. (Taking off the current margin as well would let each drag downwards add its
  // full step again, so the box could be dragged off the bottom of the picture.)
  const std::int64_t block = h;
  const auto v = truncatedInt64(static_cast<float>(imageWidth_));
  // When the block is taller than the room, the bound is the current margin, so a drag can move it
  // up but not further down.
  const std::int64_t bound = block > v ? c : v - block;
  const std::int64_t result = newMargin < 0 ? 0 : std::min(newMargin, bound);
  divTopMargin = result;
  // A result of 0 is stored but not sent to the page.
  if (result >= 1) {
    if (auto* again = delegate.get()) again->setBodyStyle(CSSProperty::marginTop, px(result));
  }
}

void ZMPAlignmentPanelView::keepBlockOnPicture() {
  auto* d = delegate.get();
  if (!d) return;
  auto life = platform::lifeOf(*this);
  // This height query runs the main loop, as in setDivTopMargin, hence the life check that follows
  // it.
  const std::int64_t h = truncatedInt64(d->getDivHeight());
  if (life.expired()) return;
  const auto v = truncatedInt64(static_cast<float>(imageWidth_));
  // A block taller than the picture starts at its top.
  const std::int64_t room = std::max<std::int64_t>(0, v - h);
  // With room 320 − 300 = 20 and a margin of 50, the margin becomes 20. A margin already within
  // room leaves the page untouched.
  if (divTopMargin <= room) return;
  divTopMargin = room;
  // 0 is sent too: the page must drop the margin it has.
  if (auto* again = delegate.get()) again->setBodyStyle(CSSProperty::marginTop, px(room));
}

void ZMPAlignmentPanelView::setDivTopMarginCenter() {
  auto* d = delegate.get();
  if (!d) return;
  auto life = platform::lifeOf(*this);
  const std::int64_t h = truncatedInt64(d->getDivHeight());
  if (life.expired()) return;
  const auto v = truncatedInt64(static_cast<float>(imageWidth_));
  // With v 320 and h 100, the gap is 220 and the margin 110. A block taller than the picture gives
  // a gap of 0.
  const std::int64_t gap = v - std::min(v, h);
  divTopMargin = gap / 2;
  // A gap below 2 gives a margin of 0, which is stored but not sent.
  if (gap >= 2) {
    if (auto* again = delegate.get()) again->setBodyStyle(CSSProperty::marginTop, px(gap / 2));
  }
}

void ZMPAlignmentPanelView::leftMarginUpdate() {
  const std::int64_t p = truncatedInt64(imageWidth_);
  // The margin is measured from the picture's edge: the centring space plus the offset. With
  // imageWidth_ 320, divWidth 200 and offset 10, this gives 70px.
  const std::int64_t left = divLeftMargin + (p - divWidth) / 2;
  if (auto* d = delegate.get()) d->setBodyStyle(CSSProperty::marginLeft, px(left));
}

void ZMPAlignmentPanelView::layoutSubviews() {
  // Marks the centre button (tag 101) as the selected one.
  if (auto* centre = viewWithTag(101)) handleSelectableButtonTap(*centre);
  if (lineSpacingSlider) {
    applySliderStyling(*lineSpacingSlider);
    lineSpacingSlider->setValue(30);
  }
  if (textWidthSlider) {
    applySliderStyling(*textWidthSlider);
    textWidthSlider->setMaximumValue(static_cast<float>(imageWidth_));
    textWidthSlider->setMinimumValue(100);
    // Sliders and stored geometry return together to a centred block at textBoxPercent of the
    // picture width, with no offsets.
    textWidthSlider->setValue(static_cast<float>(imageWidth_ * textBoxPercent / 100));
  }
  divLeftMargin = 0;
  divTopMargin = 0;
  divWidth = truncatedInt64(imageWidth_ * textBoxPercent / 100);
  ZMPBasePanelView::layoutSubviews();
}

// --- text shadow panel ------------------------------------------------------------------

void ZMPTextShadowPanelView::connectOutlets(platform::Outlets& outlets) {
  ZMPBasePanelView::connectOutlets(outlets);
  outlets.outlet("resizeSlider", resizeSlider);
  outlets.action("noShadowButtonPressed:", [this](const ActionEvent&) { noShadowButtonPressed(); });
  outlets.action("shadowButtonPressed:", [this](const ActionEvent&) { shadowButtonPressed(); });
  outlets.action("glowButtonPressed:", [this](const ActionEvent&) { glowButtonPressed(); });
  outlets.action("resizeSliderValueChanged:",
                 [this](const ActionEvent&) { resizeSliderValueChanged(); });
}

std::string ZMPTextShadowPanelView::shadowText() const {
  // Uses 0 when the slider is not connected. A value of 4.7 gives "4px".
  const std::string n = px(truncatedInt64(resizeSlider ? resizeSlider->value() : 0));
  return n + " " + n + " " + n + " #111111";
}

std::string ZMPTextShadowPanelView::glowText() const {
  return "0px 0px " + px(truncatedInt64(resizeSlider ? resizeSlider->value() : 0)) + " #111111";
}

void ZMPTextShadowPanelView::noShadowButtonPressed() {
  if (auto* d = delegate.get()) {
    d->setStyle(CSSProperty::textShadow, "0px 0px 0px #333333", TextSection::both);
  }
}

void ZMPTextShadowPanelView::shadowButtonPressed() {
  if (auto* d = delegate.get())
    d->setStyle(CSSProperty::textShadow, shadowText(), TextSection::both);
}

void ZMPTextShadowPanelView::glowButtonPressed() {
  if (auto* d = delegate.get()) d->setStyle(CSSProperty::textShadow, glowText(), TextSection::both);
}

void ZMPTextShadowPanelView::resizeSliderValueChanged() {
  // Only glow (102) and shadow (101) depend on the size. With the no-shadow button selected, or
  // with none selected, a size change sends nothing.
  const int tag = selectedButton ? selectedButton->tag() : 0;
  auto* d = delegate.get();
  if (!d) return;
  if (tag == 102) {
    d->setStyle(CSSProperty::textShadow, glowText(), TextSection::both);
  } else if (tag == 101) {
    d->setStyle(CSSProperty::textShadow, shadowText(), TextSection::both);
  }
}

void ZMPTextShadowPanelView::layoutSubviews() {
  if (resizeSlider) {
    resizeSlider->setValue(2);
    applySliderStyling(*resizeSlider);
  }
  // Marks the drop-shadow button (tag 101) as selected, so the next size change resends a drop
  // shadow.
  if (auto* shadow = viewWithTag(101)) handleSelectableButtonTap(*shadow);
  ZMPBasePanelView::layoutSubviews();
}

}  // namespace zampora
