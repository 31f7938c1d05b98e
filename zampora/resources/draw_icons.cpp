// Draws the composer's icons into PNG files at build time: black shapes on a clear
// ground, so that a tint colour can be laid over them.
//   draw_icons <output folder> <icon name>...
// The names come from gui.cmake's zmp_icon_names; every icon drawn here must be named
// there and the other way round, so that the bundle's list and this file cannot drift.
//
// Everything is drawn on a 32 x 32 grid (one unit per point). Letters are Cairo paths,
// not text, so that the icons look the same whatever fonts the build machine has.
// Weights: picture frames and outlines 2, lines and letters 2.5, marks that stand
// alone (check, cross) 3 to 3.5, heavy letters (the bold B, the shadowed T) 4 to 4.5.
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace {

constexpr int kSize = 96;  // pixels; drawn for a 32-point icon at three pixels per point
constexpr double kFrame = 2.0;
constexpr double kLine = 2.5;

using Painter = void (*)(cairo_t*);

bool draw(const std::string& path, Painter paint) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, kSize / 32.0, kSize / 32.0);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cairo_set_line_width(cr, kFrame);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  paint(cr);
  const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  const bool ok =
      drawn && cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  if (!ok) std::fprintf(stderr, "draw_icons: cannot write %s\n", path.c_str());
  return ok;
}

// --- helpers ---------------------------------------------------------------------

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void line(cairo_t* cr, double x0, double y0, double x1, double y1) {
  cairo_move_to(cr, x0, y0);
  cairo_line_to(cr, x1, y1);
  cairo_stroke(cr);
}

void disc(cairo_t* cr, double cx, double cy, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
  cairo_fill(cr);
}

// Strokes the current path (kept) in clear, `width` units wide, wider than the line it
// will carry, so that shapes behind that line stay apart from it in a one-colour icon.
void knockOut(cairo_t* cr, double width) {
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_set_line_width(cr, width);
  cairo_stroke_preserve(cr);
  cairo_restore(cr);
}

// Clears the inside of the current path (kept), for an outline drawn over a shape.
void clearInside(cairo_t* cr) {
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_fill_preserve(cr);
  cairo_restore(cr);
}

// An open arrow head (a chevron) at (x, y) pointing along the angle `a`.
void chevron(cairo_t* cr, double x, double y, double a, double size) {
  const double spread = M_PI * 0.75;
  cairo_move_to(cr, x + size * std::cos(a + spread), y + size * std::sin(a + spread));
  cairo_line_to(cr, x, y);
  cairo_line_to(cr, x + size * std::cos(a - spread), y + size * std::sin(a - spread));
  cairo_stroke(cr);
}

// The picture inside a frame: hills and a sun, scaled to the frame (x, y, w, h).
void landscape(cairo_t* cr, double x, double y, double w, double h, double sun) {
  const double sx = w / 26.0, sy = h / 20.0;
  auto at = [&](double u, double v) { return std::pair{x + u * sx, y + v * sy}; };
  auto [cx, cy] = at(19, 6);
  disc(cr, cx, cy, sun);
  const double hills[][2] = {{2, 18}, {9, 9}, {14, 15}, {17, 12}, {24, 18}};
  for (const auto& p : hills) {
    auto [px, py] = at(p[0], p[1]);
    cairo_line_to(cr, px, py);
  }
  cairo_close_path(cr);
  cairo_fill(cr);
}

// Letter paths. Each letter is drawn as strokes into a box whose top-left corner is
// (x, y) with the given height; capitals are `h` tall, lower-case letters have an
// x-height of `h` and sit on the baseline y + h.

