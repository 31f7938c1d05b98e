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
  platform::registerWidgetClass<ColorPicker, GtkWidget>("ColorPicker");
  platform::registerWidgetClass<BrightnessSlider, GtkWidget>("BrightnessSlider");
});
}  // namespace

// --- what both share ----------------------------------------------------------------------

ZMPColorControl::ZMPColorControl(GtkWidget* cobject) : platform::View(cobject) {
  tracker_ = std::make_unique<platform::TouchTracker>(*this, [this](Point p) { touchStep(p); });
  // The tracker's gesture leaves while the widget is still whole.
  signal_destroy().connect([this] { tracker_.reset(); });
}

ZMPColorControl::~ZMPColorControl() = default;

void ZMPColorControl::addSwatch(platform::Rect frame, const Color& colour) {
  swatchFrame_ = frame;
  swatch = addMarker(*this, swatchFrame_, colour);
}

void ZMPColorControl::moveSwatch(double left, double y, const Color& colour) {
  // The marker keeps its size and stays inside the control.
  swatchFrame_.x = markerEdge(left, get_width() - kMarkerSide);
  swatchFrame_.y = markerEdge(y - swatchFrame_.height / 2, get_height() - kMarkerSide);
  if (auto* marker = swatch.get()) {
    setFrame(*marker, swatchFrame_);
    marker->setBackgroundColor(colour.rgba());
  }
}

void ZMPColorControl::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural,
                                    int& minimumBaseline, int& naturalBaseline) const {
  minimum = natural = 0;
  minimumBaseline = naturalBaseline = -1;
}

void ZMPColorControl::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  const int width = get_width();
  const int height = get_height();
  if (width > 0 && height > 0) {
    if (!picture_ || pictureWidth_ != width || pictureHeight_ != height || pictureStale()) {
      auto picture = newPicture(width, height);
      cairo_surface_flush(picture.get());
      paintPicture(picture.get(), width, height);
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

// --- the field --------------------------------------------------------------------------

ColorPicker::ColorPicker() : Glib::ObjectBase("ColorPicker") {}

ColorPicker::ColorPicker(GtkWidget* cobject)
    : Glib::ObjectBase("ColorPicker"), ZMPColorControl(cobject) {
  selectedColor = colorWithHSB(0, 1, 1);
  addSwatch({0, 0, kMarkerSide, kMarkerSide}, Color::red());
  signal_destroy().connect([this] { brightnessSlider = nullptr; });
}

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
  moveSwatch(x - swatchFrame().width / 2, y, colour);
}

void ColorPicker::paintPicture(cairo_surface_t* picture, int width, int height) {
  // Hue by column over the frame width; saturation by row, in single precision.
  for (int j = 0; j < height; ++j) {
    const float saturation = 1.0f - static_cast<float>(j) / static_cast<float>(height);
    std::uint32_t* row = pictureRow(picture, j);
    for (int i = 0; i < width; ++i) {
      const double h = static_cast<double>(i) / static_cast<double>(width);
      row[i] = opaquePixel(colorWithHSB(h, saturation, 1));
    }
  }
}

// --- the strip --------------------------------------------------------------------------

BrightnessSlider::BrightnessSlider() : Glib::ObjectBase("BrightnessSlider") {}

BrightnessSlider::BrightnessSlider(GtkWidget* cobject)
    : Glib::ObjectBase("BrightnessSlider"), ZMPColorControl(cobject) {
  // The layout file's width: the strip has no allocation yet.
  int requestedWidth = -1, requestedHeight = -1;
  get_size_request(requestedWidth, requestedHeight);
  const double width = get_width() > 0 ? get_width() : std::max(0, requestedWidth);
  addSwatch({width / 2 - kMarkerSide / 2, 0, kMarkerSide, kMarkerSide}, Color::red());
}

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
  // The marker keeps its column.
  moveSwatch(swatchFrame().x, y, colour);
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

bool BrightnessSlider::pictureStale() const {
  return pictureHue_ != hue || pictureSaturation_ != saturation;
}

void BrightnessSlider::paintPicture(cairo_surface_t* picture, int width, int height) {
  for (int i = 0; i < height; ++i) {
    const float b = 1.0f - static_cast<float>(i) / static_cast<float>(height);
    const std::uint32_t pixel = opaquePixel(colorWithHSB(hue, saturation, b));
    std::fill_n(pictureRow(picture, i), width, pixel);
  }
  pictureHue_ = hue;
  pictureSaturation_ = saturation;
}

}  // namespace zampora
