// The composite page in a real WebKitGTK view (run under a virtual display).
#include <gtest/gtest.h>

#include <gtkmm/window.h>
#include <webkit/webkit.h>

#include <cmath>

#include <brennix/log.h>
#include <zampora/config.h>

#include "platform/application.h"
#include "platform/image_view.h"
#include "platform/view.h"
#include "platform/web_view.h"
#include "screen/composite_page.h"
#include "ui_test_support.h"

using namespace zampora;
using platform::JSValue;

namespace {

constexpr int kSide = 400;

class UIWebKit : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(platform::initializeUI()) << "no display"; }

  void SetUp() override {
    ZMPConfig::instance().resetToDefaults();
    window = std::make_unique<Gtk::Window>();
    root = std::make_unique<platform::View>();
    imageView = std::make_unique<platform::ImageView>();
    webView = std::make_shared<platform::WebView>();
    root->addSubview(*imageView);
    root->addSubview(webView->widget());
    platform::constrainToFillSuperview(*imageView);
    platform::constrainToFillContainer(webView->widget(), *imageView);
    window->set_child(*root);
    window->set_default_size(kSide, kSide);
    window->set_resizable(false);
    window->present();
    bridge = std::make_unique<CompositePageBridge>(webView);
    webView->onDidFinishNavigation = [this] {
      ++loads;
      bridge->webViewDidFinishNavigation();
    };
  }

  void TearDown() override {
    bridge.reset();
    window->unset_child();
    root.reset();
    webView.reset();
    window.reset();
    ZMPConfig::instance().resetToDefaults();
  }

  bool loadPage() {
    const int before = loads;
    bridge->loadHTML();
    return zmptest::spin([&] { return loads > before; }, 30);
  }

  JSValue eval(const std::string& script) {
    return CompositePageBridge::evaluateJavaScript(script, webView.get());
  }
  double number(const std::string& script) {
    return CompositePageBridge::numberOr320(eval(script));
  }
  std::string text(const std::string& script) {
    auto v = eval(script);
    auto* s = std::get_if<std::string>(&v);
    return s ? *s : "<not text>";
  }

  std::unique_ptr<Gtk::Window> window;
  std::unique_ptr<platform::View> root;
  std::unique_ptr<platform::ImageView> imageView;
  std::shared_ptr<platform::WebView> webView;
  std::unique_ptr<CompositePageBridge> bridge;
  int loads = 0;
};

TEST_F(UIWebKit, PageLoadsWithScriptLibraryAndMeasuresItsWidth) {
  ZMPConfig::instance().text = "Hello";
  ASSERT_TRUE(loadPage());
  EXPECT_EQ(text("jQuery.fn.jquery"), "3.2.1");
  EXPECT_EQ(bridge->widthInPixels, kSide);
  EXPECT_EQ(text("getComputedStyle(document.getElementById('text')).fontWeight"), "700");
  EXPECT_EQ(text("getComputedStyle(document.getElementById('text')).textAlign"), "center");
  EXPECT_EQ(text("getComputedStyle(document.body).backgroundColor"), "rgba(0, 0, 0, 0)");
}

TEST_F(UIWebKit, FailedLoadRunsNoPageLoadedSequenceAndShowsNoErrorPage) {
  zmptest::ScratchDir folder;
  // WebKit reports every load as finished, also a failed one.
  int finished = 0;
  g_signal_connect(webView->webKitView(), "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     if (event == WEBKIT_LOAD_FINISHED) ++*static_cast<int*>(data);
                   }),
                   &finished);
  webView->loadFileURL(folder.path() / "missing.html", folder.path());
  ASSERT_TRUE(zmptest::spin([&] { return finished > 0; }, 30));
  zmptest::spinFor(0.5);
  EXPECT_EQ(loads, 0);
  EXPECT_EQ(text("document.body ? document.body.innerText : ''"), "");

  // A later load that works still runs the sequence.
  ZMPConfig::instance().text = "After a failure";
  ASSERT_TRUE(loadPage());
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(text("document.getElementById('text').textContent"), "After a failure");
}

TEST_F(UIWebKit, FontRuleMakesTheConfiguredFontFileApply) {
  zmptest::ScratchDir fonts;
  std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
                             fonts.path() / "fixture mono.ttf");
  auto& config = ZMPConfig::instance();
  config.fontBaseURL = URL::fileURL(fonts.path(), true);
  // A name no system font has; the file name needs the URL's percent-encoding.
  config.fonts = {ZMPFont("Fixture", "ZmpFixtureMono", "fixture%20mono.ttf")};
  config.text = "iiii MMMM";
  ASSERT_TRUE(loadPage());
  const std::string measure =
      "document.fonts.load('40px ZmpFixtureMono').then(function (faces) {"
      "  var s = document.createElement('span');"
      "  s.style.font = '40px ZmpFixtureMono, serif'; document.body.appendChild(s);"
      "  s.textContent = 'iiiiiiii'; var narrow = s.getBoundingClientRect().width;"
      "  s.textContent = 'MMMMMMMM'; var wide = s.getBoundingClientRect().width;"
      "  s.remove();"
      "  return faces.length === 1 && Math.abs(narrow - wide) < 0.5 && narrow > 100 ? 1 : 0; })";
  EXPECT_EQ(number(measure), 1);
  EXPECT_EQ(text("getComputedStyle(document.getElementById('text')).fontFamily"), "ZmpFixtureMono");
}

