// The headless compositor: the library's fixed rule for the passage and reference
// (size and box from the picture's width, centred block, soft shadow), the watermark
// pass, fitting, output formats and the safe write, failures reported by their case,
// and fonts and files used from several threads.
#include <zampora/config.h>
#include <zampora/headless_compositor.h>

#include <zampora/fonts.h>

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "composition.h"
#include "encode.h"
#include "file_writer.h"
#include "render/background_picture.h"
#include "styled_text.h"
#include "test_pictures.h"
#include "text_drawing.h"

using namespace zampora;
using namespace zampora::test;
using Case = CompositorError::Case;

namespace {

class CompositorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZMPConfig::instance().resetToDefaults();
    setMainDisplayScale(1);
  }
  void TearDown() override {
    ZMPConfig::instance().resetToDefaults();
    setMainDisplayScale(1);
  }

  // A grey w x h background as the only configured picture, with a known sans font.
  void configure(int w, int h, const std::string& name = "bg.png") {
    writeSolidPicture(dir / name, w, h, {128, 128, 128}, false);
    auto& c = ZMPConfig::instance();
    c.images = {ZMPImage(URL::fileURL(dir / name))};
    c.defaultFont = "DejaVu Sans";
  }

  static Case caseOf(const std::function<void()>& f) {
    try {
      f();
    } catch (const CompositorError& e) {
      return e.errorCase();
    }
    ADD_FAILURE() << "no CompositorError";
    return Case::renderingFailed;
  }

  TempDir dir;
};

// Height of a wrapped block as the text engine lays it out, for the expected geometry.
double layoutHeight(const std::string& text, const char* family, double size, double width) {
  PangoContext* ctx = pango_font_map_create_context(pango_cairo_font_map_get_default());
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(ctx, options);
  cairo_font_options_destroy(options);
  PangoLayout* layout = pango_layout_new(ctx);
  PangoFontDescription* desc = pango_font_description_from_string(family);
  pango_font_description_set_absolute_size(desc, size * PANGO_SCALE);
  pango_layout_set_font_description(layout, desc);
  pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  pango_layout_set_text(layout, text.c_str(), -1);
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  pango_font_description_free(desc);
  g_object_unref(layout);
  g_object_unref(ctx);
  return static_cast<double>(logical.height) / PANGO_SCALE;
}

}  // namespace

