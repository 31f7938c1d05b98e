#include "panels/color_panels.h"

#include <gsk/gsk.h>
#include <gtk/gtk.h>
#include <gtkmm/snapshot.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <zampora/config.h>
#include <zampora/style.h>

#include "kit/theme_style.h"
#include "platform/layout.h"

namespace zampora {

using platform::ActionEvent;
using platform::Button;
using platform::Point;
using platform::Rect;
using platform::RGBA;
using platform::Slider;

namespace {

constexpr double kMarkerSide = 20;
constexpr double kMarkerCornerRadius = 10;
constexpr double kMarkerBorder = 3;
// The white, black and custom choices are rounded squares; the custom choice's
// gradient follows the same corners.
constexpr double kSwatchCornerRadius = 6;

const RGBA kLightGrey{2.0 / 3, 2.0 / 3, 2.0 / 3, 1};
const RGBA kDarkGrey{1.0 / 3, 1.0 / 3, 1.0 / 3, 1};

GdkRGBA gdkColor(const RGBA& c) {
  return GdkRGBA{static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2]),
                 static_cast<float>(c[3])};
}

// A point that is no number counts as the low end.
double clampTo(double v, double low, double high) {
  if (std::isnan(v)) return low;
  return v > high ? high : (v < low ? low : v);
}

// A marker's edge inside a control: a value beyond the upper bound takes the bound,
// else a negative one takes 0 (a control narrower than the marker thus pins it to
// the upper bound, even below 0).
double markerEdge(double v, double upper) { return v > upper ? upper : (v < 0 ? 0 : v); }

std::uint32_t opaquePixel(const Color& colour) {
  const auto c = colour.rgba();
  auto byte = [](double v) {
    return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
  };
  return 0xFF000000u | byte(c[0]) << 16 | byte(c[1]) << 8 | byte(c[2]);
}

platform::SurfacePtr newPicture(int width, int height) {
  return platform::SurfacePtr(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
}

std::uint32_t* pictureRow(cairo_surface_t* surface, int y) {
  return reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface) +
                                          static_cast<std::ptrdiff_t>(y) *
                                              cairo_image_surface_get_stride(surface));
}

// Draws a pixel buffer at one pixel per point; the nearest filter keeps every point
// one colour at any display scale.
void appendPicture(GtkSnapshot* snapshot, cairo_surface_t* picture, int width, int height) {
  const graphene_rect_t bounds =
      GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
  cairo_t* cr = gtk_snapshot_append_cairo(snapshot, &bounds);
  cairo_set_source_surface(cr, picture, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_rectangle(cr, 0, 0, width, height);
  cairo_fill(cr);
  cairo_destroy(cr);
}

void appendBorder(GtkSnapshot* snapshot, double width, double height, double radius,
                  double lineWidth, const RGBA& colour) {
  if (width <= 0 || height <= 0) return;
  const graphene_rect_t bounds =
      GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
  GskRoundedRect outline;
  gsk_rounded_rect_init_from_rect(&outline, &bounds, static_cast<float>(radius));
  const float w = static_cast<float>(lineWidth);
  const float widths[4] = {w, w, w, w};
  const GdkRGBA c = gdkColor(colour);
  const GdkRGBA colours[4] = {c, c, c, c};
  gtk_snapshot_append_border(snapshot, &outline, widths, colours);
}

// The marker of the field and the strip: a round swatch of the selected colour with a
// light grey rim, clipped to its circle.
class MarkerView final : public platform::View {
 public:
  MarkerView() : Glib::ObjectBase("ZMPColorMarker") { set_can_target(false); }

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
    const double w = get_width(), h = get_height();
    if (w <= 0 || h <= 0) return;
    const double radius = std::min(kMarkerCornerRadius, std::min(w, h) / 2);
    const graphene_rect_t bounds =
        GRAPHENE_RECT_INIT(0, 0, static_cast<float>(w), static_cast<float>(h));
    GskRoundedRect outline;
    gsk_rounded_rect_init_from_rect(&outline, &bounds, static_cast<float>(radius));
    gtk_snapshot_push_rounded_clip(snapshot->gobj(), &outline);
    if (const auto& fill = backgroundColor()) {
      const GdkRGBA c = gdkColor(*fill);
      gtk_snapshot_append_color(snapshot->gobj(), &c, &bounds);
    }
    gtk_snapshot_pop(snapshot->gobj());
    appendBorder(snapshot->gobj(), w, h, radius, kMarkerBorder, kLightGrey);
  }
};

