// The configuration and the value types around it: defaults and reset, the picture
// cache, resource pictures, localisation and theme presets, text areas, watermark
// placement, URLs, equality and hashing.
#include <zampora/config.h>
#include <zampora/nav_bar.h>

#include <brennix/main_bundle.h>
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "config/lru_cache.h"

using namespace zampora;

namespace {

// Builds a cleared ARGB32 surface of w x h pixels and wraps it at the given scale; later tests
// show the scale divides the pixel size to give points. The test's own surface reference is
// released right after wrapping. The optional is dereferenced without a check, so creation is
// assumed to succeed.
Image blankImage(int w, int h, double scale = 1.0) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  auto image = Image::fromSurface(s, scale);
  cairo_surface_destroy(s);
  return *image;
}

// Every test that uses the singleton resets it on entry and exit, so defaults seen in one test
// never depend on another.
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override { ZMPConfig::instance().resetToDefaults(); }
  void TearDown() override { ZMPConfig::instance().resetToDefaults(); }
};

}  // namespace

TEST_F(ConfigTest, FreshInstanceHasTheDefaults) {
  ZMPConfig& c = ZMPConfig::instance();
  // instance() hands back the same object on every call.
  EXPECT_EQ(&c, &ZMPConfig::instance());
  EXPECT_TRUE(c.text.empty());
  EXPECT_TRUE(c.reference.empty());
  EXPECT_TRUE(c.link.empty());
  EXPECT_TRUE(c.images.empty());
  EXPECT_TRUE(c.defaultFont.empty());
  ASSERT_EQ(c.fonts.size(), 1u);
  EXPECT_EQ(c.fonts[0], ZMPFont("Helvetica", "Helvetica"));
  EXPECT_FALSE(c.fonts[0].fileName.has_value());
  EXPECT_EQ(c.locale, ZMPLocalization::us_en());
  EXPECT_EQ(c.theme, ZMPTheme::defaultTheme());
  EXPECT_FALSE(c.rtl);
  EXPECT_FALSE(c.active);
  EXPECT_FALSE(c.containerApp);
  EXPECT_EQ(c.originalOrientationMask, 30u);
  EXPECT_FALSE(c.fontBaseURL);
  EXPECT_FALSE(c.selectedImage);
  EXPECT_FALSE(c.selectedZMPImage);
  EXPECT_FALSE(c.watermarkImage);
  EXPECT_FALSE(c.sharingDelegate);
  EXPECT_FALSE(c.textViewDelegate);
  EXPECT_FALSE(c.originalOrientation);
  // Even a fresh instance has a cache object, and it is empty.
  ASSERT_TRUE(c.imageCache);
  EXPECT_EQ(c.imageCache->count(), 0u);
}

TEST_F(ConfigTest, ReadOnlyProperties) {
  ZMPConfig& c = ZMPConfig::instance();
  EXPECT_EQ(c.bundle().identifier, "com.brennix.Zampora");
  EXPECT_EQ(c.bundle().resourcePath, "/com/brennix/Zampora");
  EXPECT_EQ(c.storyboardName(), "ZMP");
  EXPECT_EQ(c.viewControllerName(), "ZMPNavController");
}

TEST_F(ConfigTest, ResetGivesAFreshCacheAndDefaults) {
  ZMPConfig& c = ZMPConfig::instance();
  c.text = "x";
  c.imageCache->setObject(blankImage(2, 2), "file:///a.png");
  // The shared pointer keeps the old cache alive after the reset replaces it, so its count can
  // still be read.
  auto oldCache = c.imageCache;
  c.resetToDefaults();
  EXPECT_TRUE(c.text.empty());
  EXPECT_EQ(c.imageCache->count(), 0u);
  // Reset swaps in a new cache object instead of emptying the old one, so the old one still holds
  // its entry.
  EXPECT_EQ(oldCache->count(), 1u);  // the old cache is a different object
}

