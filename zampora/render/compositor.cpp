#include <zampora/config.h>
#include <zampora/headless_compositor.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>

#include "composition.h"
#include "encode.h"
#include "file_writer.h"
#include "pixel_memory.h"
#include "render/background_picture.h"
#include "render/watermark.h"
#include "style/saturating.h"
#include "styled_text.h"
#include "text_drawing.h"

namespace zampora {

namespace {

const char* caseName(CompositorError::Case c) {
  switch (c) {
    case CompositorError::Case::saveFailed:
      return "saveFailed";
    case CompositorError::Case::noImagesConfigured:
      return "noImagesConfigured";
    case CompositorError::Case::imageLoadFailed:
      return "imageLoadFailed";
    case CompositorError::Case::renderingFailed:
      return "renderingFailed";
  }
  return "renderingFailed";
}

// The text shadow of the composition.
constexpr double kShadowAlpha = 0.6;
constexpr double kShadowOffset = 1;
constexpr double kShadowBlur = 4;

double boxWidthOf(double width) { return width * textBoxPercent / 100; }

struct Canvas {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  ~Canvas() {
    if (cr) cairo_destroy(cr);
    if (surface) cairo_surface_destroy(surface);
  }
};

// A transparent canvas of w x h points at `scale`, or false when none can be made.
bool openCanvas(Canvas& canvas, double w, double h, double scale) {
  // A size in points times the scale is a whole number of pixels give or take rounding.
  double pw = std::ceil(w * scale - 1e-6);
  double ph = std::ceil(h * scale - 1e-6);
  if (!(pw >= 1 && ph >= 1 && pw <= 32767 && ph <= 32767)) return false;
  canvas.surface =
      createImageSurface(CAIRO_FORMAT_ARGB32, static_cast<int>(pw), static_cast<int>(ph));
  if (cairo_surface_status(canvas.surface) != CAIRO_STATUS_SUCCESS) return false;
  cairo_surface_set_device_scale(canvas.surface, scale, scale);
  canvas.cr = cairo_create(canvas.surface);
  return cairo_status(canvas.cr) == CAIRO_STATUS_SUCCESS;
}

// Draws with `cr` on `picture`'s own pixels, in points. Only for a picture this call
// made (freshly loaded or drawn): it is not shared with anyone yet.
struct InPlace {
  explicit InPlace(const Image& picture) : surface(picture.surface()) {
    cairo_surface_set_device_scale(surface, picture.scale(), picture.scale());
    cr = cairo_create(surface);
  }
  ~InPlace() {
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_set_device_scale(surface, 1, 1);
  }
  bool ok() const { return cairo_status(cr) == CAIRO_STATUS_SUCCESS; }
  cairo_surface_t* surface;
  cairo_t* cr;
};

std::optional<Image> takeCanvas(Canvas& canvas, double scale) {
  cairo_surface_flush(canvas.surface);
  if (cairo_status(canvas.cr) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  // The picture carries its scale itself, not as a Cairo device scale.
  cairo_surface_set_device_scale(canvas.surface, 1, 1);
  return Image::fromSurface(canvas.surface, scale);
}

// The watermark pass. `picture` is this call's own. When the display scale equals the
// picture's, drawing the picture into a fresh canvas would copy it pixel for pixel, so
// the watermark is drawn onto the picture itself; otherwise a canvas at the display scale
// takes the picture resampled. A watermark that cannot be drawn fails the composition:
// a picture going out without the host's mark is worse than none.
Image applyWatermark(const Image& picture, const ZMPWatermark& watermark) {
  using Case = CompositorError::Case;
  const double w = picture.width();
  const double h = picture.height();
  const std::int64_t wi = truncatedInt64(w);
  const std::int64_t hi = truncatedInt64(h);
  const double scale = mainDisplayScale();
  if (scale == picture.scale()) {
    InPlace canvas(picture);
    if (!canvas.ok()) throw CompositorError(Case::renderingFailed);
    if (!drawWatermark(canvas.cr, watermark, wi, hi).empty() || !canvas.ok()) {
      throw CompositorError(Case::renderingFailed);
    }
    return picture;
  }
  Canvas canvas;
  if (!openCanvas(canvas, w, h, scale)) throw CompositorError(Case::renderingFailed);
  drawScaledImage(canvas.cr, picture, 0, 0, w, h);
  if (!drawWatermark(canvas.cr, watermark, wi, hi).empty()) {
    throw CompositorError(Case::renderingFailed);
  }
  auto result = takeCanvas(canvas, scale);
  if (!result) throw CompositorError(Case::renderingFailed);
  return *result;
}

struct FontDeleter {
  void operator()(PangoFontDescription* d) const { pango_font_description_free(d); }
};
using FontPtr = std::unique_ptr<PangoFontDescription, FontDeleter>;
using ContextPtr = std::unique_ptr<PangoContext, decltype(&g_object_unref)>;

// The passage's and the reference's fonts, looked up once; sizes are set per layout.
struct Fonts {
  explicit Fonts(const std::string& family, double textSize, double referenceSize)
      : text(fontByName(family, textSize)), reference(fontByName(family, referenceSize)) {
    if (!text) text.reset(systemFont(textSize, true));
    if (!reference) reference.reset(systemFont(referenceSize, false));
  }
  FontPtr text;
  FontPtr reference;
};

PangoFontDescription* sized(const FontPtr& font, double size) {
  pango_font_description_set_absolute_size(font.get(), size * PANGO_SCALE);
  return font.get();
}

// The passage and reference blocks at the sizes of `layout`, and the block height.
struct Blocks {
  Blocks(PangoContext* context, const CompositionInputs& in, Fonts& fonts, double boxWidth,
         TextLayout& layout)
      : text(context, in.text, sized(fonts.text, layout.textSize), boxWidth) {
    layout.gap = 0;
    layout.blockHeight = text.height();
    if (!in.reference.empty()) {
      reference.emplace(context, in.reference, sized(fonts.reference, layout.referenceSize),
                        boxWidth);
      layout.gap = layout.textSize * gapShare;
      layout.blockHeight += layout.gap + reference->height();
    }
  }
  TextBlock text;
  std::optional<TextBlock> reference;
};

// Whether the text engine can wrap `text` at `size`: it adds up a paragraph's width in
// 32-bit units of 1/1024 point before wrapping, and a paragraph too long for that comes
// out as one line, however wide, as if it fitted. A character is taken as at most two
// sizes wide.
bool wrappable(const std::string& text, double size) {
  std::size_t longest = 0;
  std::size_t run = 0;
  for (unsigned char c : text) {
    if (c == '\n' || c == '\r') {
      run = 0;
    } else if ((c & 0xC0) != 0x80) {  // the first byte of a character
      longest = std::max(longest, ++run);
    }
  }
  return static_cast<double>(longest) * size * 2 * PANGO_SCALE < 2147483647.0;
}

// Lays the text out for a w x h composition, shrinking it when asked (see layoutText).
// The last blocks measured are the ones drawn.
void layOut(PangoContext* context, const CompositionInputs& in, double w, double h,
            TextLayout& layout, std::optional<Blocks>& blocks) {
  layout = TextLayout{};
  layout.textSize = w / textSizeDivisor;
  layout.referenceSize = layout.textSize * referenceSizeShare;
  layout.limit = h * fitHeightShare;
  Fonts fonts(in.fontFamily, layout.textSize, layout.referenceSize);
  const double boxWidth = boxWidthOf(w);
  if (!in.fit) {
    blocks.emplace(context, in, fonts, boxWidth, layout);
    return;
  }
  // As the composer fits its text: both sizes drop by exactly one point per step, with no
  // estimate of the final size, so the result is the largest size (in whole steps) that
  // fits. The reference stays at the floor once there while the passage goes on shrinking:
  // a long passage with a short reference still gets every size down to the floor. Sizes
  // at which the text cannot be wrapped cannot fit and are not laid out.
  for (;;) {
    if (wrappable(in.text, layout.textSize) && wrappable(in.reference, layout.referenceSize)) {
      blocks.reset();
      blocks.emplace(context, in, fonts, boxWidth, layout);
      if (layout.blockHeight <= layout.limit) return;
    } else {
      blocks.reset();
      layout.blockHeight = HUGE_VAL;
    }
    if (layout.textSize <= fitFloor) throw TextDoesNotFitError(layout);
    layout.textSize = std::max(layout.textSize - 1, fitFloor);
    layout.referenceSize = std::max(layout.referenceSize - 1, fitFloor);
    ++layout.steps;
  }
}

ContextPtr textContext() { return ContextPtr(createTextContext(), g_object_unref); }

// A composition saved from the composer: its square at the picture's own resolution,
// as the composer saves it.
Image composeStyled(const CompositionInputs& in, const Image& source) {
  using Case = CompositorError::Case;
  const CompositionStyle& style = *in.style;
  BackgroundPicture background;
  background.setSource(source);
  for (int i = 0; i < style.picture.quarterTurns; ++i) background.turnLeft();
  const int side = background.outputSide();
  auto square = background.square(side, false, in.watermark);
  if (!square || cairo_surface_status(square.get()) != CAIRO_STATUS_SUCCESS) {
    throw CompositorError(Case::renderingFailed);
  }
  PictureFilter filter;
  filter.brightness = static_cast<float>(style.picture.brightness);
  filter.contrast = static_cast<float>(style.picture.contrast);
  filter.saturation = static_cast<float>(style.picture.saturation);
  filter.blur = static_cast<float>(style.picture.blur);
  auto layer = background.filtered(square.get(), filter);
  square.reset();
  if (!layer || cairo_surface_status(layer.get()) != CAIRO_STATUS_SUCCESS) {
    throw CompositorError(Case::renderingFailed);
  }
  {
    FontSetUse fontSet;
    drawStyledText(layer.get(), style, in.text, in.reference, in.fileFamilies);
  }
  auto picture = Image::fromSurface(layer.get(), 1.0);
  if (!picture) throw CompositorError(Case::renderingFailed);
  return *picture;
}

}  // namespace

TextDoesNotFitError::TextDoesNotFitError(const TextLayout& layout)
    : std::runtime_error("the text does not fit"), layout_(layout) {}

CompositionInputs CompositionInputs::from(const ZMPConfigData& config) {
  CompositionInputs in;
  if (!config.images.empty()) in.pictureURL = config.images.front().imageURL;
  in.watermark = config.watermarkImage;
  in.fontFamily = config.currentFontFamily();
  in.text = config.text;
  in.reference = config.reference;
  in.style = config.style;
  for (const ZMPFont& font : config.fonts) {
    if (font.fileName) in.fileFamilies.push_back(font.fontFamily);
  }
  return in;
}

TextLayout layoutText(const CompositionInputs& inputs, double width, double height) {
  FontSetUse fontSet;
  ContextPtr context = textContext();
  TextLayout layout;
  std::optional<Blocks> blocks;
  layOut(context.get(), inputs, width, height, layout, blocks);
  return layout;
}

void prepareText(const CompositionInputs& inputs) {
  CompositionInputs once = inputs;
  once.fit = false;
  // The font files, their matching and the glyphs' shapes do not depend on the size the
  // text is drawn at, so any picture size serves.
  layoutText(once, 1080, 1080);
}

Image composeImage(const CompositionInputs& in, const PictureLoader& load) {
  using Case = CompositorError::Case;
  if (!in.pictureURL) throw CompositorError(Case::noImagesConfigured);
  const URL& url = *in.pictureURL;
  if (!url.isFileURL()) {
    throw CompositorError(Case::imageLoadFailed, make_error_code(ImageLoadError::missing));
  }
  std::error_code why;
  std::optional<Image> loaded = load ? load(url.path(), why) : Image::load(url.path(), why);
  if (!loaded) throw CompositorError(Case::imageLoadFailed, why);
  if (in.style) return composeStyled(in, *loaded);
  Image picture = *loaded;
  const double w = picture.width();
  const double h = picture.height();

  // The text is laid out first: a passage that cannot be fitted costs no drawing. Fonts
  // are matched from here to the last glyph drawn.
  FontSetUse fontSet;
  ContextPtr context = textContext();
  TextLayout layout;
  std::optional<Blocks> blocks;
  layOut(context.get(), in, w, h, layout, blocks);

  if (in.watermark && in.watermark->watermarkImage) {
    picture = applyWatermark(picture, *in.watermark);
  }

  // The text canvas would be the picture copied at its own scale; the picture is this
  // call's own, so the text is drawn onto it directly.
  InPlace canvas(picture);
  if (!canvas.ok()) throw CompositorError(Case::renderingFailed);

  const double boxWidth = boxWidthOf(w);
  const double x = (w - boxWidth) * 0.5;
  const double y = (h - layout.blockHeight) * 0.5;
  PlacedBlock placed[2] = {{&blocks->text, x, y}, {nullptr, 0, 0}};
  int count = 1;
  if (blocks->reference) {
    placed[count++] = {&*blocks->reference, x, y + blocks->text.height() + layout.gap};
  }

  // A picture without its shadow is not the composition asked for.
  if (!drawTextShadow(canvas.cr, picture.scale(), placed, count, kShadowOffset, kShadowOffset,
                      kShadowBlur, kShadowAlpha)) {
    throw CompositorError(Case::renderingFailed);
  }
  cairo_set_source_rgb(canvas.cr, 1, 1, 1);
  for (int i = 0; i < count; ++i) {
    cairo_move_to(canvas.cr, placed[i].x, placed[i].y);
    pango_cairo_show_layout(canvas.cr, placed[i].block->layout());
  }
  if (!canvas.ok()) throw CompositorError(Case::renderingFailed);
  return picture;
}

void writeComposition(const Image& picture, const URL& outputURL,
                      std::optional<OutputFormat> format) {
  using Case = CompositorError::Case;
  OutputFormat chosen = format ? *format : OutputFormat::inferred(outputURL);
  std::optional<std::string> bytes = chosen.kind() == OutputFormat::Kind::png
                                         ? encodePng(picture.surface())
                                         : encodeJpeg(picture.surface(), chosen.quality());
  if (!bytes) throw CompositorError(Case::renderingFailed);

  if (!outputURL.isFileURL()) {
    throw CompositorError(Case::saveFailed, std::make_error_code(std::errc::invalid_argument));
  }
  std::filesystem::path path = outputURL.path();
  if (path.has_parent_path()) {
    if (auto error = makeFolders(path.parent_path())) {
      throw std::filesystem::filesystem_error("cannot make the folder", path.parent_path(), error);
    }
  }
  if (auto error = writeFileAtomically(path, *bytes)) {
    throw CompositorError(Case::saveFailed, error);
  }
}

ZMPHeadlessCompositor::CompositorError::CompositorError(Case c, std::error_code underlying)
    : std::runtime_error(caseName(c)), case_(c), underlying_(underlying) {}

OutputFormat OutputFormat::inferred(const URL& url) {
  std::string ext = url.pathExtension();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == "png" ? png() : jpeg(0.9);
}

Image ZMPHeadlessCompositor::renderImage(const std::string& text, const std::string& reference) {
  CompositionInputs inputs = CompositionInputs::from(ZMPConfig::instance());
  inputs.text = text;
  inputs.reference = reference;
  return composeImage(inputs);
}

void ZMPHeadlessCompositor::generateImage(const URL& outputURL,
                                          std::optional<OutputFormat> format) {
  writeComposition(composeImage(CompositionInputs::from(ZMPConfig::instance())), outputURL, format);
}

}  // namespace zampora
