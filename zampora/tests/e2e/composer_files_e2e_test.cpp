// The composer program when the process that draws its text ends under it (a crash, the
// system's out-of-memory killer): the real zampora-composer on a display of its own,
// its web process killed from outside, then worked with real pointer events and judged
// by the pictures it saves and the windows it shows. A failing case keeps a screenshot
// in E2E_OUTPUT_DIR/<case>.png.
#include <cairo.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "x_desktop.h"

namespace {

namespace fs = std::filesystem;
using e2e::Desktop;
using e2e::Rect;
using e2e::RGB;
using e2e::Screenshot;

const RGB kBar{98, 125, 77};  // navigation bar
const RGB kWhite{255, 255, 255};

bool waitFor(const std::function<bool()>& done, double seconds) {
  const auto until = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(static_cast<int>(seconds * 1000));
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return done();
    Desktop::pause(0.1);
  }
  return true;
}

std::vector<fs::path> savedPictures(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    const auto name = e.path().filename().string();
    if (!name.empty() && name[0] != '.' && e.path().extension() == ".png") out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The pure white pixels of a saved picture (the text; the watermark sits below 85 %).
struct Ink {
  long count = 0;
  double x = 0, y = 0;  // in the saved picture's pixels
  int width = 0;        // of the saved picture
};
Ink whiteInk(const fs::path& png) {
  Ink ink;
  cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    ink.width = w;
    const int stride = cairo_image_surface_get_stride(s);
    const auto* data = cairo_image_surface_get_data(s);
    for (int y = h / 20; y < h * 85 / 100; ++y) {
      const auto* row =
          reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
      for (int x = 0; x < w; ++x) {
        if ((row[x] & 0xFCFCFC) == 0xFCFCFC) {
          ++ink.count;
          ink.x += x;
          ink.y += y;
        }
      }
    }
    if (ink.count) ink.x /= ink.count, ink.y /= ink.count;
  }
  cairo_surface_destroy(s);
  return ink;
}

// The processes below `root`, each with its name.
std::vector<std::pair<pid_t, std::string>> descendants(pid_t root) {
  std::multimap<pid_t, pid_t> children;
  std::map<pid_t, std::string> names;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string id = entry.path().filename().string();
    if (id.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (name) state ppid ...": the name may hold spaces and parentheses.
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) != 2) continue;
    if (state == 'Z') continue;
    const pid_t pid = std::stoi(id);
    children.emplace(parent, pid);
    names[pid] = line.substr(open + 1, close - open - 1);
  }
  std::vector<std::pair<pid_t, std::string>> out;
  std::vector<pid_t> todo{root};
  while (!todo.empty()) {
    const pid_t p = todo.back();
    todo.pop_back();
    auto [from, to] = children.equal_range(p);
    for (auto it = from; it != to; ++it) {
      out.emplace_back(it->second, names[it->second]);
      todo.push_back(it->second);
    }
  }
  return out;
}

