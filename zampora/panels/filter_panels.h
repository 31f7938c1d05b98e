// The picture filter panels: the colour filter panel (brightness, contrast and
// saturation of the background picture) and the extras panel (its blur). The
// picture itself is filtered by the composer screen; the panels own the slider
// ranges and the one conversion of the chain, the saturation's.
#pragma once

#include <string>

#include "kit/base_panel_view.h"
#include "platform/slider.h"

namespace zampora {

class ZMPColorFilterPanelView : public ZMPBasePanelView {
 public:
  std::string className() const override { return "ZMPColorFilterPanelView"; }

  platform::Weak<platform::Slider> brightnessSlider;
  platform::Weak<platform::Slider> contrastSlider;
  platform::Weak<platform::Slider> saturationSlider;

  // Ranges and neutral positions the sliders get at every layout pass.
  static constexpr float kBrightnessMinimum = -0.25f, kBrightnessMaximum = 0.25f;
  static constexpr float kBrightnessNeutral = 0;
  static constexpr float kContrastMinimum = 0.75f, kContrastMaximum = 1.25f;
  static constexpr float kContrastNeutral = 1;
  static constexpr float kSaturationMinimum = 0, kSaturationMaximum = 2;
  static constexpr float kSaturationNeutral = 1;

  // The lower half of the slider runs from grey (0) to the picture's own colours (1);
  // the upper half stretches 1...2 to 1...10, where a change is visible at all.
  static float saturationFromSlider(float value);

  // Actions of the layout file.
  void brightnessSliderValueChanged(platform::Slider& sender);
  void contrastSliderValueChanged(platform::Slider& sender);
  void saturationSliderValueChanged(platform::Slider& sender);

  void connectOutlets(platform::Outlets& outlets) override;

 protected:
  // Styles the sliders and puts them back to neutral without telling the screen: the
  // picture keeps its filter until a slider moves again.
  void layoutSubviews() override;
};

class ZMPExtrasPanelView : public ZMPBasePanelView {
 public:
  std::string className() const override { return "ZMPExtrasPanelView"; }

  // Blur sigma in picture pixels; its range and start come from the layout file.
  platform::Weak<platform::Slider> blurSlider;

  void handleBlurSliderValueChanged(platform::Slider& sender);

  void connectOutlets(platform::Outlets& outlets) override;

 protected:
  void layoutSubviews() override;
};

}  // namespace zampora
