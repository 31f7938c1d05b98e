#include "screen/first_look.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include <zampora/fonts.h>

#include "render/composition.h"
#include "render/styled_text.h"
#include "render/text_drawing.h"
#include "render/text_fitting.h"
#include "screen/text_fitter.h"
#include "style/saturating.h"

namespace zampora {

namespace {

// CSS pixels per point: the panels send sizes in points.
constexpr double kPixelsPerPoint = 4.0 / 3.0;

// The page's style sheet and the load sequence's styles.
constexpr double kPassagePoints = 24;
constexpr double kPassageLineHeight = 34;
constexpr double kReferencePoints = 14;
constexpr double kReferenceLineHeight = 24;
constexpr double kReferenceGap = 8;
// The panels' line height follows a new passage size: the size in points plus this.
constexpr std::int64_t kLineHeightOverSize = 10;

// A length as the screen writes it into a style ("%.3f").
double thousandths(double v) { return std::round(v * 1000) / 1000; }

// The text block on the page and the alignment panel's geometry, as the panel's
// operations change them (see ZMPAlignmentPanelView).
class PageModel : public KWFontFormatDelegate {
 public:
  PageModel(const FirstLookInputs& in, CompositionStyle& style)
      : in_(in),
        style_(style),
        p_(truncatedInt64(in.pageWidth)),
        v_(truncatedInt64(static_cast<float>(in.pageWidth))),
        divLeftMargin_(in.divLeftMargin),
        divTopMargin_(in.divTopMargin) {}

  double blockHeight() const {
    // The page answers its block's height in whole pixels.
    return std::round(styledBlockHeight(style_, in_.text, in_.reference, in_.fileFamilies));
  }

  void setLineHeightFromFontSize(std::int64_t fontSize) override {
    const auto lineHeight = static_cast<double>(fontSize + kLineHeightOverSize);
    style_.text.lineHeight = lineHeight;
    style_.reference.lineHeight = lineHeight;
  }
  std::int64_t getDivLeftMargin() override { return divLeftMargin_; }
  void setDivLeftMargin(std::int64_t newMargin) override {
    const std::int64_t half = (p_ - divWidth_) / 2;
    divLeftMargin_ = std::clamp(newMargin, -half, half);
    leftMarginUpdate();
  }
  std::int64_t getDivTopMargin() override { return divTopMargin_; }
  void setDivTopMargin(std::int64_t newMargin) override {
    const auto h = truncatedInt64(blockHeight());
    const std::int64_t bound = h > v_ ? divTopMargin_ : v_ - h;
    divTopMargin_ = newMargin < 0 ? 0 : std::min(newMargin, bound);
    if (divTopMargin_ >= 1) style_.boxTop = static_cast<double>(divTopMargin_);
  }
  void setDivTopMarginCenter() override {
    const auto h = truncatedInt64(blockHeight());
    const std::int64_t gap = v_ - std::min(v_, h);
    divTopMargin_ = gap / 2;
    if (gap >= 2) style_.boxTop = static_cast<double>(gap / 2);
  }
  std::int64_t getDivWidth() override { return divWidth_; }
  void setDivWidth(std::int64_t newWidth) override {
    const std::int64_t margin = divLeftMargin_ < 0 ? -divLeftMargin_ : divLeftMargin_;
    divWidth_ = std::min(newWidth, p_ - margin);
    style_.boxWidth = static_cast<double>(divWidth_);
    leftMarginUpdate();
  }
  // The panel takes the page's width as its picture width.
  void setImageWidth() {
    divWidth_ = truncatedInt64(in_.pageWidth * textBoxPercent / 100);
    style_.boxWidth = static_cast<double>(divWidth_);
  }
  // A saved look's top is put on the page as it is.
  void placeTop(std::int64_t top) {
    divTopMargin_ = top;
    style_.boxTop = static_cast<double>(top);
  }

 private:
  void leftMarginUpdate() {
    style_.boxLeft = static_cast<double>(divLeftMargin_ + (p_ - divWidth_) / 2);
  }

  const FirstLookInputs& in_;
  CompositionStyle& style_;
  std::int64_t p_, v_;
  std::int64_t divWidth_ = 0;
  std::int64_t divLeftMargin_, divTopMargin_;
};

// A size panel's slider and the style it sends.
class SizeModel : public KWFontSizeDelegate {
 public:
  SizeModel(float size, float minimum, SectionStyle& section, PageModel* lineHeights)
      : size_(size), minimum_(minimum), section_(section), lineHeights_(lineHeights) {}
  float getFontSize() override { return size_; }
  float getFontSizeMaximum() override { return maximum_; }
  void setFontSizeMaximum(float maximum) override { maximum_ = maximum; }
  float getFontSizeMinimum() override { return minimum_; }
  void setFontSize(float newSize) override {
    if (!std::isfinite(newSize)) return;
    size_ = newSize;
    const std::int64_t points = truncatedInt64(newSize);
    section_.fontSize = static_cast<double>(points) * kPixelsPerPoint;
    if (lineHeights_) lineHeights_->setLineHeightFromFontSize(points);
  }

