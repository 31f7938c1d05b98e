// Draws the composer's icons into PNG files at build time: black shapes on a clear
// ground, so that a tint colour can be laid over them.
//   draw_icons <output folder>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

namespace {

constexpr int kSize = 96;  // pixels; drawn for a 32-point icon at three pixels per point

bool draw(const std::string& path, const std::function<void(cairo_t*)>& paint) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, kSize / 32.0, kSize / 32.0);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cairo_set_line_width(cr, 2.0);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  paint(cr);
  cairo_destroy(cr);
  const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  if (!ok) std::fprintf(stderr, "draw_icons: cannot write %s\n", path.c_str());
  return ok;
}

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// A framed landscape: hills and a sun.
void image(cairo_t* cr) {
  roundedRect(cr, 3, 6, 26, 20, 3);
  cairo_stroke(cr);
  cairo_arc(cr, 22, 12, 2.5, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_move_to(cr, 5, 24);
  cairo_line_to(cr, 12, 15);
  cairo_line_to(cr, 17, 21);
  cairo_line_to(cr, 20, 18);
  cairo_line_to(cr, 27, 24);
  cairo_close_path(cr);
  cairo_fill(cr);
}

// A film camera: body and lens hood.
void video(cairo_t* cr) {
  roundedRect(cr, 3, 9, 18, 14, 3);
  cairo_stroke(cr);
  cairo_move_to(cr, 21, 14);
  cairo_line_to(cr, 29, 9.5);
  cairo_line_to(cr, 29, 22.5);
  cairo_line_to(cr, 21, 18);
  cairo_close_path(cr);
  cairo_fill(cr);
  cairo_arc(cr, 8, 14, 1.8, 0, 2 * M_PI);
  cairo_fill(cr);
}

// A check mark.
void done(cairo_t* cr) {
  cairo_set_line_width(cr, 3.5);
  cairo_move_to(cr, 6, 17);
  cairo_line_to(cr, 13, 24);
  cairo_line_to(cr, 26, 9);
  cairo_stroke(cr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: draw_icons <output folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  const bool ok = draw(folder + "/ic_image.png", image) && draw(folder + "/ic_video.png", video) &&
                  draw(folder + "/ic_done.png", done);
  return ok ? 0 : 1;
}
