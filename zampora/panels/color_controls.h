// The colour picker panel's two controls: the hue-saturation field and the brightness
// strip.
#pragma once

#include <cairo.h>

#include <memory>
#include <optional>

#include <zampora/color.h>

#include "kit/protocols.h"
#include "platform/gestures.h"
#include "platform/layout.h"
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

// What the field and the strip share: the colour they last made, the marker that
// follows the touch, the touch tracking and the picture kept between redraws.
class ZMPColorControl : public platform::View {
 public:
  ~ZMPColorControl() override;

  // The 20 x 20 marker that follows the touch.
  platform::Weak<platform::View> swatch;
  double currentSelectionY = 0;
  std::optional<Color> selectedColor;

  // What a press, a drag and a release each do, at a point in the control's coordinates.
  virtual void touchStep(platform::Point point) = 0;

  // The pixel buffer last drawn (nothing before the first drawing) and how many times
  // it was built.
  cairo_surface_t* picture() const { return picture_.get(); }
  unsigned pictureBuilds() const { return pictureBuilds_; }

 protected:
  ZMPColorControl() = default;  // for the type probe
  explicit ZMPColorControl(GtkWidget* cobject);

  // Puts the marker in at `frame`, in `colour`.
  void addSwatch(platform::Rect frame, const Color& colour);
  // Moves the marker's left edge to `left` and its centre to `y`, inside the control,
  // and paints it `colour`.
  void moveSwatch(double left, double y, const Color& colour);
  const platform::Rect& swatchFrame() const { return swatchFrame_; }

  // Whether the picture shows something other than the control does now (a new size
  // always counts).
  virtual bool pictureStale() const { return false; }
  // Fills a new picture, one pixel per point.
  virtual void paintPicture(cairo_surface_t* picture, int width, int height) = 0;

  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
  // The layout file sizes the control; its marker must not (a marker near the edge of a
  // shrinking control would hold the control at its old size).
  void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural,
                     int& minimum_baseline, int& natural_baseline) const override;

 private:
  platform::Rect swatchFrame_;
  platform::SurfacePtr picture_;
  int pictureWidth_ = 0, pictureHeight_ = 0;
  unsigned pictureBuilds_ = 0;
  std::unique_ptr<platform::TouchTracker> tracker_;
};

// The hue-saturation field: hue grows from left to right, saturation falls from 1 at
// the top toward 0 at the bottom; brightness is the strip's.
class ColorPicker : public ZMPColorControl {
 public:
  explicit ColorPicker(GtkWidget* cobject);

  double currentSelectionX = 0;
  // Set by the picker panel; the field itself hands its colours to the strip only.
  platform::DelegateRef<ColorPickerDelegate> delegate;
  // Receives every colour of the field; without it the field delivers nothing.
  platform::Strong<BrightnessSlider> brightnessSlider;
  double hue = 0;
  double sat = 1;

  // The strip's brightness (1 without a strip).
  double brightness() const;
  // The selected colour at this brightness; nobody is told.
  void setBrightness(double value);

  void touchStep(platform::Point point) override;

 protected:
  void paintPicture(cairo_surface_t* picture, int width, int height) override;

 private:
  template <class T>
  friend GType platform::ensureType();
  ColorPicker();
};

// The brightness strip: the current hue and saturation from full brightness at the
// top to black at the bottom.
class BrightnessSlider : public ZMPColorControl {
 public:
  explicit BrightnessSlider(GtkWidget* cobject);

  // Receives every colour the strip makes; set before the strip is used.
  platform::DelegateRef<ColorPickerDelegate> delegate;
  double hue = 0;
  double saturation = 1;
  double brightness = 1;

  void touchStep(platform::Point point) override;
  // Takes the hue and saturation of `color` (keeping its own brightness) and sends the
  // result; a colour that cannot be split into hue, saturation and brightness changes
  // nothing.
  void setColor(const Color& color);

 protected:
  bool pictureStale() const override;
  void paintPicture(cairo_surface_t* picture, int width, int height) override;

 private:
  template <class T>
  friend GType platform::ensureType();
  BrightnessSlider();
  double pictureHue_ = 0, pictureSaturation_ = 0;
};

}  // namespace zampora
