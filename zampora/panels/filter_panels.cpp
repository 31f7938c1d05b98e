/*
 * Connects the picture filter panels' sliders to the delegate's image setters and gives the colour
 * filter sliders their ranges. sliderAction shares the step of casting the event's sender to a
 * Slider before calling a member, and setRange applies one slider's limits and start. Brightness,
 * contrast and blur values are sent as they are; only saturation goes through
 * saturationFromSlider. Every layout pass styles the sliders, and on the colour filter panel it
 * also restores their ranges and neutral positions.
 */
#include "panels/filter_panels.h"

#include "kit/theme_style.h"

namespace zampora {

using platform::ActionEvent;
using platform::Slider;

namespace {

// Connects a layout file's slider action to a member taking the slider.
template <class Panel>
void sliderAction(platform::Outlets& outlets, const std::string& name, Panel* panel,
                  void (Panel::*member)(Slider&)) {
  // The panel and member are captured by value; an event from a sender that is not a Slider does
  // nothing.
  outlets.action(name, [panel, member](const ActionEvent& e) {
    if (auto* s = dynamic_cast<Slider*>(e.senderWidget())) (panel->*member)(*s);
  });
}

void setRange(Slider& slider, float minimum, float maximum, float position) {
  // The position is set last, once both ends of the new range are in place.
  slider.setMinimumValue(minimum);
  slider.setMaximumValue(maximum);
  slider.setValue(position);
}

}  // namespace

// --- colour filter panel ----------------------------------------------------------------

float ZMPColorFilterPanelView::saturationFromSlider(float value) {
  // Continuous at 1: 0.5 stays 0.5, 1.5 becomes 0.5 * 9 + 1 = 5.5 and 2 becomes 10.
  if (value <= 1.0f) return value;
  return (value - 1.0f) * 9.0f + 1.0f;
}

void ZMPColorFilterPanelView::connectOutlets(platform::Outlets& outlets) {
  ZMPBasePanelView::connectOutlets(outlets);
  outlets.outlet("brightnessSlider", brightnessSlider);
  outlets.outlet("contrastSlider", contrastSlider);
  outlets.outlet("saturationSlider", saturationSlider);
  sliderAction(outlets, "brightnessSliderValueChanged:", this,
               &ZMPColorFilterPanelView::brightnessSliderValueChanged);
  sliderAction(outlets, "contrastSliderValueChanged:", this,
               &ZMPColorFilterPanelView::contrastSliderValueChanged);
  sliderAction(outlets, "saturationSliderValueChanged:", this,
               &ZMPColorFilterPanelView::saturationSliderValueChanged);
}

void ZMPColorFilterPanelView::brightnessSliderValueChanged(Slider& sender) {
  // Sent as the slider gives it, within -0.25 to 0.25 once layout has set the range.
  if (auto* d = delegate.get()) d->setImageBrightness(sender.value());
}

void ZMPColorFilterPanelView::contrastSliderValueChanged(Slider& sender) {
  // Sent as the slider gives it, 0.75 to 1.25 around the neutral 1.
  if (auto* d = delegate.get()) d->setImageContrast(sender.value());
}

void ZMPColorFilterPanelView::saturationSliderValueChanged(Slider& sender) {
  // The only converted value of the panel: the slider's 0 to 2 reaches the screen as 0 to 10.
  if (auto* d = delegate.get()) d->setImageSaturation(saturationFromSlider(sender.value()));
}

void ZMPColorFilterPanelView::layoutSubviews() {
  // Sliders the layout file lacks are skipped here and below.
  for (auto* slider : {brightnessSlider.get(), contrastSlider.get(), saturationSlider.get()}) {
    if (slider) applySliderStyling(*slider);
  }
  if (brightnessSlider) {
    // For example, brightness becomes -0.25 to 0.25 with the knob at 0.
    setRange(*brightnessSlider, kBrightnessMinimum, kBrightnessMaximum, kBrightnessNeutral);
  }
  if (contrastSlider) {
    setRange(*contrastSlider, kContrastMinimum, kContrastMaximum, kContrastNeutral);
  }
  if (saturationSlider) {
    setRange(*saturationSlider, kSaturationMinimum, kSaturationMaximum, kSaturationNeutral);
  }
  ZMPBasePanelView::layoutSubviews();
}

// --- extras panel -------------------------------------------------------------------------

void ZMPExtrasPanelView::connectOutlets(platform::Outlets& outlets) {
  ZMPBasePanelView::connectOutlets(outlets);
  outlets.outlet("blurSlider", blurSlider);
  sliderAction(outlets, "handleBlurSliderValueChanged:", this,
               &ZMPExtrasPanelView::handleBlurSliderValueChanged);
}

void ZMPExtrasPanelView::handleBlurSliderValueChanged(Slider& sender) {
  // The value is the blur sigma itself, with no conversion.
  if (auto* d = delegate.get()) d->setImageBlur(sender.value());
}

void ZMPExtrasPanelView::layoutSubviews() {
  // Only styled: the range and start are left as the layout file set them.
  if (blurSlider) applySliderStyling(*blurSlider);
  ZMPBasePanelView::layoutSubviews();
}

}  // namespace zampora
