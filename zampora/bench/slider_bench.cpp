// Times a filter slider step on the composer's screen as its user meets it: from the
// slider's call on the screen (setImageBlur, setImageBrightness: what the panels call on
// every movement) to the next frame painted with the new picture, for a picture of a
// given side. bench/slider-bench.sh runs it for 4096 and 1080 pixel pictures.
//   zampora-slider-bench SIDE [STEPS]     (needs a display)
// Prints the median and the slowest step of each kind, split into the screen's own work
// and the time to the painted frame, for steps made back to back (each waits for the
// frame clock's next tick) and for steps made at the start of a frame, where GTK hands
// the window a pointer movement; a redraw of the unchanged picture as the floor of the
// window's painting; and what filtering the whole picture once costs (the work a step
// would do without the screen's own copy).
#include <cairo.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <zampora/config.h>

#include "picture/image_filters.h"
#include "platform/application.h"
#include "platform/layout.h"
#include "platform/main_queue.h"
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

// A photograph-like picture: gradients, circles and grain, written as PNG.
bool writePicture(const std::filesystem::path& path, int side) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, side, side);
  cairo_t* cr = cairo_create(s);
  cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, 0, side);
  cairo_pattern_add_color_stop_rgb(sky, 0, 0.3, 0.5, 0.9);
  cairo_pattern_add_color_stop_rgb(sky, 1, 0.9, 0.7, 0.4);
  cairo_set_source(cr, sky);
  cairo_paint(cr);
  cairo_pattern_destroy(sky);
  for (int i = 0; i < 40; ++i) {
    cairo_set_source_rgba(cr, (i % 5) / 5.0, (i % 3) / 3.0, (i % 7) / 7.0, 0.6);
    cairo_arc(cr, side * ((i * 37) % 100) / 100.0, side * ((i * 61) % 100) / 100.0,
              side * (0.02 + (i % 4) * 0.03), 0, 2 * M_PI);
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  const bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  return ok;
}

struct Step {
  double call;     // the screen's own work: the filter and the picture handed to the view
  double painted;  // until the window's next frame has been painted
};

// Runs `step` and waits for the next frame the window paints after it.
Step timeStep(Gtk::Widget& shown, const std::function<void()>& step) {
  GdkFrameClock* clock = gtk_widget_get_frame_clock(shown.gobj());
  bool painted = false;
  const gulong handler = g_signal_connect(
      clock, "after-paint",
      G_CALLBACK(+[](GdkFrameClock*, gpointer done) { *static_cast<bool*>(done) = true; }),
      &painted);
  const auto start = Clock::now();
  step();
  const auto called = Clock::now();
  platform::runMainLoopUntil([&] { return painted; }, Clock::now() + std::chrono::seconds(5));
  const Step took{ms(called - start), ms(Clock::now() - start)};
  g_signal_handler_disconnect(clock, handler);
  return took;
}

// Runs `step` where GTK hands the window its input: at the start of a frame (the frame
// clock's update phase, after the events have been flushed), and waits for that frame
// to be painted. This is the latency a slider movement meets once GTK has delivered it;
// the wait for the frame to start (up to one 60 Hz interval) comes before it whatever
// the program does.
Step timeStepInFrame(Gtk::Widget& shown, const std::function<void()>& step) {
  GdkFrameClock* clock = gtk_widget_get_frame_clock(shown.gobj());
  struct State {
    const std::function<void()>* step;
    Clock::time_point start;
    double call = 0;
    bool stepped = false;
    bool painted = false;
  } state{&step, {}};
  const gulong update =
      g_signal_connect(clock, "update", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
                         auto* s = static_cast<State*>(data);
                         if (s->stepped) return;
                         s->stepped = true;
                         s->start = Clock::now();
                         (*s->step)();
                         s->call = ms(Clock::now() - s->start);
                       }),
                       &state);
  const gulong after =
      g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
                         auto* s = static_cast<State*>(data);
                         if (s->stepped) s->painted = true;
                       }),
                       &state);
  gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_UPDATE);
  platform::runMainLoopUntil([&] { return state.painted; }, Clock::now() + std::chrono::seconds(5));
  const Step took{state.call, ms(Clock::now() - state.start)};
  g_signal_handler_disconnect(clock, update);
  g_signal_handler_disconnect(clock, after);
  return took;
}