TEST_F(CompositorTest, NoPicturesConfigured) {
  auto out = dir / "out.png";
  EXPECT_EQ(caseOf([] { ZMPHeadlessCompositor::renderImage("a", "b"); }), Case::noImagesConfigured);
  EXPECT_EQ(caseOf([&] { ZMPHeadlessCompositor::generateImage(URL::fileURL(out)); }),
            Case::noImagesConfigured);
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(CompositorTest, PictureThatCannotBeLoadedSaysWhy) {
  writeFile(dir / "notes.png", "not a picture");
  const std::pair<const char*, ImageLoadError> cases[] = {
      {"missing.png", ImageLoadError::missing}, {"notes.png", ImageLoadError::notAPicture}};
  for (const auto& [name, why] : cases) {
    SCOPED_TRACE(name);
    ZMPConfig::instance().images = {ZMPImage(URL::fileURL(dir / name))};
    for (const auto& call : std::vector<std::function<void()>>{
             [] { ZMPHeadlessCompositor::renderImage("", ""); },
             [&] { ZMPHeadlessCompositor::generateImage(URL::fileURL(dir / "o.jpg")); }}) {
      try {
        call();
        ADD_FAILURE() << "no CompositorError";
      } catch (const CompositorError& e) {
        EXPECT_EQ(e.errorCase(), Case::imageLoadFailed);
        EXPECT_EQ(e.underlying(), why);
      }
    }
  }
  ZMPConfig::instance().images = {ZMPImage(*URL::fromString("https://example.org/a.png"))};
  EXPECT_EQ(caseOf([] { ZMPHeadlessCompositor::renderImage("", ""); }), Case::imageLoadFailed);
  EXPECT_FALSE(std::filesystem::exists(dir / "o.jpg"));
}

TEST_F(CompositorTest, TextSizeAndBoxFollowThePictureWidth) {
  // 1200 x 800: text size 100, box 900 wide from x = 150.
  configure(1200, 800);
  Image one = ZMPHeadlessCompositor::renderImage("H", "");
  EXPECT_EQ(one.pixelWidth(), 1200);
  EXPECT_EQ(one.pixelHeight(), 800);
  Box h = boxWhere(one, isWhite);
  ASSERT_FALSE(h.empty());
  // DejaVu Sans capitals stand 0.729 em tall.
  EXPECT_NEAR(h.height(), 72.9, 2.5);
  EXPECT_NEAR((h.x0 + h.x1) / 2.0, 600, 2);

  Box ref = boxWhere(ZMPHeadlessCompositor::renderImage("", "H"), isWhite);
  EXPECT_NEAR(ref.height(), 72.9 * 0.65, 2);  // reference size 65

  // A long passage wraps inside the box and fills it nearly from edge to edge.
  Image wrapped =
      ZMPHeadlessCompositor::renderImage("mmmm mmmm mmmm mmmm mmmm mmmm mmmm mmmm mmmm", "");
  Box w = boxWhere(wrapped, isWhite);
  EXPECT_GE(w.x0, 150);
  EXPECT_LE(w.x1, 1050);
  EXPECT_GT(w.height(), 200);  // several lines
}

TEST_F(CompositorTest, BlockIsCentredAndTheReferenceSitsBelowByTheGap) {
  configure(1200, 800);
  const std::string text = "HHHH";
  Image alone = ZMPHeadlessCompositor::renderImage(text, "");
  Image both = ZMPHeadlessCompositor::renderImage(text, "HH");
  double th = layoutHeight(text, "DejaVu Sans", 100, 900);
  double rh = layoutHeight("HH", "DejaVu Sans", 65, 900);
  const double gap = 40;

  Box a = boxWhere(alone, isWhite);
  // Alone, the block of height th is centred: its top is at (800 - th) / 2.
  double top = (800 - th) / 2;
  EXPECT_GT(a.y0, top);
  EXPECT_LT(a.y1, top + th);

  // With the reference the text moves up by half of gap + reference height.
  Box upper = boxWhere(both, [&](std::uint32_t p) { return isWhite(p); });
  EXPECT_NEAR(a.y0 - upper.y0, (gap + rh) / 2, 1.5);
  // The reference's capitals start where the same line starts in its own block:
  // block top + th + gap, plus the same ascent offset scaled to 65 %.
  Box refInk;
  for (int y = static_cast<int>(upper.y0 + 80); y < 800; ++y) {
    for (int x = 0; x < 1200; ++x) {
      if (isWhite(pixel(both, x, y))) {
        refInk.x0 = std::min(refInk.x0, x);
        refInk.x1 = std::max(refInk.x1, x);
        refInk.y0 = std::min(refInk.y0, y);
        refInk.y1 = std::max(refInk.y1, y);
      }
    }
  }
  ASSERT_FALSE(refInk.empty());
  double blockTop = (800 - (th + gap + rh)) / 2;
  double ascentOffset = a.y0 - top;  // capital top below the line top at size 100
  EXPECT_NEAR(refInk.y0, blockTop + th + gap + ascentOffset * 0.65, 2);
  EXPECT_NEAR(refInk.y1 - refInk.y0 + 1, 72.9 * 0.65, 2);
}

TEST_F(CompositorTest, TextCarriesASoftShadow) {
  configure(600, 400);
  Image image = ZMPHeadlessCompositor::renderImage("I", "");
  Box ink = boxWhere(image, isWhite);
  ASSERT_FALSE(ink.empty());
  // Below-right of the glyph the grey background is darkened by the blurred shadow...
  std::set<int> levels;
  int darkest = 255;
  for (int y = ink.y0; y <= ink.y1 + 8; ++y) {
    for (int x = ink.x1 + 1; x <= ink.x1 + 8; ++x) {
      int v = green(pixel(image, x, y));
      darkest = std::min(darkest, v);
      if (v < 126) levels.insert(v);
    }
  }
  EXPECT_LT(darkest, 110);
  // ...never more than 60 % black...
  EXPECT_GE(darkest, static_cast<int>(128 * 0.4) - 3);
  // ...fading over many levels (blurred, not a hard copy)...
  EXPECT_GT(levels.size(), 10u);
  // ...and gone well away from the glyph.
  EXPECT_EQ(green(pixel(image, ink.x1 + 20, (ink.y0 + ink.y1) / 2)), 128);
  // Above-left the offset shadow reaches less far than below-right.
  int aboveLeft = green(pixel(image, ink.x0 - 3, ink.y0 - 3));
  int belowRight = green(pixel(image, ink.x1 + 3, ink.y1 + 3));
  EXPECT_LT(belowRight, aboveLeft);
}

TEST_F(CompositorTest, WatermarkLandsWhereGetXYPutsIt) {
  writeSolidPicture(dir / "mark.png", 200, 100, {255, 0, 0}, false);
  auto mark = Image::load(dir / "mark.png");
  ASSERT_TRUE(mark);
  configure(1000, 500);
  for (auto alignment : {ZMPWatermarkAlignment::BOTTOM_RIGHT, ZMPWatermarkAlignment::TOP_CENTRE,
                         ZMPWatermarkAlignment::TOP_LEFT}) {
    ZMPWatermark watermark(*mark, alignment, 5, 20);
    ZMPConfig::instance().watermarkImage = watermark;
    Image image = ZMPHeadlessCompositor::renderImage("", "");
    auto isRed = [](std::uint32_t p) { return red(p) > 200 && green(p) < 50 && blue(p) < 50; };
    Box box = boxWhere(image, isRed);
    WatermarkPoint xy = watermark.getXY(1000, 500);
    SCOPED_TRACE(std::string(rawValue(alignment)));
    EXPECT_EQ(box.x0, xy.x);
    EXPECT_EQ(box.y0, xy.y);
    EXPECT_EQ(box.width(), 200);   // 20 % of 1000
    EXPECT_EQ(box.height(), 100);  // keeps the 2:1 proportions
  }
}

TEST_F(CompositorTest, WatermarkPassTakesTheDisplayScale) {
  writeSolidPicture(dir / "mark.png", 20, 10, {255, 0, 0}, false);
  configure(300, 200);
  Image plain = ZMPHeadlessCompositor::renderImage("", "");
  EXPECT_EQ(plain.scale(), 1.0);
  setMainDisplayScale(2);
  // Width 0 draws nothing but still goes through the watermark canvas.
  ZMPConfig::instance().watermarkImage =
      ZMPWatermark(*Image::load(dir / "mark.png"), ZMPWatermarkAlignment::TOP_LEFT, 0, 0);
  Image image = ZMPHeadlessCompositor::renderImage("", "");
  EXPECT_EQ(image.scale(), 2.0);
  EXPECT_EQ(image.width(), 300);
  EXPECT_EQ(image.pixelWidth(), 600);
  EXPECT_EQ(image.pixelHeight(), 400);
  Box anyRed = boxWhere(image, [](std::uint32_t p) { return red(p) > 200 && green(p) < 50; });
  EXPECT_TRUE(anyRed.empty());
  // A watermark without a picture is skipped: the file's own scale stays.
  ZMPConfig::instance().watermarkImage->watermarkImage.reset();
  EXPECT_EQ(ZMPHeadlessCompositor::renderImage("", "").scale(), 1.0);
}

TEST_F(CompositorTest, WatermarkThatCannotBeDrawnFailsTheComposition) {
  writeSolidPicture(dir / "mark.png", 20, 10, {255, 0, 0}, false);
  // 4200 points at display scale 8 is 33600 pixels: more than a canvas can have.
  configure(4200, 4);
  ZMPConfig::instance().watermarkImage =
      ZMPWatermark(*Image::load(dir / "mark.png"), ZMPWatermarkAlignment::TOP_LEFT, 0, 10);
  setMainDisplayScale(8);
  EXPECT_EQ(caseOf([] { ZMPHeadlessCompositor::renderImage("", ""); }), Case::renderingFailed);
  EXPECT_EQ(caseOf([&] { ZMPHeadlessCompositor::generateImage(URL::fileURL(dir / "o.png")); }),
            Case::renderingFailed);
  EXPECT_FALSE(std::filesystem::exists(dir / "o.png"));
  // At a scale the canvas can take, the same watermark is drawn.
  setMainDisplayScale(2);
  Image image = ZMPHeadlessCompositor::renderImage("", "");
  EXPECT_FALSE(
      boxWhere(image, [](std::uint32_t p) { return red(p) > 200 && green(p) < 50; }).empty());
}

// A watermark whose picture has no pixels cannot be drawn, whichever way the composition
// goes: the library's own text, the look saved from the composer, and the composer's
// background square all refuse it rather than leave the mark out.
TEST_F(CompositorTest, AWatermarkWithoutPixelsIsRefusedByEveryDrawing) {
  configure(200, 200);
  cairo_surface_t* empty = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 0, 10);
  std::optional<Image> noPixels = Image::fromSurface(empty, 1.0);
  cairo_surface_destroy(empty);
  ASSERT_TRUE(noPixels);
  const ZMPWatermark watermark(*noPixels, ZMPWatermarkAlignment::TOP_LEFT, 0, 10);
  ZMPConfig::instance().watermarkImage = watermark;

  EXPECT_EQ(caseOf([] { ZMPHeadlessCompositor::renderImage("a", ""); }), Case::renderingFailed);
  CompositionInputs styled = CompositionInputs::from(ZMPConfig::instance());
  styled.text = "a";
  styled.style = CompositionStyle{};
  EXPECT_EQ(caseOf([&] { composeImage(styled); }), Case::renderingFailed);

  BackgroundPicture background;
  background.setSource(*Image::load(dir / "bg.png"));
  std::string why;
  EXPECT_FALSE(background.square(100, false, watermark, &why));
  EXPECT_EQ(why, "its picture has no pixels");
  // Without a watermark, or with one whose box is empty, the square is made.
  EXPECT_TRUE(background.square(100, false, std::nullopt));
  const ZMPWatermark noBox(*noPixels, ZMPWatermarkAlignment::TOP_LEFT, 0, 0);
  EXPECT_TRUE(background.square(100, false, noBox));
}