// The expected values follow one pattern. An origin outside 0..1 or NaN becomes 0: left 1.2 gives
// 0, top 1.5 gives 0. A size whose end (origin + size) falls outside 0..1 becomes 1 - origin: left
// 0.3 with width 0.9 gives 0.7, top 0.5 with height -0.6 gives 0.5, a NaN width gives 1. Width
// -0.2 at left 0.5 ends at 0.3, so it is kept.
TEST(TextArea, ClampsIntoThePicture) {
  struct Case {
    float l, t, w, h;
    float el, et, ew, eh;
  };
  const Case cases[] = {
      {1.2f, 0.5f, 0.5f, 0.8f, 0, 0.5f, 0.5f, 0.5f},
      {0.3f, 0, 0.9f, 1, 0.3f, 0, 0.7f, 1},
      {-0.1f, 1.5f, 0.2f, 0.2f, 0, 0, 0.2f, 0.2f},
      {0.5f, 0.5f, -0.2f, -0.6f, 0.5f, 0.5f, -0.2f, 0.5f},  // negative within range kept
      {1, 1, 0, 0, 1, 1, 0, 0},
      {std::numeric_limits<float>::quiet_NaN(), 0, std::numeric_limits<float>::quiet_NaN(), 0.5f, 0,
       0, 1, 0.5f},
  };
  for (const auto& c : cases) {
    ZMPTextArea a(c.l, c.t, c.w, c.h);
    EXPECT_FLOAT_EQ(a.left, c.el) << c.l;
    EXPECT_FLOAT_EQ(a.top, c.et) << c.t;
    EXPECT_FLOAT_EQ(a.width, c.ew) << c.w;
    EXPECT_FLOAT_EQ(a.height, c.eh) << c.h;
  }
}

TEST(ValueTypes, EqualityAndHashing) {
  URL u = URL::fileURL("/pictures/a.jpg");
  ZMPImage a(u, ZMPTextArea(0.1f, 0.2f, 0.3f, 0.4f));
  ZMPImage b(u, ZMPTextArea(0.1f, 0.2f, 0.3f, 0.4f));
  ZMPImage c(u);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  // a and b are equal, so the set holds a and c only.
  std::unordered_set<ZMPImage> images{a, b, c};
  EXPECT_EQ(images.size(), 2u);

  // The two fonts without a file are equal; the one with a file differs, which leaves two.
  std::unordered_set<ZMPFont> fonts{ZMPFont("A", "F"), ZMPFont("A", "F"),
                                    ZMPFont("A", "F", "f.ttf")};
  EXPECT_EQ(fonts.size(), 2u);

  // The default-constructed localization differs from both presets, and the repeated us_en
  // collapses, which leaves three.
  std::unordered_set<ZMPLocalization> locales{ZMPLocalization::us_en(), ZMPLocalization::lorem(),
                                              ZMPLocalization::us_en(), ZMPLocalization()};
  EXPECT_EQ(locales.size(), 3u);
  std::unordered_set<ZMPTheme> themes{ZMPTheme::defaultTheme(), ZMPTheme::wackyTheme(),
                                      ZMPTheme::defaultTheme(), ZMPTheme()};
  EXPECT_EQ(themes.size(), 3u);

  Image pic = blankImage(20, 10);
  ZMPWatermark w1(pic, ZMPWatermarkAlignment::TOP_LEFT, 5, 20);
  ZMPWatermark w2(pic, ZMPWatermarkAlignment::TOP_LEFT, 5, 20);
  ZMPWatermark w3(blankImage(20, 10), ZMPWatermarkAlignment::TOP_LEFT, 5, 20);
  EXPECT_EQ(w1, w2);
  EXPECT_NE(w1, w3);  // pictures compare by identity
  // Equal watermarks must give equal hashes, so they can share a hashed container.
  EXPECT_EQ(std::hash<ZMPWatermark>{}(w1), std::hash<ZMPWatermark>{}(w2));
}