MarkerView* addMarker(platform::View& control, Rect frame, const Color& colour) {
  auto* marker = Gtk::make_managed<MarkerView>();
  marker->setBackgroundColor(colour.rgba());
  control.addSubview(*marker);
  control.setFrame(*marker, frame);
  return marker;
}

// A decoration a swatch button carries as an extra child, drawn over the button's
// whole bounds (its padding and border included). The button lets go of it when it
// is disposed.
class ButtonDecoration : public Gtk::Widget {
 public:
  explicit ButtonDecoration(Button& button) {
    set_can_target(false);
    set_can_focus(false);
    button_ = &button;
  }

  // Places it in front of the button's content (`front`) or behind it.
  static void attach(Button& button, ButtonDecoration* decoration, bool front) {
    if (front) {
      gtk_widget_insert_before(decoration->gobj(), GTK_WIDGET(button.gobj()), nullptr);
    } else {
      gtk_widget_insert_after(decoration->gobj(), GTK_WIDGET(button.gobj()), nullptr);
    }
    platform::Weak<Gtk::Widget> weak(decoration);
    button.signal_destroy().connect([weak] {
      if (auto* d = weak.get(); d && d->get_parent()) d->unparent();
    });
  }

 protected:
  void measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override {
    minimum = natural = 0;
    minimumBaseline = naturalBaseline = -1;
  }

  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
    if (!button_) return;
    graphene_rect_t bounds;
    if (!gtk_widget_compute_bounds(GTK_WIDGET(button_->gobj()), gobj(), &bounds)) return;
    if (bounds.size.width <= 0 || bounds.size.height <= 0) return;
    cairo_t* cr = gtk_snapshot_append_cairo(snapshot->gobj(), &bounds);
    draw(cr, *button_, bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height);
    cairo_destroy(cr);
  }

  virtual void draw(cairo_t* cr, Button& button, double x, double y, double w, double h) = 0;

 private:
  platform::Weak<Button> button_;
};

void roundedRectangle(cairo_t* cr, double x, double y, double w, double h, double r) {
  r = std::clamp(r, 0.0, std::min(w, h) / 2);
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// The custom choice's gradient: red, blue, green, yellow and orange along the line from
// (0, 0.1) to (1, 0.9) of the button's unit square, inside the button's corners. It is
// in place from the start (the widget tree must not change inside a layout pass) and
// shows once switched on.
class GradientLayer final : public ButtonDecoration {
 public:
  explicit GradientLayer(Button& button)
      : Glib::ObjectBase("ZMPGradientLayer"), ButtonDecoration(button) {}

  void switchOn() {
    if (on_) return;
    on_ = true;
    queue_draw();
  }

 protected:
  void draw(cairo_t* cr, Button&, double x, double y, double w, double h) override {
    if (!on_) return;
    roundedRectangle(cr, x, y, w, h, kSwatchCornerRadius);
    cairo_clip(cr);
    cairo_pattern_t* gradient = cairo_pattern_create_linear(x, y + 0.1 * h, x + w, y + 0.9 * h);
    cairo_pattern_add_color_stop_rgb(gradient, 0.00, 1, 0, 0);
    cairo_pattern_add_color_stop_rgb(gradient, 0.25, 0, 0, 1);
    cairo_pattern_add_color_stop_rgb(gradient, 0.50, 0, 1, 0);
    cairo_pattern_add_color_stop_rgb(gradient, 0.75, 1, 1, 0);
    cairo_pattern_add_color_stop_rgb(gradient, 1.00, 1, 0.5, 0);
    cairo_set_source(cr, gradient);
    cairo_paint(cr);
    cairo_pattern_destroy(gradient);
  }

 private:
  bool on_ = false;
};

// A check mark on the chosen swatch, white with a dark rim so that it shows on white,
// black and the gradient alike.
class SelectionMark final : public ButtonDecoration {
 public:
  explicit SelectionMark(Button& button)
      : Glib::ObjectBase("ZMPSelectionMark"), ButtonDecoration(button) {
    // A member function: the connection goes when the mark goes.
    button.signal_state_flags_changed().connect(sigc::mem_fun(*this, &SelectionMark::restate));
  }

 protected:
  void draw(cairo_t* cr, Button& button, double x, double y, double w, double h) override {
    if (!button.isSelected()) return;
    const double side = std::min(w, h) * 0.45;
    const double cx = x + w / 2, cy = y + h / 2;
    cairo_move_to(cr, cx - side * 0.5, cy + side * 0.02);
    cairo_line_to(cr, cx - side * 0.12, cy + side * 0.38);
    cairo_line_to(cr, cx + side * 0.5, cy - side * 0.34);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
    cairo_set_line_width(cr, 5);
    cairo_stroke_preserve(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 2.5);
    cairo_stroke(cr);
  }

 private:
  void restate(Gtk::StateFlags) { queue_draw(); }
};

}  // namespace