// The process's address space in bytes, as the kernel counts it against RLIMIT_AS.
std::optional<rlim_t> addressSpace() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmSize:", 0) == 0)
      return static_cast<rlim_t>(std::stoull(line.substr(7))) << 10;
  }
  return std::nullopt;
}

TEST_F(CompositorTest, AShadowThatCannotHaveItsMemoryFailsTheRender) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's own memory does not fit under an address-space limit";
#else
  // A 6000 x 4000 picture, decoded beforehand, whose text covers it: the shadow's mask
  // and its blur's scratch memory take about 20 MB each.
  auto surface = std::shared_ptr<cairo_surface_t>(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, 6000, 4000), cairo_surface_destroy);
  CompositionInputs in;
  in.pictureURL = URL::fileURL(dir / "in-memory.png");
  in.fontFamily = "DejaVu Sans";
  for (int i = 0; i < 60; ++i) in.text += "I I I I ";
  auto render = [&](std::optional<rlim_t> room) {
    auto picture = Image::fromSurface(surface.get());
    const PictureLoader load = [&](const std::filesystem::path&, std::error_code&) {
      return picture;
    };
    rlimit old{};
    ::getrlimit(RLIMIT_AS, &old);
    if (room) {
      rlimit limited = old;
      limited.rlim_cur = *addressSpace() + *room;
      ::setrlimit(RLIMIT_AS, &limited);
    }
    std::optional<Case> failure;
    try {
      composeImage(in, load);
    } catch (const CompositorError& e) {
      failure = e.errorCase();
    }
    ::setrlimit(RLIMIT_AS, &old);
    return failure;
  };
  ASSERT_TRUE(addressSpace());
  // Enough memory: drawn (which also fills the font caches beforehand).
  ASSERT_EQ(render(std::nullopt), std::nullopt);
  struct Room {
    const char* name;
    rlim_t bytes;
  };
  for (const Room& room : {Room{"no room for the mask", rlim_t{6} << 20},
                           Room{"room for the mask, not for the blur", rlim_t{30} << 20}}) {
    SCOPED_TRACE(room.name);
    EXPECT_EQ(render(room.bytes), Case::renderingFailed)
        << "a picture without its shadow was reported as rendered";
  }
