// Draws the composer's application icon as PNG files, one per size, at build time:
// a rounded tile with an evening sky, a sun over two hills and two lines of text.
//   draw_app_icon <output folder> <size>...   writes <folder>/<size>x<size>.png
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void roundedSquare(cairo_t* cr, double x, double y, double side, double radius) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + side - radius, y + radius, radius, -M_PI / 2, 0);
  cairo_arc(cr, x + side - radius, y + side - radius, radius, 0, M_PI / 2);
  cairo_arc(cr, x + radius, y + side - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// On a 64-unit grid.
void paint(cairo_t* cr) {
  roundedSquare(cr, 4, 4, 56, 11);
  cairo_clip_preserve(cr);
  cairo_pattern_t* sky = cairo_pattern_create_linear(0, 4, 0, 60);
  cairo_pattern_add_color_stop_rgb(sky, 0, 0.18, 0.16, 0.36);
  cairo_pattern_add_color_stop_rgb(sky, 0.55, 0.84, 0.45, 0.36);
  cairo_pattern_add_color_stop_rgb(sky, 1, 0.98, 0.78, 0.45);
  cairo_set_source(cr, sky);
  cairo_fill(cr);
  cairo_pattern_destroy(sky);
  // The sun and two hills.
  cairo_set_source_rgb(cr, 1.0, 0.9, 0.6);
  cairo_arc(cr, 40, 40, 7, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.38, 0.26, 0.40);
  cairo_move_to(cr, 4, 48);
  cairo_curve_to(cr, 18, 38, 30, 42, 44, 47);
  cairo_curve_to(cr, 52, 50, 56, 46, 60, 44);
  cairo_line_to(cr, 60, 60);
  cairo_line_to(cr, 4, 60);
  cairo_close_path(cr);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.24, 0.16, 0.27);
  cairo_move_to(cr, 4, 54);
  cairo_curve_to(cr, 20, 48, 36, 56, 60, 50);
  cairo_line_to(cr, 60, 60);
  cairo_line_to(cr, 4, 60);
  cairo_close_path(cr);
  cairo_fill(cr);
  // Two lines of text, the passage over its reference.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, 4.5);
  cairo_move_to(cr, 14, 17);
  cairo_line_to(cr, 50, 17);
  cairo_stroke(cr);
  cairo_set_line_width(cr, 3);
  cairo_move_to(cr, 22, 26);
  cairo_line_to(cr, 42, 26);
  cairo_stroke(cr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: draw_app_icon <output folder> <size>...\n");
    return 2;
  }
  for (int i = 2; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    if (size <= 0 || size > 1024) {
      std::fprintf(stderr, "draw_app_icon: bad size %s\n", argv[i]);
      return 2;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, size / 64.0, size / 64.0);
    paint(cr);
    cairo_destroy(cr);
    const std::string path =
        std::string(argv[1]) + "/" + std::to_string(size) + "x" + std::to_string(size) + ".png";
    const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    if (!ok) {
      std::fprintf(stderr, "draw_app_icon: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
