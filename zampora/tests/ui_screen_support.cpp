/*
 * Builds the customise screen from the "ZMP" storyboard inside a presented navigation controller,
 * plus three helpers for the tests: a four-colour test picture, the optional shots folder, and the
 * example picture setup. With a recording page, the window installs a global page-renderer
 * factory. Its runner answers the width and height queries from the window's public fields, and it
 * keeps the page-loaded continuation until finishLoading() runs it. Without one, the factory is
 * cleared and the screen uses its own page. The destructor closes the screen and clears the
 * factory again, so no later screen reaches a dead window.
 */
#include "ui_screen_support.h"

#include <cairo.h>

#include <cstdlib>

#include "platform/web_view.h"

namespace zmptest {

using zampora::ZMPConfig;
using zampora::ZMPCustomizeViewController;

std::filesystem::path writeQuarteredPicture(const std::filesystem::path& folder, int side) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, side, side);
  cairo_t* cr = cairo_create(s);
  const double h = side / 2.0;
  const double colours[4][3] = {{0.8, 0.1, 0.1}, {0.1, 0.6, 0.1}, {0.1, 0.2, 0.8}, {0.9, 0.8, 0.1}};
  // Quarter i goes to column i % 2 and row i / 2. With side 400 (h 200), colour 0 fills the
  // top-left, 1 the top-right, 2 the bottom-left and 3 the bottom-right square.
  for (int i = 0; i < 4; ++i) {
    cairo_set_source_rgb(cr, colours[i][0], colours[i][1], colours[i][2]);
    cairo_rectangle(cr, (i % 2) * h, (i / 2) * h, h, h);
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  const auto path = folder / "quarters.png";
  cairo_surface_write_to_png(s, path.c_str());
  cairo_surface_destroy(s);
  return path;
}

std::optional<std::filesystem::path> shotsFolder() {
  // An empty value counts as unset, so the variable has to name a folder to switch the shots on.
  if (const char* dir = std::getenv("ZAMPORA_SHOTS"); dir && *dir) return std::filesystem::path(dir);
  return std::nullopt;
}

void useExamplePicture() {
  auto& config = ZMPConfig::instance();
  const std::filesystem::path examples = ZAMPORA_EXAMPLES;
  config.images = {zampora::ZMPImage(zampora::URL::fileURL(examples / "background.jpg"),
                                     zampora::ZMPTextArea(0.125f, 0.2f, 0.75f, 0.5f))};
  if (auto mark = zampora::Image::load(examples / "watermark.png")) {
    config.watermarkImage = zampora::ZMPWatermark(*mark, zampora::ZMPWatermarkAlignment::BOTTOM_RIGHT, 3, 22);
  }
  config.fonts = {zampora::ZMPFont("DejaVu Serif", "DejaVu Serif"),
                  zampora::ZMPFont("DejaVu Sans", "DejaVu Sans")};
}

ComposerWindow::ComposerWindow(bool recordingPage, int width, int height) {
  if (recordingPage) {
    runner_ = std::make_shared<RecordingRunner>();
    // With pageAnswers false the query gets no answer, so the screen sees it as unanswered. The
    // two measuring scripts get the current bodyWidth and divHeight() values, and any other script
    // gets -1.
    runner_->answer =
        [this](const std::string& script) -> std::optional<zampora::platform::ScriptResult> {
      if (!pageAnswers) return std::nullopt;
      if (script == "document.body.clientWidth") return number(bodyWidth);
      if (script == "document.getElementById('all').clientHeight") return number(divHeight());
      return number(-1);
    };
    // The factory is static state shared by every screen created while it is set, and it captures
    // this. The destructor therefore resets it before the window goes away.
    ZMPCustomizeViewController::pageRendererFactory() = [this] {
      ZMPCustomizeViewController::PageRenderer renderer;
      renderer.runner = runner_;
      // The page-loaded continuation is stored, not run, so the test decides when the load
      // finishes by calling finishLoading().
      renderer.onFinish = [this](std::function<void()> done) { finish_ = std::move(done); };
      return renderer;
    };
  } else {
    ZMPCustomizeViewController::pageRendererFactory() = nullptr;
  }
  auto& config = ZMPConfig::instance();
  auto storyboard = zampora::platform::Storyboard::load(config.bundle(), "ZMP");
  navigation_ =
      storyboard->instantiate<zampora::platform::NavigationController>("ZMPNavController");
  // Null if the storyboard's top controller is of another type. screen() dereferences it without a
  // check.
  screen_ = dynamic_cast<ZMPCustomizeViewController*>(navigation_->topViewController());
  navigation_->present(width, height);
  // Waits up to 5 s until both the GTK allocation and the view's own bounds have a width, then
  // lets pending main-loop work run briefly.
  spin([&] { return screen_->view().get_width() > 0 && screen_->view().bounds().width > 0; }, 5);
  spinFor(0.1);
}

ComposerWindow::~ComposerWindow() {
  close();
  ZMPCustomizeViewController::pageRendererFactory() = nullptr;
}

void ComposerWindow::close() {
  if (!navigation_) return;
  // Cleared first so a test's dismiss callback doesn't fire when the window is torn down.
  navigation_->onDismiss = nullptr;
  navigation_->dismiss(false);
  navigation_.reset();
  screen_ = nullptr;
}

bool ComposerWindow::finishLoading(double seconds) {
  if (runner_) {
    // False when the screen never handed over a continuation, meaning it never started a page
    // load.
    if (!finish_) return false;
    finish_();
    // The fitting runs 0.25 s after the load.
    spinFor(0.4);
    return true;
  }
  // The real page: loaded once its width has been measured, fitted 0.25 s later.
  const bool measured = spin([&] { return screen_ && screen_->widthInPixels() != 320.0; }, seconds);
  spinFor(0.6);
  return measured;
}

}  // namespace zmptest