#endif
}

TEST_F(CompositorTest, PictureScaleFromTheFileIsKept) {
  configure(240, 120, "bg@2x.png");
  Image image = ZMPHeadlessCompositor::renderImage("H", "");
  EXPECT_EQ(image.scale(), 2.0);
  EXPECT_EQ(image.width(), 120);
  // Text size is 120 / 12 = 10 points, 20 pixels: capitals about 14.6 pixels tall.
  EXPECT_NEAR(boxWhere(image, isWhite).height(), 14.6, 2);
}

TEST_F(CompositorTest, MissingFamilyFallsBackToTheBoldSystemFont) {
  configure(600, 300);
  auto render = [](const std::string& family) {
    ZMPConfig::instance().defaultFont = family;
    Image image = ZMPHeadlessCompositor::renderImage("Wide words", "");
    cairo_surface_flush(image.surface());
    const unsigned char* data = cairo_image_surface_get_data(image.surface());
    return std::string(reinterpret_cast<const char*>(data),
                       static_cast<std::size_t>(cairo_image_surface_get_stride(image.surface())) *
                           static_cast<std::size_t>(image.pixelHeight()));
  };
  std::string fallback = render("No Such Font Family");
  // The bold face fontconfig gives for sans-serif (DejaVu Sans Bold, or Noto Sans Bold where
  // the Noto fonts are installed), by its full name.
  std::string boldSans;
  {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif:bold"));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcChar8* fullName = nullptr;
    if (match && FcPatternGetString(match, FC_FULLNAME, 0, &fullName) == FcResultMatch) {
      boldSans = reinterpret_cast<const char*>(fullName);
    }
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
  }
  ASSERT_NE(boldSans.find("Bold"), std::string::npos) << boldSans;
  // Compared as booleans: a failure should not print the pixels.
  const std::string bold = render(boldSans);
  EXPECT_TRUE(fallback == bold) << "the fallback is not " << boldSans;
  EXPECT_FALSE(fallback == render("DejaVu Sans"));
  EXPECT_FALSE(render("DejaVu Serif") == render("DejaVu Sans"));
}

