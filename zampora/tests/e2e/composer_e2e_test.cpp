// The composer program end to end, as its user works it: the real zampora-composer
// started on a display of its own with its own home folder, driven only by pointer and
// keyboard events through the X server, and judged by what the screen shows, the files
// it writes and what it prints. A failing case keeps a screenshot in
// E2E_OUTPUT_DIR/<case>.png.
#include <cairo.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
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

// The theme's colours, as the composer draws them.
const RGB kBar{98, 125, 77};      // navigation bar (contrast colour)
const RGB kTint{124, 181, 93};    // selected tools, toggles on, slider thumbs
const RGB kWhite{255, 255, 255};  // the passage and reference at first
const RGB kBlack{0, 0, 0};

// Tool bar geometry from the composer's storyboard: tools 54 points wide, 2 apart, 6
// from the ends, in this order.
enum Tool {
  picture,
  font,
  fontSize,
  colour,
  alignment,
  wordColour,
  reference,
  shadow,
  filter,
  blur,
  toolCount
};
constexpr int kToolWidth = 54, kToolPitch = 56, kToolMargin = 6, kToolbarHeight = 60;

bool waitFor(const std::function<bool()>& done, double seconds) {
  const auto until = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(static_cast<int>(seconds * 1000));
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return done();
    Desktop::pause(0.1);
  }
  return true;
}

std::vector<fs::path> visibleFiles(const fs::path& folder, const std::string& extension) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    const auto name = e.path().filename().string();
    if (!name.empty() && name[0] != '.' && e.path().extension() == extension)
      out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n = 0;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// The pure white pixels of a PNG file and their centre.
struct Ink {
  long count = 0;
  double x = 0, y = 0;
  int width = 0, height = 0;
};
Ink whiteInk(const fs::path& png, double fromTop = 0.05, double toTop = 0.85) {
  Ink ink;
  cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return ink;
  }
  ink.width = cairo_image_surface_get_width(s);
  ink.height = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s);
  const auto* data = cairo_image_surface_get_data(s);
  for (int y = static_cast<int>(ink.height * fromTop); y < static_cast<int>(ink.height * toTop);
       ++y) {
    const auto* row =
        reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < ink.width; ++x) {
      if ((row[x] & 0xFFFFFF) >= 0xFCFCFC && ((row[x] >> 16) & 0xFF) >= 0xFC &&
          ((row[x] >> 8) & 0xFF) >= 0xFC && (row[x] & 0xFF) >= 0xFC) {
        ++ink.count;
        ink.x += x;
        ink.y += y;
      }
    }
  }
  if (ink.count) {
    ink.x /= ink.count;
    ink.y /= ink.count;
  }
  cairo_surface_destroy(s);
  return ink;
}

// A picture with a known colour in each quarter.
void writeQuarters(const fs::path& path, int side) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, side, side);
  cairo_t* cr = cairo_create(s);
  const double c[4][3] = {{0.8, 0.1, 0.1}, {0.1, 0.6, 0.1}, {0.1, 0.2, 0.8}, {0.9, 0.8, 0.1}};
  for (int i = 0; i < 4; ++i) {
    cairo_set_source_rgb(cr, c[i][0], c[i][1], c[i][2]);
    cairo_rectangle(cr, (i % 2) * side / 2.0, (i / 2) * side / 2.0, side / 2.0, side / 2.0);
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  cairo_surface_write_to_png(s, path.c_str());
  cairo_surface_destroy(s);
}

class ComposerE2E : public ::testing::Test {
 protected:
  void TearDown() override {
    if (HasFailure() && desktop.connected()) {
      const fs::path dir = E2E_OUTPUT_DIR;
      fs::create_directories(dir);
      const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
      const fs::path shot = dir / (std::string(info->name()) + ".png");
      desktop.screenshot().save(shot);
      std::fprintf(stderr, "screenshot of the failure: %s\nprogram output:\n%s\n", shot.c_str(),
                   output().c_str());
    }
    stop();
    std::error_code ec;
    fs::remove_all(home, ec);
    if (!configFolder.empty()) fs::remove_all(configFolder, ec);
  }