class ComposerPageProcessE2E : public ::testing::Test {
 protected:
  void TearDown() override {
    if (HasFailure() && desktop.connected()) {
      const fs::path dir = E2E_OUTPUT_DIR;
      fs::create_directories(dir);
      const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
      const fs::path shot = dir / (std::string(info->name()) + ".png");
      desktop.screenshot().save(shot);
      std::fprintf(stderr, "screenshot of the failure: %s\n", shot.c_str());
    }
    if (pid > 0) {
      kill(pid, SIGTERM);
      if (!waitFor([&] { return waitpid(pid, nullptr, WNOHANG) == pid; }, 3)) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
    std::error_code ec;
    fs::remove_all(home, ec);
  }

  void start() {
    std::random_device rd;
    home = fs::temp_directory_path() /
           ("zampora-e2e-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
    fs::create_directories(home);
    pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      setenv("HOME", home.c_str(), 1);
      unsetenv("XDG_CONFIG_HOME");
      unsetenv("XDG_DATA_HOME");
      unsetenv("XDG_CACHE_HOME");
      setenv("GSETTINGS_BACKEND", "memory", 1);
      setenv("GDK_BACKEND", "x11", 1);
      setenv("NO_AT_BRIDGE", "1", 1);
      execl(ZAMPORA_COMPOSER, ZAMPORA_COMPOSER, "--window", "414x860", "--no-video", nullptr);
      _exit(127);
    }
    auto area = desktop.waitForWindow("Zampora", 30);
    ASSERT_TRUE(area) << "the composer's window did not appear";
    window = *area;
    ASSERT_TRUE(waitFor([&] { return layoutFound(); }, 20)) << "the composer's layout";
    ASSERT_TRUE(waitFor([&] { return textInk() > 200; }, 20)) << "the text did not appear";
    Desktop::pause(0.8);  // the fitting, 0.25 s after the page loaded
  }

  // The navigation bar is the band of the bar colour at the top; the composite area the
  // square of picture under it; save is the rightmost white picture on the bar.
  bool layoutFound() {
    const Screenshot shot = desktop.screenshot();
    const int x = window.centreX();
    int top = -1, bottom = -1;
    for (int y = window.y; y < window.bottom(); ++y) {
      const bool onBar = shot.at(x, y).near(kBar, 12);
      if (onBar && top < 0) top = y;
      if (!onBar && top >= 0) {
        bottom = y;
        break;
      }
    }
    if (top < 0 || bottom - top < 30) return false;
    int left = -1, right = -1;
    for (int xx = window.x; xx < window.right(); ++xx) {
      if (shot.at(xx, top + 2).near(kBar, 12)) {
        if (left < 0) left = xx;
        right = xx + 1;
      }
    }
    int pictureLeft = -1, pictureRight = -1;
    for (int xx = left; xx < right; ++xx) {
      if (shot.at(xx, bottom + 3).brightness() < 200) {
        if (pictureLeft < 0) pictureLeft = xx;
        pictureRight = xx + 1;
      }
    }
    if (pictureLeft < 0) return false;
    composite = {pictureLeft, bottom, pictureRight - pictureLeft, pictureRight - pictureLeft};
    // The save picture: the rightmost white column run on the bar.
    int saveRight = -1, saveLeft = -1;
    for (int xx = right - 1; xx > left + (right - left) / 2; --xx) {
      bool white = false;
      for (int y = top; y < bottom && !white; ++y) white = shot.at(xx, y).near(kWhite, 30);
      if (white && saveRight < 0) saveRight = xx;
      if (!white && saveRight >= 0) {
        saveLeft = xx + 1;
        break;
      }
    }
    if (saveRight < 0 || saveLeft < 0) return false;
    save = {saveLeft, top, saveRight - saveLeft + 1, bottom - top};
    return true;
  }

  Rect textRegion() const {
    return {composite.x, composite.y + composite.height / 20, composite.width,
            composite.height * 8 / 10};
  }
  long textInk() { return desktop.screenshot().count(textRegion(), kWhite, 2); }

  fs::path saveAndWait() {
    const fs::path folder = home / "Pictures";
    const auto before = savedPictures(folder).size();
    desktop.click(save.centreX(), save.centreY());
    EXPECT_TRUE(waitFor([&] { return savedPictures(folder).size() > before; }, 10));
    auto files = savedPictures(folder);
    return files.size() > before ? files.back() : fs::path();
  }

  // The composer's web process, other than `other`.
  std::optional<pid_t> webProcess(std::optional<pid_t> other = std::nullopt) {
    for (const auto& [child, name] : descendants(pid)) {
      if (name.rfind("WebKitWebProc", 0) == 0 && child != other) return child;
    }
    return std::nullopt;
  }

  // Kills the composer's web process as the out-of-memory killer would; its id.
  std::optional<pid_t> killWebProcess(std::optional<pid_t> other = std::nullopt) {
    std::optional<pid_t> victim;
    waitFor([&] { return (victim = webProcess(other)).has_value(); }, 10);
    if (victim) kill(*victim, SIGKILL);
    return victim;
  }

  // Saved pictures have the background picture's resolution, not the screen's: picture
  // pixels per screen pixel of the composite area.
  double perScreenPixel(const Ink& ink) const {
    return composite.width > 0 ? ink.width / static_cast<double>(composite.width) : 1.0;
  }

  void dragTextBy(const Ink& ink, int dx, int dy) {
    const double scale = perScreenPixel(ink);
    const int fromX = composite.x + static_cast<int>(ink.x / scale);
    const int fromY = composite.y + static_cast<int>(ink.y / scale);
    desktop.drag(fromX, fromY, fromX + dx, fromY + dy);
    Desktop::pause(0.8);
  }

  Desktop desktop;
  fs::path home;
  pid_t pid = -1;
  Rect window, composite, save;
};

TEST_F(ComposerPageProcessE2E, EditsAfterTheWebProcessWasKilledReachTheSavedPicture) {
  start();
  const Ink first = whiteInk(saveAndWait());
  ASSERT_GT(first.count, 200);
  ASSERT_TRUE(killWebProcess()) << "no WebKitWebProcess below the composer";
  Desktop::pause(3);  // the user looks up, then goes on
  dragTextBy(first, -30, 50);
  const Ink moved = whiteInk(saveAndWait());
  const double scale = perScreenPixel(first);
  EXPECT_NEAR(moved.x - first.x, -30 * scale, 6 * scale) << "from " << first.x << " to " << moved.x;
  EXPECT_NEAR(moved.y - first.y, 50 * scale, 6 * scale) << "from " << first.y << " to " << moved.y;
  EXPECT_NEAR(moved.count, first.count, first.count / 10) << "the text, its size and style kept";
}

TEST_F(ComposerPageProcessE2E, AWebProcessThatEndsAgainAtOnceIsToldAndTheNextEditTriesAgain) {
  start();
  const Ink first = whiteInk(saveAndWait());
  ASSERT_GT(first.count, 200);
  const auto killed = killWebProcess();
  ASSERT_TRUE(killed);
  // The page comes back in a new process, which ends soon too (once it has started: one
  // killed while WebKit is still starting it takes the program down with it).
  ASSERT_TRUE(waitFor([&] { return !!webProcess(killed); }, 10)) << "the page was not loaded again";
  // WebKit is done starting a process well within this, even on a loaded machine; one
  // killed earlier takes the program down with it.
  Desktop::pause(6);
  ASSERT_TRUE(killWebProcess(killed));
  ASSERT_TRUE(desktop.waitForWindow("The text cannot be shown", 10));
  desktop.key("Return");
  ASSERT_TRUE(waitFor([&] { return !desktop.hasWindow("The text cannot be shown"); }, 5));
  dragTextBy(first, 40, -30);
  Desktop::pause(2);
  const Ink moved = whiteInk(saveAndWait());
  const double scale = perScreenPixel(first);
  EXPECT_NEAR(moved.x - first.x, 40 * scale, 6 * scale) << "from " << first.x << " to " << moved.x;
  EXPECT_NEAR(moved.y - first.y, -30 * scale, 6 * scale) << "from " << first.y << " to " << moved.y;
}

}  // namespace