TEST(Localization, ConstructorsAndPresets) {
  ZMPLocalization none;
  // A default localization leaves all nine strings unset.
  EXPECT_FALSE(none.cancel || none.ok || none.share || none.done || none.shareImage ||
               none.shareVideo || none.saveImage || none.saveVideo || none.editText);
  // The four-string constructor fills cancel, ok, share and done. It sets the other five to empty
  // strings that are present, unlike the default constructor, which leaves them unset.
  ZMPLocalization four("C", "O", "S", "D");
  EXPECT_EQ(four.cancel, "C");
  EXPECT_EQ(four.done, "D");
  for (const auto* s :
       {&four.shareImage, &four.shareVideo, &four.saveImage, &four.saveVideo, &four.editText}) {
    ASSERT_TRUE(s->has_value());
    EXPECT_EQ(**s, "");
  }
  auto us = ZMPLocalization::us_en();
  EXPECT_EQ(us, ZMPLocalization("Cancel", "OK", "Share", "Done", "Share Image", "Share Video",
                                "Save Image", "Save Video", "Edit Text"));
  auto lorem = ZMPLocalization::lorem();
  EXPECT_EQ(lorem, ZMPLocalization("Lorem", "KO", "Sit", "Pol", "Ipsum wen", "Ipsum unem",
                                   "Porce wen", "Porce unem", "Gypt wurse"));
}

TEST(Theme, Presets) {
  auto t = ZMPTheme::defaultTheme();
  EXPECT_EQ(t.backgroundColor->toHex(), "EEEEEE");
  EXPECT_EQ(t.contrastColor->toHex(), "627D4D");
  EXPECT_EQ(t.accentColor->toHex(), "888888");
  EXPECT_EQ(t.tintColor->toHex(), "7CB55D");
  EXPECT_EQ(t.highlightColor->toHex(), "D1D2D1");
  EXPECT_EQ(t.buttonBackgroundColor, Color::rgb(0.82, 0.82, 0.839, 1.0));
  EXPECT_EQ(t.viewBackgroundColor, Color::rgb(0.933, 0.933, 0.933, 1.0));
  EXPECT_EQ(t.textColor, Color::black());
  EXPECT_EQ(t.navTitleColor, Color::white());
  auto w = ZMPTheme::wackyTheme();
  EXPECT_EQ(w.backgroundColor, Color::red());
  EXPECT_EQ(w.contrastColor, Color::yellow());
  EXPECT_EQ(w.accentColor, Color::green());
  EXPECT_EQ(w.tintColor, Color::blue());
  EXPECT_EQ(w.highlightColor, Color::brown());
  EXPECT_EQ(w.buttonBackgroundColor, Color::cyan());
  EXPECT_EQ(w.viewBackgroundColor, Color::white());
  EXPECT_EQ(w.textColor, Color::black());
  // The wacky preset has no navTitleColor, which the navigation bar test relies on.
  EXPECT_FALSE(w.navTitleColor);
  ZMPTheme empty;
  // A default-constructed theme has no colours at all.
  EXPECT_FALSE(empty.backgroundColor || empty.textColor || empty.navTitleColor);
}