// "A": two legs meeting at the apex and a bar. `serifs` adds feet.
void letterA(cairo_t* cr, double x, double y, double w, double h, bool serifs) {
  const double mid = x + w / 2;
  cairo_move_to(cr, x, y + h);
  cairo_line_to(cr, mid, y);
  cairo_line_to(cr, x + w, y + h);
  cairo_stroke(cr);
  const double barY = y + h * 0.64;
  const double inset = w / 2 * (barY - y) / h;
  line(cr, mid - inset, barY, mid + inset, barY);
  if (serifs) {
    const double foot = w * 0.2;
    line(cr, x - foot, y + h, x + foot, y + h);
    line(cr, x + w - foot, y + h, x + w + foot, y + h);
  }
}

// Two-storey "a": a hooked stem on the right and a bowl on its left. `tail` gives the
// stem a serif foot.
void letterLowerA(cairo_t* cr, double x, double y, double w, double h, bool tail) {
  const double r = w / 2;
  const double right = x + w;
  const double base = y + h;
  // Hook and stem.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + r, y + r * 0.9, r, M_PI * 1.15, 2 * M_PI);
  cairo_line_to(cr, right, base - (tail ? w * 0.2 : 0));
  if (tail) cairo_curve_to(cr, right, base, right + w * 0.15, base, right + w * 0.3, base);
  cairo_stroke(cr);
  // Bowl: from the stem, round the left, back to the stem near the baseline.
  const double top = y + h * 0.48;
  const double by = (top + base) / 2, bh = (base - top) / 2;
  cairo_move_to(cr, right, top);
  cairo_line_to(cr, x + r, top);
  cairo_curve_to(cr, x - r * 0.05, top, x - r * 0.05, base, x + r, base);
  cairo_curve_to(cr, x + w * 0.75, base, right, by + bh * 0.6, right, by);
  cairo_stroke(cr);
}

// "b": a tall stem and a round bowl at x-height.
void letterLowerB(cairo_t* cr, double x, double y, double w, double h, double ascender) {
  line(cr, x, y + h - ascender, x, y + h);
  const double r = h / 2;
  cairo_new_sub_path(cr);
  cairo_save(cr);
  cairo_translate(cr, x + w / 2, y + r);
  cairo_scale(cr, w / 2 / r, 1);
  cairo_arc(cr, 0, 0, r, 0, 2 * M_PI);
  cairo_restore(cr);
  cairo_stroke(cr);
}

// "T": a bar and a stem.
void letterT(cairo_t* cr, double x, double y, double w, double h) {
  line(cr, x, y, x + w, y);
  line(cr, x + w / 2, y, x + w / 2, y + h);
}

// --- the icons ---------------------------------------------------------------------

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

// A serif "Aa": the typeface.
void toolFont(cairo_t* cr) {
  cairo_set_line_width(cr, kLine);
  letterA(cr, 4, 6, 14, 20, true);
  letterLowerA(cr, 19.5, 13, 8, 13, true);
}

// A big and a small "T": the size of the letters.
void toolFontSize(cairo_t* cr) {
  cairo_set_line_width(cr, kLine);
  letterT(cr, 3, 6, 16, 20);
  letterT(cr, 18.5, 14, 10, 12);
}

// A painter's palette with four dabs of paint and a thumb notch.
void toolColor(cairo_t* cr) {
  // The palette is a circle with a bite out of its lower right; the bite is a smaller
  // circle, and the outline runs from one crossing of the two circles to the other.
  const double cx = 16, cy = 16, r = 13;
  const double nx = 25, ny = 24.5, nr = 5.5;
  const double d = std::hypot(nx - cx, ny - cy);
  const double toNotch = std::atan2(ny - cy, nx - cx);
  const double half = std::acos((d * d + r * r - nr * nr) / (2 * d * r));
  const double fromBig = std::atan2(cy - ny, cx - nx);
  const double halfSmall = std::acos((d * d + nr * nr - r * r) / (2 * d * nr));
  cairo_new_sub_path(cr);
  cairo_arc(cr, cx, cy, r, toNotch + half, toNotch - half + 2 * M_PI);
  cairo_arc_negative(cr, nx, ny, nr, fromBig + halfSmall, fromBig - halfSmall);
  cairo_close_path(cr);
  cairo_stroke(cr);
  disc(cr, 10, 12, 2.6);
  disc(cr, 17, 8.5, 2.6);
  disc(cr, 8.5, 19.5, 2.6);
  disc(cr, 23.5, 12.5, 2.6);
  disc(cr, 15.5, 24, 2.6);
}

