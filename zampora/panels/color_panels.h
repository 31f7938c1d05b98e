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
#include "platform/button.h"
#include "platform/gestures.h"
#include "platform/life.h"
#include "platform/object_ref.h"
#include "platform/slider.h"
#include "platform/view.h"

namespace zampora {

// --- hue, saturation, brightness -------------------------------------------------------

struct HSBA {
  double hue = 0, saturation = 0, brightness = 0, alpha = 1;
};

// The RGB colour of a hue, saturation and brightness (each 0...1; hue 1 is hue 0 again).
Color colorWithHSB(double hue, double saturation, double brightness, double alpha = 1.0);

// A colour split into hue, saturation, brightness and alpha; nothing when its components
// are not all finite numbers.
std::optional<HSBA> hsbaOf(const Color& color);

// --- the two controls -------------------------------------------------------------------
//
// Both exist only as objects of layout files ("ColorPicker", "BrightnessSlider").
// Their pictures are drawn from pixel buffers (one pixel per point) that are kept
// between redraws and rebuilt only when what they show changes.

class BrightnessSlider;

// The hue-saturation field: hue grows from left to right, saturation falls from 1 at
// the top toward 0 at the bottom; brightness is the strip's.
class ColorPicker : public platform::View {
 public:
  explicit ColorPicker(GtkWidget* cobject);
  ~ColorPicker() override;

  double currentSelectionX = 0;
  double currentSelectionY = 0;
  std::optional<Color> selectedColor;
  // Set by the picker panel; the field itself hands its colours to the strip only.
  platform::DelegateRef<ColorPickerDelegate> delegate;
  // The 20 x 20 marker that follows the touch.
  platform::Weak<platform::View> swatch;
  // Receives every colour of the field; without it the field delivers nothing.
  platform::Strong<BrightnessSlider> brightnessSlider;
  double hue = 0;
  double sat = 1;

  // The strip's brightness (1 without a strip).
  double brightness() const;
  // The selected colour at this brightness; nobody is told.
  void setBrightness(double value);

  // What a press, a drag and a release each do, at a point in the field's coordinates.
  void touchStep(platform::Point point);

  // The pixel buffer last drawn (nothing before the first drawing) and how many times
  // it was built.
  cairo_surface_t* picture() const { return picture_.get(); }
  unsigned pictureBuilds() const { return pictureBuilds_; }

  static void registerLayoutClass();

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
  void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural,
                     int& minimum_baseline, int& natural_baseline) const override;

 private:
  ColorPicker();  // registers the class only
  platform::Rect swatchFrame_;
  platform::SurfacePtr picture_;
  int pictureWidth_ = 0, pictureHeight_ = 0;
  unsigned pictureBuilds_ = 0;
  std::unique_ptr<platform::TouchTracker> tracker_;
};

// The brightness strip: the current hue and saturation from full brightness at the
// top to black at the bottom.
class BrightnessSlider : public platform::View {
 public:
  explicit BrightnessSlider(GtkWidget* cobject);
  ~BrightnessSlider() override;

  platform::Weak<platform::View> swatch;
  double currentSelectionY = 0;
  std::optional<Color> selectedColor;
  // Receives every colour the strip makes; set before the strip is used.
  platform::DelegateRef<ColorPickerDelegate> delegate;
  double hue = 0;
  double saturation = 1;
  double brightness = 1;

  void touchStep(platform::Point point);
  // Takes the hue and saturation of `color` (keeping its own brightness) and sends the
  // result; a colour that cannot be split into hue, saturation and brightness changes
  // nothing.
  void setColor(const Color& color);

  cairo_surface_t* picture() const { return picture_.get(); }
  unsigned pictureBuilds() const { return pictureBuilds_; }

  static void registerLayoutClass();

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
  void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural,
                     int& minimum_baseline, int& natural_baseline) const override;

 private:
  BrightnessSlider();  // registers the class only
  platform::Rect swatchFrame_;
  platform::SurfacePtr picture_;
  int pictureWidth_ = 0, pictureHeight_ = 0;
  double pictureHue_ = 0, pictureSaturation_ = 0;
  unsigned pictureBuilds_ = 0;
  std::unique_ptr<platform::TouchTracker> tracker_;
};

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
