/*
 * Sets up Pango contexts whose layout does not depend on the canvas scale, wraps centred
 * word-wrapped text in TextBlock layouts, and draws blurred text shadows. drawTextShadow finds the
 * ink bounds of the placed blocks and draws their glyphs in black into an A8 mask that covers
 * those bounds plus padding. It blurs the mask with gaussianBlurA8 and then paints black at
 * `alpha` through it onto the caller's context. gaussianBlurA8 approximates a Gaussian with
 * successive box blurs, each a row pass into scratch memory and then a column pass back. When the
 * process-wide helper flag is on and the surface is large, a second thread takes half of each
 * pass, and the two threads meet at a barrier between passes.
 */
#include "text_drawing.h"

#include "pixel_memory.h"

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace zampora {

PangoContext* createTextContext() {
  // Both run before the context is made, so the default font map it comes from already sees the
  // configuration and any font files registered since this thread last looked.
  fontconfigReady();
  refreshThreadFontMap();
  PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
  cairo_font_options_t* options = cairo_font_options_create();
  // With unhinted metrics and unrounded glyph positions, advances do not depend on the device
  // scale, so lines measured at one scale break the same way when drawn at another.
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  pango_context_set_round_glyph_positions(context, FALSE);
  return context;
}

TextBlock::TextBlock(PangoContext* context, const std::string& text, PangoFontDescription* font,
                     double width)
    : layout_(pango_layout_new(context)), height_(0) {
  pango_layout_set_font_description(layout_, font);
  pango_layout_set_width(layout_, static_cast<int>(std::lround(width * PANGO_SCALE)));
  pango_layout_set_wrap(layout_, PANGO_WRAP_WORD_CHAR);
  pango_layout_set_alignment(layout_, PANGO_ALIGN_CENTER);
  // Pango wants valid UTF-8; invalid bytes would otherwise drop the whole text.
  const char* end = nullptr;
  // Invalid bytes are replaced rather than passed on, so the rest of the text still lays out.
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), &end)) {
    pango_layout_set_text(layout_, text.data(), static_cast<int>(text.size()));
  } else {
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    pango_layout_set_text(layout_, valid, -1);
    g_free(valid);
  }
  // height_ stays 0 for empty text; otherwise it is the logical height of all wrapped lines, line
  // spacing included, not just the inked part.
  if (!text.empty()) {
    PangoRectangle logical;
    pango_layout_get_extents(layout_, nullptr, &logical);
    height_ = static_cast<double>(logical.height) / PANGO_SCALE;
  }
}

TextBlock::~TextBlock() { g_object_unref(layout_); }

namespace {

// Box widths whose three-fold application approximates a Gaussian of deviation sigma.
std::vector<int> boxesForGauss(double sigma, int n) {
  // wl is the largest odd width not above the ideal and wu the next odd one; m boxes use wl so
  // that the summed variances come to 12σ². Example with sigma 2 and n 3: the ideal is √17 ≈ 4.12,
  // so wl 3 and wu 5; mIdeal is -24 / -16 = 1.5, which rounds to 2, giving sizes 3, 3, 5 (radii 1,
  // 1, 2).
  double wIdeal = std::sqrt(12 * sigma * sigma / n + 1);
  int wl = static_cast<int>(std::floor(wIdeal));
  if (wl % 2 == 0) --wl;
  int wu = wl + 2;
  double mIdeal = (12 * sigma * sigma - n * wl * wl - 4 * n * wl - 3 * n) / (-4.0 * wl - 4);
  int m = static_cast<int>(std::lround(mIdeal));
  std::vector<int> sizes;
  for (int i = 0; i < n; ++i) sizes.push_back(i < m ? wl : wu);
  return sizes;
}

// sum / (2r + 1), rounded, as a multiply and shift: the sums stay below 2^8 x 2^10, so a
// 2^22-scaled reciprocal is exact enough for every 8-bit result.
struct Divider {
  // mul is 2^22 / (2r+1) rounded up, and half (r) adds half the divisor for rounding. For r 1 and
  // a sum of 765: (765 + 1) × 1398102 >> 22 gives 255.
  explicit Divider(int r)
      : mul(static_cast<std::uint32_t>(((1u << 22) + (2 * r + 1) - 1) / (2 * r + 1))),
        half(static_cast<std::uint32_t>(r)) {}
  std::uint8_t operator()(std::uint32_t sum) const {
    return static_cast<std::uint8_t>(((sum + half) * mul) >> 22);
  }
  std::uint32_t mul;
  std::uint32_t half;
};

// Sliding window over [x-r, x+r]; pixels beyond the edges count as 0 while the divisor stays 2r+1,
// so the ends fade toward transparent.
void boxBlurRows(const std::uint8_t* src, std::uint8_t* dst, int w, int h, int stride, int r) {
  const Divider divide(r);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* in = src + static_cast<std::ptrdiff_t>(y) * stride;
    std::uint8_t* out = dst + static_cast<std::ptrdiff_t>(y) * stride;
    int sum = 0;
    for (int x = 0; x < std::min(r, w); ++x) sum += in[x];
    for (int x = 0; x < w; ++x) {
      if (x + r < w) sum += in[x + r];
      if (x - r - 1 >= 0) sum -= in[x - r - 1];
      out[x] = divide(static_cast<std::uint32_t>(sum));
    }
  }
}

