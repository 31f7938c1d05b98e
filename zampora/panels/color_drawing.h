// Drawing shared by the colour panels and their controls: pixel buffers drawn one pixel
// per point, rims, the round marker of the field and the strip, and the decorations a
// swatch button carries (the selection mark, the custom choice's gradient).
#pragma once

#include <cairo.h>
#include <gsk/gsk.h>
#include <gtk/gtk.h>
#include <gtkmm/snapshot.h>
#include <gtkmm/widget.h>

#include <algorithm>
#include <cstdint>

#include <zampora/color.h>

#include "platform/button.h"
#include "platform/object_ref.h"
#include "platform/view.h"

namespace zampora::color_drawing {

using platform::Button;
using platform::Rect;
using platform::RGBA;

inline constexpr double kMarkerSide = 20;
inline constexpr double kMarkerCornerRadius = 10;
inline constexpr double kMarkerBorder = 3;
// The white, black and custom choices are rounded squares; the custom choice's
// gradient follows the same corners.
inline constexpr double kSwatchCornerRadius = 6;

inline const RGBA kLightGrey{2.0 / 3, 2.0 / 3, 2.0 / 3, 1};
inline const RGBA kDarkGrey{1.0 / 3, 1.0 / 3, 1.0 / 3, 1};

GdkRGBA gdkColor(const RGBA& c);

std::uint32_t opaquePixel(const Color& colour);

platform::SurfacePtr newPicture(int width, int height);

std::uint32_t* pictureRow(cairo_surface_t* surface, int y);

// Draws a pixel buffer at one pixel per point; the nearest filter keeps every point
// one colour at any display scale.
void appendPicture(GtkSnapshot* snapshot, cairo_surface_t* picture, int width, int height);

void appendBorder(GtkSnapshot* snapshot, double width, double height, double radius,
                  double lineWidth, const RGBA& colour);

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

MarkerView* addMarker(platform::View& control, Rect frame, const Color& colour);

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

void roundedRectangle(cairo_t* cr, double x, double y, double w, double h, double r);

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

}  // namespace zampora::color_drawing
