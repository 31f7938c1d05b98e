/*
 * Runs the composer as a child process and works it like a user through the X display, as a test
 * fixture with a set of free helpers. SetUp makes a private home folder, spawn starts the program
 * with HOME set to it and both output streams sent into one non-blocking pipe, and start waits for
 * the window, its layout, the text and a trace line, in that order. layoutFound measures the bar,
 * the composite square, the toolbar and the panels from a screenshot, and the tool, button, slider
 * and icon helpers find their targets from those rectangles, the tracked toolbar scroll and colour
 * blobs. TearDown keeps a screenshot and the program output on failure, stops the child and
 * deletes the temporary folders.
 */
#include "composer_app.h"

#include <X11/extensions/XTest.h>
#include <cairo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace e2e {

namespace fs = std::filesystem;

namespace {
// The tools whose choice scrolls the bar to show them whole.
bool centresItself(Tool tool) { return tool != picture && tool != font && tool != reference; }
}  // namespace

// Polls every 0.1 s; once the deadline has passed, done is asked one last time, so a condition met
// during the final pause still counts. The wait is cut to whole milliseconds, so 2.5 s becomes
// 2500.
bool waitFor(const std::function<bool()>& done, double seconds) {
  const auto until = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(static_cast<int>(seconds * 1000));
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return done();
    Desktop::pause(0.1);
  }
  return true;
}

// Returns what the shell command wrote to its standard output; if popen fails the result is empty,
// and the exit status is never looked at.
std::string run(const std::string& command) {
  std::string text;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n = 0;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    pclose(p);
  }
  return text;
}

// Keeps files directly in the folder whose name does not begin with a dot and whose extension
// equals the given string exactly, dot included. A missing folder sets ec and yields an empty list
// instead of throwing. The list is sorted by path, so back() is the last name in that order.
std::vector<fs::path> visibleFiles(const fs::path& folder, const std::string& extension) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    const auto name = e.path().filename().string();
    if (!name.empty() && name[0] != '.' && e.path().extension() == extension)
      found.push_back(e.path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Measures near-white pixels in a band of rows given as fractions of the height: with a height of
// 1000, fromTop 0.1 and toTop 0.5 cover rows 100 to 499. It returns their count, their mean x and
// y, and the first and last rows that hold any. A PNG that cannot be read gives an Ink with only
// its default values.
Ink whiteInk(const fs::path& png, double fromTop, double toTop) {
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
  // A toTop above 1 is clamped here, so rows past the image are never read.
  const int last = std::min(ink.height, static_cast<int>(ink.height * toTop));
  for (int y = std::max(0, static_cast<int>(ink.height * fromTop)); y < last; ++y) {
    const auto* row =
        reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < ink.width; ++x) {
      // Each pixel is read as a 32-bit word whose low three bytes are red, green and blue, and all
      // three must be at least 252. For example 0xFFFDFC passes, but 0xFFFBFF fails because 0xFB &
      // 0xFC is 0xF8.
      if ((row[x] & 0xFCFCFC) != 0xFCFCFC) continue;
      ++ink.count;
      ink.x += x;
      ink.y += y;
      if (ink.top < 0) ink.top = y;
      ink.bottom = y;
    }
  }
  // Averaging only when something was counted avoids a division by zero on an empty band.
  if (ink.count) {
    ink.x /= ink.count;
    ink.y /= ink.count;
  }
  cairo_surface_destroy(s);
  return ink;
}

// Quarter i goes to column i % 2 and row i / 2, so the quarters are placed top-left, top-right,
// bottom-left and bottom-right. With an odd side the halves fall on fractional coordinates and the
// shared edges are blended.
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

