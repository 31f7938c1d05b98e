// Times VideoMaker on a 1080 x 1080 picture: from createVideo to the completion, one
// video at a time, wall and CPU time (all threads of the process).
//
//   zampora-video-bench [runs] [picture|-] [seconds] [frames per second] [output folder]
//
// Without a picture ("-") it draws one with lines and text all over (a photograph is
// the usual case; examples/background.jpg is one). Prints each run and the medians.
#include <cairo.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <vector>

#include <zampora/config.h>

#include "video_maker.h"

namespace {

// Sums user and system time for the whole process (RUSAGE_SELF), so the time spent on the encoding
// threads counts along with the main thread's.
double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](timeval t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Paints a 1080 by 1080 gradient from dark blue to orange, then 60 rings and a line of white text,
// and turns the surface into an Image before releasing the surface.
std::optional<zampora::Image> drawnPicture() {
  const int side = 1080;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
  cairo_t* cr = cairo_create(surface);
  cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, side, side);
  cairo_pattern_add_color_stop_rgb(gradient, 0, 0.1, 0.2, 0.5);
  cairo_pattern_add_color_stop_rgb(gradient, 1, 0.9, 0.6, 0.2);
  cairo_set_source(cr, gradient);
  cairo_paint(cr);
  cairo_pattern_destroy(gradient);
  // Rings and lines so that the encoder has edges to spend bits on.
  cairo_set_line_width(cr, 3);
  for (int i = 0; i < 60; ++i) {
    // The red, green and blue parts cycle with periods 3, 5 and 7, so neighbouring rings differ in
    // colour.
    cairo_set_source_rgba(cr, (i % 3) / 2.0, (i % 5) / 4.0, (i % 7) / 6.0, 0.8);
    // Ring i has its centre at (i*97 mod 1080, i*181 mod 1080) and a radius of 20 + (i*13 mod
    // 200). For example, i = 10 gives a centre of (970, 730) and a radius of 150; the end angle of
    // 6.3 is just over 2π, so each ring closes.
    cairo_arc(cr, (i * 97) % side, (i * 181) % side, 20 + (i * 13) % 200, 0, 6.3);
    cairo_stroke(cr);
  }
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 90);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_move_to(cr, 120, 560);
  cairo_show_text(cr, "Zampora video");
  cairo_destroy(cr);
  auto image = zampora::Image::fromSurface(surface);
  cairo_surface_destroy(surface);
  return image;
}

// Takes its argument by value, so sorting leaves the caller's vector alone. With an even count it
// averages the two middle values: {3, 1, 4, 2} gives (2 + 3) / 2 = 2.5.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  // atoi returns 0 for text that is not a number, and the clamp then turns that into a single run.
  int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  if (runs < 1) runs = 1;
  // The drawn picture is used when the second argument is missing or is "-".
  const bool drawn = argc <= 2 || std::string_view(argv[2]) == "-";
  std::optional<zampora::Image> picture = drawn ? drawnPicture() : zampora::Image::load(argv[2]);
  if (!picture) {
    std::fprintf(stderr, "zampora-video-bench: cannot read the picture %s\n", argv[2]);
    return 1;
  }
  std::filesystem::path folder =
      argc > 5 ? std::filesystem::path(argv[5])
               : std::filesystem::temp_directory_path() / "zampora-video-bench";
  zampora::composer::VideoMaker::Settings settings;
  settings.outputFolder = folder;
  if (argc > 3) settings.durationSeconds = std::atof(argv[3]);
  if (argc > 4) settings.framesPerSecond = std::atoi(argv[4]);
  // Set-up is timed apart from the runs, because constructing the maker initialises GStreamer once
  // and no run repeats that cost.
  auto setUp = std::chrono::steady_clock::now();
  zampora::composer::VideoMaker maker(settings);  // GStreamer and its plugin registry
  std::printf(
      "set-up: %.0f ms\n",
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - setUp).count());
  zampora::ZMPConfig& config = zampora::ZMPConfig::instance();

  std::vector<double> walls, cpus;
  for (int i = 0; i < runs; ++i) {
    // Each run gets its own mutex, condition variable and flags, so a completion from one run
    // cannot touch the state of the next.
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false, ok = false;
    std::optional<zampora::URL> url;
    // Both clocks start before createVideo, so starting the thread and checking the settings count
    // toward the run's time.
    double cpu0 = cpuSeconds();
    auto t0 = std::chrono::steady_clock::now();
    bool started =
        maker.createVideo(config, *picture, [&](bool success, std::optional<zampora::URL> u) {
          std::lock_guard lock(mutex);
          done = true;
          ok = success;
          url = std::move(u);
          cv.notify_all();
        });
    if (!started) {
      std::fprintf(stderr, "zampora-video-bench: no video started (see the log above)\n");
      return 1;
    }
    std::unique_lock lock(mutex);
    // The predicate covers spurious wakeups, and it also covers a completion that fires before the
    // wait begins.
    cv.wait(lock, [&] { return done; });
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double cpu = cpuSeconds() - cpu0;
    if (!ok) {
      std::fprintf(stderr, "zampora-video-bench: run %d failed\n", i + 1);
      return 1;
    }
    // Here url is present, because createVideo reports success only when it has a URL.
    auto size = std::filesystem::file_size(url->path());
    std::printf("run %d: %.0f ms wall, %.0f ms CPU, %ju bytes, %s\n", i + 1, wall * 1000,
                cpu * 1000, static_cast<std::uintmax_t>(size), url->path().c_str());
    walls.push_back(wall);
    cpus.push_back(cpu);
    // Every video except the last is deleted, so only the final one stays on disk.
    if (i + 1 < runs) std::filesystem::remove(url->path());
  }
  // The encoder, frame rate and duration come from settings, which hold the defaults wherever the
  // command line gave no value.
  std::printf("median of %d: %.0f ms wall, %.0f ms CPU (%dx%d, %.1f s at %d fps, %s)\n", runs,
              median(walls) * 1000, median(cpus) * 1000, picture->pixelWidth(),
              picture->pixelHeight(), settings.durationSeconds, settings.framesPerSecond,
              settings.encoder.c_str());
  return 0;
}
