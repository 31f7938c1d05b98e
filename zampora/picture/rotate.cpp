#include <zampora/image.h>

#include <cairo.h>

#include <cmath>
#include <numbers>

namespace zampora {

std::optional<Image> Image::rotatedLeft90() const {
  double w = width();
  double h = height();
  // The canvas is at the default scale 1, so its pixel size is its size in points.
  int canvasW = static_cast<int>(std::ceil(h));
  int canvasH = static_cast<int>(std::ceil(w));
  cairo_surface_t* canvas = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, canvasW, canvasH);
  cairo_t* cr = cairo_create(canvas);
  cairo_translate(cr, h / 2, w / 2);
  cairo_rotate(cr, -std::numbers::pi / 2);
  cairo_rectangle(cr, -w / 2, -h / 2, w, h);
  cairo_clip(cr);
  cairo_translate(cr, -w / 2, -h / 2);
  cairo_scale(cr, 1.0 / scale_, 1.0 / scale_);
  cairo_set_source_surface(cr, surface(), 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  auto result = fromSurface(canvas, 1.0);
  cairo_surface_destroy(canvas);
  return result;
}

}  // namespace zampora