TEST_F(UIWebKit, ResetShowsExactlyTheIntendedText) {
  auto& config = ZMPConfig::instance();
  config.text = "Line one\nit's a \\ back\tslash \\' \xF0\x9F\x98\x80 \u2028end\u2029\\";
  config.reference = "Ref 'x' \\n";
  ASSERT_TRUE(loadPage());
  EXPECT_EQ(text("document.getElementById('text').innerHTML"),
            "Line one<br>it's a \\ backslash \\' \xF0\x9F\x98\x80 \u2028end\u2029\\");
  EXPECT_EQ(text("document.getElementById('reference').innerHTML"), "Ref 'x' \\n");

  // Markup in the text cannot run code or load anything; plain formatting stays.
  config.text =
      "<img src=x onerror=\"window.zmpRan=1\"><b onclick=\"x()\">bold</b> "
      "<script>window.zmpRan=2</script>a < b";
  config.reference = "";
  CompositePageBridge::setTextAndReference(webView.get());
  EXPECT_EQ(text("document.getElementById('text').innerHTML"), "<b>bold</b> a &lt; b");
  EXPECT_EQ(text("typeof window.zmpRan"), "undefined");
  EXPECT_EQ(text("String(wordsWrapped)"), "false");
}

TEST_F(UIWebKit, StyleScriptsChangeTheMeasurements) {
  ZMPConfig::instance().text = "A passage long enough to wrap over a few lines of the page";
  ASSERT_TRUE(loadPage());
  const double before = bridge->getDivHeight();
  EXPECT_GT(before, 0);
  bridge->setStyle(CSSProperty::fontSize, "48pt", TextSection::text);
  bridge->setStyle(CSSProperty::lineHeight, "70px", TextSection::both);
  const double after = bridge->getDivHeight();
  EXPECT_GT(after, before);
  bridge->setStyle(CSSProperty::maxWidth, "200", TextSection::div);
  EXPECT_EQ(number("document.getElementById('all').offsetWidth"), 200);
  EXPECT_GT(bridge->getDivHeight(), after);
  bridge->setBodyStyle(CSSProperty::marginTop, "30px");
  EXPECT_EQ(number("Math.round(document.getElementById('all').getBoundingClientRect().top)"), 30);
  EXPECT_EQ(bridge->getBodyWidth(), kSide);  // margins do not change the page width
  bridge->setStyle(CSSProperty::color, "FF8000", TextSection::reference);
  EXPECT_EQ(text("document.getElementById('reference').style.color"), "rgb(255, 128, 0)");
}

TEST_F(UIWebKit, WordsAreWrappedColouredByPointAndIndexAndRecased) {
  ZMPConfig::instance().text = "alpha beta gamma";
  ASSERT_TRUE(loadPage());
  bridge->beginWordColoring();
  EXPECT_EQ(number("zmpWords().length"), 3);
  EXPECT_EQ(number("zmpWords()[2].getAttribute('data-index') * 1"), 2);
  const double x = number(
      "(function(){var r = zmpWords()[1].getBoundingClientRect(); return r.left + r.width / "
      "2;})()");
  const double y = number(
      "(function(){var r = zmpWords()[1].getBoundingClientRect(); return r.top + r.height / "
      "2;})()");

  bridge->setWordStyle(CSSProperty::color, "FF0000");
  brennix::LogCapture log;
  bridge->handleWordTap(x, y);
  ASSERT_TRUE(zmptest::spin([&] { return bridge->lastTappedWordIndex == 1; }, 5));
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"Zampora: ZMP: Colored word index 1 with FF0000"});
  EXPECT_EQ(text("zmpWords()[1].style.color"), "rgb(255, 0, 0)");
  EXPECT_EQ(text("zmpWords()[0].style.color"), "");

  bridge->setWordStyle(CSSProperty::color, "white");
  bridge->setLastTappedWordCase(true);
  EXPECT_EQ(text("zmpWords()[1].style.color"), "white");
  EXPECT_EQ(text("document.getElementById('text').textContent"), "alpha BETA gamma");
  bridge->setLastTappedWordCase(false);
  EXPECT_EQ(text("zmpWords()[1].textContent"), "beta");

  // A tap beside every word answers -1: the last word stays the tapped one.
  EXPECT_EQ(number("colorWordAtPoint(2, 390, 'blue')"), -1);
  bridge->handleWordTap(2, 390);
  zmptest::spinFor(0.3);
  EXPECT_EQ(bridge->lastTappedWordIndex, 1);

  // A new text unwraps; wrapping again numbers its words.
  ZMPConfig::instance().text = "one two";
  CompositePageBridge::setTextAndReference(webView.get());
  EXPECT_EQ(number("zmpWords().length"), 0);
  bridge->beginWordColoring();
  EXPECT_EQ(number("zmpWords().length"), 2);
}