// --- hue, saturation, brightness -------------------------------------------------------

Color colorWithHSB(double hue, double saturation, double brightness, double alpha) {
  const double s = std::clamp(saturation, 0.0, 1.0);
  const double v = std::clamp(brightness, 0.0, 1.0);
  double h = hue - std::floor(hue);  // hue 1 (a full turn) is red again
  if (!std::isfinite(h)) h = 0;
  const double sector = h * 6;
  const double whole = std::floor(sector);
  const double f = sector - whole;
  const double p = v * (1 - s);
  const double q = v * (1 - s * f);
  const double t = v * (1 - s * (1 - f));
  switch (static_cast<int>(whole) % 6) {
    case 0:
      return Color::rgb(v, t, p, alpha);
    case 1:
      return Color::rgb(q, v, p, alpha);
    case 2:
      return Color::rgb(p, v, t, alpha);
    case 3:
      return Color::rgb(p, q, v, alpha);
    case 4:
      return Color::rgb(t, p, v, alpha);
    default:
      return Color::rgb(v, p, q, alpha);
  }
}

std::optional<HSBA> hsbaOf(const Color& color) {
  const auto c = color.rgba();
  for (double v : c) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  const double r = c[0], g = c[1], b = c[2];
  const double max = std::max({r, g, b});
  const double min = std::min({r, g, b});
  const double delta = max - min;
  HSBA out;
  out.brightness = max;
  out.alpha = c[3];
  out.saturation = max > 0 ? delta / max : 0;
  if (delta > 0) {
    double h = 0;
    if (max == r) {
      h = (g - b) / delta;
    } else if (max == g) {
      h = 2 + (b - r) / delta;
    } else {
      h = 4 + (r - g) / delta;
    }
    h /= 6;
    out.hue = h < 0 ? h + 1 : h;
  }
  return out;
}

// --- the field --------------------------------------------------------------------------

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

// --- the colour and word-colour panels ----------------------------------------------------

void ZMPColorChoicePanelBase::commonInit() {
  ZMPBasePanelView::commonInit();
  // The swatches' looks, which a layout file cannot give a button.
  auto swatchButton = [](Button* button, std::optional<RGBA> fill) {
    if (!button) return;
    if (fill) button->setBackgroundColor(fill);
    button->setCornerRadius(kSwatchCornerRadius);
    ButtonDecoration::attach(*button, Gtk::make_managed<SelectionMark>(*button), true);
  };
  swatchButton(whiteButton.get(), Color::white().rgba());
  swatchButton(blackButton.get(), Color::black().rgba());
  swatchButton(customColorButton.get(), std::nullopt);
  if (customColorButton) {
    auto* layer = Gtk::make_managed<GradientLayer>(*customColorButton);
    ButtonDecoration::attach(*customColorButton, layer, false);
    gradient_ = layer;
  }
}

void ZMPColorChoicePanelBase::connectOutlets(platform::Outlets& outlets) {
  ZMPBasePanelView::connectOutlets(outlets);
  outlets.outlet("whiteButton", whiteButton);
  outlets.outlet("blackButton", blackButton);
  outlets.outlet("customColorButton", customColorButton);
  outlets.outlet("opacitySlider", opacitySlider);
  outlets.action("handleWhiteButtonTap:", [this](const ActionEvent& e) {
    if (auto* b = dynamic_cast<Button*>(e.senderWidget())) handleWhiteButtonTap(*b);
  });
  outlets.action("handleBlackButtonTap:", [this](const ActionEvent& e) {
    if (auto* b = dynamic_cast<Button*>(e.senderWidget())) handleBlackButtonTap(*b);
  });
  outlets.action("handleColorDetailsButtonTap:",
                 [this](const ActionEvent&) { handleColorDetailsButtonTap(); });
  outlets.action("handleOpacitySliderValueChanged:", [this](const ActionEvent& e) {
    if (auto* s = dynamic_cast<Slider*>(e.senderWidget())) handleOpacitySliderValueChanged(*s);
  });
}

