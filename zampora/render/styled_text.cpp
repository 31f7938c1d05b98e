#include "styled_text.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "text_drawing.h"

namespace zampora {

namespace {

const WordStyle* wordStyle(const std::vector<WordStyle>& words, std::int64_t index) {
  const WordStyle* found = nullptr;
  for (const WordStyle& w : words) {
    if (w.index == index) found = &w;  // the last one given wins
  }
  return found;
}

std::string changeCase(const char* word, std::size_t length, WordCase to) {
  gchar* changed = to == WordCase::upper ? g_utf8_strup(word, static_cast<gssize>(length))
                                         : g_utf8_strdown(word, static_cast<gssize>(length));
  std::string out(changed);
  g_free(changed);
  return out;
}

struct LayoutDeleter {
  void operator()(PangoLayout* l) const { g_object_unref(l); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, LayoutDeleter>;

struct Section {
  // Each section has its own context: a context's direction is the section's, and a
  // layout whose context changes is laid out anew.
  std::unique_ptr<PangoContext, decltype(&g_object_unref)> context{nullptr, g_object_unref};
  LayoutPtr layout;
  double ascent = 0, descent = 0;
  int lines = 0;
  double top = 0;  // page units
  const SectionStyle* style = nullptr;
  // Bold made from the regular face: the page has only the regular face of a font given
  // by its file, and thickens each glyph's outline by a stroke of this width (page units)
  // drawn over its fill; 0 for a real face.
  double emboldenWidth = 0;
  double height() const { return lines * style->lineHeight; }
};

PangoAttribute* ranged(PangoAttribute* a, std::size_t begin, std::size_t end) {
  a->start_index = static_cast<guint>(begin);
  a->end_index = static_cast<guint>(end);
  return a;
}

// The thickening of a bold made from a regular face, as the page does it: 1/24 of the em.
double emboldenWidth(double fontSize) { return fontSize / 24; }

guint16 channel(double v) {
  return static_cast<guint16>(std::lround(std::clamp(v, 0.0, 1.0) * 65535));
}

Section makeSection(const SectionStyle& style, const std::string& text,
                    const std::vector<WordStyle>& words, double boxWidth,
                    const std::vector<std::string>& fileFamilies, bool forScreen = false) {
  Section s;
  s.style = &style;
  const bool syntheticBold = style.bold && std::find(fileFamilies.begin(), fileFamilies.end(),
                                                     style.fontFamily) != fileFamilies.end();
  if (syntheticBold) s.emboldenWidth = emboldenWidth(style.fontSize);
  s.context.reset(createTextContext());
  PangoContext* context = s.context.get();
  if (forScreen) {
    // Outlines only: with unhinted metrics the glyphs keep their places.
    cairo_font_options_t* options =
        cairo_font_options_copy(pango_cairo_context_get_font_options(context));
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
  }
  std::vector<ShownWord> ranges;
  const std::string shown = shownText(text, words, &ranges);
  pango_context_set_base_dir(context, style.rtl ? PANGO_DIRECTION_RTL : PANGO_DIRECTION_LTR);
  s.layout.reset(pango_layout_new(context));
  PangoLayout* layout = s.layout.get();
  pango_layout_set_auto_dir(layout, FALSE);
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, style.fontFamily.c_str());
  pango_font_description_set_absolute_size(font, style.fontSize * PANGO_SCALE);
  pango_font_description_set_weight(
      font, style.bold && !syntheticBold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(font, style.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_layout_set_font_description(layout, font);
  // A line box's content is the first font's ascent and descent, in whole units as the
  // page rounds them; the line height spreads what is left evenly above and below.
  if (PangoFont* primary = pango_context_load_font(context, font)) {
    PangoFontMetrics* metrics = pango_font_get_metrics(primary, nullptr);
    s.ascent =
        std::round(static_cast<double>(pango_font_metrics_get_ascent(metrics)) / PANGO_SCALE);
    s.descent =
        std::round(static_cast<double>(pango_font_metrics_get_descent(metrics)) / PANGO_SCALE);
    pango_font_metrics_unref(metrics);
    g_object_unref(primary);
  }
  pango_font_description_free(font);
  pango_layout_set_width(layout,
                         static_cast<int>(std::lround(std::max(0.0, boxWidth) * PANGO_SCALE)));
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  pango_layout_set_alignment(layout, style.align == StyleAlign::left    ? PANGO_ALIGN_LEFT
                                     : style.align == StyleAlign::right ? PANGO_ALIGN_RIGHT
                                                                        : PANGO_ALIGN_CENTER);
  PangoAttrList* attributes = pango_attr_list_new();
  if (style.letterSpacing != 0) {
    pango_attr_list_insert(attributes, pango_attr_letter_spacing_new(static_cast<int>(
                                           std::lround(style.letterSpacing * PANGO_SCALE))));
  }
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const WordStyle* w = wordStyle(words, static_cast<std::int64_t>(i));
    if (!w || !w->color) continue;
    const StyleColor& c = *w->color;
    pango_attr_list_insert(
        attributes, ranged(pango_attr_foreground_new(channel(c.r), channel(c.g), channel(c.b)),
                           ranges[i].begin, ranges[i].end));
    if (c.a < 1) {
      pango_attr_list_insert(attributes, ranged(pango_attr_foreground_alpha_new(channel(c.a)),
                                                ranges[i].begin, ranges[i].end));
    }
  }
  pango_layout_set_attributes(layout, attributes);
  pango_attr_list_unref(attributes);
  pango_layout_set_text(layout, shown.data(), static_cast<int>(shown.size()));
  s.lines = shown.empty() ? 0 : pango_layout_get_line_count(layout);
  return s;
}

// Calls `draw(line, x, baseline)` for each line of `s`, in page units.
template <typename Draw>
void eachLine(const Section& s, double boxLeft, Draw draw) {
  if (s.lines == 0) return;
  PangoLayoutIter* iter = pango_layout_get_iter(s.layout.get());
  const double lineHeight = s.style->lineHeight;
  // The page keeps a line's baseline on a whole unit below the line's top: half a unit
  // of leading left over goes below it.
  const double baselineOffset = std::floor((lineHeight - (s.ascent + s.descent)) / 2 + s.ascent);
  const double boxWidth = static_cast<double>(pango_layout_get_width(s.layout.get())) / PANGO_SCALE;
  int i = 0;
  do {
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(iter, nullptr, &logical);
    PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
    const double width = static_cast<double>(logical.width) / PANGO_SCALE;
    // Pango moves a centred line to a whole unit when the box and the line are whole
    // units wide (most full lines of Chinese or Japanese); the page centres it exactly.
    const double x = s.style->align == StyleAlign::center
                         ? boxLeft + (boxWidth - width) / 2
                         : boxLeft + static_cast<double>(logical.x) / PANGO_SCALE;
    const double baseline = s.top + i * lineHeight + baselineOffset;
    draw(line, x, baseline, width, s.top + i * lineHeight);
    ++i;
  } while (pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
}

// The colour a run is drawn in: its word's own, else the section's (the source set).
void setRunSource(cairo_t* cr, const PangoGlyphItem* run, cairo_pattern_t* sectionSource) {
  const PangoAttrColor* colour = nullptr;
  const PangoAttrInt* alpha = nullptr;
  for (GSList* a = run->item->analysis.extra_attrs; a; a = a->next) {
    auto* attribute = static_cast<PangoAttribute*>(a->data);
    if (attribute->klass->type == PANGO_ATTR_FOREGROUND) {
      colour = reinterpret_cast<const PangoAttrColor*>(attribute);
    } else if (attribute->klass->type == PANGO_ATTR_FOREGROUND_ALPHA) {
      alpha = reinterpret_cast<const PangoAttrInt*>(attribute);
    }
  }
  if (!colour) {
    cairo_set_source(cr, sectionSource);
    return;
  }
  cairo_set_source_rgba(cr, colour->color.red / 65535.0, colour->color.green / 65535.0,
                        colour->color.blue / 65535.0, alpha ? alpha->value / 65535.0 : 1.0);
}

// A line in glyphs thickened by a stroke over their outlines, run by run (each run in
// its word's colour), the runs in visual order as Pango keeps them.
void showEmboldenedLine(cairo_t* cr, PangoLayoutLine* line, double x, double baseline,
                        double strokeWidth) {
  cairo_pattern_t* sectionSource = cairo_pattern_reference(cairo_get_source(cr));
  cairo_save(cr);
  cairo_set_line_width(cr, strokeWidth);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  cairo_set_miter_limit(cr, 4);
  double runX = x;
  for (GSList* r = line->runs; r; r = r->next) {
    auto* run = static_cast<PangoGlyphItem*>(r->data);
    cairo_new_path(cr);
    cairo_move_to(cr, runX, baseline);
    pango_cairo_glyph_string_path(cr, run->item->analysis.font, run->glyphs);
    setRunSource(cr, run, sectionSource);
    cairo_fill_preserve(cr);
    cairo_stroke(cr);
    runX += static_cast<double>(pango_glyph_string_get_width(run->glyphs)) / PANGO_SCALE;
  }
  cairo_restore(cr);
  cairo_pattern_destroy(sectionSource);
}

void showLines(cairo_t* cr, const Section& s, double boxLeft) {
  eachLine(s, boxLeft, [&](PangoLayoutLine* line, double x, double baseline, double, double) {
    if (s.emboldenWidth > 0) {
      showEmboldenedLine(cr, line, x, baseline, s.emboldenWidth);
      return;
    }
    cairo_move_to(cr, x, baseline);
    pango_cairo_show_layout_line(cr, line);
  });
}

// The section's shadow, then the section, faded together by its opacity.
void drawSection(cairo_t* cr, cairo_surface_t* canvas, const Section& s, double boxLeft,
                 double scale, std::vector<StyledLine>& placed) {
  if (s.lines == 0) return;
  const SectionStyle& style = *s.style;
  const int side = cairo_image_surface_get_width(canvas);
  const int sideY = cairo_image_surface_get_height(canvas);
  cairo_save(cr);
  cairo_push_group(cr);
  if (style.shadow && style.shadow->color.a > 0) {
    const StyleShadow& shadow = *style.shadow;
    const double sigma = shadow.blur / 2 * scale;
    // The shadow's area on the canvas: the lines' boxes, moved, with room for the blur.
    double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
    eachLine(s, boxLeft, [&](PangoLayoutLine*, double x, double, double w, double top) {
      x0 = std::min(x0, x);
      x1 = std::max(x1, x + w);
      y0 = std::min(y0, top);
      y1 = std::max(y1, top + style.lineHeight);
    });
    const double room = 3 * sigma + style.fontSize * scale;
    const int left = std::max(0, static_cast<int>(std::floor((x0 + shadow.x) * scale - room)));
    const int top = std::max(0, static_cast<int>(std::floor((y0 + shadow.y) * scale - room)));
    const int right = std::min(side, static_cast<int>(std::ceil((x1 + shadow.x) * scale + room)));
    const int bottom = std::min(sideY, static_cast<int>(std::ceil((y1 + shadow.y) * scale + room)));
    if (right > left && bottom > top) {
      cairo_surface_t* mask =
          cairo_image_surface_create(CAIRO_FORMAT_A8, right - left, bottom - top);
      cairo_t* m = cairo_create(mask);
      cairo_translate(m, -left, -top);
      cairo_scale(m, scale, scale);
      cairo_translate(m, shadow.x, shadow.y);
      cairo_set_source_rgba(m, 0, 0, 0, 1);
      showLines(m, s, boxLeft);
      cairo_destroy(m);
      cairo_surface_flush(mask);
      if (sigma > 0) gaussianBlurA8(mask, sigma);
      cairo_save(cr);
      cairo_identity_matrix(cr);
      const StyleColor& c = shadow.color;
      cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
      cairo_mask_surface(cr, mask, left, top);
      cairo_restore(cr);
      cairo_surface_destroy(mask);
    }
  }
  cairo_set_source_rgba(cr, style.color.r, style.color.g, style.color.b, style.color.a);
  showLines(cr, s, boxLeft);
  cairo_pop_group_to_source(cr);
  cairo_paint_with_alpha(cr, style.opacity);
  cairo_restore(cr);
  eachLine(s, boxLeft, [&](PangoLayoutLine*, double x, double, double w, double top) {
    placed.push_back({x * scale, top * scale, w * scale, style.lineHeight * scale});
  });
}

}  // namespace

std::string shownText(const std::string& text, const std::vector<WordStyle>& words,
                      std::vector<ShownWord>* wordRanges) {
  std::string valid = text;
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    gchar* made = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    valid = made;
    g_free(made);
  }
  std::string out;
  std::int64_t index = 0;
  const char* p = valid.c_str();
  const char* end = p + valid.size();
  while (p < end) {
    // Skip white space, then take one word.
    while (p < end && g_unichar_isspace(g_utf8_get_char(p))) p = g_utf8_next_char(p);
    if (p >= end) break;
    const char* start = p;
    while (p < end && !g_unichar_isspace(g_utf8_get_char(p))) p = g_utf8_next_char(p);
    if (!out.empty()) out += ' ';
    ShownWord range{out.size(), 0};
    const WordStyle* style = wordStyle(words, index);
    if (style && style->wordCase) {
      out += changeCase(start, static_cast<std::size_t>(p - start), *style->wordCase);
    } else {
      out.append(start, p);
    }
    range.end = out.size();
    if (wordRanges) wordRanges->push_back(range);
    ++index;
  }
  return out;
}

double styledBlockHeight(const CompositionStyle& style, const std::string& text,
                         const std::string& reference,
                         const std::vector<std::string>& fileFamilies) {
  const Section passage = makeSection(style.text, text, style.words, style.boxWidth, fileFamilies);
  const Section ref = makeSection(style.reference, reference, {}, style.boxWidth, fileFamilies);
  // An empty reference is not shown, and neither is the gap above it.
  return passage.height() + (ref.lines > 0 ? style.reference.marginTop + ref.height() : 0);
}

StyledTextResult drawStyledText(cairo_surface_t* canvas, const CompositionStyle& style,
                                const std::string& text, const std::string& reference,
                                const std::vector<std::string>& fileFamilies, bool forScreen) {
  StyledTextResult result;
  const double scale = cairo_image_surface_get_width(canvas) / style.pageWidth;
  Section passage =
      makeSection(style.text, text, style.words, style.boxWidth, fileFamilies, forScreen);
  Section ref =
      makeSection(style.reference, reference, {}, style.boxWidth, fileFamilies, forScreen);
  passage.top = style.boxTop + style.text.marginTop;
  ref.top = passage.top + passage.height() + style.reference.marginTop;

  cairo_t* cr = cairo_create(canvas);
  cairo_scale(cr, scale, scale);
  drawSection(cr, canvas, passage, style.boxLeft, scale, result.textLines);
  drawSection(cr, canvas, ref, style.boxLeft, scale, result.referenceLines);
  cairo_destroy(cr);
  cairo_surface_flush(canvas);
  return result;
}

}  // namespace zampora
