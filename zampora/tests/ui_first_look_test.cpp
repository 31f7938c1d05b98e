// The text the screen draws before its page is up: for each composition, the look it
// worked out must be the look the real page (WebKit) comes to after its own fitting,
// and what it drew must match the page's text once the page has taken over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <zampora/fonts.h>

#include "test_pictures.h"
#include "ui_screen_support.h"

namespace {

using namespace zampora;
using zmptest::ComposerWindow;

struct Case {
  const char* name;
  std::string text, reference;
  std::string family;
  bool fromFile = false;  // the family given by its font file
  bool rtl = false;
  std::optional<ZMPTextArea> area;
  std::optional<CompositionStyle> saved;  // a template's look, put back without fitting
};

// A look saved from a page 500 wide: the composer's smaller page scales it.
CompositionStyle savedLook() {
  CompositionStyle style;
  style.pageWidth = 500;
  style.boxLeft = 40;
  style.boxTop = 120;
  style.boxWidth = 300;
  for (SectionStyle* section : {&style.text, &style.reference}) {
    section->fontFamily = "DejaVu Sans";
    section->align = StyleAlign::left;
  }
  style.text.fontSize = 30;
  style.text.lineHeight = 40;
  style.text.italic = true;
  style.text.shadow = StyleShadow{4, 4, 4, StyleColor{0.07, 0.07, 0.07, 1}};
  style.reference.fontSize = 20;
  style.reference.lineHeight = 26;
  style.reference.marginTop = 10;
  return style;
}

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const std::string kLong =
    "Every evening the light leaves the hills slowly, as if it wanted to be remembered by "
    "everyone who watches from the valley, and the birds go quiet one after another until "
    "only the river is left talking to itself in the dark under the old stone bridge.";

const Case kCases[] = {
    {"short", "The light stays.", "Notes 1:1", "DejaVu Sans", false, false, std::nullopt,
     std::nullopt},
    {"long_shrinks", kLong, "Evening Notes 4:12", "DejaVu Sans", false, false, std::nullopt,
     std::nullopt},
    {"long_without_reference", kLong, "", "DejaVu Serif", false, false, std::nullopt, std::nullopt},
    {"text_area",
     "Every evening the light leaves the hills slowly, as if it wanted to be "
     "remembered.",
     "Evening Notes 4:12", "DejaVu Serif", false, false, ZMPTextArea(0.125F, 0.2F, 0.75F, 0.5F),
     std::nullopt},
    {"arabic_rtl", "في كل مساء يغادر الضوء التلال ببطء، كأنه يريد أن يبقى في الذاكرة.",
     "ملاحظات المساء ٤:١٢", "Noto Sans Arabic", false, true, std::nullopt, std::nullopt},
    {"chinese", "每个傍晚，光慢慢地离开山丘，仿佛它希望被人记住。每个傍晚，光慢慢地离开山丘。",
     "晚间笔记 4:12", "Noto Sans CJK SC", false, false, std::nullopt, std::nullopt},
    {"font_file_bold_made", "Every evening the light leaves the hills slowly.", "Notes 4:12",
     "DejaVu Serif", true, false, std::nullopt, std::nullopt},
    {"saved_look", "Every evening the light leaves the hills slowly.", "Notes 4:12", "DejaVu Sans",
     false, false, std::nullopt, savedLook()},
};

// A black square picture file (the text is white: its pixels alone tell where it is).
std::filesystem::path writeBlackPicture(const std::filesystem::path& folder) {
  const auto file = folder / "black.png";
  test::writeSolidPicture(file, 600, 600, {0, 0, 0}, false);
  return file;
}

// Brightness (0...255) of a pixel of an ARGB32 or RGB24 surface, the drawn text taken
// over black.
double level(cairo_surface_t* s, int x, int y) {
  const auto* row = cairo_image_surface_get_data(s) +
                    static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(s);
  const std::uint32_t p = reinterpret_cast<const std::uint32_t*>(row)[x];
  // Premultiplied white over black is its own grey; a picture's pixel is opaque.
  return ((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) / 3.0;
}

struct Ink {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};
Ink inkOf(cairo_surface_t* s) {
  Ink ink;
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (level(s, x, y) < 128) continue;
      ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x);
      ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y);
    }
  }
  return ink;
}