void ZMPColorChoicePanelBase::handleWhiteButtonTap(Button& sender) {
  sendStyle(CSSProperty::color, "white");
  sender.setSelected(true);
  if (blackButton) blackButton->setSelected(false);
  if (customColorButton) customColorButton->setSelected(false);
}

void ZMPColorChoicePanelBase::handleBlackButtonTap(Button& sender) {
  sendStyle(CSSProperty::color, "black");
  sender.setSelected(true);
  if (whiteButton) whiteButton->setSelected(false);
  if (customColorButton) customColorButton->setSelected(false);
}

void ZMPColorChoicePanelBase::handleColorDetailsButtonTap() {
  if (auto* d = delegate.get()) d->showColorDetails();
}

void ZMPColorChoicePanelBase::handleOpacitySliderValueChanged(Slider& sender) {
  sendStyle(CSSProperty::opacity, decimalText(sender.value()));
}

void ZMPColorChoicePanelBase::pickedColor(const Color& color) {
  // A colour without red, green and blue has no text to send; it is still the custom
  // choice.
  if (const auto hex = color.toHex(false)) sendStyle(CSSProperty::color, *hex);
  selectOnly(customColorButton.get());
}

void ZMPColorChoicePanelBase::customColorWasSelected() { selectOnly(customColorButton.get()); }

void ZMPColorChoicePanelBase::selectOnly(Button* chosen) {
  for (Button* b : {blackButton.get(), whiteButton.get(), customColorButton.get()}) {
    if (b) b->setSelected(b == chosen);
  }
}

void ZMPColorChoicePanelBase::layoutSubviews() {
  if (whiteButton) whiteButton->setSelected(true);
  if (opacitySlider) applySliderStyling(*opacitySlider);
  if (whiteButton) whiteButton->setBorder(1, kDarkGrey);
  if (customColorButton) {
    customColorButton->setBackgroundColor(RGBA{0, 0, 0, 0});
    if (auto* layer = dynamic_cast<GradientLayer*>(gradient_.get())) layer->switchOn();
  }
  ZMPBasePanelView::layoutSubviews();
}

void ZMPColorPanelView::sendStyle(CSSProperty property, const std::string& value) {
  if (auto* d = delegate.get()) d->setStyle(property, value, TextSection::both);
}

void ZMPWordColorPanelView::sendStyle(CSSProperty property, const std::string& value) {
  if (auto* d = delegate.get()) d->setWordStyle(property, value);
}

void ZMPWordColorPanelView::connectOutlets(platform::Outlets& outlets) {
  ZMPColorChoicePanelBase::connectOutlets(outlets);
  outlets.outlet("lowerCaseButton", lowerCaseButton);
  outlets.outlet("upperCaseButton", upperCaseButton);
  outlets.action("lowerCasePressed:", [this](const ActionEvent&) { lowerCasePressed(); });
  outlets.action("upperCasePressed:", [this](const ActionEvent&) { upperCasePressed(); });
}

void ZMPWordColorPanelView::lowerCasePressed() {
  if (auto* d = delegate.get()) d->setLastTappedWordCase(false);
}

void ZMPWordColorPanelView::upperCasePressed() {
  if (auto* d = delegate.get()) d->setLastTappedWordCase(true);
}

// --- the colour picker panel ----------------------------------------------------------

void ZMPColorPickerPanelView::connectOutlets(platform::Outlets& outlets) {
  ZMPBasePanelView::connectOutlets(outlets);
  outlets.outlet("colorPicker", colorPicker);
  outlets.outlet("brightnessSlider", brightnessSlider);
}

void ZMPColorPickerPanelView::setDelegate(platform::DelegateRef<ColorPickerDelegate> receiver) {
  colorPickerDelegate = receiver;
  if (brightnessSlider) brightnessSlider->delegate = receiver;
}

void ZMPColorPickerPanelView::layoutSubviews() {
  if (colorPicker) colorPicker->delegate = colorPickerDelegate;
  if (brightnessSlider) brightnessSlider->delegate = colorPickerDelegate;
  if (colorPicker) colorPicker->brightnessSlider = brightnessSlider.get();
  ZMPBasePanelView::layoutSubviews();
}

}  // namespace zampora