TEST_F(UIWebKit, QueryAnswersNonNumbersAs320AndSilenceAs0) {
  ASSERT_TRUE(loadPage());
  EXPECT_EQ(CompositePageBridge::numberOr320(eval("'wide'")), 320);
  EXPECT_EQ(CompositePageBridge::numberOr320(eval("null")), 320);
  EXPECT_EQ(CompositePageBridge::numberOr320(eval("undefined")), 320);
  EXPECT_EQ(CompositePageBridge::numberOr320(eval("throw new Error('x')")), 0);

  brennix::LogCapture log;
  const auto start = std::chrono::steady_clock::now();
  // A page busy for longer than the query waits: no answer in time.
  EXPECT_EQ(CompositePageBridge::numberOr320(
                eval("var t0 = Date.now(); while (Date.now() - t0 < 3800) {} 7")),
            0);
  const double waited =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(waited, 2.9);
  EXPECT_LT(waited, 5);
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{
                "Zampora: ZMP: evaluateJavaScript Didn't complete prior to failure time"});
  EXPECT_EQ(number("1 + 1"), 2);  // the page works again afterwards; the late 7 is dropped
}

TEST_F(UIWebKit, ContainerModeLoadsThePageFromTheFontFolder) {
  zmptest::ScratchDir folder;
  auto& config = ZMPConfig::instance();
  std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
                             folder.path() / "mono.ttf");
  config.containerApp = true;
  config.fontBaseURL = URL::fileURL(folder.path(), true);
  config.fonts = {ZMPFont("Fixture", "ZmpContainerMono", "mono.ttf")};
  config.text = "In the container";
  ASSERT_TRUE(loadPage());
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "jquery-3.2.1.min.js"));
  EXPECT_EQ(text("location.protocol"), "file:");
  EXPECT_EQ(text("jQuery.fn.jquery"), "3.2.1");
  // The font file beside the page is reachable too.
  EXPECT_EQ(number("document.fonts.load('20px ZmpContainerMono').then(function (f) {"
                   " return f.length; })"),
            1);
  EXPECT_EQ(text("document.getElementById('text').textContent"), "In the container");
}

TEST_F(UIWebKit, SnapshotShowsThePictureUnderTheTransparentPage) {
  const std::uint32_t blue = 0xFF1040C0u;
  imageView->setImage(zmptest::solidImage(kSide, kSide, blue));
  auto& config = ZMPConfig::instance();
  config.text = "WWWW";
  ASSERT_TRUE(loadPage());
  bridge->setStyle(CSSProperty::fontSize, "60pt", TextSection::text);
  bridge->setStyle(CSSProperty::color, "white", TextSection::text);
  const double left = number("document.getElementById('text').getBoundingClientRect().left");
  const double top = number("document.getElementById('text').getBoundingClientRect().top");
  const double bottom = number("document.getElementById('text').getBoundingClientRect().bottom");
  // Counts near-white glyph pixels inside the text block.
  auto whiteInText = [&](cairo_surface_t* shot) {
    int white = 0;
    for (int y = static_cast<int>(2 * top); y < static_cast<int>(2 * bottom); ++y) {
      for (int x = static_cast<int>(2 * left); x < 2 * kSide; ++x) {
        const auto p = zmptest::pixelAt(shot, x, y);
        if (((p >> 16) & 0xFF) >= 0xF0 && ((p >> 8) & 0xFF) >= 0xF0 && (p & 0xFF) >= 0xF0) ++white;
      }
    }
    return white;
  };
  // WebKit draws in its own time; the picture is taken once it has.
  platform::SurfacePtr shot;
  int white = 0;
  zmptest::spin(
      [&] {
        shot = platform::snapshotView(*root, 2.0);
        white = shot ? whiteInText(shot.get()) : 0;
        return white > 200;
      },
      10);
  ASSERT_TRUE(shot);
  EXPECT_EQ(cairo_image_surface_get_width(shot.get()), 2 * kSide);
  EXPECT_EQ(cairo_image_surface_get_height(shot.get()), 2 * kSide);
  // Below the text block: the picture.
  EXPECT_EQ(zmptest::pixelAt(shot.get(), 20, 2 * kSide - 20), blue);
  EXPECT_EQ(zmptest::pixelAt(shot.get(), 2 * kSide - 10, 2 * kSide - 10), blue);
  // Within the text block: white glyph pixels over the picture.
  EXPECT_GT(white, 200);
  // The picture made from the view has the display's scale (1 here) and scale 1.
  auto picture = platform::imageWithView(*root);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->pixelWidth(), kSide);
  EXPECT_EQ(picture->scale(), 1.0);
  if (const char* out = std::getenv("ZAMPORA_SNAPSHOT_OUT")) {
    cairo_surface_write_to_png(shot.get(), out);
  }
}

}  // namespace