class UIFirstLook : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform::initializeUI());
    const Case& c = GetParam();
    for (const std::string& family : {c.family}) {
      if (!fontExists(family)) GTEST_SKIP() << family << " is not installed";
    }
    auto& config = ZMPConfig::instance();
    config.resetToDefaults();
    config.text = c.text;
    config.reference = c.reference;
    config.rtl = c.rtl;
    if (c.fromFile) {
      const std::filesystem::path folder = "/usr/share/fonts/truetype/dejavu";
      ASSERT_TRUE(registerFontFile(folder / "DejaVuSerif.ttf"));
      config.fontBaseURL = URL::fileURL(folder.string() + "/");
      config.fonts = {ZMPFont(c.family, c.family, std::string("DejaVuSerif.ttf"))};
    } else {
      config.fonts = {ZMPFont(c.family, c.family)};
    }
    config.images = {ZMPImage(URL::fileURL(writeBlackPicture(scratch.path())), c.area)};
    config.style = c.saved;
  }
  void TearDown() override {
    composer.reset();
    ZMPConfig::instance().resetToDefaults();
  }

  zmptest::ScratchDir scratch;
  std::unique_ptr<ComposerWindow> composer;
};

TEST_P(UIFirstLook, TheDrawnTextIsThePagesFittedText) {
  composer = std::make_unique<ComposerWindow>(false);
  auto& s = composer->screen();
  // The first frames are drawn before the page has loaded.
  zmptest::spin([&] { return s.firstLookSurface() != nullptr || !s.firstLookWhyNot().empty(); },
                10);
  ASSERT_TRUE(s.firstLook()) << "no text before the page: " << s.firstLookWhyNot();
  ASSERT_TRUE(composer->finishLoading());
  ASSERT_TRUE(zmptest::spin([&] { return !s.showsFirstLook(); }, 10))
      << "the drawn text stays after the page showed its own";

  const auto page = s.currentStyle();
  ASSERT_TRUE(page);
  const CompositionStyle& foreseen = *s.firstLook();
  EXPECT_NEAR(foreseen.pageWidth, page->pageWidth, 0.01);
  EXPECT_NEAR(foreseen.text.fontSize, page->text.fontSize, 0.01);
  EXPECT_NEAR(foreseen.text.lineHeight, page->text.lineHeight, 0.01);
  if (!GetParam().reference.empty()) {
    EXPECT_NEAR(foreseen.reference.fontSize, page->reference.fontSize, 0.01);
    EXPECT_NEAR(foreseen.reference.lineHeight, page->reference.lineHeight, 0.01);
  }
  EXPECT_NEAR(foreseen.boxLeft, page->boxLeft, 0.01);
  EXPECT_NEAR(foreseen.boxTop, page->boxTop, 0.01);
  EXPECT_NEAR(foreseen.boxWidth, page->boxWidth, 0.01);
  EXPECT_EQ(foreseen.text.rtl, page->text.rtl);
  EXPECT_EQ(foreseen.text.bold, page->text.bold);
  EXPECT_EQ(foreseen.text.italic, page->text.italic);
  EXPECT_EQ(foreseen.text.align, page->text.align);

  // The page's text over the black picture, at the drawn text's pixels.
  cairo_surface_t* drawn = s.firstLookSurface();
  ASSERT_NE(drawn, nullptr);
  const int w = cairo_image_surface_get_width(drawn), h = cairo_image_surface_get_height(drawn);
  auto shown = platform::snapshotView(*s.compositeView,
                                      static_cast<double>(w) / s.compositeView->get_width());
  ASSERT_TRUE(shown);
  ASSERT_EQ(cairo_image_surface_get_width(shown.get()), w);
  ASSERT_GE(cairo_image_surface_get_height(shown.get()), h);
  double sum = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) sum += std::abs(level(drawn, x, y) - level(shown.get(), x, y));
  }
  const double mean = sum / (static_cast<double>(w) * h);
  const Ink a = inkOf(drawn), b = inkOf(shown.get());
  ASSERT_GE(a.right, 0) << "nothing drawn";
  const double apart = std::max({std::abs(a.left - b.left), std::abs(a.right - b.right),
                                 std::abs(a.top - b.top), std::abs(a.bottom - b.bottom)});
  RecordProperty("mean_difference", std::to_string(mean));
  // The page draws the glyphs' edges a little differently (its own hinting and
  // shading); over black, dense white text adds that up to about 5/255. Text at another
  // size or place differs far more, and the boxes below catch a pixel's shift.
  EXPECT_LE(mean, 6.0) << "mean difference per pixel, of 255";
  EXPECT_LE(apart, w * 0.005) << "text boxes apart, in pixels";
  std::printf("%s: mean difference %.2f/255, boxes %.0f px apart\n", GetParam().name, mean, apart);
}

INSTANTIATE_TEST_SUITE_P(Compositions, UIFirstLook, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
