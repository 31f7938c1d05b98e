// Times generateImage in one process, after a warm-up call:
//   zampora-bench BACKGROUND.jpg WATERMARK.png OUTPUT.jpg ITERATIONS
// Prints the mean milliseconds per composition.
#include <zampora/zampora.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace zampora;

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
    ZMPHeadlessCompositor::generateImage(out, OutputFormat::jpeg(0.9));  // warm-up
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < iterations; ++i) {
      ZMPHeadlessCompositor::generateImage(out, OutputFormat::jpeg(0.9));
    }
    std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("%.2f\n", elapsed.count() / iterations);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zampora-bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
