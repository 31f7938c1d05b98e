// Times generateImage in one process, after a warm-up call:
//   zampora-bench BACKGROUND.jpg WATERMARK.png OUTPUT.jpg ITERATIONS
// Prints wall and CPU milliseconds of the first call (fonts and caches set up), then the
// mean wall and CPU milliseconds of the following ones.
#include <zampora/zampora.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace zampora;

namespace {
double cpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr,
                 "usage: zampora-bench BACKGROUND.jpg WATERMARK.png OUTPUT.jpg ITERATIONS\n");
    return 2;
  }
  int iterations = std::atoi(argv[4]);
  auto watermark = Image::load(argv[2]);
  if (iterations < 1 || !watermark) {
    std::fprintf(stderr, "zampora-bench: bad iterations or watermark picture\n");
    return 2;
  }
  auto& config = ZMPConfig::instance();
  config.images = {ZMPImage(URL::fileURL(argv[1]))};
  config.text = "The light leaves the hills slowly, as if it wanted to stay a while.";
  config.reference = "Evening Notes 4:12";
  config.defaultFont = "DejaVu Sans";
  config.watermarkImage = ZMPWatermark(*watermark, ZMPWatermarkAlignment::BOTTOM_RIGHT, 3, 22);
  URL out = URL::fileURL(argv[3]);
  try {
    double cpu0 = cpuMs();
    auto coldStart = std::chrono::steady_clock::now();
    ZMPHeadlessCompositor::generateImage(out, OutputFormat::jpeg(0.9));  // first call
    std::chrono::duration<double, std::milli> cold = std::chrono::steady_clock::now() - coldStart;
    double cpu1 = cpuMs();
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < iterations; ++i) {
      ZMPHeadlessCompositor::generateImage(out, OutputFormat::jpeg(0.9));
    }
    std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    double cpu2 = cpuMs();
    std::printf("%.2f %.2f %.2f %.2f\n", cold.count(), cpu1 - cpu0, elapsed.count() / iterations,
                (cpu2 - cpu1) / iterations);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zampora-bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