TEST(Theme, FormatsTheNavigationBar) {
  // A bar without title colours: the title falls back to accentColor, on the bar too.
  ZMPNavigationBar bar;
  // The bar has no title colours of its own, so the theme's accentColor fills in for them.
  formatNavbar(ZMPTheme::defaultTheme(), bar);
  const auto theme = ZMPTheme::defaultTheme();
  ASSERT_TRUE(bar.standardAppearance);
  const ZMPNavBarAppearance& a = *bar.standardAppearance;
  EXPECT_TRUE(a.opaque);
  EXPECT_EQ(a.backgroundColor, theme.contrastColor);
  EXPECT_EQ(a.buttonTitleColor, Color::white());
  EXPECT_EQ(a.titleColor, theme.accentColor);
  EXPECT_FALSE(a.largeTitleColor);
  // One appearance object serves both the standard and the scroll-edge state.
  EXPECT_EQ(bar.scrollEdgeAppearance, bar.standardAppearance);
  EXPECT_EQ(bar.titleColor, theme.accentColor);
  EXPECT_FALSE(bar.translucent);
  EXPECT_EQ(bar.tintColor, Color::white());
  EXPECT_EQ(bar.barTintColor, theme.contrastColor);

  // A theme without navTitleColor uses white; the bar's own title colours are kept.
  ZMPNavigationBar titled;
  titled.titleColor = Color::red();
  titled.largeTitleColor = Color::blue();
  formatNavbar(ZMPTheme::wackyTheme(), titled);
  EXPECT_EQ(titled.tintColor, Color::white());
  EXPECT_EQ(titled.standardAppearance->buttonTitleColor, Color::white());
  // The appearance background is the theme's contrastColor, which is yellow in the wacky preset.
  EXPECT_EQ(titled.standardAppearance->backgroundColor, Color::yellow());
  EXPECT_EQ(titled.standardAppearance->titleColor, Color::red());
  EXPECT_EQ(titled.standardAppearance->largeTitleColor, Color::blue());
  EXPECT_EQ(titled.titleColor, Color::red());

  // getNavAppearance takes the tint it is given for the bar buttons.
  ZMPNavigationBar plain;
  // getNavAppearance returns the appearance without installing it, but it still gives the bar its
  // fallback title colour.
  auto custom = getNavAppearance(theme, plain, Color::cyan());
  EXPECT_EQ(custom.buttonTitleColor, Color::cyan());
  EXPECT_EQ(plain.titleColor, theme.accentColor);
  EXPECT_FALSE(plain.standardAppearance);
}

// Matching is exact and case-sensitive: other capitals, underscores, the "center" spelling and the
// empty string all give no alignment.
TEST(WatermarkAlignment, RawValuesMatchExactly) {
  const std::pair<ZMPWatermarkAlignment, const char*> table[] = {
      {ZMPWatermarkAlignment::TOP_LEFT, "top-left"},
      {ZMPWatermarkAlignment::TOP_CENTRE, "top-centre"},
      {ZMPWatermarkAlignment::TOP_RIGHT, "top-right"},
      {ZMPWatermarkAlignment::BOTTOM_LEFT, "bottom-left"},
      {ZMPWatermarkAlignment::BOTTOM_CENTRE, "bottom-centre"},
      {ZMPWatermarkAlignment::BOTTOM_RIGHT, "bottom-right"},
  };
  for (auto [a, name] : table) {
    EXPECT_EQ(rawValue(a), name);
    // Each name maps back to the same alignment, so the two conversions are inverses over the six
    // values.
    EXPECT_EQ(watermarkAlignmentFromRawValue(name), a);
  }
  for (const char* bad : {"Bottom-Centre", "bottom_centre", "BOTTOM_CENTRE", "top-center", ""}) {
    EXPECT_FALSE(watermarkAlignmentFromRawValue(bad)) << bad;
  }
}

TEST(WatermarkGeometry, PlacesTheBoxForEveryAlignment) {
  // W = 1000, H = 500, width 20 %, margin 5 %, a 200 x 100 picture: box 200 x 100.
  Image pic = blankImage(200, 100);
  // Box width is 1000 * 20 / 100 = 200, and the 2:1 picture makes it 100 high. The horizontal
  // margin comes from W (1000 * 5 / 100 = 50) and the vertical one from H (500 * 5 / 100 = 25).
  // Right gives 1000 - 200 - 50 = 750, centre gives 500 - 100 = 400 with no margin, and bottom
  // gives 500 - 100 - 25 = 375.
  const std::pair<ZMPWatermarkAlignment, WatermarkPoint> table[] = {
      {ZMPWatermarkAlignment::TOP_LEFT, {50, 25}},
      {ZMPWatermarkAlignment::TOP_CENTRE, {400, 25}},
      {ZMPWatermarkAlignment::TOP_RIGHT, {750, 25}},
      {ZMPWatermarkAlignment::BOTTOM_LEFT, {50, 375}},
      {ZMPWatermarkAlignment::BOTTOM_CENTRE, {400, 375}},
      {ZMPWatermarkAlignment::BOTTOM_RIGHT, {750, 375}},
  };
  for (auto [alignment, expected] : table) {
    ZMPWatermark w(pic, alignment, 5, 20);
    // The height depends only on the width passed in and the picture's aspect ratio.
    EXPECT_EQ(w.getWatermarkHeight(1000), 100);
    EXPECT_EQ(w.getXY(1000, 500), expected) << rawValue(alignment);
  }
}

