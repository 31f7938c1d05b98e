// Times the composer as its user meets it: from presenting the screen to the text
// fitted into the picture (examples/example.json), one synchronous page query, the
// capture of the composite area as the monitor shows it, the composition drawn at the
// picture's resolution, and saving either as a PNG into the Pictures folder.
//   zampora-composer-bench [RUNS] [EXAMPLE.json]     (needs a display)
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <zampora/config.h>
#include <zampora/config_json.h>

#include "platform/application.h"
#include "platform/layout.h"
#include "platform/main_queue.h"
#include "platform/photo_album.h"
#include "platform/view_controller.h"
#include "screen/customize_view_controller.h"

using namespace zampora;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void spin(double seconds) {
  platform::runMainLoopUntil(
      [] { return false; },
      Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000)));
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const std::string example = argc > 2 ? argv[2] : ZAMPORA_EXAMPLE_JSON;
  if (!platform::initializeUI()) {
    std::fprintf(stderr, "zampora-composer-bench: no display\n");
    return 1;
  }
  auto& config = ZMPConfig::instance();
  loadConfigJSON(config, example);
  const auto folder = std::filesystem::temp_directory_path() / "zampora-composer-bench";
  std::filesystem::create_directories(folder);
  platform::setPicturesFolder(folder);

  std::vector<double> loaded, fitted, query, capture, save, output, outputSave;
  int outputSide = 0;
  for (int run = 0; run < runs; ++run) {
    const auto start = Clock::now();
    auto board = platform::Storyboard::load(config.bundle(), "ZMP");
    auto nav = board->instantiate<platform::NavigationController>("ZMPNavController");
    auto* screen = dynamic_cast<ZMPCustomizeViewController*>(nav->topViewController());
    Clock::time_point pageLoaded{}, textFitted{};
    auto* page = screen->page();
    auto alignment = page->hooks.alignmentPanel;
    page->hooks.alignmentPanel = [&, alignment](double width) {
      pageLoaded = Clock::now();
      alignment(width);
    };
    auto fit = page->hooks.fitText;
    page->hooks.fitText = [&, fit] {
      fit();
      textFitted = Clock::now();
    };
    nav->present(414, 860);
    platform::runMainLoopUntil([&] { return textFitted != Clock::time_point{}; },
                               Clock::now() + std::chrono::seconds(20));
    if (textFitted == Clock::time_point{}) {
      std::fprintf(stderr, "zampora-composer-bench: the text was not fitted within 20 s\n");
      return 1;
    }
    loaded.push_back(ms(pageLoaded - start));
    fitted.push_back(ms(textFitted - start));
    spin(0.3);
    for (int i = 0; i < 20; ++i) {
      const auto t = Clock::now();
      screen->getBodyWidth();
      query.push_back(ms(Clock::now() - t));
    }
    for (int i = 0; i < 5; ++i) {
      const auto t = Clock::now();
      auto picture = platform::captureView(*screen->compositeView);
      const auto captured = Clock::now();
      auto saved = platform::saveImageToPhotosAlbum(*picture);
      const auto written = Clock::now();
      if (!saved.ok()) {
        std::fprintf(stderr, "zampora-composer-bench: %s\n", saved.error.c_str());
        return 1;
      }
      std::filesystem::remove(*saved.path);
      capture.push_back(ms(captured - t));
      save.push_back(ms(written - t));
    }
    // What Save does after its half-second delay: the composition at the picture's
    // resolution, drawn off the screen, then the PNG written.
    for (int i = 0; i < 5; ++i) {
      const auto t = Clock::now();
      std::optional<Image> picture;
      bool done = false;
      screen->captureComposite([&](std::optional<Image> p) {
        picture = std::move(p);
        done = true;
      });
      platform::runMainLoopUntil([&] { return done; }, Clock::now() + std::chrono::seconds(10));
      const auto captured = Clock::now();
      if (!picture) {
        std::fprintf(stderr, "zampora-composer-bench: no picture at the picture's resolution\n");
        return 1;
      }
      auto saved = platform::saveImageToPhotosAlbum(*picture);
      const auto written = Clock::now();
      if (!saved.ok()) {
        std::fprintf(stderr, "zampora-composer-bench: %s\n", saved.error.c_str());
        return 1;
      }
      std::filesystem::remove(*saved.path);
      outputSide = picture->pixelWidth();
      output.push_back(ms(captured - t));
      outputSave.push_back(ms(written - t));
    }
    nav->dismiss(false);
    nav.reset();
    spin(0.2);
  }
  std::filesystem::remove_all(folder);
  std::printf("runs: %d (example: %s)\n", runs, example.c_str());
  std::printf("present -> page loaded and measured     median %8.1f ms\n", median(loaded));
  std::printf("present -> text fitted (incl. 0.25 s)  median %8.1f ms\n", median(fitted));
  std::printf("page query round trip                   median %8.2f ms\n", median(query));
  std::printf("capture of the composite area           median %8.1f ms\n", median(capture));
  std::printf("capture + PNG written to Pictures       median %8.1f ms\n", median(save));
  std::printf("composition at %d x %d (off screen)   median %8.1f ms\n", outputSide, outputSide,
              median(output));
  std::printf("  + PNG written to Pictures             median %8.1f ms\n", median(outputSave));
  return 0;
}