TEST_F(CompositorTest, RenderImageDrawsItsArgumentsAndLeavesTheConfiguration) {
  configure(400, 300);
  auto& c = ZMPConfig::instance();
  c.text = "";
  c.reference = "";
  Image withArgs = ZMPHeadlessCompositor::renderImage("Hello", "World");
  EXPECT_FALSE(boxWhere(withArgs, isWhite).empty());
  EXPECT_EQ(c.text, "");
  EXPECT_EQ(c.reference, "");
  // generateImage draws the configuration's own text.
  ZMPHeadlessCompositor::generateImage(URL::fileURL(dir / "empty.png"));
  auto empty = Image::load(dir / "empty.png");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(boxWhere(*empty, isWhite).empty());
  c.text = "Hello";
  c.reference = "World";
  ZMPHeadlessCompositor::generateImage(URL::fileURL(dir / "text.png"));
  auto text = Image::load(dir / "text.png");
  ASSERT_TRUE(text);
  for (int y = 0; y < 300; y += 3) {
    for (int x = 0; x < 400; x += 3) {
      ASSERT_NEAR(red(pixel(*text, x, y)), red(pixel(withArgs, x, y)), 1) << x << "," << y;
    }
  }
}

TEST_F(CompositorTest, OutputFormatFromTheExtension) {
  const std::pair<const char*, bool> table[] = {
      {"a.png", true},   {"a.PNG", true},   {"a.Png", true},  {"a.jpg", false},
      {"a.jpeg", false}, {"a.heic", false}, {"noext", false}, {"a.png.jpg", false}};
  for (auto [name, png] : table) {
    auto f = OutputFormat::inferred(URL::fileURL(std::string("/x/") + name));
    EXPECT_EQ(f, png ? OutputFormat::png() : OutputFormat::jpeg(0.9)) << name;
  }
}

TEST_F(CompositorTest, WritesTheFormatAskedFor) {
  configure(200, 100);
  ZMPConfig::instance().text = "Hi";
  auto magic = [](const std::filesystem::path& p) { return readFile(p).substr(0, 4); };
  const std::string pngMagic = "\x89PNG";
  const std::string jpegMagic = "\xFF\xD8\xFF";

  ZMPHeadlessCompositor::generateImage(URL::fileURL(dir / "a.PNG"));
  EXPECT_EQ(magic(dir / "a.PNG"), pngMagic);
  ZMPHeadlessCompositor::generateImage(URL::fileURL(dir / "b"));
  EXPECT_EQ(magic(dir / "b").substr(0, 3), jpegMagic);
  // An explicit format wins over the extension.
  ZMPHeadlessCompositor::generateImage(URL::fileURL(dir / "c.png"), OutputFormat::jpeg(0.5));
  EXPECT_EQ(magic(dir / "c.png").substr(0, 3), jpegMagic);
  ZMPHeadlessCompositor::generateImage(URL::fileURL(dir / "d.jpg"), OutputFormat::png());
  EXPECT_EQ(magic(dir / "d.jpg"), pngMagic);
  // Quality reaches the encoder.
  ZMPHeadlessCompositor::generateImage(URL::fileURL(dir / "low.jpg"), OutputFormat::jpeg(0.05));
  ZMPHeadlessCompositor::generateImage(URL::fileURL(dir / "high.jpg"), OutputFormat::jpeg(1.0));
  EXPECT_LT(std::filesystem::file_size(dir / "low.jpg"),
            std::filesystem::file_size(dir / "high.jpg"));
  auto decoded = Image::load(dir / "high.jpg");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->pixelWidth(), 200);
  EXPECT_NEAR(green(pixel(*decoded, 3, 3)), 128, 2);
}

TEST_F(CompositorTest, MakesMissingFoldersAndReplacesFilesWhole) {
  configure(100, 100);
  auto out = dir / "x" / "y" / "z.png";
  ZMPHeadlessCompositor::generateImage(URL::fileURL(out));
  EXPECT_TRUE(Image::load(out));
  writeFile(dir / "old.jpg", "old contents");
  ZMPHeadlessCompositor::generateImage(URL::fileURL(dir / "old.jpg"));
  EXPECT_TRUE(Image::load(dir / "old.jpg"));
  // Only the two outputs and the folder are left: no temporary files.
  std::size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 3u);  // bg.png, x/, old.jpg
}