TEST(WatermarkGeometry, TruncatesEveryDivision) {
  // 3 x 7 picture in points (scale 2 pixels); W = 999, H = 333, width 33 %, margin 7 %.
  Image pic = blankImage(6, 14, 2.0);
  // The box is taller than the canvas, so the bottom-aligned y goes below zero; nothing is
  // clamped.
  ZMPWatermark w(pic, ZMPWatermarkAlignment::BOTTOM_RIGHT, 7, 33);
  // box width trunc(999*33/100) = 329; height trunc(7/3 * 329) = trunc(767.67) = 767.
  EXPECT_EQ(w.getWatermarkHeight(999), 767);
  // x = 999 - 329 - trunc(69.93) = 601; y = 333 - 767 - trunc(23.31) = -457.
  EXPECT_EQ(w.getXY(999, 333), (WatermarkPoint{601, -457}));
  // A negative margin is applied as it stands and moves the box above the top edge. A centred box
  // takes no horizontal margin.
  ZMPWatermark centre(pic, ZMPWatermarkAlignment::TOP_CENTRE, -7, 33);
  // trunc(999/2) - trunc(999*33/200) = 499 - 164; margin trunc(-23.31) = -23.
  EXPECT_EQ(centre.getXY(999, 333), (WatermarkPoint{335, -23}));
}

// A margin and width at the largest int64 would overflow when multiplied by the canvas size. The
// results instead stay near the maximum divided by 100.
TEST(WatermarkGeometry, HugeNumbersSaturateInsteadOfOverflowing) {
  Image pic = blankImage(10, 10);
  const auto big = std::numeric_limits<std::int64_t>::max();
  ZMPWatermark w(pic, ZMPWatermarkAlignment::BOTTOM_RIGHT, big, big);
  auto xy = w.getXY(1000, 1000);
  EXPECT_EQ(xy.x, 1000 - 2 * (big / 100));  // margin and box saturate at the maximum / 100
  EXPECT_EQ(xy.y, 1000 - w.getWatermarkHeight(1000) - big / 100);
  // A huge canvas width with a huge width percent still gives a height close to the maximum / 100,
  // within 1000.
  EXPECT_NEAR(static_cast<double>(w.getWatermarkHeight(big)), static_cast<double>(big / 100), 1e3);
  ZMPWatermark negative(pic, ZMPWatermarkAlignment::TOP_RIGHT,
                        std::numeric_limits<std::int64_t>::min(), 1);
  EXPECT_EQ(negative.getXY(1000, 10).y, std::numeric_limits<std::int64_t>::min() / 100);
  ZMPWatermark none = w;
  none.watermarkImage.reset();
  // A watermark with no picture has height 0.
  EXPECT_EQ(none.getWatermarkHeight(1000), 0);
}

// The family in force is defaultFont when it is set, otherwise the first font's family. With an
// empty list it is still "Helvetica".
TEST_F(ConfigTest, FontFamilyInForce) {
  ZMPConfig& c = ZMPConfig::instance();
  EXPECT_EQ(c.currentFontFamily(), "Helvetica");
  c.fonts.clear();
  EXPECT_EQ(c.currentFontFamily(), "Helvetica");
  c.fonts = {ZMPFont("A", "Family A"), ZMPFont("B", "Family B")};
  EXPECT_EQ(c.currentFontFamily(), "Family A");
  c.defaultFont = "Chosen";
  EXPECT_EQ(c.currentFontFamily(), "Chosen");
}

