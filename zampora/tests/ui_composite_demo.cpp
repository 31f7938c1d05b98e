// Shows the composite page over a picture in a real window, the way the composer
// screen lays it out, for looking at it (and for screenshots of the docs).
//   zampora-composite-demo <picture> [seconds] [snapshot.png]
#include <cairo.h>
#include <glib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <zampora/config.h>

#include "picture/image_decode.h"
#include "platform/application.h"
#include "platform/bundle.h"
#include "platform/image_view.h"
#include "platform/main_queue.h"
#include "platform/view_controller.h"
#include "platform/web_view.h"
#include "screen/composite_page.h"

using namespace zampora;

namespace {

// A composer-like screen: a square composite view holds the picture, filled aspect-fill, with the
// web view of the composite page laid over it, plus a Cancel button and a save button that shows
// an icon.
class DemoScreen : public platform::ViewController {
 public:
  explicit DemoScreen(Image picture) : picture_(std::move(picture)) {}

  void viewDidLoad() override {
    setTitle("Customize");
    leftBarButtonItems.push_back(std::make_shared<platform::BarButtonItem>("Cancel"));
    auto save = std::make_shared<platform::BarButtonItem>("");
    // When the icon is not in the bundle, the save button keeps its empty title and no image.
    if (auto bytes = platform::imageResource(ZMPConfig::instance().bundle(), "ic_done.png")) {
      save->setImage(decodeImage(*bytes));
    }
    rightBarButtonItems.push_back(save);
    view().setBackgroundColor(platform::RGBA{0.933, 0.933, 0.933, 1});
    // The web view is added after the image view, so it lies on top, and it is sized to the image
    // view's frame.
    view().addSubview(composite);
    composite.addSubview(imageView);
    imageView.setImage(picture_);
    imageView.setContentMode(platform::ContentMode::scaleAspectFill);
    composite.addSubview(webView->widget());
    platform::constrainToFillSuperview(imageView);
    platform::constrainToFillContainer(webView->widget(), imageView);

    // Stand-ins for the alignment panel and the fitting the screen does later: a box
    // of 75 % of the width, centred.
    bridge.hooks.alignmentPanel = [this](double width) {
      // Whole-number arithmetic: for a width of 480 the box is 360 and the left margin (480 − 360)
      // / 2 = 60px; maxWidth is passed as a bare number, without a unit.
      const auto box = static_cast<long long>(width) * 75 / 100;
      bridge.setStyle(CSSProperty::maxWidth, std::to_string(box), TextSection::div);
      bridge.setBodyStyle(CSSProperty::marginLeft,
                          std::to_string((static_cast<long long>(width) - box) / 2) + "px");
    };
    // Centres the text vertically by using the page's width as its height, which holds because
    // viewDidLayoutSubviews keeps the composite square; a div taller than the width gives a
    // negative margin.
    bridge.hooks.fitText = [this] {
      bridge.setStyle(CSSProperty::fontSize, "26pt", TextSection::text);
      bridge.setStyle(CSSProperty::lineHeight, "40px", TextSection::both);
      bridge.setStyle(CSSProperty::textShadow, "0px 0px 8px #111111", TextSection::both);
      // Read after the font size and line height are set, so it measures the restyled text.
      const double height = bridge.getDivHeight();
      bridge.setBodyStyle(
          CSSProperty::marginTop,
          std::to_string(static_cast<long long>((bridge.widthInPixels - height) / 2)) + "px");
    };
    // Hooked up before loadHTML starts loading, so the bridge hears when navigation finishes.
    webView->onDidFinishNavigation = [this] { bridge.webViewDidFinishNavigation(); };
    bridge.loadHTML();
  }

  void viewDidLayoutSubviews() override {
    // The side is the smaller of the view's width and height, and the square sits at the top left.
    const double side = std::min(view().get_width(), view().get_height());
    view().setFrame(composite, {0, 0, side, side});
  }

  platform::View composite;
  platform::ImageView imageView;
  std::shared_ptr<platform::WebView> webView = std::make_shared<platform::WebView>();
  // Declared after webView because members are initialised in declaration order, and the bridge
  // needs webView already made.
  CompositePageBridge bridge{webView};

 private:
  Image picture_;
};

}  // namespace

int main(int argc, char** argv) {
  // Exit status is 2 for bad usage and 1 when the display, the picture or the snapshot fails.
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <picture> [seconds] [snapshot.png]\n", argv[0]);
    return 2;
  }
  if (!platform::initializeUI()) {
    std::fprintf(stderr, "%s: cannot open a display\n", argv[0]);
    return 1;
  }
  auto picture = Image::load(argv[1]);
  if (!picture) {
    std::fprintf(stderr, "%s: cannot read the picture %s\n", argv[0], argv[1]);
    return 1;
  }
  // atof gives 0 for text that is not a number.
  const double seconds = argc > 2 ? std::atof(argv[2]) : 10.0;
  auto& config = ZMPConfig::instance();
  // The shown text, reference and font come from the shared config, set before the screen loads
  // its view.
  config.text = "The heavens declare the glory of God;\nthe skies proclaim the work of his hands.";
  config.reference = "Psalm 19:1";
  config.defaultFont = "DejaVu Serif";

  auto screen = std::make_shared<DemoScreen>(*picture);
  platform::NavigationController navigation(screen);
  navigation.setBarColors(platform::RGBA{0x62 / 255.0, 0x7D / 255.0, 0x4D / 255.0, 1},
                          platform::RGBA{1, 1, 1, 1}, platform::RGBA{1, 1, 1, 1});
  navigation.present(480, 560);

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  int status = 0;
  if (argc > 3) {
    const std::string out = argv[3];
    // Taken halfway through the run; out is copied into the closure, while status is captured by
    // reference and stays valid because main waits in the loop.
    platform::MainQueue::after(seconds / 2, [&, out] {
      auto shot = platform::snapshotView(screen->composite, 1.0);
      if (!shot || cairo_surface_write_to_png(shot.get(), out.c_str()) != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "cannot write the snapshot %s\n", out.c_str());
        status = 1;
      }
    });
  }
  // The loop ends after the given seconds or when the window is dismissed, whichever comes first.
  platform::MainQueue::after(seconds, [loop] { g_main_loop_quit(loop); });
  navigation.onDismiss = [loop] { g_main_loop_quit(loop); };
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return status;
}
