#include "panels/color_controls.h"

#include <gtkmm/snapshot.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "panels/color_drawing.h"
#include "platform/layout.h"

namespace zampora {

using namespace color_drawing;
using platform::Point;

namespace {

// A point that is no number counts as the low end.
double clampTo(double v, double low, double high) {
  if (std::isnan(v)) return low;
  return v > high ? high : (v < low ? low : v);
}

// A marker's edge inside a control: a value beyond the upper bound takes the bound,
// else a negative one takes 0 (a control narrower than the marker thus pins it to
// the upper bound, even below 0).
double markerEdge(double v, double upper) { return v > upper ? upper : (v < 0 ? 0 : v); }

}  // namespace

namespace {
const platform::RegisterLayoutClass registration([] {
  ColorPicker::registerLayoutClass();
  BrightnessSlider::registerLayoutClass();
});
}  // namespace

void ColorPicker::registerLayoutClass() {
  platform::registerWidgetClass(
      "ColorPicker",
      [] {
        auto* probe = new ColorPicker();
        g_object_ref_sink(probe->gobj());
        const GType type = G_OBJECT_TYPE(probe->gobj());
        g_object_unref(probe->gobj());
        return type;
      },
      [](GObject* object) -> Gtk::Widget* { return new ColorPicker(GTK_WIDGET(object)); });
}

ColorPicker::ColorPicker() : Glib::ObjectBase("ColorPicker") {}

ColorPicker::ColorPicker(GtkWidget* cobject)
    : Glib::ObjectBase("ColorPicker"), platform::View(cobject) {
  selectedColor = colorWithHSB(0, 1, 1);
  swatchFrame_ = {0, 0, kMarkerSide, kMarkerSide};
  swatch = addMarker(*this, swatchFrame_, Color::red());
  tracker_ = std::make_unique<platform::TouchTracker>(*this, [this](Point p) { touchStep(p); });
  // The tracker's gesture leaves while the widget is still whole.
  signal_destroy().connect([this] {
    tracker_.reset();
    brightnessSlider = nullptr;
  });
}

ColorPicker::~ColorPicker() = default;

double ColorPicker::brightness() const {
  return brightnessSlider ? brightnessSlider->brightness : 1.0;
}

void ColorPicker::setBrightness(double value) { selectedColor = colorWithHSB(hue, sat, value); }

void ColorPicker::touchStep(Point point) {
  const double width = get_width();
  const double height = get_height();
  const double y = clampTo(point.y, 0, height);
  const double x = clampTo(point.x, 0, width);
  currentSelectionY = y;
  currentSelectionX = x;
  hue = width > 0 ? x / width : 0;
  sat = height > 0 ? 1 - y / height : 1;
  const Color colour = colorWithHSB(hue, sat, 1);
  selectedColor = colour;
  // The strip hands the colour on at its own brightness; its receiver is outside code
  // that might take this field away.
  auto life = platform::lifeOf(*this);
  if (auto* strip = brightnessSlider.get()) strip->setColor(colour);
  if (life.expired()) return;
  queue_draw();
  // The marker keeps its size and stays inside the field.
  swatchFrame_.x = markerEdge(x - swatchFrame_.width / 2, width - kMarkerSide);
  swatchFrame_.y = markerEdge(y - swatchFrame_.height / 2, height - kMarkerSide);
  if (auto* marker = swatch.get()) {
    setFrame(*marker, swatchFrame_);
    marker->setBackgroundColor(colour.rgba());
  }
}

// The layout file sizes the control; its marker must not (a marker near the edge of a
// shrinking field would hold the field at its old size).
void ColorPicker::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural,
                                int& minimumBaseline, int& naturalBaseline) const {
  minimum = natural = 0;
  minimumBaseline = naturalBaseline = -1;
}

void ColorPicker::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  const int width = get_width();
  const int height = get_height();
  if (width > 0 && height > 0) {
    if (!picture_ || pictureWidth_ != width || pictureHeight_ != height) {
      // Hue by column over the frame width; saturation by row, in single precision.
      auto picture = newPicture(width, height);
      cairo_surface_flush(picture.get());
      for (int j = 0; j < height; ++j) {
        const float saturation = 1.0f - static_cast<float>(j) / static_cast<float>(height);
        std::uint32_t* row = pictureRow(picture.get(), j);
        for (int i = 0; i < width; ++i) {
          const double h = static_cast<double>(i) / static_cast<double>(width);
          row[i] = opaquePixel(colorWithHSB(h, saturation, 1));
        }
      }
      cairo_surface_mark_dirty(picture.get());
      picture_ = std::move(picture);
      pictureWidth_ = width;
      pictureHeight_ = height;
      ++pictureBuilds_;
    }
    appendPicture(snapshot->gobj(), picture_.get(), width, height);
  }
  platform::View::snapshot_vfunc(snapshot);
  appendBorder(snapshot->gobj(), width, height, 0, 1, kLightGrey);
}

