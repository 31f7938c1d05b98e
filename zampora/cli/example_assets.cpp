// Draws the example composition's own pictures, so the repository needs no third-party art:
//   zampora-example-assets BACKGROUND.jpg WATERMARK.png [SIZE]
// The background is a dusk sky over hills; the watermark a small "BRENNIX" badge.
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>

#include "encode.h"
#include "file_writer.h"

namespace {

// Paints an s-by-s square in layers from back to front: sky gradient, sun glow, stars, then three
// bands of hills. Each layer covers what came before, so the order of the blocks is the order of
// depth.
void drawBackground(cairo_t* cr, double s) {
  // The gradient runs from the top edge (0) to the bottom edge (s); below the stop at 0.75 the
  // last colour holds to the bottom.
  cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, 0, s);
  cairo_pattern_add_color_stop_rgb(sky, 0.0, 0.10, 0.12, 0.32);
  cairo_pattern_add_color_stop_rgb(sky, 0.55, 0.78, 0.42, 0.38);
  cairo_pattern_add_color_stop_rgb(sky, 0.75, 0.98, 0.74, 0.45);
  cairo_set_source(cr, sky);
  cairo_paint(cr);
  cairo_pattern_destroy(sky);

  // Sun low over the hills.
  cairo_pattern_t* sun =
      cairo_pattern_create_radial(s * 0.66, s * 0.7, 0, s * 0.66, s * 0.7, s * 0.3);
  cairo_pattern_add_color_stop_rgba(sun, 0.0, 1.0, 0.95, 0.8, 1.0);
  cairo_pattern_add_color_stop_rgba(sun, 0.25, 1.0, 0.85, 0.55, 0.9);
  // The glow is fully transparent at its rim, 0.3·s from its centre, so painting the whole surface
  // only tints that disc.
  cairo_pattern_add_color_stop_rgba(sun, 1.0, 1.0, 0.7, 0.4, 0.0);
  cairo_set_source(cr, sun);
  cairo_paint(cr);
  cairo_pattern_destroy(sun);

  // A few stars high up, placed by a fixed little generator so the picture never changes.
  unsigned seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    // Bits 8 to 23 of the state are scaled to 0...1; dividing by 65535 makes the largest value
    // exactly 1.0.
    return static_cast<double>((seed >> 8) & 0xFFFF) / 65535.0;
  };
  for (int i = 0; i < 90; ++i) {
    double x = next() * s;
    double y = next() * s * 0.4;
    double r = 0.6 + next() * 1.6;
    // Stars fade toward the horizon: one at the top gets up to 0.85 alpha, one near 0.4·s only
    // 0.35.
    cairo_set_source_rgba(cr, 1, 1, 1, 0.35 + 0.5 * next() * (1 - y / (s * 0.4)));
    // Radii are given for a 1080-pixel picture and scaled with it: at SIZE 540 a 2-pixel star
    // becomes 1 pixel.
    cairo_arc(cr, x, y, r * s / 1080, 0, 2 * std::numbers::pi);
    cairo_fill(cr);
  }

  // Three layers of hills, darker toward the front.
  const double shades[3][3] = {{0.36, 0.24, 0.36}, {0.22, 0.16, 0.27}, {0.10, 0.08, 0.15}};
  for (int layer = 0; layer < 3; ++layer) {
    // The bases sit at 0.72, 0.80 and 0.88 of the height, about 778, 864 and 950 pixels at 1080,
    // so each later, darker layer lies lower and overlaps the one before.
    double base = s * (0.72 + 0.08 * layer);
    cairo_move_to(cr, 0, s);
    // 101 points from x = 0 to x = s trace the ridge as a sum of two sines; the path starts at the
    // bottom-left corner and closes along the bottom edge, so the fill covers everything below the
    // ridge.
    for (int x = 0; x <= 100; ++x) {
      double fx = x / 100.0;
      double y = base - s * 0.05 * std::sin(fx * (4 + layer) + layer * 1.7) -
                 s * 0.025 * std::sin(fx * (11 + 3 * layer) + layer);
      cairo_line_to(cr, fx * s, y);
    }
    cairo_line_to(cr, s, s);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, shades[layer][0], shades[layer][1], shades[layer][2]);
    cairo_fill(cr);
  }
}

void drawWatermark(cairo_t* cr, double w, double h) {
  // The corner radius is 0.3·h, 36 pixels for the 120-pixel badge; the four arcs run clockwise
  // from the top-right corner.
  double r = h * 0.3;
  cairo_new_sub_path(cr);
  cairo_arc(cr, w - r, r, r, -std::numbers::pi / 2, 0);
  cairo_arc(cr, w - r, h - r, r, 0, std::numbers::pi / 2);
  cairo_arc(cr, r, h - r, r, std::numbers::pi / 2, std::numbers::pi);
  cairo_arc(cr, r, r, r, std::numbers::pi, 3 * std::numbers::pi / 2);
  cairo_close_path(cr);
  cairo_set_source_rgba(cr, 0.05, 0.05, 0.1, 0.55);
  // fill_preserve keeps the path, so the stroke below outlines the same rounded shape.
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, h * 0.05);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.85);
  cairo_stroke(cr);

  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, h * 0.48);
  cairo_text_extents_t ext;
  cairo_text_extents(cr, "BRENNIX", &ext);
  // Subtracting the bearings centres the inked box of the text rather than its origin point.
  cairo_move_to(cr, (w - ext.width) / 2 - ext.x_bearing, (h - ext.height) / 2 - ext.y_bearing);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.95);
  cairo_show_text(cr, "BRENNIX");
}

bool save(const std::string& path, const std::optional<std::string>& bytes) {
  if (!bytes) return false;
  // True only when encoding gave bytes and writeFileAtomically's result converts to false.
  return !zampora::writeFileAtomically(path, *bytes);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: zampora-example-assets BACKGROUND.jpg WATERMARK.png [SIZE]\n");
    return 2;
  }
  // atoi gives 0 for text that is not a number, which the range check then rejects.
  int size = argc > 3 ? std::atoi(argv[3]) : 1080;
  if (size < 16 || size > 8192) {
    std::fprintf(stderr, "zampora-example-assets: SIZE must be 16...8192\n");
    return 2;
  }
  cairo_surface_t* bg = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(bg);
  drawBackground(cr, size);
  cairo_destroy(cr);
  bool ok = save(argv[1], zampora::encodeJpeg(bg, 0.9));
  cairo_surface_destroy(bg);

  // The watermark is always 480 by 120, whatever SIZE is.
  cairo_surface_t* wm = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 480, 120);
  cr = cairo_create(wm);
  drawWatermark(cr, 480, 120);
  cairo_destroy(cr);
  // save is called before `&& ok`, so the watermark is still written when the background failed;
  // either failure gives exit status 1.
  ok = save(argv[2], zampora::encodePng(wm)) && ok;
  cairo_surface_destroy(wm);
  if (!ok) {
    std::fprintf(stderr, "zampora-example-assets: cannot write the pictures\n");
    return 1;
  }
  return 0;
}