// Per-column running sums, updated a whole row at a time so that reads follow memory order.
void boxBlurColumns(const std::uint8_t* src, std::uint8_t* dst, int w, int h, int stride, int r) {
  const Divider divide(r);
  std::vector<std::uint32_t> sum(static_cast<std::size_t>(w), 0);
  auto row = [&](int y) { return src + static_cast<std::ptrdiff_t>(y) * stride; };
  for (int y = 0; y < std::min(r, h); ++y) {
    for (int x = 0; x < w; ++x) sum[static_cast<std::size_t>(x)] += row(y)[x];
  }
  for (int y = 0; y < h; ++y) {
    if (y + r < h) {
      const std::uint8_t* add = row(y + r);
      for (int x = 0; x < w; ++x) sum[static_cast<std::size_t>(x)] += add[x];
    }
    if (y - r - 1 >= 0) {
      const std::uint8_t* rem = row(y - r - 1);
      for (int x = 0; x < w; ++x) sum[static_cast<std::size_t>(x)] -= rem[x];
    }
    std::uint8_t* out = dst + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < w; ++x) {
      out[x] = divide(sum[static_cast<std::size_t>(x)]);
    }
  }
}

std::atomic<bool> blurHelper{false};
// Below this many pixels a second thread costs more than it saves.
constexpr long kBlurHelperFrom = 64 * 1024;

}  // namespace

void setBlurHelperThread(bool on) { blurHelper = on; }

bool gaussianBlurA8(cairo_surface_t* surface, double sigma) {
  // The negated test also turns away NaN; no blur is done and the call succeeds.
  if (!(sigma > 0)) return true;
  cairo_surface_flush(surface);
  int w = cairo_image_surface_get_width(surface);
  int h = cairo_image_surface_get_height(surface);
  int stride = cairo_image_surface_get_stride(surface);
  std::uint8_t* data = cairo_image_surface_get_data(surface);
  if (!data) return false;
  if (w == 0 || h == 0) return true;
  // Scratch has the surface's stride, so the same offset addresses the same pixel in both buffers.
  PixelMemory scratch(static_cast<std::size_t>(stride) * static_cast<std::size_t>(h));
  if (!scratch.data()) return false;
  std::vector<int> radii;
  for (int size : boxesForGauss(sigma, 3)) {
    // A width-1 box (radius 0) leaves pixels unchanged, so it is dropped.
    if ((size - 1) / 2 > 0) radii.push_back((size - 1) / 2);
  }
  // Part `part` of `parts` of every pass: its share of the rows, then of the columns. Rows
  // and columns are blurred each on their own, so the parts give the same bytes as one.
  auto passes = [&](int part, int parts, std::barrier<>* sync) {
    // Rows are split by y and columns by x. A column pass reads every row of scratch, so the first
    // barrier waits for both row shares. The second keeps the next row pass from reading data that
    // the other thread's column pass is still writing.
    const int y0 = h * part / parts, y1 = h * (part + 1) / parts;
    const int x0 = w * part / parts, x1 = w * (part + 1) / parts;
    const auto rowOffset = static_cast<std::ptrdiff_t>(y0) * stride;
    for (int r : radii) {
      boxBlurRows(data + rowOffset, scratch.data() + rowOffset, w, y1 - y0, stride, r);
      if (sync) sync->arrive_and_wait();
      boxBlurColumns(scratch.data() + x0, data + x0, x1 - x0, h, stride, r);
      if (sync) sync->arrive_and_wait();
    }
  };
  // Requiring at least 2 in each direction gives each of the two parts at least one row and one
  // column.
  if (blurHelper && static_cast<long>(w) * h >= kBlurHelperFrom && w >= 2 && h >= 2) {
    std::barrier<> sync(2);
    std::thread helper(passes, 1, 2, &sync);
    passes(0, 2, &sync);
    helper.join();
  } else {
    passes(0, 1, nullptr);
  }
  cairo_surface_mark_dirty(surface);
  return true;
}

