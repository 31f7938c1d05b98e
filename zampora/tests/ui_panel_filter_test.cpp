// The picture filter panels, from their layout files, against a recording screen: the
// values the sliders send (with the saturation's conversion), slider ranges and
// neutral positions at layout passes, and a slider dragged by a real pointer.
#include <gtest/gtest.h>

#include "kit/theme_style.h"
#include "panels/filter_panels.h"
#include "ui_panel_support.h"
#include "ui_x_input.h"

namespace {

using namespace zampora;
using zmptest::RecordingFormatDelegate;
using Calls = std::vector<std::string>;

// A value given the way the user's drags and keys give it: through the range itself,
// not through Slider::setValue (which sends nothing).
void userSets(platform::Slider& slider, double value) {
  // When the slider already holds the target value, the range would see no change and send
  // nothing. So it is first moved silently to the opposite end: to the maximum if the target is
  // the minimum, otherwise to the minimum.
  if (slider.get_value() == value) {
    // GTK only reports changes: start from elsewhere, silently.
    slider.setValue(static_cast<float>(value == slider.minimumValue() ? slider.maximumValue()
                                                                      : slider.minimumValue()));
  }
  // The range's own setter fires value-changed, as a user's change would. For example, a
  // brightness slider at 0 asked for 0 first goes silently to -0.25, and this line then sends 0.
  slider.Gtk::Range::set_value(value);
}

template <class Panel>
class PanelFixture : public zmptest::PanelTest<Panel> {
 protected:
  // Compares against the theme current at call time, so after a theme change it checks the new
  // colours. Thumb, tint and the track below the thumb take the tint colour; the track above the
  // thumb takes the accent colour.
  void expectStyled(platform::Slider& slider) {
    const auto& theme = ZMPConfig::instance().theme;
    EXPECT_EQ(slider.tintColor(), rgbaOf(theme.tintColor));
    EXPECT_EQ(slider.thumbTintColor(), rgbaOf(theme.tintColor));
    EXPECT_EQ(slider.minimumTrackTintColor(), rgbaOf(theme.tintColor));
    EXPECT_EQ(slider.maximumTrackTintColor(), rgbaOf(theme.accentColor));
  }
};

using UIColorFilterPanel = PanelFixture<ZMPColorFilterPanelView>;
using UIExtrasPanel = PanelFixture<ZMPExtrasPanelView>;

// After setup, brightness sits at 0 in -0.25..0.25, contrast at 1 in 0.75..1.25 and saturation at
// 1 in 0..2. Setting these must not reach the recorder.
TEST_F(UIColorFilterPanel, FirstLayoutPassStylesTheSlidersAndSetsRangesWithoutSending) {
  ASSERT_TRUE(panel->brightnessSlider);
  ASSERT_TRUE(panel->contrastSlider);
  ASSERT_TRUE(panel->saturationSlider);
  ASSERT_TRUE(panel->closeButton);
  struct Range {
    platform::Slider* slider;
    float minimum, maximum, position;
  };
  const Range ranges[] = {{panel->brightnessSlider.get(), -0.25f, 0.25f, 0},
                          {panel->contrastSlider.get(), 0.75f, 1.25f, 1},
                          {panel->saturationSlider.get(), 0, 2, 1}};
  for (const auto& r : ranges) {
    // Each row has a different minimum, so the minimum names the failing slider.
    SCOPED_TRACE(r.minimum);
    EXPECT_FLOAT_EQ(r.slider->minimumValue(), r.minimum);
    EXPECT_FLOAT_EQ(r.slider->maximumValue(), r.maximum);
    EXPECT_FLOAT_EQ(r.slider->value(), r.position);
    expectStyled(*r.slider);
  }
  EXPECT_TRUE(screen->calls.empty());
}

// Brightness and contrast values go through unchanged, and saturation up to 1 does too. Above 1,
// saturation becomes 1 + 9 × (v − 1): for example 1.1 → 1.9, 1.5 → 1 + 4.5 = 5.5 and 2 → 10.
TEST_F(UIColorFilterPanel, EachSliderSendsItsValueAndSaturationIsStretchedAboveOne) {
  struct Case {
    platform::Slider* slider;
    double value;
    std::string sent;
  };
  const Case cases[] = {
      {panel->brightnessSlider.get(), -0.25, "setImageBrightness -0.25"},
      {panel->brightnessSlider.get(), 0.25, "setImageBrightness 0.25"},
      {panel->brightnessSlider.get(), 0.1, "setImageBrightness 0.1"},
      {panel->contrastSlider.get(), 0.75, "setImageContrast 0.75"},
      {panel->contrastSlider.get(), 1.25, "setImageContrast 1.25"},
      {panel->saturationSlider.get(), 0, "setImageSaturation 0"},
      {panel->saturationSlider.get(), 0.5, "setImageSaturation 0.5"},
      {panel->saturationSlider.get(), 1, "setImageSaturation 1"},
      {panel->saturationSlider.get(), 1.1, "setImageSaturation 1.9"},
      {panel->saturationSlider.get(), 1.5, "setImageSaturation 5.5"},
      {panel->saturationSlider.get(), 2, "setImageSaturation 10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    ASSERT_NE(c.slider, nullptr);
    // Cleared for each case, so each case must produce exactly its own single call.
    screen->clear();
    userSets(*c.slider, c.value);
    EXPECT_EQ(screen->calls, Calls{c.sent});
  }
}

// Calls the static conversion without a panel, so the 32-bit float arithmetic is checked. For
// example, 1.1f must come out within float tolerance of 1.9f.
TEST(UIColorFilterConversion, SaturationInThirtyTwoBitFloats) {
  struct Case {
    float slider, sent;
  };
  const Case cases[] = {{0, 0}, {0.25f, 0.25f}, {1, 1}, {1.1f, 1.9f}, {1.5f, 5.5f}, {2, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slider);
    EXPECT_FLOAT_EQ(ZMPColorFilterPanelView::saturationFromSlider(c.slider), c.sent);
  }
  // Just above 1 the value still moves away from 1, nine times faster.
  EXPECT_GT(ZMPColorFilterPanelView::saturationFromSlider(1.0001f), 1.0f);
}

TEST_F(UIColorFilterPanel, ALayoutPassPutsTheSlidersBackToNeutralWithoutTellingTheScreen) {
  userSets(*panel->brightnessSlider, 0.2);
  userSets(*panel->contrastSlider, 0.8);
  userSets(*panel->saturationSlider, 1.7);
  // Three user changes send three calls. These are cleared, so only calls made by the layout pass
  // could remain.
  ASSERT_EQ(screen->calls.size(), 3u);
  screen->clear();
  window->window().set_default_size(420, 330);  // a new size: a layout pass
  // Waits until saturation reads 1 again, which shows that the layout pass has run.
  zmptest::spin([&] { return panel->saturationSlider->value() == 1; }, 3);
  EXPECT_FLOAT_EQ(panel->brightnessSlider->value(), 0);
  EXPECT_FLOAT_EQ(panel->contrastSlider->value(), 1);
  EXPECT_FLOAT_EQ(panel->saturationSlider->value(), 1);
  EXPECT_TRUE(screen->calls.empty());
  // The next movement sends only that slider's value.
  userSets(*panel->contrastSlider, 1.2);
  EXPECT_EQ(screen->calls, Calls{"setImageContrast 1.2"});
}

// Real pointer events are needed; without the input helper this test fails rather than being
// skipped.
TEST_F(UIColorFilterPanel, SlidersTheUserDragsSendTheirValues) {
  ASSERT_TRUE(zmptest::input::available());
  auto& saturation = *panel->saturationSlider;
  const double y = saturation.get_height() / 2.0;
  // Drags from the middle to 40 pixels past the right end, so the thumb stops at the maximum 2,
  // which is sent as 10.
  zmptest::input::drag(saturation, saturation.get_width() / 2.0, y, saturation.get_width() + 40, y);
  ASSERT_FALSE(screen->calls.empty());
  EXPECT_EQ(screen->calls.back(), "setImageSaturation 10");
  for (const auto& call : screen->calls) {
    // rfind with position 0 matches only at the start, so every call during the drag must be a
    // saturation call.
    EXPECT_EQ(call.rfind("setImageSaturation ", 0), 0u) << call;
  }

  // Half way along the brightness slider is about 0; the value is not cut to a step.
  auto& brightness = *panel->brightnessSlider;
  screen->clear();
  // Dragging past the left end stops brightness at its minimum, -0.25.
  zmptest::input::drag(brightness, brightness.get_width() / 2.0, y, -40, y);
  ASSERT_FALSE(screen->calls.empty());
  EXPECT_EQ(screen->calls.back(), "setImageBrightness -0.25");
  screen->clear();
  // From the left edge to 60% of the width, the value lands between the bounds checked below. The
  // last call must carry the slider's exact value as floatText writes it.
  zmptest::input::drag(brightness, 0, y, brightness.get_width() * 0.6, y);
  ASSERT_FALSE(screen->calls.empty());
  const float value = brightness.value();
  EXPECT_EQ(screen->calls.back(), "setImageBrightness " + zmptest::floatText(value));
  EXPECT_GT(value, -0.2f);
  EXPECT_LT(value, 0.25f);
}

// --- extras -------------------------------------------------------------------------------

TEST_F(UIExtrasPanel, BlurRangeComesFromTheLayoutFileAndValuesPassUnchanged) {
  // Blur runs from 0 to 20, starts at 0, is styled like the colour sliders and sends nothing at
  // first.
  ASSERT_TRUE(panel->blurSlider);
  auto& blur = *panel->blurSlider;
  EXPECT_FLOAT_EQ(blur.minimumValue(), 0);
  EXPECT_FLOAT_EQ(blur.maximumValue(), 20);
  EXPECT_FLOAT_EQ(blur.value(), 0);
  expectStyled(blur);
  EXPECT_TRUE(screen->calls.empty());

  // Values reach the screen unchanged. 0.5 comes last, so the layout pass below has a non-neutral
  // value to keep.
  for (double value : {7.25, 20.0, 0.0, 0.5}) {
    SCOPED_TRACE(value);
    screen->clear();
    userSets(blur, value);
    EXPECT_EQ(screen->calls,
              Calls{"setImageBlur " + zmptest::floatText(static_cast<float>(value))});
  }
  // A layout pass styles the slider again but leaves its value where the user put it.
  screen->clear();
  // A different theme makes the restyling visible. The wait ends once the tint matches the new
  // theme's tint colour.
  ZMPConfig::instance().theme = ZMPTheme::wackyTheme();
  window->window().set_default_size(420, 330);
  zmptest::spin([&] { return blur.tintColor() == rgbaOf(ZMPConfig::instance().theme.tintColor); },
                3);
  expectStyled(blur);
  // Unlike the colour sliders, blur keeps the user's value through the layout pass.
  EXPECT_FLOAT_EQ(blur.value(), 0.5f);
  EXPECT_TRUE(screen->calls.empty());
}

TEST_F(UIExtrasPanel, ABlurSliderTheUserDragsSendsItsValue) {
  ASSERT_TRUE(zmptest::input::available());
  auto& blur = *panel->blurSlider;
  const double y = blur.get_height() / 2.0;
  // Dragging from the left end to past the right end stops at the maximum, 20.
  zmptest::input::drag(blur, 0, y, blur.get_width() + 40, y);
  ASSERT_FALSE(screen->calls.empty());
  EXPECT_EQ(screen->calls.back(), "setImageBlur 20");
}

}  // namespace
