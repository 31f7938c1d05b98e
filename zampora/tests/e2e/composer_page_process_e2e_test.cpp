// The composer program when the process that draws its text ends under it (a crash, the
// system's out-of-memory killer): the real zampora-composer on a display of its own,
// its web process killed from outside, then worked with real pointer events and judged
// by the pictures it saves and the windows it shows. A failing case keeps a screenshot
// in E2E_OUTPUT_DIR/<case>.png.
#include <cairo.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "composer_app.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;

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

class ComposerPageProcessE2E : public ComposerApp {
 protected:
  void start() { ComposerApp::start({"--no-video"}); }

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