TEST_F(CompositorTest, WriteFailures) {
  configure(100, 100);
  // The output names an existing folder: the write fails and leaves nothing behind.
  std::filesystem::create_directories(dir / "taken.png");
  try {
    ZMPHeadlessCompositor::generateImage(URL::fileURL(dir / "taken.png"));
    FAIL() << "no error";
  } catch (const CompositorError& e) {
    EXPECT_EQ(e.errorCase(), Case::saveFailed);
    EXPECT_TRUE(e.underlying());
  }
  std::size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 2u);
  // A parent that is a file: the folder cannot be made; the platform error comes unchanged.
  writeFile(dir / "file", "x");
  EXPECT_THROW(ZMPHeadlessCompositor::generateImage(URL::fileURL(dir / "file" / "o.png")),
               std::filesystem::filesystem_error);
}

TEST_F(CompositorTest, TextThatIsNotValidUtf8StillDraws) {
  configure(300, 200);
  Image image = ZMPHeadlessCompositor::renderImage("Caf\xC3 ok \xFF\xFE", "ref \x80");
  EXPECT_FALSE(boxWhere(image, isWhite).empty());
}

TEST_F(CompositorTest, PassageLongerThanThePictureIsCutAtTheEdges) {
  configure(240, 120);
  std::string text;
  for (int i = 0; i < 200; ++i) text += "word ";
  Image image = ZMPHeadlessCompositor::renderImage(text, "reference");
  EXPECT_EQ(image.pixelWidth(), 240);
  EXPECT_EQ(image.pixelHeight(), 120);
  // The block overflows above and below; the canvas is covered with text rows.
  Box ink = boxWhere(image, isWhite);
  EXPECT_LE(ink.y0, 5);
  EXPECT_GE(ink.y1, 114);
}

// --- fitting a long passage ---------------------------------------------------------------

namespace {

std::string words(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += i ? " word" : "word";
  return text;
}

// The height of the block at the given sizes, as the compositor stacks it, measured with
// the compositor's own text engine settings.
double blockHeight(const std::string& text, const std::string& reference, double textSize,
                   double referenceSize, double width) {
  PangoContext* context = createTextContext();
  auto measure = [&](const std::string& t, double size) {
    PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans");
    pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
    double h = TextBlock(context, t, font, width * 0.75).height();
    pango_font_description_free(font);
    return h;
  };
  double h = measure(text, textSize);
  if (!reference.empty()) h += textSize * 0.4 + measure(reference, referenceSize);
  g_object_unref(context);
  return h;
}

}  // namespace

