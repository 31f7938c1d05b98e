/*
 * Helpers the colour panels draw with: they convert colours for GDK and for raw pixels, make
 * ARGB32 cairo surfaces and reach their rows, put such surfaces and rounded rims into a GTK
 * snapshot, add the round marker view, and trace rounded-rectangle paths. A caller fills a surface
 * from newPicture row by row through pictureRow with values from opaquePixel, then draws it with
 * appendPicture.
 */
#include "panels/color_drawing.h"

#include <gsk/gsk.h>

#include <algorithm>
#include <cmath>

namespace zampora::color_drawing {

// Narrows each double channel to float, keeping the red, green, blue, alpha order.
GdkRGBA gdkColor(const RGBA& c) {
  return GdkRGBA{static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2]),
                 static_cast<float>(c[3])};
}

// Packs the colour as 0xAARRGGBB with alpha always 255, so cairo's premultiplied ARGB32 needs no
// scaling; channels are clamped first, e.g. 1.2 gives 0xFF and 0.5 gives lround(127.5) = 128, or
// 0x80.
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
  // Rows are stride bytes apart and the stride may exceed width * 4, so the offset uses it; the
  // multiplication is done in ptrdiff_t.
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
  // The filter goes on the pattern that cairo_set_source_surface just made, so it must follow that
  // call.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_rectangle(cr, 0, 0, width, height);
  cairo_fill(cr);
  cairo_destroy(cr);
}

void appendBorder(GtkSnapshot* snapshot, double width, double height, double radius,
                  double lineWidth, const RGBA& colour) {
  // An empty or negative size draws nothing.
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

MarkerView* addMarker(platform::View& control, Rect frame, const Color& colour) {
  // Managed, so the control that takes it as a subview owns it.
  auto* marker = Gtk::make_managed<MarkerView>();
  marker->setBackgroundColor(colour.rgba());
  control.addSubview(*marker);
  control.setFrame(*marker, frame);
  return marker;
}

void roundedRectangle(cairo_t* cr, double x, double y, double w, double h, double r) {
  // The radius is held within half the shorter side; for w = 40, h = 10 and r = 6 it becomes 5,
  // making both ends full semicircles.
  r = std::clamp(r, 0.0, std::min(w, h) / 2);
  // A new sub-path keeps the first arc from being joined to any current point; the four arcs then
  // run clockwise from the top-right corner.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

}  // namespace zampora::color_drawing
