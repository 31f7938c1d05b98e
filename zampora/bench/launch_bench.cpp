// Times the composer program's start as its user sees it: from launching
// zampora-composer to the first frame that shows the picture, to the frame from which
// on the picture and the text always show (the program shows the text only fitted),
// and to the frame from which on the screen no longer changes. The screen is polled
// through the X server (its composite area, about every 10 ms).
//   zampora-launch-bench PROGRAM RUNS [first]
// "first" gives every run a new home folder (no caches: a first run); otherwise the
// runs share one home folder that a run before the timed ones has warmed.
// The last line is "launch to fitted text = X ms" (the median).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct Sample {
  double ms;
  long dark;   // picture pixels (darker than the window's light frame)
  long white;  // text pixels
};

// White pixels (of every fourth) in the area: the example's picture alone shows about
// 620 (its watermark and stars), with the fitted text about 1900.
constexpr long kLeastWithText = 1000;
// A screen that stays the same this long has settled, text or not.
constexpr double kSettledAnyway = 6000;

struct Run {
  double picture = -1, fitted = -1, settled = -1;
};

Run launch(const std::string& program, const fs::path& home, Display* display) {
  std::fflush(stdout);  // the child must not write out what this process has buffered
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_CACHE_HOME");
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
    setenv("GSETTINGS_BACKEND", "memory", 1);
    setenv("GDK_BACKEND", "x11", 1);
    freopen("/dev/null", "w", stdout);
    // With the frames listed, the program's own timestamps come along (on standard
    // error) to set beside them.
    if (std::getenv("ZAMPORA_BENCH_FRAMES")) {
      setenv("ZAMPORA_TRACE_START", "1", 1);
    } else {
      freopen("/dev/null", "w", stderr);
    }
    execl(program.c_str(), program.c_str(), "--no-video", "--window", "414x860",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  // The composite area of a 414 x 860 window at the screen's top left (no window
  // manager), read alone so that a look costs little.
  const int areaX = 0, areaY = 60, areaWidth = 414, areaHeight = 414;
  std::vector<Sample> samples;
  while (true) {
    const double now = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (now > 20000) break;
    XImage* image = XGetImage(display, DefaultRootWindow(display), areaX, areaY, areaWidth,
                              areaHeight, AllPlanes, ZPixmap);
    long dark = 0, white = 0;
    for (int y = 0; image && y < areaHeight; y += 2) {
      for (int x = 0; x < areaWidth; x += 2) {
        const unsigned long p = XGetPixel(image, x, y);
        const int r = static_cast<int>((p >> 16) & 0xFF), g = static_cast<int>((p >> 8) & 0xFF),
                  b = static_cast<int>(p & 0xFF);
        // The picture: darker than the window's frame, but not the empty screen's black.
        if ((r * 299 + g * 587 + b * 114) / 1000 < 200 && r + g + b > 15) ++dark;
        if (r >= 252 && g >= 252 && b >= 252) ++white;
      }
    }
    if (image) XDestroyImage(image);
    samples.push_back({now, dark, white});
    // Done once the screen shows the picture and the text and has stayed the same for
    // 2 s (the picture alone may show longer than that before the text comes).
    if (samples.size() > 1 && dark > 0) {
      const Sample& last = samples.back();
      auto changed = std::find_if(samples.rbegin(), samples.rend(), [&](const Sample& s) {
        return std::labs(s.white - last.white) > std::max(4L, last.white / 50) ||
               std::labs(s.dark - last.dark) > std::max(4L, last.dark / 50);
      });
      const double since = changed != samples.rend() ? last.ms - changed->ms : 0;
      if ((white >= kLeastWithText && since > 2000) || since > kSettledAnyway) break;
    }
  }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  Run run;
  if (samples.empty()) return run;
  if (std::getenv("ZAMPORA_BENCH_FRAMES")) {
    for (const auto& s : samples)
      std::printf("  %7.0f ms dark %ld white %ld\n", s.ms, s.dark, s.white);
  }
  const Sample& final = samples.back();
  const long pixels = static_cast<long>(areaWidth / 2) * (areaHeight / 2);
  for (const auto& s : samples) {
    if (run.picture < 0 && s.dark > pixels / 2) run.picture = s.ms;
  }
  // The screen settled: the first frame from which on it stays as it ends.
  for (size_t i = samples.size(); i-- > 0;) {
    const Sample& s = samples[i];
    if (std::labs(s.white - final.white) > std::max(4L, final.white / 50) ||
        std::labs(s.dark - final.dark) > std::max(4L, final.dark / 50)) {
      break;
    }
    run.settled = s.ms;
  }
  // The fitted text: the first frame from which on the picture and the text always
  // show. The program never shows the text before it is fitted (ComposerStartE2E checks
  // that every frame's text is the fitted text), but the text it draws before its page
  // is up and the page's own shade the glyphs' edges a little differently, so the
  // screen settles only once the page has taken over.
  for (size_t i = samples.size(); i-- > 0;) {
    const Sample& s = samples[i];
    if (s.white < kLeastWithText || s.dark <= pixels / 2) break;
    run.fitted = s.ms;
  }
  if (final.white < kLeastWithText) run.fitted = run.settled = -1;  // no text ever showed
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: zampora-launch-bench PROGRAM RUNS [first]\n");
    return 2;
  }
  const std::string program = argv[1];
  const int runs = std::max(1, std::atoi(argv[2]));
  const bool firstRuns = argc > 3 && std::string(argv[3]) == "first";
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "zampora-launch-bench: no display\n");
    return 3;
  }
  const fs::path base = fs::temp_directory_path() / ("zampora-launch-" + std::to_string(getpid()));
  fs::create_directories(base / "warm");
  if (!firstRuns) launch(program, base / "warm", display);  // warms the shared home
  std::vector<double> pictures, fitted, settled;
  for (int i = 0; i < runs; ++i) {
    fs::path home = base / "warm";
    if (firstRuns) {
      home = base / ("first-" + std::to_string(i));
      fs::create_directories(home);
    }
    const Run run = launch(program, home, display);
    std::printf("run %d: picture %.0f ms, fitted text %.0f ms, settled %.0f ms\n", i + 1,
                run.picture, run.fitted, run.settled);
    if (run.picture >= 0) pictures.push_back(run.picture);
    if (run.fitted >= 0) fitted.push_back(run.fitted);
    if (run.settled >= 0) settled.push_back(run.settled);
  }
  std::error_code ec;
  fs::remove_all(base, ec);
  XCloseDisplay(display);
  std::printf("%s runs: %d\n", firstRuns ? "first" : "warm", runs);
  std::printf("launch to picture = %.0f ms\n", median(pictures));
  std::printf("launch to settled screen = %.0f ms\n", median(settled));
  std::printf("launch to fitted text = %.0f ms\n", median(fitted));
  return fitted.empty() ? 1 : 0;
}