// Only fonts with a fileName produce a rule. The file name is joined to the folder URL with spaces
// percent-encoded and the extension's case kept. Each rule ends in a newline.
TEST_F(ConfigTest, FontFaceRules) {
  ZMPConfig& c = ZMPConfig::instance();
  c.fontBaseURL = URL::fileURL("/opt/fonts", true);
  c.fonts = {ZMPFont("System", "Helvetica"), ZMPFont("Nice", "Nice Sans", "Nice Sans.ttf"),
             ZMPFont("Other", "Other", "other.TTF")};
  EXPECT_EQ(
      c.fontFaceRules(),
      "@font-face { font-family: \"Nice Sans\"; src: url('file:///opt/fonts/Nice%20Sans.ttf') "
      "format('truetype'); font-weight: normal; font-style: normal; }\n"
      "@font-face { font-family: \"Other\"; src: url('file:///opt/fonts/other.TTF') "
      "format('truetype'); font-weight: normal; font-style: normal; }\n");
  // This leaves only the system font, which has no file, so there are no rules at all.
  c.fonts.erase(c.fonts.begin() + 1, c.fonts.end());
  EXPECT_EQ(c.fontFaceRules(), "");
}

// Family and file name stay a CSS string and a URL whatever they hold.
TEST_F(ConfigTest, FontFaceRuleQuotesTheFamilyAndEncodesTheFileName) {
  struct Case {
    std::string family;
    std::string fileName;
    std::optional<URL> base;
    std::string quotedFamily;  // what follows "font-family: "
    std::string url;           // what stands inside url('...')
  };
  const auto fonts = URL::fileURL("/opt/fonts", true);
  // The family goes into a double-quoted CSS string: quotes and backslashes get a backslash, while
  // control characters, "<" and ">" become hex escapes followed by a space. File names are
  // percent-encoded per UTF-8 byte, keeping "/", "~", "_" and "-". The folder URL is not
  // re-encoded, and without a folder the encoded file name stands alone.
  const std::vector<Case> cases = {
      {"DejaVu Serif", "DejaVuSerif.ttf", fonts, "\"DejaVu Serif\"",
       "file:///opt/fonts/DejaVuSerif.ttf"},
      {"Rock'n Caf\u00e9", "Rock'n Caf\u00e9 (1).ttf", fonts, "\"Rock\\'n Caf\u00e9\"",
       "file:///opt/fonts/Rock%27n%20Caf%C3%A9%20%281%29.ttf"},
      {"\u601d\u6e90", "\u601d\u6e90.ttf", fonts, "\"\u601d\u6e90\"",
       "file:///opt/fonts/%E6%80%9D%E6%BA%90.ttf"},
      {"a\"b\\c", "a#b?c%d&e+f=g.ttf", fonts, "\"a\\\"b\\\\c\"",
       "file:///opt/fonts/a%23b%3Fc%25d%26e%2Bf%3Dg.ttf"},
      {"line\nbreak\ttab\x7f", "sub/dir/x~y_z-1.ttf", fonts, "\"line\\a break\\9 tab\\7f \"",
       "file:///opt/fonts/sub/dir/x~y_z-1.ttf"},
      // Markup in a name: "<" and ">" never reach the page as they are.
      {"x'}</style><script>document.title='p'</script>", "</style><b>.ttf", fonts,
       "\"x\\'}\\3c /style\\3e \\3c script\\3e document.title=\\'p\\'\\3c /script\\3e \"",
       "file:///opt/fonts/%3C/style%3E%3Cb%3E.ttf"},
      // A family or file name that would end its string and add rules stays inside it.
      {"X; } #all { background-image: url(http://127.0.0.1/) } .y {",
       "x.ttf') format('truetype'); } #all { color: red } @font-face { src: url('", fonts,
       "\"X; } #all { background-image: url(http://127.0.0.1/) } .y {\"",
       "file:///opt/fonts/x.ttf%27%29%20format%28%27truetype%27%29%3B%20%7D%20%23all%20%7B%"
       "20color%3A%20red%20%7D%20%40font-face%20%7B%20src%3A%20url%28%27"},
      // The folder's URL is kept as written, escaped only where it would end the string
      // or the style element; no separator is added after it.
      {"F", "f.ttf", URL::fromString("file:///fonts/o'brien</style>\n"), "\"F\"",
       "file:///fonts/o\\'brien\\3c /style\\3e \\a f.ttf"},
      {"F", "f.ttf", URL::fromString("file:///fonts"), "\"F\"", "file:///fontsf.ttf"},
      {"F", "my font.ttf", std::nullopt, "\"F\"", "my%20font.ttf"},
  };
  ZMPConfig& c = ZMPConfig::instance();
  for (const auto& k : cases) {
    // Each case sets its own folder, including none at all.
    c.fontBaseURL = k.base;
    c.fonts = {ZMPFont("T", k.family, k.fileName)};
    EXPECT_EQ(c.fontFaceRules(), "@font-face { font-family: " + k.quotedFamily + "; src: url('" +
                                     k.url +
                                     "') format('truetype'); font-weight: normal; "
                                     "font-style: normal; }\n")
        << k.family << " / " << k.fileName;
  }
}