// Four lines of text on a common edge: at 5 (left), around 16 (centre) or at 27 (right).
void textLines(cairo_t* cr, double anchor) {
  cairo_set_line_width(cr, kLine);
  const double lengths[] = {22, 14, 22, 14};
  for (int i = 0; i < 4; ++i) {
    const double y = 8.5 + i * 5;
    const double len = lengths[i];
    const double x0 = anchor == 0 ? 5 : anchor == 1 ? 16 - len / 2 : 27 - len;
    line(cr, x0, y, x0 + len, y);
  }
}
void alignLeft(cairo_t* cr) { textLines(cr, 0); }
void alignCenter(cairo_t* cr) { textLines(cr, 1); }
void alignRight(cairo_t* cr) { textLines(cr, 2); }

// "ab" over a thick bar of colour: the colour of one word.
void toolWordColor(cairo_t* cr) {
  cairo_set_line_width(cr, kLine);
  letterLowerA(cr, 4, 8, 10, 11, false);
  letterLowerB(cr, 18, 8, 10, 11, 16);
  roundedRect(cr, 3, 23, 26, 5, 1.5);
  cairo_fill(cr);
}

// A four-pointed star with hollow sides.
void sparkle(cairo_t* cr, double cx, double cy, double r) {
  const double k = r * 0.14;
  cairo_move_to(cr, cx, cy - r);
  cairo_curve_to(cr, cx + k, cy - k, cx + k, cy - k, cx + r, cy);
  cairo_curve_to(cr, cx + k, cy + k, cx + k, cy + k, cx, cy + r);
  cairo_curve_to(cr, cx - k, cy + k, cx - k, cy + k, cx - r, cy);
  cairo_curve_to(cr, cx - k, cy - k, cx - k, cy - k, cx, cy - r);
  cairo_close_path(cr);
  cairo_fill(cr);
}

// Sparkles: effects.
void toolExtras(cairo_t* cr) {
  sparkle(cr, 13, 18, 11);
  sparkle(cr, 25, 7, 5);
  sparkle(cr, 25.5, 25, 3.5);
}

// An open book: where a passage comes from.
void toolReference(cairo_t* cr) {
  for (const double side : {-1.0, 1.0}) {
    auto x = [side](double dx) { return 16 + side * dx; };
    cairo_move_to(cr, x(0), 9);
    cairo_curve_to(cr, x(4), 6, x(9), 6, x(13), 7);
    cairo_line_to(cr, x(13), 25);
    cairo_curve_to(cr, x(9), 24, x(4), 24, x(0), 27);
    cairo_close_path(cr);
    cairo_stroke(cr);
    // Two lines of print on each page.
    line(cr, x(4), 13, x(9.5), 12.3);
    line(cr, x(4), 18, x(9.5), 17.3);
  }
}

// Three sliders with their knobs at different places.
void toolFilter(cairo_t* cr) {
  const double rows[][2] = {{8, 20}, {16, 11}, {24, 17}};  // y, knob x
  for (const auto& row : rows) {
    line(cr, 4, row[0], 28, row[0]);
    disc(cr, row[1], row[0], 3.5);
  }
}