bool drawTextShadow(cairo_t* cr, double scale, const PlacedBlock* blocks, int count, double dx,
                    double dy, double blurRadius, double alpha) {
  // Ink bounds of all blocks, moved by the offset, in canvas pixels.
  double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
  for (int i = 0; i < count; ++i) {
    PangoRectangle ink;
    pango_layout_get_extents(blocks[i].block->layout(), &ink, nullptr);
    // Blocks with no ink (empty or blank text) add nothing to the bounds.
    if (ink.width <= 0 || ink.height <= 0) continue;
    double bx = blocks[i].x + dx + static_cast<double>(ink.x) / PANGO_SCALE;
    double by = blocks[i].y + dy + static_cast<double>(ink.y) / PANGO_SCALE;
    x0 = std::min(x0, bx);
    y0 = std::min(y0, by);
    x1 = std::max(x1, bx + static_cast<double>(ink.width) / PANGO_SCALE);
    y1 = std::max(y1, by + static_cast<double>(ink.height) / PANGO_SCALE);
  }
  if (x0 >= x1 || y0 >= y1) return true;

  // A blur "radius" of r points spreads like a Gaussian of deviation r / 2.
  double sigma = blurRadius * scale / 2;
  // In pixels: the blur's tail reaches about 3σ beyond the glyphs.
  int pad = static_cast<int>(std::ceil(3 * sigma)) + 1;
  cairo_surface_t* target = cairo_get_target(cr);
  double limitW = cairo_image_surface_get_width(target);
  double limitH = cairo_image_surface_get_height(target);
  // The mask is clamped to the target plus pad, so a block lying far off the canvas does not make
  // a huge mask. The pad is kept so that ink just outside the edge still blurs onto it.
  double px0 = std::max(std::floor(x0 * scale) - pad, -static_cast<double>(pad));
  double py0 = std::max(std::floor(y0 * scale) - pad, -static_cast<double>(pad));
  double px1 = std::min(std::ceil(x1 * scale) + pad, limitW + pad);
  double py1 = std::min(std::ceil(y1 * scale) + pad, limitH + pad);
  if (px0 >= px1 || py0 >= py1) return true;
  int mw = static_cast<int>(px1 - px0);
  int mh = static_cast<int>(py1 - py0);

  cairo_surface_t* mask = createImageSurface(CAIRO_FORMAT_A8, mw, mh);
  if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(mask);
    return false;
  }
  // The device scale lets the glyphs be drawn in points while the mask holds pixels; (mx, my) is
  // the mask's origin in points.
  cairo_surface_set_device_scale(mask, scale, scale);
  double mx = px0 / scale;
  double my = py0 / scale;
  cairo_t* mcr = cairo_create(mask);
  cairo_translate(mcr, -mx, -my);
  cairo_set_source_rgba(mcr, 0, 0, 0, 1);
  for (int i = 0; i < count; ++i) {
    cairo_move_to(mcr, blocks[i].x + dx, blocks[i].y + dy);
    pango_cairo_show_layout(mcr, blocks[i].block->layout());
  }
  cairo_destroy(mcr);
  if (!gaussianBlurA8(mask, sigma)) {
    cairo_surface_destroy(mask);
    return false;
  }

  cairo_save(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, alpha);
  // Placed in user units at (mx, my); the mask's device scale maps its pixels back onto the
  // canvas.
  cairo_mask_surface(cr, mask, mx, my);
  cairo_restore(cr);
  cairo_surface_destroy(mask);
  return true;
}

}  // namespace zampora