 private:
  float size_, minimum_, maximum_ = 40;
  SectionStyle& section_;
  PageModel* lineHeights_;
};

bool hasMarkup(const std::string& text) { return text.find_first_of("<&") != std::string::npos; }

// The page's look after its load sequence and the screen's fitting.
CompositionStyle fitted(const FirstLookInputs& in) {
  CompositionStyle style;
  style.pageWidth = in.pageWidth;
  style.boxTop = 0;
  for (SectionStyle* s : {&style.text, &style.reference}) {
    s->fontFamily = in.fontFamily;
    s->rtl = in.rtl;
    s->align = StyleAlign::center;
  }
  style.text.bold = true;
  style.text.fontSize = kPassagePoints * kPixelsPerPoint;
  style.text.lineHeight = kPassageLineHeight;
  style.reference.fontSize = kReferencePoints * kPixelsPerPoint;
  style.reference.lineHeight = kReferenceLineHeight;
  style.reference.marginTop = kReferenceGap;

  PageModel page(in, style);
  page.setImageWidth();
  page.setDivWidth(ZMPTextFitter::textBoxWidth(in.pageWidth));

  // The screen's fitter, working on the model instead of the panels and the page.
  auto alive = std::make_shared<int>(0);
  SizeModel passage(in.passageSize, in.passageMinimum, style.text, &page);
  std::optional<SizeModel> reference;
  if (in.referenceSize) reference.emplace(*in.referenceSize, fitFloor, style.reference, nullptr);
  const platform::DelegateRef<KWFontSizeDelegate> passageRef(&passage, alive);
  const platform::DelegateRef<KWFontSizeDelegate> referenceRef(reference ? &*reference : nullptr,
                                                               alive);
  const platform::DelegateRef<KWFontFormatDelegate> geometryRef(&page, alive);
  const platform::Strong<ZMPAlignmentPanelView> noPanel;
  ZMPTextFitter fitter({&passageRef, &referenceRef, &geometryRef, &noPanel,
                        [&page] { return page.blockHeight(); }, [&in] { return in.pageWidth; },
                        [alive]() -> std::weak_ptr<void> { return alive; }});
  if (in.textArea) {
    // The alignment panel's part of the fitting into the area (the fitter leaves it to
    // the panel).
    const ZMPTextArea area = *in.textArea;
    const double w = in.pageWidth;
    const std::int64_t divWidth = truncatedInt64(w * area.width);
    page.setDivWidth(divWidth);
    page.setDivLeftMargin(truncatedInt64(w * area.left) - (truncatedInt64(w) - divWidth) / 2);
    fitter.fitToArea(area);
  } else {
    fitter.fitToComposition();
    page.setDivTopMarginCenter();
  }
  return style;
}

// A saved look as the screen puts it on a page `in.pageWidth` wide.
CompositionStyle placedSaved(const FirstLookInputs& in) {
  const CompositionStyle& saved = *in.saved;
  CompositionStyle style = saved;
  const double w = in.pageWidth;
  const double k = w / saved.pageWidth;
  style.pageWidth = w;
  for (SectionStyle* s : {&style.text, &style.reference}) {
    s->fontSize = thousandths(s->fontSize * k);
    s->lineHeight = thousandths(s->lineHeight * k);
    s->letterSpacing = thousandths(s->letterSpacing * k);
    s->marginTop = thousandths(s->marginTop * k);
    if (s->shadow) {
      s->shadow->x = thousandths(s->shadow->x * k);
      s->shadow->y = thousandths(s->shadow->y * k);
      s->shadow->blur = thousandths(s->shadow->blur * k);
    }
  }
  PageModel page(in, style);
  page.setImageWidth();
  page.setDivWidth(ZMPTextFitter::textBoxWidth(w));
  const auto width = static_cast<std::int64_t>(std::lround(saved.boxWidth * k));
  const auto left = static_cast<std::int64_t>(std::lround(saved.boxLeft * k));
  const auto top = static_cast<std::int64_t>(std::lround(saved.boxTop * k));
  page.setDivWidth(width);
  page.setDivLeftMargin(left - (static_cast<std::int64_t>(w) - width) / 2);
  page.placeTop(top);
  return style;
}

}  // namespace

FirstLookInputs firstLookInputs(const ZMPConfigData& config, double pageWidth) {
  // What the headless compositor reads of a configuration is what the page is given.
  CompositionInputs common = CompositionInputs::from(config);
  FirstLookInputs in;
  in.pageWidth = pageWidth;
  in.text = std::move(common.text);
  in.reference = std::move(common.reference);
  in.fontFamily = std::move(common.fontFamily);
  in.rtl = config.rtl;
  in.fileFamilies = std::move(common.fileFamilies);
  if (config.selectedZMPImage) in.textArea = config.selectedZMPImage->textArea;
  in.saved = std::move(common.style);
  return in;
}

FirstLook predictFirstLook(const FirstLookInputs& in) {
  FirstLook look;
  if (!(in.pageWidth > 0) || !std::isfinite(in.pageWidth)) {
    look.whyNot = "the composite area has no width yet";
    return look;
  }
  if (hasMarkup(in.text) || hasMarkup(in.reference)) {
    look.whyNot = "the text holds markup, which only the page reads";
    return look;
  }
  if (shownText(in.text, {}).empty()) {
    // The reference's gap then collapses out of the page's block.
    look.whyNot = "there is no passage";
    return look;
  }
  if (in.saved && !(in.saved->pageWidth > 0)) {
    look.whyNot = "the saved look has no page width";
    return look;
  }
  std::vector<std::string> families;
  if (in.saved) {
    families = {in.saved->text.fontFamily, in.saved->reference.fontFamily};
  } else {
    families = {in.fontFamily};
  }
  for (const std::string& family : families) {
    // The page falls back on its own for a family fontconfig does not know, and Pango
    // on another; a font file not registered yet is such a family too.
    if (!fontExists(family)) {
      look.whyNot = "the font family \"" + family + "\" is not known to fontconfig";
      return look;
    }
  }
  FontSetUse fontSet;
  refreshThreadFontMap();
  look.style = in.saved ? placedSaved(in) : fitted(in);
  return look;
}

}  // namespace zampora