// A "T" with a softer copy of itself behind it, down and to the right.
void toolShadow(cairo_t* cr) {
  cairo_set_line_width(cr, 4);
  // The shadow goes through a group so that where its bar and stem cross it is no darker.
  cairo_push_group(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  letterT(cr, 8.5, 9, 19, 18);
  cairo_pop_group_to_source(cr);
  cairo_paint_with_alpha(cr, 0.45);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cairo_move_to(cr, 4.5, 5);
  cairo_line_to(cr, 23.5, 5);
  cairo_move_to(cr, 14, 5);
  cairo_line_to(cr, 14, 23);
  knockOut(cr, 4 + 3);
  cairo_stroke(cr);
}

// A tray with an arrow coming down into it.
void save(cairo_t* cr) {
  cairo_set_line_width(cr, kLine);
  cairo_move_to(cr, 5, 19);
  cairo_line_to(cr, 5, 27);
  cairo_line_to(cr, 27, 27);
  cairo_line_to(cr, 27, 19);
  cairo_stroke(cr);
  line(cr, 16, 4, 16, 20);
  chevron(cr, 16, 20, M_PI / 2, 7.5);
}

// An open box with an arrow going up out of it.
void share(cairo_t* cr) {
  cairo_set_line_width(cr, kLine);
  cairo_move_to(cr, 11, 13);
  cairo_line_to(cr, 6, 13);
  cairo_line_to(cr, 6, 28);
  cairo_line_to(cr, 26, 28);
  cairo_line_to(cr, 26, 13);
  cairo_line_to(cr, 21, 13);
  cairo_stroke(cr);
  line(cr, 16, 20, 16, 3.5);
  chevron(cr, 16, 3.5, -M_PI / 2, 7);
}

// A square and an arrow turning counter-clockwise over it: the picture turns left.
void rotate(cairo_t* cr) {
  roundedRect(cr, 4, 14, 14, 14, 2);
  cairo_stroke(cr);
  cairo_set_line_width(cr, kLine);
  const double cx = 16, cy = 14, r = 10;
  const double start = M_PI * 0.3, end = -M_PI * 0.88;
  cairo_arc_negative(cr, cx, cy, r, start, end);
  cairo_stroke(cr);
  // The head follows the arc's direction at its end (going counter-clockwise).
  const double ex = cx + r * std::cos(end), ey = cy + r * std::sin(end);
  chevron(cr, ex, ey, std::atan2(-std::cos(end), std::sin(end)), 6);
}

// A cross.
void cross(cairo_t* cr) {
  cairo_set_line_width(cr, 3);
  line(cr, 8, 8, 24, 24);
  line(cr, 24, 8, 8, 24);
}

// A heavy "B".
void bold(cairo_t* cr) {
  cairo_set_line_width(cr, 4.5);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
  const double left = 10, top = 6.5, mid = 15.5, base = 25.5;
  cairo_move_to(cr, left, mid);
  cairo_line_to(cr, 17, mid);
  cairo_arc_negative(cr, 17, (top + mid) / 2, (mid - top) / 2, M_PI / 2, -M_PI / 2);
  cairo_line_to(cr, left, top);
  cairo_line_to(cr, left, base);
  cairo_line_to(cr, 17.5, base);
  cairo_arc_negative(cr, 17.5, (mid + base) / 2, (base - mid) / 2, M_PI / 2, -M_PI / 2);
  cairo_line_to(cr, left, mid);
  cairo_stroke(cr);
}

// A slanted "I" with its bars.
void italic(cairo_t* cr) {
  cairo_set_line_width(cr, kLine);
  line(cr, 19.5, 6, 12.5, 26);
  line(cr, 14.5, 6, 25, 6);
  line(cr, 7, 26, 17.5, 26);
}

// "aa" and "AA": small and capital letters.
void lowercase(cairo_t* cr) {
  cairo_set_line_width(cr, kLine);
  letterLowerA(cr, 4.5, 10, 9.5, 13, false);
  letterLowerA(cr, 17.5, 10, 9.5, 13, false);
}
void uppercase(cairo_t* cr) {
  cairo_set_line_width(cr, kLine);
  letterA(cr, 3, 6, 12, 20, false);
  letterA(cr, 17, 6, 12, 20, false);
}

// No shadow: a slashed circle.
void shadowNone(cairo_t* cr) {
  cairo_set_line_width(cr, kLine);
  cairo_arc(cr, 16, 16, 11, 0, 2 * M_PI);
  cairo_stroke(cr);
  line(cr, 8.2, 23.8, 23.8, 8.2);
}

// A square with a solid copy of itself behind it, down and to the right.
void shadow(cairo_t* cr) {
  roundedRect(cr, 10, 10, 18, 18, 2.5);
  cairo_fill(cr);
  roundedRect(cr, 4, 4, 18, 18, 2.5);
  knockOut(cr, kFrame + 3);
  clearInside(cr);
  cairo_stroke(cr);
}

// A disc in a soft halo.
void glow(cairo_t* cr) {
  cairo_pattern_t* halo = cairo_pattern_create_radial(16, 16, 6, 16, 16, 15);
  cairo_pattern_add_color_stop_rgba(halo, 0, 0, 0, 0, 0.7);
  cairo_pattern_add_color_stop_rgba(halo, 1, 0, 0, 0, 0);
  cairo_set_source(cr, halo);
  cairo_arc(cr, 16, 16, 15, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_pattern_destroy(halo);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cairo_arc(cr, 16, 16, 8, 0, 2 * M_PI);
  knockOut(cr, 2);
  cairo_fill(cr);
}

// A picture in front of another: the photo library.
void photoLibrary(cairo_t* cr) {
  roundedRect(cr, 9, 4, 20, 16, 2.5);
  cairo_stroke(cr);
  roundedRect(cr, 3, 10, 20, 16, 2.5);
  knockOut(cr, kFrame + 3);
  clearInside(cr);
  cairo_stroke(cr);
  landscape(cr, 4, 11, 18, 14, 1.6);
}

const std::map<std::string, Painter>& painters() {
  static const std::map<std::string, Painter> all = {
      {"ic_image", image},
      {"ic_video", video},
      {"ic_done", done},
      {"ic_tool_image", image},
      {"ic_tool_font", toolFont},
      {"ic_tool_font_size", toolFontSize},
      {"ic_tool_color", toolColor},
      {"ic_tool_alignment", alignCenter},
      {"ic_tool_word_color", toolWordColor},
      {"ic_tool_extras", toolExtras},
      {"ic_tool_reference", toolReference},
      {"ic_tool_filter", toolFilter},
      {"ic_tool_shadow", toolShadow},
      {"ic_save", save},
      {"ic_share", share},
      {"ic_rotate", rotate},
      {"ic_close", cross},
      {"ic_align_left", alignLeft},
      {"ic_align_center", alignCenter},
      {"ic_align_right", alignRight},
      {"ic_bold", bold},
      {"ic_italic", italic},
      {"ic_lowercase", lowercase},
      {"ic_uppercase", uppercase},
      {"ic_shadow_none", shadowNone},
      {"ic_shadow", shadow},
      {"ic_glow", glow},
      {"ic_photo_library", photoLibrary},
  };
  return all;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: draw_icons <output folder> <icon name>...\n");
    return 2;
  }
  const std::string folder = argv[1];
  std::set<std::string> asked;
  bool ok = true;
  for (int i = 2; i < argc; ++i) {
    const std::string name = argv[i];
    const auto found = painters().find(name);
    if (found == painters().end()) {
      std::fprintf(stderr,
                   "draw_icons: no drawing for the icon %s; add a painter for it to "
                   "zampora/resources/draw_icons.cpp or take it out of zmp_icon_names\n",
                   name.c_str());
      ok = false;
      continue;
    }
    asked.insert(name);
    ok = draw(folder + "/" + name + ".png", found->second) && ok;
  }
  for (const auto& [name, paint] : painters()) {
    if (!asked.count(name)) {
      std::fprintf(stderr,
                   "draw_icons: the icon %s is drawn but not asked for; add it to "
                   "zmp_icon_names in zampora/gui.cmake so that it goes into the bundle\n",
                   name.c_str());
      ok = false;
    }
  }
  return ok ? 0 : 1;
}