// --- the strip --------------------------------------------------------------------------

void BrightnessSlider::registerLayoutClass() {
  platform::registerWidgetClass(
      "BrightnessSlider",
      [] {
        auto* probe = new BrightnessSlider();
        g_object_ref_sink(probe->gobj());
        const GType type = G_OBJECT_TYPE(probe->gobj());
        g_object_unref(probe->gobj());
        return type;
      },
      [](GObject* object) -> Gtk::Widget* { return new BrightnessSlider(GTK_WIDGET(object)); });
}

BrightnessSlider::BrightnessSlider() : Glib::ObjectBase("BrightnessSlider") {}

BrightnessSlider::BrightnessSlider(GtkWidget* cobject)
    : Glib::ObjectBase("BrightnessSlider"), platform::View(cobject) {
  // The layout file's width: the strip has no allocation yet.
  int requestedWidth = -1, requestedHeight = -1;
  get_size_request(requestedWidth, requestedHeight);
  const double width = get_width() > 0 ? get_width() : std::max(0, requestedWidth);
  swatchFrame_ = {width / 2 - kMarkerSide / 2, 0, kMarkerSide, kMarkerSide};
  swatch = addMarker(*this, swatchFrame_, Color::red());
  tracker_ = std::make_unique<platform::TouchTracker>(*this, [this](Point p) { touchStep(p); });
  signal_destroy().connect([this] { tracker_.reset(); });
}

BrightnessSlider::~BrightnessSlider() = default;

void BrightnessSlider::touchStep(Point point) {
  const double height = get_height();
  const double y = clampTo(point.y, 0, height);
  currentSelectionY = y;
  brightness = height > 0 ? 1 - y / height : 1;
  const Color colour = colorWithHSB(hue, saturation, brightness);
  selectedColor = colour;
  auto life = platform::lifeOf(*this);
  if (auto* receiver = delegate.get()) receiver->pickedColor(colour);
  if (life.expired()) return;
  queue_draw();
  // The marker keeps its size and its column, and stays inside the strip.
  swatchFrame_.x = markerEdge(swatchFrame_.x, get_width() - kMarkerSide);
  swatchFrame_.y = markerEdge(y - swatchFrame_.height / 2, height - kMarkerSide);
  if (auto* marker = swatch.get()) {
    setFrame(*marker, swatchFrame_);
    marker->setBackgroundColor(colour.rgba());
  }
}

void BrightnessSlider::setColor(const Color& color) {
  const auto split = hsbaOf(color);
  if (!split) return;
  hue = split->hue;
  saturation = split->saturation;
  queue_draw();
  const Color colour = colorWithHSB(hue, saturation, brightness);
  selectedColor = colour;
  if (auto* marker = swatch.get()) marker->setBackgroundColor(colour.rgba());
  if (auto* receiver = delegate.get()) receiver->pickedColor(colour);
}

void BrightnessSlider::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural,
                                     int& minimumBaseline, int& naturalBaseline) const {
  minimum = natural = 0;
  minimumBaseline = naturalBaseline = -1;
}

void BrightnessSlider::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  const int width = get_width();
  const int height = get_height();
  if (width > 0 && height > 0) {
    if (!picture_ || pictureWidth_ != width || pictureHeight_ != height || pictureHue_ != hue ||
        pictureSaturation_ != saturation) {
      auto picture = newPicture(width, height);
      cairo_surface_flush(picture.get());
      for (int i = 0; i < height; ++i) {
        const float b = 1.0f - static_cast<float>(i) / static_cast<float>(height);
        const std::uint32_t pixel = opaquePixel(colorWithHSB(hue, saturation, b));
        std::fill_n(pictureRow(picture.get(), i), width, pixel);
      }
      cairo_surface_mark_dirty(picture.get());
      picture_ = std::move(picture);
      pictureWidth_ = width;
      pictureHeight_ = height;
      pictureHue_ = hue;
      pictureSaturation_ = saturation;
      ++pictureBuilds_;
    }
    appendPicture(snapshot->gobj(), picture_.get(), width, height);
  }
  platform::View::snapshot_vfunc(snapshot);
  appendBorder(snapshot->gobj(), width, height, 0, 1, kLightGrey);
}

}  // namespace zampora
