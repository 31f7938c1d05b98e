/*
 * Paints an optional picture into the widget's allocation, and swaps in a second picture while
 * highlighted if one is set. The setters store state and queue redraws. measure_vfunc reports the
 * shown picture's size as the natural size. snapshot_vfunc draws whatever surfaceToDraw returns
 * through cairo, scaled by the content mode, centred and clipped to the widget.
 */
#include "platform/image_view.h"

#include <cairo.h>
#include <gtk/gtk.h>
#include <gtkmm/snapshot.h>

#include <algorithm>
#include <cmath>

namespace zampora::platform {

// Hidden overflow keeps an aspect-fill picture, which is larger than the widget, from painting
// outside its bounds.
ImageView::ImageView() : Glib::ObjectBase("ZMPImageView") { set_overflow(Gtk::Overflow::HIDDEN); }

ImageView::ImageView(GtkWidget* cobject) : Glib::ObjectBase("ZMPImageView"), Gtk::Widget(cobject) {
  set_overflow(Gtk::Overflow::HIDDEN);
}

ImageView::ImageView(std::optional<Image> image) : ImageView() { image_ = std::move(image); }

ImageView::ImageView(std::optional<Image> image, std::optional<Image> highlightedImage)
    : ImageView() {
  image_ = std::move(image);
  highlightedImage_ = std::move(highlightedImage);
}

void ImageView::setImage(std::optional<Image> image) {
  image_ = std::move(image);
  // The natural size comes from the picture, so a new picture queues a measure as well as a
  // redraw.
  queue_resize();
  queue_draw();
}

void ImageView::setHighlightedImage(std::optional<Image> image) {
  highlightedImage_ = std::move(image);
  queue_draw();
}

void ImageView::setHighlighted(bool highlighted) {
  highlighted_ = highlighted;
  queue_draw();
}

void ImageView::setContentMode(ContentMode mode) {
  contentMode_ = mode;
  queue_draw();
}

const std::optional<Image>& ImageView::shownImage() const {
  // While highlighted but with no highlighted picture, the plain picture stays shown.
  return highlighted_ && highlightedImage_ ? highlightedImage_ : image_;
}

void ImageView::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                              int& minimum_baseline, int& natural_baseline) const {
  minimum = 0;
  const auto& shown = shownImage();
  // Fractional picture sizes round up, so a width of 10.5 asks for 11 pixels; the minimum of 0
  // lets the widget shrink below the picture.
  natural =
      shown ? static_cast<int>(std::ceil(
                  orientation == Gtk::Orientation::HORIZONTAL ? shown->width() : shown->height()))
            : 0;
  minimum_baseline = natural_baseline = -1;
}

cairo_surface_t* ImageView::surfaceToDraw() const {
  const auto& shown = shownImage();
  return shown ? shown->surface() : nullptr;
}

void ImageView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  cairo_surface_t* surface = surfaceToDraw();
  const double w = get_width();
  const double h = get_height();
  if (!surface || w <= 0 || h <= 0) return;
  const double sw = cairo_image_surface_get_width(surface);
  const double sh = cairo_image_surface_get_height(surface);
  if (sw <= 0 || sh <= 0) return;
  // Example: a 200x100 widget and a 100x100 surface give sx=2 and sy=1. scaleToFill keeps both and
  // stretches. Fit uses 1 and draws 100x100 at x offset 50. Fill uses 2 and draws 200x200 at y
  // offset -50, which the clip cuts.
  double sx = w / sw;
  double sy = h / sh;
  if (contentMode_ == ContentMode::scaleAspectFit) sx = sy = std::min(sx, sy);
  if (contentMode_ == ContentMode::scaleAspectFill) sx = sy = std::max(sx, sy);
  const graphene_rect_t bounds =
      GRAPHENE_RECT_INIT(0, 0, static_cast<float>(w), static_cast<float>(h));
  cairo_t* cr = gtk_snapshot_append_cairo(snapshot->gobj(), &bounds);
  cairo_rectangle(cr, 0, 0, w, h);
  cairo_clip(cr);
  // Centres the scaled picture; the offset is negative in a direction where fill overflows.
  cairo_translate(cr, (w - sw * sx) / 2, (h - sh * sy) / 2);
  cairo_scale(cr, sx, sy);
  cairo_set_source_surface(cr, surface, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_destroy(cr);
}

}  // namespace zampora::platform
