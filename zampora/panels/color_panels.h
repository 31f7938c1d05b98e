// The colour panels: the colour panel (white, black or a custom colour and the
// opacity of the whole text), the word-colour panel (the same for the last tapped
// word, plus its case) and the colour picker panel that opens over either of them,
// with its two controls: the hue-saturation field and the brightness strip.
#pragma once

#include <cairo.h>

#include <memory>
#include <optional>
#include <string>

#include <zampora/color.h>

#include "kit/base_panel_view.h"
#include "kit/protocols.h"
#include "panels/color_controls.h"
#include "platform/button.h"
#include "platform/gestures.h"
#include "platform/life.h"
#include "platform/object_ref.h"
#include "platform/slider.h"
#include "platform/view.h"

namespace zampora {

// --- the panels -------------------------------------------------------------------------

// What the colour and word-colour panels share: three mutually exclusive choices
// (white, black, custom) kept in the buttons' selected states, and an opacity slider.
class ZMPColorChoicePanelBase : public ZMPBasePanelView,
                                public ColorPickerDelegate,
                                public KWColorFormatDelegate {
 public:
  platform::Weak<platform::Button> whiteButton;
  platform::Weak<platform::Button> blackButton;
  platform::Weak<platform::Button> customColorButton;
  platform::Weak<platform::Slider> opacitySlider;

  void commonInit() override;

  // Actions of the layout file.
  void handleWhiteButtonTap(platform::Button& sender);
  void handleBlackButtonTap(platform::Button& sender);
  void handleColorDetailsButtonTap();
  void handleOpacitySliderValueChanged(platform::Slider& sender);

  // ColorPickerDelegate: sends the colour's hexadecimal text (when it has one) and
  // marks the custom choice.
  void pickedColor(const Color& color) override;
  // KWColorFormatDelegate: marks the custom choice, sends nothing.
  void customColorWasSelected() override;

  void connectOutlets(platform::Outlets& outlets) override;

 protected:
  // Where a style goes: the whole text or the last tapped word.
  virtual void sendStyle(CSSProperty property, const std::string& value) = 0;
  void layoutSubviews() override;

 private:
  void selectOnly(platform::Button* chosen);
  platform::Weak<Gtk::Widget> gradient_;
};

// Colours the passage and its reference together.
class ZMPColorPanelView : public ZMPColorChoicePanelBase {
 public:
  std::string className() const override { return "ZMPColorPanelView"; }

 protected:
  void sendStyle(CSSProperty property, const std::string& value) override;
};

// Colours the word last tapped in the composed text and changes its case.
class ZMPWordColorPanelView : public ZMPColorChoicePanelBase {
 public:
  std::string className() const override { return "ZMPWordColorPanelView"; }

  platform::Weak<platform::Button> lowerCaseButton;
  platform::Weak<platform::Button> upperCaseButton;

  void lowerCasePressed();
  void upperCasePressed();

  void connectOutlets(platform::Outlets& outlets) override;

 protected:
  void sendStyle(CSSProperty property, const std::string& value) override;
};

// The custom colour picker: hands every colour picked in its field and strip to the
// colour panel or the word-colour panel, whichever the screen named last.
class ZMPColorPickerPanelView : public ZMPBasePanelView {
 public:
  std::string className() const override { return "ZMPColorPickerPanelView"; }

  platform::Weak<ColorPicker> colorPicker;
  platform::Weak<BrightnessSlider> brightnessSlider;
  platform::DelegateRef<ColorPickerDelegate> colorPickerDelegate;

  // The receiver of picked colours from now on (the strip is told at once).
  void setDelegate(platform::DelegateRef<ColorPickerDelegate> receiver);

  void connectOutlets(platform::Outlets& outlets) override;

 protected:
  void layoutSubviews() override;
};

}  // namespace zampora
