// The colour picker panel's two controls: the hue-saturation field and the brightness
// strip.
#pragma once

#include <cairo.h>

#include <memory>
#include <optional>

#include <zampora/color.h>

#include "kit/protocols.h"
#include "platform/gestures.h"
#include "platform/life.h"
#include "platform/object_ref.h"
#include "platform/view.h"
#include "style/hsb.h"

namespace zampora {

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

}  // namespace zampora
