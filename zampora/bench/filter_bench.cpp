// Times the composer's picture filter (colour controls, Gaussian blur, crop back to the
// extent: platform::filterPicture) in one process. bench/filter-bench.sh runs it beside
// djpeg decoding the same picture.
//   zampora-filter-bench picture OUT.ppm   writes the 1080 x 1080 test picture (binary PPM)
//   zampora-filter-bench time IN.jpg RUNS  loads IN.jpg, then filters it RUNS times after
//                                          a warm-up; prints the median and fastest wall
//                                          milliseconds and the mean CPU milliseconds (all
//                                          threads) of one run
#include <zampora/image.h>

#include <cairo.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "picture/image_filters.h"

namespace {

// The settings of a slider move: some of each colour control, blur sigma 10 pixels.
constexpr double kBrightness = 0.1, kContrast = 1.2, kSaturation = 0.8, kSigma = 10;
constexpr int kSide = 1080;

double cpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Something like a photograph: a sky, a sun, hills, and grain and fine detail, which
// keep the JPEG about as large as a photograph's.
int writePicture(const char* path) {
  FILE* out = std::fopen(path, "wb");
  if (!out) {
    std::fprintf(stderr, "zampora-filter-bench: cannot write %s\n", path);
    return 1;
  }
  std::fprintf(out, "P6\n%d %d\n255\n", kSide, kSide);
  std::vector<unsigned char> row(3 * kSide);
  std::uint32_t seed = 12345;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const double grain = static_cast<double>(seed >> 24) / 255.0 - 0.5;
      const double t = static_cast<double>(y) / kSide;
      double r = 80 + 120 * t, g = 140 + 60 * t, b = 230 - 60 * t;  // sky
      const double dx = x - 760.0, dy = y - 260.0;
      if (dx * dx + dy * dy < 110.0 * 110.0) r = 255, g = 220, b = 120;  // sun
      const double hill = 700 + 80 * std::sin(x / 130.0) + 30 * std::sin(x / 37.0);
      if (y > hill) {
        const double stripes = 20 * std::sin(x / 3.0 + y / 5.0);  // grass
        r = 60 + stripes, g = 120 + 40 * std::sin(y / 23.0) + stripes, b = 50;
      }
      auto byte = [&](double v) {
        return static_cast<unsigned char>(std::clamp(v + 24 * grain, 0.0, 255.0));
      };
      row[3 * x] = byte(r), row[3 * x + 1] = byte(g), row[3 * x + 2] = byte(b);
    }
    std::fwrite(row.data(), 1, row.size(), out);
  }
  return std::fclose(out) == 0 ? 0 : 1;
}

int timeFilter(const char* path, int runs) {
  auto picture = zampora::Image::load(path);
  if (!picture) {
    std::fprintf(stderr, "zampora-filter-bench: cannot read the picture %s\n", path);
    return 1;
  }
  using namespace zampora::platform;
  filterPicture(picture->surface(), kBrightness, kContrast, kSaturation, kSigma);  // warm-up
  std::vector<double> wall;
  const double cpu0 = cpuMs();
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    auto out = filterPicture(picture->surface(), kBrightness, kContrast, kSaturation, kSigma);
    wall.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    if (cairo_image_surface_get_width(out.get()) != picture->pixelWidth()) return 1;
  }
  const double cpu = (cpuMs() - cpu0) / runs;
  std::sort(wall.begin(), wall.end());
  const double median = runs % 2 ? wall[runs / 2] : (wall[runs / 2 - 1] + wall[runs / 2]) / 2;
  std::printf("%.3f %.3f %.3f\n", median, wall.front(), cpu);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "picture") == 0) return writePicture(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "time") == 0) {
    const int runs = std::atoi(argv[3]);
    if (runs > 0) return timeFilter(argv[2], runs);
  }
  std::fprintf(stderr,
               "usage: zampora-filter-bench picture OUT.ppm\n"
               "       zampora-filter-bench time IN.jpg RUNS\n");
  return 2;
}