void report(const char* what, const std::vector<Step>& steps) {
  std::vector<double> call, painted;
  for (const auto& s : steps) call.push_back(s.call), painted.push_back(s.painted);
  std::printf("%-18s the screen's work  median %7.2f ms  slowest %7.2f ms\n", what, median(call),
              *std::max_element(call.begin(), call.end()));
  std::printf("%-18s -> frame painted   median %7.2f ms  slowest %7.2f ms\n", "", median(painted),
              *std::max_element(painted.begin(), painted.end()));
}

}  // namespace

int main(int argc, char** argv) {
  const int side = argc > 1 ? std::atoi(argv[1]) : 4096;
  const int steps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 60;
  if (side < 16 || side > 8192) {
    std::fprintf(stderr, "usage: zampora-slider-bench SIDE [STEPS]  (SIDE 16...8192)\n");
    return 2;
  }
  // The renderer the program picks on this machine (see zampora-composer's start).
  platform::preferCairoWithoutGPU();
  if (!platform::initializeUI()) {
    std::fprintf(stderr, "zampora-slider-bench: no display\n");
    return 1;
  }
  const auto folder =
      std::filesystem::temp_directory_path() / ("zampora-slider-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const auto picture = folder / "picture.png";
  if (!writePicture(picture, side)) {
    std::fprintf(stderr, "zampora-slider-bench: cannot write %s\n", picture.c_str());
    return 1;
  }
  auto& config = ZMPConfig::instance();
  config.text = "Every evening the light leaves the hills slowly.";
  config.images = {ZMPImage(URL::fileURL(picture))};

  auto board = platform::Storyboard::load(config.bundle(), "ZMP");
  auto nav = board->instantiate<platform::NavigationController>("ZMPNavController");
  auto* screen = dynamic_cast<ZMPCustomizeViewController*>(nav->topViewController());
  const auto opened = Clock::now();
  nav->present(414, 860);
  // Settled: the page loaded, the picture shown at the screen's size.
  platform::runMainLoopUntil([] { return false; }, Clock::now() + std::chrono::seconds(3));
  const double openMs = ms(Clock::now() - opened);

  std::vector<Step> blur, brightness, redraw, blurInFrame, brightnessInFrame;
  for (int i = 0; i < steps; ++i) {
    // Slider positions as a drag gives them: a little further each time, back and forth.
    const float t = static_cast<float>((i % 20) < 10 ? i % 10 : 10 - i % 10) / 10.0f;
    blur.push_back(timeStep(*screen->imageView, [&] { screen->setImageBlur(2 + 18 * t); }));
    brightness.push_back(
        timeStep(*screen->imageView, [&] { screen->setImageBrightness(-0.2f + 0.4f * t); }));
    // The floor: the same picture drawn again, with no work of the screen's.
    redraw.push_back(timeStep(*screen->imageView, [&] { screen->imageView->queue_draw(); }));
    blurInFrame.push_back(
        timeStepInFrame(*screen->imageView, [&] { screen->setImageBlur(20 - 18 * t); }));
    brightnessInFrame.push_back(
        timeStepInFrame(*screen->imageView, [&] { screen->setImageBrightness(0.2f - 0.4f * t); }));
  }
  const int shownSide = screen->picturePipeline().workingCopy()
                            ? screen->picturePipeline().workingCopy()->pixelWidth()
                            : 0;

  // The same filter over the whole picture, once per step without the screen's copy.
  auto full = Image::load(picture);
  std::vector<double> whole;
  for (int i = 0; i < 5 && full; ++i) {
    const auto start = Clock::now();
    auto out = platform::filterPicture(full->surface(), 0.1, 1.0, 1.0, 10.0 * (i + 1));
    whole.push_back(ms(Clock::now() - start));
  }
  nav->dismiss(false);
  nav.reset();
  std::filesystem::remove_all(folder);

  std::printf("picture %d x %d, the screen's copy %d x %d (present and settle %.0f ms)\n", side,
              side, shownSide, shownSide, openMs);
  std::printf("%d steps of each slider\n", steps);
  report("blur step", blur);
  report("brightness step", brightness);
  report("redraw only", redraw);
  std::printf("stepped at the start of a frame, as GTK delivers a movement:\n");
  report("blur step", blurInFrame);
  report("brightness step", brightnessInFrame);
  std::printf("filter of the whole picture        median %7.2f ms  (5 runs)\n", median(whole));
  return 0;
}