// The screenshot and output are kept only for a failed test while the display is still reachable.
// The child is stopped before the folders are removed, so it can no longer write into them, and
// errors from the removal are ignored.
void ComposerApp::TearDown() {
  if (HasFailure() && desktop.connected()) {
    const fs::path dir = E2E_OUTPUT_DIR;
    fs::create_directories(dir);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // A parameterised test's name holds a "/", which would name a folder that is not there.
    std::string name = info->name();
    std::replace(name.begin(), name.end(), '/', '-');
    const fs::path shot = dir / (name + ".png");
    desktop.screenshot().save(shot);
    std::fprintf(stderr, "screenshot of the failure: %s\nprogram output:\n%s\n", shot.c_str(),
                 output().c_str());
  }
  stop();
  std::error_code ec;
  if (!home.empty()) fs::remove_all(home, ec);
  if (!scratchFolder.empty()) fs::remove_all(scratchFolder, ec);
}

// Created on the first call and reused for the rest of the test. The process id together with a
// random number keeps concurrent runs in separate folders, and TearDown removes the folder.
fs::path ComposerApp::scratch() {
  if (scratchFolder.empty()) {
    std::random_device rd;
    scratchFolder = fs::temp_directory_path() /
                    ("zampora-e2e-files-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
    fs::create_directories(scratchFolder);
  }
  return scratchFolder;
}

// The files are overwritten each time, so a repeated call restores the example files to their
// original contents.
fs::path ComposerApp::scratchWithExample() {
  const fs::path folder = scratch();
  for (const char* name : {"background.jpg", "watermark.png", "example.json"}) {
    fs::copy_file(fs::path(EXAMPLES_DIR) / name, folder / name,
                  fs::copy_options::overwrite_existing);
  }
  return folder;
}

void ComposerApp::SetUp() {
  const char* display = std::getenv("DISPLAY");
  // If this assertion fails, SetUp returns before home is set, and TearDown then has nothing to
  // remove.
  ASSERT_TRUE(desktop.connected())
      << "cannot connect to the X display " << (display ? display : "(DISPLAY is not set)");
  std::random_device rd;
  home = fs::temp_directory_path() /
         ("zampora-e2e-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
  fs::create_directories(home);
}

// Both of the child's output streams go to the write end of one pipe. Its settings locations are
// cleared and settings are kept in memory, so the user's own files play no part. The caller's
// environment is applied last and overrides these values. If execv fails, the child exits with
// 127, which waitForExit reports.
void ComposerApp::spawn(const std::vector<std::string>& arguments,
                        const std::map<std::string, std::string>& environment) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    dup2(pipeFds[1], STDERR_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CACHE_HOME");
    unsetenv("G_MESSAGES_DEBUG");
    setenv("GSETTINGS_BACKEND", "memory", 1);
    setenv("GDK_BACKEND", "x11", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    const char* program = std::getenv("ZAMPORA_E2E_COMPOSER");
    // ZAMPORA_E2E_COMPOSER, when it is set, replaces the built-in program path. The window size is
    // always passed, ahead of the caller's arguments.
    std::vector<std::string> all = {program ? program : ZAMPORA_COMPOSER, "--window", "414x860"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // Each pointer points into the strings in all, which stay alive until execv replaces the
    // process.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(pipeFds[1]);
  outFd = pipeFds[0];
  // Non-blocking reads let output() take only what is already buffered instead of waiting for the
  // child.
  fcntl(outFd, F_SETFL, O_NONBLOCK);
}

void ComposerApp::launch(std::vector<std::string> arguments,
                         std::map<std::string, std::string> environment) {
  // A fatal assertion inside spawn only returns from spawn; this macro turns it into a failure of
  // the caller too. Unlike start, nothing here waits for a window.
  ASSERT_NO_FATAL_FAILURE(spawn(arguments, environment));
}

void ComposerApp::start(std::vector<std::string> arguments,
                        std::map<std::string, std::string> environment) {
  // The program's start steps on its terminal tell when its page has taken over the
  // text the screen drew before the page was up: from then on it is worked as usual.
  environment.emplace("ZAMPORA_TRACE_START", "1");
  ASSERT_NO_FATAL_FAILURE(spawn(arguments, environment));
  auto area = desktop.waitForWindow("Zampora", 30);
  ASSERT_TRUE(area) << "the composer's window did not appear";
  // The window must be stored before layoutFound runs, because it scans inside this rectangle.
  window = *area;
  ASSERT_TRUE(waitFor([&] { return layoutFound(); }, 20)) << "the composer's layout";
  // More than 100 pixels within 2 of white in the text region count as drawn text.
  ASSERT_TRUE(waitFor([&] { return textInk() > 100; }, 20)) << "the text did not appear";
  ASSERT_TRUE(waitFor([&] { return output().find("first look removed") != std::string::npos; }, 20))
      << "the page did not take the text over:\n"
      << out;
  Desktop::pause(0.8);  // a moment more for what follows it
}

// Appends whatever the pipe holds to out and returns all the text gathered so far. On an empty
// non-blocking pipe read returns -1 and the loop ends; after stop it returns the stored text
// without reading.
std::string ComposerApp::output() {
  if (outFd >= 0) {
    char buf[4096];
    ssize_t n = 0;
    while ((n = read(outFd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// Reaps the child without blocking, reporting its exit code or 128 plus the signal number, so a
// child ended by SIGTERM (15) gives 143. pid becomes -1 so that later calls never signal or wait
// on that id again. The result is empty if the child is still running at the deadline.
std::optional<int> ComposerApp::waitForExit(double seconds) {
  std::optional<int> status;
  waitFor(
      [&] {
        int s = 0;
        if (pid > 0 && waitpid(pid, &s, WNOHANG) == pid) {
          status = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
          pid = -1;
        }
        return status.has_value();
      },
      seconds);
  return status;
}

// The child gets SIGTERM and three seconds to exit, then SIGKILL and three more. The pipe is
// drained once more before it is closed, so the last output stays in out.
void ComposerApp::stop() {
  if (pid > 0) {
    kill(pid, SIGTERM);
    if (!waitForExit(3)) {
      kill(pid, SIGKILL);
      waitForExit(3);
    }
  }
  if (outFd >= 0) {
    output();
    close(outFd);
  }
  outFd = -1;
}

// Scans down the window's centre column for the first run of pixels within 12 of the bar colour; a
// run under 30 rows, or one that reaches the window's bottom, gives up. Row top + 2 then gives the
// bar's left and right edges. Three rows below the bar, the first and last pixels darker than 200
// bound a square composite: a picture from x 10 to 404 gives a side of 394. The toolbar follows
// the square, and the panels reach to 4 pixels above the window's bottom.
bool ComposerApp::layoutFound() {
  const Screenshot shot = desktop.screenshot();
  const int x = window.centreX();
  int top = -1, bottom = -1;
  for (int y = window.y; y < window.bottom(); ++y) {
    const bool isBar = shot.at(x, y).near(kBar, 12);
    if (isBar && top < 0) top = y;
    if (!isBar && top >= 0) {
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
  // The composite area is the square under the bar, where the picture (darker than
  // the window's light frame) begins and ends.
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
  toolbar = {left, bottom + side, right - left, kToolbarHeight};
  panels = {left, toolbar.bottom(), right - left, window.bottom() - toolbar.bottom() - 4};
  // A freshly measured layout is taken to show the bar at its beginning, so any earlier scroll
  // tracking is dropped.
  toolOffset = 0;  // the bar starts at its beginning
  return true;
}

int ComposerApp::maxToolOffset() const {
  // The content is the tools plus 2-pixel gaps between them and a margin at each end; the result
  // is zero when everything fits in the toolbar.
  const int content = 2 * kToolMargin + toolCount * kToolWidth + (toolCount - 1) * 2;
  return std::max(0, content - toolbar.width);
}

int ComposerApp::toolCentreInContent(Tool tool) const {
  return kToolMargin + kToolPitch * tool + kToolWidth / 2;
}

Rect ComposerApp::toolRect(Tool tool) const {
  // Gives the tool's screen position under the current scroll, 44 pixels tall and centred in the
  // toolbar's height; the rectangle may lie partly or wholly outside the toolbar.
  const int x = toolbar.x + toolCentreInContent(tool) - toolOffset - kToolWidth / 2;
  return {x, toolbar.y + (kToolbarHeight - 44) / 2, kToolWidth, 44};
}

// The part of a tool the bar shows.
static Rect visiblePartOf(Rect r, const Rect& toolbar) {
  // Only the horizontal extent is clipped; a tool wholly outside the toolbar gets width 0.
  const int left = std::max(r.x, toolbar.x), right = std::min(r.right(), toolbar.right());
  r.x = left;
  r.width = std::max(0, right - left);
  return r;
}

bool ComposerApp::inSight(Tool tool) const {
  // A tool counts as in sight when at least 4 of its pixels' columns show.
  return visiblePartOf(toolRect(tool), toolbar).width >= 4;
}

void ComposerApp::chooseTool(Tool tool) {
  // A tool out of sight is brought nearer by clicking the tool in sight nearest to it that
  // scrolls the bar, as a user scrolls towards it.
  for (int step = 0; step < 6 && !inSight(tool); ++step) {
    // Among tools in sight that scroll the bar, the one with the closest index wins, and on equal
    // distance the lower index is kept. The assertion fails when there is none, since the bar
    // could then not be moved.
    Tool nearer = tool;
    for (int t = 0; t < toolCount; ++t) {
      if (!inSight(Tool(t)) || !centresItself(Tool(t))) continue;
      if (nearer == tool || std::abs(t - tool) < std::abs(nearer - tool)) nearer = Tool(t);
    }
    ASSERT_NE(nearer, tool);
    clickTool(nearer);
  }
  ASSERT_TRUE(inSight(tool));
  clickTool(tool);
}

void ComposerApp::clickTool(Tool tool) {
  // Clicking the middle of the shown part still hits a tool that is only partly in sight.
  const Rect seen = visiblePartOf(toolRect(tool), toolbar);
  desktop.click(seen.centreX(), seen.centreY());
  if (centresItself(tool)) {
    // The bar moves just so far that the whole tool shows, with its margin beside it.
    const int left = kToolMargin + kToolPitch * tool, right = left + kToolWidth;
    // Mirrors the program's scrolling in toolOffset. With offset 0, a toolbar 400 wide, a margin
    // of 8 and a tool whose right edge is at 420, the offset becomes 28.
    if (left - kToolMargin < toolOffset) {
      toolOffset = left - kToolMargin;
    } else if (right + kToolMargin > toolOffset + toolbar.width) {
      toolOffset = right + kToolMargin - toolbar.width;
    }
    toolOffset = std::clamp(toolOffset, 0, maxToolOffset());
    Desktop::pause(0.5);  // the bar scrolls, animated
  }
  // The tool counts as selected when more than 20 of its shown pixels are within 8 of the tint
  // colour.
  ASSERT_GT(desktop.screenshot().count(visiblePartOf(toolRect(tool), toolbar), kTint, 8), 20)
      << "tool " << tool << " not selected";
}

// Labels connected areas of the colour with a four-neighbour flood fill on an explicit stack,
// within the given area. A pixel is labelled as it is pushed, so it is never pushed twice, and
// groups below minimumPixels keep their labels, so they are not searched again. The result holds
// bounding boxes in screen coordinates, sorted by their top edge; std::sort is not stable, so
// boxes with the same top come in no fixed order.
std::vector<Rect> ComposerApp::blobs(const Screenshot& shot, const Rect& area, RGB colour,
                                     int tolerance, int minimumPixels) {
  // The size is computed in size_t, so a large area cannot overflow an int.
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

bool ComposerApp::saveTemplateAndWait(const std::filesystem::path& expected) {
  // Control+E opens the dialog, and the pause gives it time to take keyboard input before Return
  // confirms. Success means the expected file exists and is not empty within 10 seconds.
  chord({"Control_L", "e"});
  if (!desktop.waitForWindow("Save as Template", 10)) return false;
  Desktop::pause(1.0);
  desktop.key("Return");
  return waitFor(
      [&] { return std::filesystem::exists(expected) && std::filesystem::file_size(expected) > 0; },
      10);
}

std::vector<Rect> ComposerApp::panelButtons() {
  // Button blobs of at least 300 pixels are sorted left to right, so button indices count from the
  // left.
  auto found = blobs(desktop.screenshot(), panels, kButton, 4, 300);
  std::sort(found.begin(), found.end(), [](const Rect& a, const Rect& b) { return a.x < b.x; });
  return found;
}

void ComposerApp::clickButton(size_t index) {
  const auto buttons = panelButtons();
  ASSERT_GT(buttons.size(), index);
  desktop.click(buttons[index].centreX(), buttons[index].centreY());
  Desktop::pause(0.6);
}

std::vector<Rect> ComposerApp::sliders() {
  // Only tint blobs at least 20 pixels tall are kept; they stay in the top-to-bottom order that
  // blobs gives.
  auto found = blobs(desktop.screenshot(), panels, kTint, 10, 80);
  std::erase_if(found, [](const Rect& r) { return r.height < 20; });
  return found;
}

void ComposerApp::dragSlider(size_t index, int by) {
  const auto found = sliders();
  ASSERT_GT(found.size(), index);
  const Rect& t = found[index];
  // The drag starts 8 pixels inside the blob's right edge, at its middle height, and moves only
  // horizontally, by the given amount.
  desktop.drag(t.right() - 8, t.centreY(), t.right() - 8 + by, t.centreY(), 20);
  Desktop::pause(0.8);
}

std::vector<Rect> ComposerApp::barIcons() {
  // Only the bar's right half is searched. Icons are sorted right to left, so icons[0] is the
  // rightmost one. A piece that ends less than 6 pixels before the icon to its right is merged
  // into it: a piece ending at x 310 merges with a box starting at 314.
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

Rect ComposerApp::textRegion() const {
  // Skips the top twentieth of the composite and takes eight tenths of its height: a composite 400
  // tall at y 100 gives a region from y 120 that is 320 tall, with integer division.
  return {composite.x, composite.y + composite.height / 20, composite.width,
          composite.height * 8 / 10};
}

long ComposerApp::textInk() { return desktop.screenshot().count(textRegion(), kWhite, 2); }

fs::path ComposerApp::saveAndWait() {
  // The rightmost bar icon is clicked, and success is the number of visible PNGs in pictures()
  // growing within 15 seconds. The result is the last file in name order, and it is empty if there
  // was no icon or the wait timed out. EXPECT lets the test go on after a failure.
  const auto before = visibleFiles(pictures(), ".png").size();
  const auto icons = barIcons();
  EXPECT_FALSE(icons.empty()) << "the save button";
  if (icons.empty()) return {};
  desktop.click(icons[0].centreX(), icons[0].centreY());
  EXPECT_TRUE(waitFor([&] { return visibleFiles(pictures(), ".png").size() > before; }, 15));
  auto files = visibleFiles(pictures(), ".png");
  return files.size() > before ? files.back() : fs::path();
}

void ComposerApp::chord(const std::vector<std::string>& keysyms) {
  // Opens its own display connection and presses the keys in order, then releases them in reverse
  // order, so the first key is held down while the later ones are pressed. XSync after each event
  // sends it before the next one.
  Display* d = XOpenDisplay(nullptr);
  if (!d) return;
  std::vector<KeyCode> codes;
  for (const auto& k : keysyms) codes.push_back(XKeysymToKeycode(d, XStringToKeysym(k.c_str())));
  for (KeyCode c : codes) {
    XTestFakeKeyEvent(d, c, True, 0);
    XSync(d, False);
    Desktop::pause(0.03);
  }
  for (auto c = codes.rbegin(); c != codes.rend(); ++c) {
    XTestFakeKeyEvent(d, *c, False, 0);
    XSync(d, False);
    Desktop::pause(0.03);
  }
  XCloseDisplay(d);
  Desktop::pause(0.3);
}

}  // namespace e2e