TEST_F(CompositorTest, FittingShrinksBothSizesInWholeStepsToTheFirstThatFits) {
  struct Case {
    const char* name;
    double w, h;
    int words;
    std::string reference;
    bool shrinks;
  };
  const Case cases[] = {
      {"short passage: the library's sizes", 1200, 800, 5, "Ref 1:1", false},
      {"long passage with reference", 1200, 800, 120, "Ref 1:1", true},
      {"long passage without reference", 600, 300, 120, "", true},
      // The reference reaches the 5-point floor long before the passage does.
      {"reference held at the floor", 240, 240, 150, "A reference", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CompositionInputs in;
    in.fontFamily = "DejaVu Sans";
    in.text = words(c.words);
    in.reference = c.reference;
    in.fit = true;
    TextLayout fitted = layoutText(in, c.w, c.h);
    in.fit = false;
    TextLayout plain = layoutText(in, c.w, c.h);
    EXPECT_DOUBLE_EQ(plain.textSize, c.w / 12);
    EXPECT_EQ(plain.steps, 0);
    EXPECT_DOUBLE_EQ(fitted.limit, c.h * 0.9);
    EXPECT_LE(fitted.blockHeight, fitted.limit);
    EXPECT_EQ(fitted.steps > 0, c.shrinks);
    EXPECT_EQ(plain.blockHeight > plain.limit, c.shrinks);
    EXPECT_DOUBLE_EQ(fitted.textSize, c.w / 12 - fitted.steps);
    EXPECT_DOUBLE_EQ(fitted.referenceSize, std::max(c.w / 12 * 0.65 - fitted.steps, 5.0));
    EXPECT_DOUBLE_EQ(fitted.gap, c.reference.empty() ? 0 : fitted.textSize * 0.4);
    EXPECT_NEAR(fitted.blockHeight,
                blockHeight(in.text, c.reference, fitted.textSize, fitted.referenceSize, c.w),
                0.01);
    if (fitted.steps > 0) {
      // One step less is still too tall: no size in between is skipped.
      EXPECT_GT(
          blockHeight(in.text, c.reference, fitted.textSize + 1,
                      std::max(fitted.referenceSize + 1, c.w / 12 * 0.65 - fitted.steps + 1), c.w),
          fitted.limit);
    }
  }
}

TEST_F(CompositorTest, APassageThatCannotFitIsReportedNotCut) {
  CompositionInputs in;
  in.fontFamily = "DejaVu Sans";
  in.text = words(2000);
  in.reference = "Ref";
  in.fit = true;
  try {
    layoutText(in, 240, 120);
    ADD_FAILURE() << "fitted";
  } catch (const TextDoesNotFitError& e) {
    EXPECT_DOUBLE_EQ(e.layout().textSize, 5);
    EXPECT_DOUBLE_EQ(e.layout().referenceSize, 5);
    EXPECT_GT(e.layout().blockHeight, 108);
    EXPECT_DOUBLE_EQ(e.layout().limit, 108);
  }
  configure(240, 120);
  in.pictureURL = ZMPConfig::instance().images.front().imageURL;
  EXPECT_THROW(composeImage(in), TextDoesNotFitError);

  // So long that at the first sizes the text engine does not wrap it at all: one line far
  // wider than the picture, and so no taller than one line.
  in.text = words(30000);
  try {
    layoutText(in, 1080, 1080);
    ADD_FAILURE() << "fitted";
  } catch (const TextDoesNotFitError& e) {
    EXPECT_DOUBLE_EQ(e.layout().textSize, 5);
    EXPECT_GT(e.layout().blockHeight, 972);
  }
}

TEST_F(CompositorTest, AFittedPassageStaysInsideThePicture) {
  writeSolidPicture(dir / "black.png", 600, 400, {0, 0, 0}, false);
  CompositionInputs in;
  in.pictureURL = URL::fileURL(dir / "black.png");
  in.fontFamily = "DejaVu Sans";
  in.text = words(150);
  in.reference = "Evening Notes 4:12";
  auto ink = [](const Image& image) {
    return boxWhere(image, [](std::uint32_t p) { return red(p) > 128; });
  };
  Box cut = ink(composeImage(in));
  EXPECT_LT(cut.y0, 15);  // without fitting the block runs off both edges
  EXPECT_GT(cut.y1, 385);
  in.fit = true;
  Box fitted = ink(composeImage(in));
  ASSERT_FALSE(fitted.empty());
  // 90 % of 400 points, centred: the ink keeps 20 points from each edge, give or take the
  // shadow and the glyphs' overhang.
  EXPECT_GE(fitted.y0, 15);
  EXPECT_LE(fitted.y1, 385);
}

// --- several threads ----------------------------------------------------------------------

namespace {

// A copy of a DejaVu font whose names say `family` instead (the same length), so that it
// is a family fontconfig has never heard of.
void writeRenamedFont(const std::filesystem::path& file, const std::string& family) {
  std::string bytes = readFile("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf");
  const std::string from = "DejaVu Serif";
  ASSERT_EQ(family.size(), from.size());
  auto replaceAll = [&](const std::string& a, const std::string& b) {
    for (auto at = bytes.find(a); at != std::string::npos; at = bytes.find(a, at + b.size())) {
      bytes.replace(at, a.size(), b);
    }
  };
  auto utf16 = [](const std::string& s) {
    std::string out;
    for (char c : s) out += std::string(1, '\0') + c;
    return out;
  };
  replaceAll(from, family);
  replaceAll(utf16(from), utf16(family));
  writeFile(file, bytes);
}

}  // namespace

TEST_F(CompositorTest, AFontRegisteredOnOneThreadIsUsedOnAnother) {
  configure(240, 120);
  writeRenamedFont(dir / "late.ttf", "Zmpthr Serif");
  CompositionInputs in = CompositionInputs::from(ZMPConfig::instance());
  in.fontFamily = "Zmpthr Serif";
  in.text = "Serif letters";

  // One worker thread draws before and after the main thread registers the font.
  std::mutex m;
  std::condition_variable cv;
  int stage = 0;
  std::optional<Image> before, after;
  std::thread worker([&] {
    before = composeImage(in);
    {
      std::lock_guard lock(m);
      stage = 1;
    }
    cv.notify_all();
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return stage == 2; });
    after = composeImage(in);
  });
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return stage == 1; });
    ASSERT_TRUE(registerFontFile(dir / "late.ttf"));
    stage = 2;
  }
  cv.notify_all();
  worker.join();
  std::optional<Image> fresh;
  std::thread([&] { fresh = composeImage(in); }).join();

  ASSERT_TRUE(before && after && fresh);
  auto same = [](const Image& a, const Image& b) {
    for (int y = 0; y < a.pixelHeight(); ++y) {
      for (int x = 0; x < a.pixelWidth(); ++x) {
        if (pixel(a, x, y) != pixel(b, x, y)) return false;
      }
    }
    return true;
  };
  EXPECT_FALSE(same(*before, *fresh)) << "the font changes nothing; the test shows nothing";
  EXPECT_TRUE(same(*after, *fresh));
}

