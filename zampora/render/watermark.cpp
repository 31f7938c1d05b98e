/*
 * Draws a watermark's picture stretched into its box on a Cairo context. drawWatermark gets the
 * box's corner and size for a composition of the given size from the watermark. It draws nothing
 * when there is no picture or the box is empty, and refuses a picture with no pixels. Otherwise it
 * hands the box to drawScaledImage and turns the context's status into a message.
 */
#include "render/watermark.h"

#include <cmath>

namespace zampora {

void drawScaledImage(cairo_t* cr, const Image& image, double x, double y, double w, double h) {
  // A NaN size fails `w > 0`, so NaN and infinity both return before any state is touched.
  if (!(w > 0 && h > 0) || !std::isfinite(w) || !std::isfinite(h)) return;
  cairo_save(cr);
  cairo_rectangle(cr, x, y, w, h);
  cairo_clip(cr);
  cairo_translate(cr, x, y);
  // One image pixel becomes w / pixelWidth units: a 200-pixel-wide picture in a 100-unit box
  // scales by 0.5.
  cairo_scale(cr, w / image.pixelWidth(), h / image.pixelHeight());
  cairo_set_source_surface(cr, image.surface(), 0, 0);
  // Scaled pictures keep their edge pixels at the edges instead of fading them out.
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  cairo_surface_t* target = cairo_get_target(cr);
  double sx = 1;
  double sy = 1;
  cairo_surface_get_device_scale(target, &sx, &sy);
  // Padding is skipped only when one picture pixel lands on exactly one device pixel, e.g. a scale
  // of 0.5 on a device scale of 2.
  if (m.xx * sx != 1 || m.yy * sy != 1) {
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  }
  cairo_paint(cr);
  cairo_restore(cr);
}

std::string drawWatermark(cairo_t* cr, const ZMPWatermark& watermark, std::int64_t width,
                          std::int64_t height) {
  if (!watermark.watermarkImage) return {};
  const Image& mark = *watermark.watermarkImage;
  const WatermarkPoint xy = watermark.getXY(width, height);
  const auto boxW = static_cast<double>(watermark.boxWidth(width));
  const auto boxH = static_cast<double>(watermark.getWatermarkHeight(width));
  if (!(boxW > 0 && boxH > 0)) return {};
  if (mark.pixelWidth() < 1 || mark.pixelHeight() < 1) return "its picture has no pixels";
  drawScaledImage(cr, mark, static_cast<double>(xy.x), static_cast<double>(xy.y), boxW, boxH);
  // A Cairo context's error is sticky, so a failure from earlier drawing on `cr` is also reported
  // here.
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    return cairo_status_to_string(cairo_status(cr));
  }
  return {};
}

}  // namespace zampora