TEST(URL, FileURLsAndParts) {
  URL u = URL::fileURL("/tmp/a b/pic.Final.JPG");
  // Spaces in the path are percent-encoded in the string form, while path() gives them back
  // decoded.
  EXPECT_EQ(u.absoluteString(), "file:///tmp/a%20b/pic.Final.JPG");
  EXPECT_TRUE(u.isFileURL());
  EXPECT_EQ(u.path(), "/tmp/a b/pic.Final.JPG");
  // The extension is what follows the last dot, with its case kept.
  EXPECT_EQ(u.pathExtension(), "JPG");
  // The folder form of fileURL adds a trailing slash.
  EXPECT_EQ(URL::fileURL("/tmp/fonts", true).absoluteString(), "file:///tmp/fonts/");
  auto web = URL::fromString("https://example.org/x/y.png?size=2#top");
  ASSERT_TRUE(web);
  EXPECT_FALSE(web->isFileURL());
  // Query and fragment are not part of the path or the extension.
  EXPECT_EQ(web->path(), "/x/y.png");
  EXPECT_EQ(web->pathExtension(), "png");
  // Text without a scheme, a bare absolute path included, is not a URL.
  EXPECT_FALSE(URL::fromString("no scheme here"));
  EXPECT_FALSE(URL::fromString("/just/a/path"));
  EXPECT_EQ(URL::fromString("file:///tmp/noext")->pathExtension(), "");
}