  // Starts the composer on `config` (the example when empty) with a fresh home folder.
  void start(std::vector<std::string> arguments = {}) {
    std::random_device rd;
    home = fs::temp_directory_path() /
           ("zampora-e2e-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
    fs::create_directories(home);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      dup2(pipeFds[1], STDOUT_FILENO);
      close(pipeFds[0]);
      close(pipeFds[1]);
      setenv("HOME", home.c_str(), 1);
      unsetenv("XDG_CONFIG_HOME");
      unsetenv("XDG_DATA_HOME");
      unsetenv("XDG_CACHE_HOME");
      setenv("GSETTINGS_BACKEND", "memory", 1);
      setenv("GDK_BACKEND", "x11", 1);
      setenv("NO_AT_BRIDGE", "1", 1);
      std::vector<std::string> all = {ZAMPORA_COMPOSER, "--window", "414x860"};
      all.insert(all.end(), arguments.begin(), arguments.end());
      std::vector<char*> argv;
      for (auto& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(pipeFds[1]);
    outFd = pipeFds[0];
    fcntl(outFd, F_SETFL, O_NONBLOCK);
    auto area = desktop.waitForWindow("Zampora", 30);
    ASSERT_TRUE(area) << "the composer's window did not appear";
    window = *area;
    ASSERT_TRUE(waitFor([&] { return layoutFound(); }, 20)) << "the composer's layout";
    ASSERT_TRUE(waitFor([&] { return textInk() > 200; }, 20)) << "the text did not appear";
    Desktop::pause(0.8);  // the fitting, 0.25 s after the page loaded
  }

  std::string output() {
    if (outFd >= 0) {
      char buf[4096];
      ssize_t n = 0;
      while ((n = read(outFd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }

  std::optional<int> waitForExit(double seconds) {
    std::optional<int> status;
    waitFor(
        [&] {
          int s = 0;
          if (waitpid(pid, &s, WNOHANG) == pid) {
            status = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
            pid = -1;
          }
          return status.has_value();
        },
        seconds);
    return status;
  }

  void stop() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      if (!waitForExit(3)) {
        kill(pid, SIGKILL);
        waitForExit(3);
      }
    }
    if (outFd >= 0) close(outFd);
    outFd = -1;
  }

  // --- where things are ------------------------------------------------------------

  // The navigation bar is the band of the bar colour at the top of the window; the
  // composite area is the square under it, the tool bar under that, the panels below.
  bool layoutFound() {
    const Screenshot shot = desktop.screenshot();
    const int x = window.centreX();
    int top = -1, bottom = -1;
    for (int y = window.y; y < window.bottom(); ++y) {
      const bool bar = shot.at(x, y).near(kBar, 12);
      if (bar && top < 0) top = y;
      if (!bar && top >= 0) {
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
    bar = {left, top, right - left, bottom - top};
    // The composite area starts right under the bar; its sides are where the picture
    // (darker than the window's light frame) begins and ends.
    const int row = bottom + 3;
    int pictureLeft = -1, pictureRight = -1;
    for (int xx = left; xx < right; ++xx) {
      if (shot.at(xx, row).brightness() < 200) {
        if (pictureLeft < 0) pictureLeft = xx;
        pictureRight = xx + 1;
      }
    }
    if (pictureLeft < 0) return false;
    const int side = pictureRight - pictureLeft;
    composite = {pictureLeft, bottom, side, side};
    toolbar = {pictureLeft, bottom + side, side, kToolbarHeight};
    panels = {pictureLeft, toolbar.bottom(), side, window.bottom() - toolbar.bottom() - 4};
    toolOffset = 0;  // the bar starts at its beginning
    return true;
  }

  int maxToolOffset() const {
    const int content = 2 * kToolMargin + toolCount * kToolWidth + (toolCount - 1) * 2;
    return std::max(0, content - toolbar.width);
  }
  int toolCentreInContent(Tool tool) const {
    return kToolMargin + kToolPitch * tool + kToolWidth / 2;
  }
  Rect toolRect(Tool tool) const {
    const int x = toolbar.x + toolCentreInContent(tool) - toolOffset - kToolWidth / 2;
    return {x, toolbar.y + (kToolbarHeight - 44) / 2, kToolWidth, 44};
  }

  // The part of a tool in sight in the tool bar (its width is 0 when none is).
  Rect visiblePart(Tool tool) const {
    Rect r = toolRect(tool);
    const int left = std::max(r.x, toolbar.x), right = std::min(r.right(), toolbar.right());
    r.x = left;
    r.width = std::max(0, right - left);
    return r;
  }
  bool inSight(Tool tool) const { return visiblePart(tool).width >= 4; }
  // The tools whose choice scrolls the bar to show them whole.
  static bool scrollsItself(Tool tool) {
    return tool != picture && tool != font && tool != reference;
  }

  // Clicks a tool as a user would: a tool out of sight is brought nearer first by
  // clicking the tool in sight nearest to it that scrolls the bar (as a user scrolls
  // towards it); after each click the tool is checked to be the selected one.
  void chooseTool(Tool tool) {
    for (int step = 0; step < 6 && !inSight(tool); ++step) {
      Tool nearer = tool;
      for (int t = 0; t < toolCount; ++t) {
        if (!inSight(Tool(t)) || !scrollsItself(Tool(t))) continue;
        if (nearer == tool || std::abs(t - tool) < std::abs(nearer - tool)) nearer = Tool(t);
      }
      ASSERT_NE(nearer, tool);
      clickTool(nearer);
    }
    ASSERT_TRUE(inSight(tool));
    clickTool(tool);
  }

  void clickTool(Tool tool) {
    const Rect seen = visiblePart(tool);
    desktop.click(seen.centreX(), seen.centreY());
    if (scrollsItself(tool)) {
      // The bar moves just so far that the whole tool shows, with its margin beside it.
      const int left = kToolMargin + kToolPitch * tool, right = left + kToolWidth;
      if (left - kToolMargin < toolOffset) {
        toolOffset = left - kToolMargin;
      } else if (right + kToolMargin > toolOffset + toolbar.width) {
        toolOffset = right + kToolMargin - toolbar.width;
      }
      toolOffset = std::clamp(toolOffset, 0, maxToolOffset());
      Desktop::pause(0.5);  // the bar scrolls, animated
    }
    ASSERT_GT(desktop.screenshot().count(visiblePart(tool), kTint, 8), 20)
        << "tool " << tool << " not selected";
  }

  // Connected areas of `colour` inside `area`, as bounding boxes, top to bottom.
  std::vector<Rect> blobs(const Screenshot& shot, const Rect& area, RGB colour, int tolerance,
                          int minimumPixels) {
    std::vector<int> label(static_cast<size_t>(area.width) * area.height, 0);
    std::vector<Rect> found;
    int next = 0;
    for (int y = 0; y < area.height; ++y) {
      for (int x = 0; x < area.width; ++x) {
        const size_t i = static_cast<size_t>(y) * area.width + x;
        if (label[i] || !shot.at(area.x + x, area.y + y).near(colour, tolerance)) continue;
        ++next;
        int minX = x, maxX = x, minY = y, maxY = y, n = 0;
        std::vector<std::pair<int, int>> stack{{x, y}};
        label[i] = next;
        while (!stack.empty()) {
          auto [cx, cy] = stack.back();
          stack.pop_back();
          ++n;
          minX = std::min(minX, cx), maxX = std::max(maxX, cx);
          minY = std::min(minY, cy), maxY = std::max(maxY, cy);
          for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
            const int nx = cx + dx, ny = cy + dy;
            if (nx < 0 || ny < 0 || nx >= area.width || ny >= area.height) continue;
            const size_t j = static_cast<size_t>(ny) * area.width + nx;
            if (label[j] || !shot.at(area.x + nx, area.y + ny).near(colour, tolerance)) continue;
            label[j] = next;
            stack.push_back({nx, ny});
          }
        }
        if (n >= minimumPixels) {
          found.push_back({area.x + minX, area.y + minY, maxX - minX + 1, maxY - minY + 1});
        }
      }
    }
    std::sort(found.begin(), found.end(), [](const Rect& a, const Rect& b) { return a.y < b.y; });
    return found;
  }

  // The white pictures of the navigation bar's right side (save, share, rotate), from
  // the right edge inwards.
  std::vector<Rect> barIcons() {
    auto icons = blobs(desktop.screenshot(),
                       {bar.x + bar.width / 2, bar.y, bar.width / 2, bar.height}, kWhite, 30, 20);
    std::sort(icons.begin(), icons.end(), [](const Rect& a, const Rect& b) { return a.x > b.x; });
    // Pieces of one picture (the arrow of "share") are joined.
    std::vector<Rect> joined;
    for (const auto& r : icons) {
      if (!joined.empty() && joined.back().x - r.right() < 6) {
        Rect& j = joined.back();
        const int x = std::min(j.x, r.x), y = std::min(j.y, r.y);
        j = {x, y, std::max(j.right(), r.right()) - x, std::max(j.bottom(), r.bottom()) - y};
      } else {
        joined.push_back(r);
      }
    }
    return joined;
  }

  // Clicks a bar picture and waits for the popup it opens (the share sheet, the list of
  // output types); none when nothing opened.
  std::optional<Rect> popupOf(const Rect& icon) {
    desktop.click(icon.centreX(), icon.centreY());
    if (!waitFor([&] { return !desktop.popups().empty(); }, 5)) return std::nullopt;
    Desktop::pause(0.7);
    return desktop.popups().back();
  }

  // The part of the composite area the passage and reference stay in (the watermark,
  // also white, sits below it).
  Rect textRegion() const {
    return {composite.x, composite.y + composite.height / 20, composite.width,
            composite.height * 8 / 10};
  }
  long textInk() { return desktop.screenshot().count(textRegion(), kWhite, 2); }

  fs::path pictures() const { return home / "Pictures"; }
  fs::path videos() const { return home / "Videos"; }

  // Clicks Save and waits for the PNG it writes; its path.
  fs::path saveAndWait() {
    const auto before = visibleFiles(pictures(), ".png").size();
    auto icons = barIcons();
    EXPECT_GE(icons.size(), 2u);
    if (icons.empty()) return {};
    desktop.click(icons[0].centreX(), icons[0].centreY());
    EXPECT_TRUE(waitFor([&] { return visibleFiles(pictures(), ".png").size() > before; }, 10));
    auto files = visibleFiles(pictures(), ".png");
    return files.size() > before ? files.back() : fs::path();
  }

  Desktop desktop;
  fs::path home;
  fs::path configFolder;
  pid_t pid = -1;
  int outFd = -1;
  std::string out;
  Rect window, bar, composite, toolbar, panels;
  int toolOffset = 0;
};

TEST_F(ComposerE2E, DraggedTextIsSavedWhereTheUserLeftIt) {
  start({"--no-video"});
  const Ink first = whiteInk(saveAndWait());
  ASSERT_GT(first.count, 200);
  // The example's picture is 1080 pixels on a side: so is the saved composition.
  EXPECT_EQ(first.width, 1080);
  EXPECT_EQ(first.height, 1080);
  const double perPoint = first.width / static_cast<double>(composite.width);
  const int fromX = composite.x + static_cast<int>(first.x / perPoint);
  const int fromY = composite.y + static_cast<int>(first.y / perPoint);
  desktop.drag(fromX, fromY, fromX - 30, fromY + 50);
  Desktop::pause(0.5);
  const Ink moved = whiteInk(saveAndWait());
  EXPECT_NEAR((moved.x - first.x) / perPoint, -30, 6) << "from " << first.x << " to " << moved.x;
  EXPECT_NEAR((moved.y - first.y) / perPoint, 50, 6) << "from " << first.y << " to " << moved.y;
  EXPECT_NEAR(moved.count, first.count, first.count / 10);
}

TEST_F(ComposerE2E, FontSizeAndBoldChangeTheText) {
  start({"--no-video"});
  ASSERT_NO_FATAL_FAILURE(chooseTool(fontSize));
  const Screenshot shot = desktop.screenshot();
  // Bold starts on: the topmost piece of the theme's tint in the panel is its picture;
  // the ones below it are the two sliders' thumbs.
  auto tinted =
      blobs(shot, {panels.x, panels.y + 30, panels.width, panels.height - 30}, kTint, 10, 40);
  ASSERT_GE(tinted.size(), 2u);
  const Rect bold = tinted[0];
  const long boldInk = textInk();
  desktop.click(bold.centreX(), bold.centreY());
  Desktop::pause(0.5);
  const long normalInk = textInk();
  EXPECT_LT(normalInk, boldInk * 0.95) << "normal weight uses less ink than bold";
  desktop.click(bold.centreX(), bold.centreY());
  Desktop::pause(0.5);
  EXPECT_NEAR(textInk(), boldInk, boldInk * 0.03);
  // The size slider's thumb, dragged to the left: a smaller passage.
  const Rect thumb = tinted[1];
  desktop.drag(thumb.right() - 4, thumb.centreY(), thumb.right() - 4 - 120, thumb.centreY());
  Desktop::pause(0.6);
  EXPECT_LT(textInk(), boldInk * 0.8);
}

TEST_F(ComposerE2E, ColourTheTextThenOneTappedWord) {
  start({"--no-video"});
  ASSERT_NO_FATAL_FAILURE(chooseTool(colour));
  auto blacks = blobs(desktop.screenshot(), panels, kBlack, 2, 400);
  ASSERT_FALSE(blacks.empty()) << "the black swatch";
  desktop.click(blacks[0].centreX(), blacks[0].centreY());
  Desktop::pause(0.5);
  EXPECT_LT(textInk(), 30) << "the text turned black";
  const int blackText = desktop.screenshot().count(textRegion(), kBlack, 2);
  EXPECT_GT(blackText, 200);

  // Word colour: white for the words tapped, then a tap on the passage's first word.
  ASSERT_NO_FATAL_FAILURE(chooseTool(wordColour));
  auto whites = blobs(desktop.screenshot(), panels, kWhite, 2, 400);
  ASSERT_FALSE(whites.empty()) << "the white swatch";
  desktop.click(whites[0].centreX(), whites[0].centreY());
  auto words = blobs(desktop.screenshot(), textRegion(), kBlack, 40, 20);
  ASSERT_FALSE(words.empty());
  const Rect firstLetter = words[0];
  desktop.click(firstLetter.centreX(), firstLetter.centreY());
  Desktop::pause(0.5);
  const long ink = textInk();
  EXPECT_GT(ink, 30) << "the tapped word turned white";
  EXPECT_LT(ink, blackText) << "only that word";
}

TEST_F(ComposerE2E, AnotherPictureFromTheGridAFilterAndARotation) {
  // Two pictures: the example's and one of four coloured quarters.
  const fs::path folder =
      fs::temp_directory_path() / ("zampora-e2e-config-" + std::to_string(getpid()));
  fs::create_directories(folder);
  writeQuarters(folder / "quarters.png", 600);
  std::ofstream(folder / "two.json") << R"({"text": "Two pictures", "reference": "Notes 2:2",
      "images": [{"imageURL": ")" << EXAMPLES_DIR
                                     << R"(/background.jpg"}, {"imageURL": "quarters.png"}],
      "fonts": [{"title": "DejaVu Sans", "fontFamily": "DejaVu Sans"}]})";
  configFolder = folder;
  start({(folder / "two.json").string(), "--no-video"});
  // The picture chooser is in front at first; the quarters' red is the second picture.
  const RGB red{204, 25, 25};
  auto reds = blobs(desktop.screenshot(), panels, red, 14, 100);
  ASSERT_FALSE(reds.empty()) << "the second picture in the grid";
  desktop.click(reds[0].centreX(), reds[0].centreY());
  ASSERT_TRUE(waitFor(
      [&] { return desktop.screenshot().at(composite.x + 8, composite.y + 8).near(red, 14); }, 5));

  // Rotate (the picture tool is selected): the top right quarter comes to the top left.
  auto icons = barIcons();
  ASSERT_EQ(icons.size(), 3u);  // save, share, rotate
  desktop.click(icons[2].centreX(), icons[2].centreY());
  const RGB green{25, 153, 25};
  EXPECT_TRUE(waitFor(
      [&] { return desktop.screenshot().at(composite.x + 8, composite.y + 8).near(green, 14); },
      3));

  // A filter slider dragged to the right: a brighter picture, still turned.
  ASSERT_NO_FATAL_FAILURE(chooseTool(filter));
  auto thumbs = blobs(desktop.screenshot(), panels, kTint, 10, 80);
  ASSERT_GE(thumbs.size(), 3u);
  const int before = desktop.screenshot().at(composite.x + 8, composite.y + 8).brightness();
  // The thumb sits at the right end of the tinted track left of it.
  const int thumbX = thumbs[0].right() - 10;
  desktop.drag(thumbX, thumbs[0].centreY(), thumbX + 200, thumbs[0].centreY());
  Desktop::pause(0.5);
  const RGB after = desktop.screenshot().at(composite.x + 8, composite.y + 8);
  EXPECT_GT(after.brightness(), before + 20);
  EXPECT_GT(after.g, after.r) << "the green quarter stays at the top left";
}

TEST_F(ComposerE2E, DoubleClickEditDoneShowsTheNewText) {
  start({"--no-video"});
  const long before = textInk();
  auto centre = desktop.screenshot().brightCentre(textRegion(), 255);
  ASSERT_TRUE(centre);
  desktop.click(static_cast<int>(centre->first), static_cast<int>(centre->second), 2);
  // The editing screen slides in: the picture leaves the composite area.
  ASSERT_TRUE(waitFor([&] { return textInk() < before / 10; }, 5));
  Desktop::pause(0.5);
  desktop.key("a", "Control_L");
  desktop.type("Hi\nEvening Notes 4:12");
  auto icons = barIcons();
  ASSERT_FALSE(icons.empty()) << "the done button";
  desktop.click(icons[0].centreX(), icons[0].centreY());
  ASSERT_TRUE(waitFor([&] { return textInk() > 50; }, 5));
  Desktop::pause(0.5);
  EXPECT_LT(textInk(), before / 2) << "a two-letter passage instead of a long one";
}

TEST_F(ComposerE2E, ShareAndCopyPutsThePictureOnTheClipboard) {
  start({"--no-video"});
  auto icons = barIcons();
  ASSERT_GE(icons.size(), 2u);
  const std::optional<Rect> shown = popupOf(icons[1]);  // share
  ASSERT_TRUE(shown) << "the share sheet";
  const Rect sheet = *shown;
  // Save a Copy, Copy, Open With Default App: the middle one.
  desktop.click(sheet.centreX(), sheet.centreY());
  ASSERT_TRUE(waitFor(
      [&] {
        return run("xclip -selection clipboard -t TARGETS -o 2>/dev/null").find("image/png") !=
               std::string::npos;
      },
      5));
  const fs::path copied = home / "copied.png";
  run("xclip -selection clipboard -t image/png -o > '" + copied.string() + "'");
  const Ink ink = whiteInk(copied);
  EXPECT_EQ(ink.width, 1080);  // the example picture's resolution
  EXPECT_GT(ink.count, 200);
}

TEST_F(ComposerE2E, SaveAVideoThroughTheListAndSeeTheSuccessMessage) {
  start();
  auto icons = barIcons();
  ASSERT_GE(icons.size(), 2u);
  const std::optional<Rect> shown = popupOf(icons[0]);  // save
  ASSERT_TRUE(shown) << "the picture-or-video list";
  const Rect list = *shown;
  // Two rows: the second is the video.
  desktop.click(list.centreX(), list.y + list.height * 3 / 4);
  ASSERT_TRUE(waitFor([&] { return !visibleFiles(videos(), ".mp4").empty(); }, 30));
  ASSERT_TRUE(desktop.waitForWindow("Your video was successfully saved", 10));
  const auto video = visibleFiles(videos(), ".mp4").front();
  const std::string info = run("gst-discoverer-1.0 '" + video.string() + "' 2>&1");
  EXPECT_NE(info.find("H.264"), std::string::npos) << info;
  desktop.key("Return");
  EXPECT_TRUE(waitFor([&] { return !desktop.hasWindow("Your video was successfully saved"); }, 5));
}

TEST_F(ComposerE2E, CancelEndsTheProgramWithStatusZero) {
  start({"--no-video"});
  // Cancel is the white title at the left of the bar.
  auto words =
      blobs(desktop.screenshot(), {bar.x, bar.y, bar.width / 3, bar.height}, kWhite, 30, 5);
  ASSERT_FALSE(words.empty());
  desktop.click(words[0].centreX(), words[0].centreY());
  const auto status = waitForExit(10);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0);
}

}  // namespace