TEST_F(CompositorTest, AFontFileRegisteredTwiceIsListedOnce) {
  writeRenamedFont(dir / "twice.ttf", "Zmptwi Serif");
  ASSERT_TRUE(registerFontFile(dir / "twice.ttf"));
  ASSERT_TRUE(registerFontFile(dir / "." / "twice.ttf"));  // the same file, named otherwise
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("Zmptwi Serif"));
  FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
  FcFontSet* set = FcFontList(nullptr, pattern, objects);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->nfont, 1);
  FcFontSetDestroy(set);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
}

TEST_F(CompositorTest, WritersOnSeveralThreadsKeepTheProcessUmask) {
  // tmpfs, where the flush to disk costs nothing, so the threads really overlap.
  std::filesystem::path shm = "/dev/shm";
  if (!std::filesystem::is_directory(shm)) GTEST_SKIP() << "no /dev/shm";
  TempDir local;
  std::filesystem::path folder = shm / local.path().filename();
  std::filesystem::create_directories(folder);
  const mode_t mask = ::umask(022);
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 400; ++i) {
        auto file = folder / ("f" + std::to_string(t) + "-" + std::to_string(i));
        if (writeFileAtomically(file, "x")) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const mode_t after = ::umask(mask);
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(after, 022);
  int wrongModes = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    struct stat st {};
    ::stat(entry.path().c_str(), &st);
    wrongModes += (st.st_mode & 0777) != 0644;
  }
  std::filesystem::remove_all(folder);
  EXPECT_EQ(wrongModes, 0);
}

// Where a styled passage's ink lies: the alpha-weighted centre of what it drew on a
// clear canvas, in pixels.
struct InkCentre {
  double x = 0, y = 0;
};
InkCentre styledInk(const CompositionStyle& style, const std::string& text,
                    const std::vector<std::string>& fileFamilies = {}) {
  const int side = static_cast<int>(style.pageWidth * 2);
  cairo_surface_t* canvas = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
  {
    FontSetUse fontSet;
    drawStyledText(canvas, style, text, "", fileFamilies);
  }
  const unsigned char* data = cairo_image_surface_get_data(canvas);
  const int stride = cairo_image_surface_get_stride(canvas);
  double sum = 0, sx = 0, sy = 0;
  for (int y = 0; y < side; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
    for (int x = 0; x < side; ++x) {
      const double a = row[x] >> 24;
      sum += a, sx += a * x, sy += a * y;
    }
  }
  cairo_surface_destroy(canvas);
  EXPECT_GT(sum, 0) << "nothing drawn of " << text;
  return sum > 0 ? InkCentre{sx / sum, sy / sum} : InkCentre{};
}

CompositionStyle oneLineStyle(const std::string& family, double lineHeight) {
  CompositionStyle style;
  style.boxLeft = 20;
  style.boxTop = 20;
  style.boxWidth = 249;
  style.text.fontFamily = family;
  style.text.fontSize = 32;
  style.text.lineHeight = lineHeight;
  return style;
}

// The composer's page puts a centred line exactly halfway across its box, also when box
// and line are whole units wide (a full line of Chinese: 7 characters of one em in 249),
// where half a unit is left on either side.
TEST(StyledText, ACentredLineLiesExactlyHalfwayAcrossItsBox) {
  const std::string line = "每个傍晚光慢慢";
  CompositionStyle left = oneLineStyle("Noto Sans CJK SC", 42);
  left.text.align = StyleAlign::left;
  CompositionStyle centred = left;
  centred.text.align = StyleAlign::center;
  // Scale 2: the 12.5 units left over on either side are 25 pixels.
  EXPECT_NEAR(styledInk(centred, line).x - styledInk(left, line).x, 25.0, 0.2);
}

// The page keeps a line's baseline on a whole unit: with an odd unit of leading over the
// font's height the spare half unit goes below the text, so one more unit of line height
// moves the text only every second time. A bold made from a regular face grows both ways
// around the regular glyphs, its centre where theirs is.
TEST(StyledText, BaselinesStayOnWholeUnits) {
  // DejaVu Sans at 32: ascent 30 and descent 8 in whole units, 38 in all.
  const std::string word = "Evening";
  const double at44 = styledInk(oneLineStyle("DejaVu Sans", 44), word).y;
  const double at45 = styledInk(oneLineStyle("DejaVu Sans", 45), word).y;
  const double at46 = styledInk(oneLineStyle("DejaVu Sans", 46), word).y;
  EXPECT_NEAR(at45, at44, 0.2) << "three and a half units of leading above";
  EXPECT_NEAR(at46 - at45, 2.0, 0.2) << "four units of leading above";

  CompositionStyle bold = oneLineStyle("DejaVu Sans", 45);
  bold.text.bold = true;
  EXPECT_NEAR(styledInk(bold, word, {"DejaVu Sans"}).y, at45, 0.3);
}