// Resource names resolve inside the folder named by the main-bundle environment variable. The
// process id keeps the folder apart from other runs.
TEST(ImageNamed, ResolvesInTheMainBundle) {
  auto dir =
      std::filesystem::temp_directory_path() / ("zampora-bundle-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "sunrise.jpg") << "x";
  ::setenv(brennix::kMainBundleEnvironmentVariable, dir.c_str(), 1);
  ZMPImage image("sunrise.jpg", ZMPTextArea(0, 0, 1, 1));
  EXPECT_EQ(image.imageURL, URL::fileURL(dir / "sunrise.jpg"));
  EXPECT_EQ(image.textArea, ZMPTextArea(0, 0, 1, 1));
  // A name that is not in the bundle, or that climbs out of it with "..", throws instead of giving
  // a URL.
  EXPECT_THROW(ZMPImage("missing.jpg"), MissingResourceError);
  EXPECT_THROW(ZMPImage("../escape.jpg"), MissingResourceError);
  ::unsetenv(brennix::kMainBundleEnvironmentVariable);
  // The variable is cleared and the folder removed, so no later test sees this bundle.
  std::filesystem::remove_all(dir);
}

TEST(ImageCache, StoresAndForgets) {
  // A lookup of a key that was never stored gives nothing rather than throwing.
  auto cache = makeBudgetImageCache();
  EXPECT_FALSE(cache->object("k"));
  Image pic = blankImage(3, 3);
  cache->setObject(pic, "k");
  EXPECT_EQ(cache->object("k"), pic);
  EXPECT_EQ(cache->count(), 1u);
  cache->removeObject("k");
  EXPECT_EQ(cache->count(), 0u);
}

// The one least-recently-used cache the shared picture cache and the batch runner keep
// their pictures in.
TEST(LruCache, DropsTheLeastRecentlyUsedToStayWithinItsBudget) {
  // The budget is 10 units, and each put states the cost of its value. a(4) + b(4) = 8. Finding a
  // makes b the oldest, so putting c(4) would make 12 and drops b, leaving 8.
  LruCache<std::string, int> cache(10);
  EXPECT_TRUE(cache.put("a", 1, 4));
  EXPECT_TRUE(cache.put("b", 2, 4));
  ASSERT_TRUE(cache.find("a"));  // b is now the least recently used
  EXPECT_TRUE(cache.put("c", 3, 4));
  EXPECT_FALSE(cache.find("b"));
  ASSERT_TRUE(cache.find("a"));
  EXPECT_EQ(*cache.find("a"), 1);
  EXPECT_EQ(*cache.find("c"), 3);
  EXPECT_EQ(cache.bytes(), 8u);

  // Replacing a key counts its bytes once; a bigger value pushes out the oldest.
  EXPECT_TRUE(cache.put("a", 10, 7));  // c is now the oldest
  // The old a(4) goes out first, then c(4) + a(7) = 11 is over 10, so c is dropped, leaving 7.
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.bytes(), 7u);
  EXPECT_EQ(*cache.find("a"), 10);

  // A value over the whole budget is not kept, and the key it replaced is gone too; the
  // others stay.
  EXPECT_TRUE(cache.put("d", 4, 3));
  // A cost of 11 exceeds the whole budget, so put returns false. The old a is removed anyway and
  // only d(3) remains.
  EXPECT_FALSE(cache.put("a", 11, 11));
  EXPECT_FALSE(cache.find("a"));
  EXPECT_EQ(*cache.find("d"), 4);
  EXPECT_EQ(cache.bytes(), 3u);
  // d(3) + whole(7) is exactly 10, which the budget allows.
  EXPECT_TRUE(cache.put("whole", 5, 7));  // exactly the room left
  EXPECT_EQ(cache.bytes(), 10u);
  EXPECT_EQ(cache.size(), 2u);

  cache.trimTo(7);  // d was used before "whole"
  EXPECT_FALSE(cache.find("d"));
  EXPECT_TRUE(cache.find("whole"));
  // erase reports whether the key was there, so a second erase of the same key returns false.
  EXPECT_TRUE(cache.erase("whole"));
  EXPECT_FALSE(cache.erase("whole"));
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(cache.bytes(), 0u);
}

TEST(BudgetImageCache, CountsThePicturesDecodedBytes) {
  // The bytes of its pixels, whatever the scale.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 3, 5);
  std::optional<Image> image = Image::fromSurface(surface, 2.0);
  // The cost is the bytes held: stride times rows of pixels, here 5 rows. It does not depend on
  // the scale, so the 3 x 5 pixel surface at scale 2 costs the same as at scale 1.
  const auto held = static_cast<std::size_t>(cairo_image_surface_get_stride(surface)) * 5;
  cairo_surface_destroy(surface);
  ASSERT_TRUE(image);
  EXPECT_EQ(BudgetImageCache::cost(*image), held);
  // The budget fits exactly one copy of the picture.
  BudgetImageCache cache(held);
  cache.setObject(*image, "k");
  EXPECT_EQ(cache.totalBytes(), held);
  // The second key needs room the budget does not have, so the older entry "k" is dropped.
  cache.setObject(*image, "other");  // no room for both
  EXPECT_EQ(cache.count(), 1u);
  EXPECT_FALSE(cache.object("k"));
}
