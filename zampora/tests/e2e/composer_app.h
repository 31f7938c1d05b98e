// The composer program as its user sees it, for end-to-end tests: started on the test's
// display with a home folder of its own, found on the screen (navigation bar, composite
// area, tool bar, panels), worked with XTest pointer and keyboard events.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "x_desktop.h"

namespace e2e {

// The theme's colours, as the composer draws them.
inline const RGB kBar{98, 125, 77};    // navigation bar
inline const RGB kTint{124, 181, 93};  // selected tools, toggles on, slider thumbs
// The grey of the panels' push buttons (bold / italic, left / centre / right, none /
// shadow / glow).
inline const RGB kButton{209, 209, 214};
inline const RGB kWhite{255, 255, 255};  // the passage and reference at first
inline const RGB kBlack{0, 0, 0};

// The tools in the order of the tool bar.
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

// The tool bar as the composer's storyboard lays it out: tools 54 points wide, 2 apart,
// 6 from the ends, in a bar 60 high.
inline constexpr int kToolWidth = 54, kToolPitch = 56, kToolMargin = 6, kToolbarHeight = 60;

bool waitFor(const std::function<bool()>& done, double seconds);
std::string run(const std::string& command);
std::vector<std::filesystem::path> visibleFiles(const std::filesystem::path& folder,
                                                const std::string& extension);
// The pure white pixels (every channel at least 252) of a PNG file, in the rows from
// `fromTop` to `toTop` (fractions of its height; by default where the passage and
// reference are, above the watermark): how many, their centre, the first and last row
// holding one, and the picture's size.
struct Ink {
  long count = 0;
  double x = 0, y = 0;
  int top = -1, bottom = -1;
  int width = 0, height = 0;
};
Ink whiteInk(const std::filesystem::path& png, double fromTop = 0.05, double toTop = 0.85);

// A picture with a known colour in each quarter: red, green / blue, yellow.
void writeQuarters(const std::filesystem::path& path, int side);

class ComposerApp : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the composer with `arguments` (after "--window 414x860") and waits for its
  // fitted text, shown by its page (ZAMPORA_TRACE_START is set for the program, whose
  // start steps tell when the page has taken the text over); `environment` is added to
  // the program's. The program is
  // ZAMPORA_E2E_COMPOSER when that is set (another build, to see a case fail on it).
  // Its standard output and error together are what output() returns.
  void start(std::vector<std::string> arguments = {},
             std::map<std::string, std::string> environment = {});
  // Starts it and waits only for its window (for runs that end at once).
  void launch(std::vector<std::string> arguments,
              std::map<std::string, std::string> environment = {});
  std::string output();
  std::optional<int> waitForExit(double seconds);
  void stop();

  // Finds the window's parts on the screen; false while it is not laid out.
  bool layoutFound();
  Rect toolRect(Tool tool) const;
  void chooseTool(Tool tool);
  // Connected areas of `colour` inside `area`, top to bottom.
  std::vector<Rect> blobs(const Screenshot& shot, const Rect& area, RGB colour, int tolerance,
                          int minimumPixels);
  // The white pictures of the navigation bar's right side, from the right edge inwards.
  std::vector<Rect> barIcons();
  // The open panel's push buttons, left to right; clicks the one at `index`.
  std::vector<Rect> panelButtons();
  void clickButton(size_t index);
  // The open panel's sliders, top to bottom: the tinted track with its thumb at the
  // right end (a tinted letter of a toggle is lower than a thumb); drags the thumb of the
  // one at `index` by `by` pixels.
  std::vector<Rect> sliders();
  void dragSlider(size_t index, int by);
  // Where the passage and reference are at first (the watermark, also white, sits
  // below); the text has appeared when this holds enough white.
  virtual Rect textRegion() const;
  long textInk();

  // Clicks Save (the rightmost picture on the bar) and waits for the PNG it writes in
  // the Pictures folder; its path, empty when none came.
  std::filesystem::path saveAndWait();
  // Presses Ctrl+E and Return in the chooser that opens (beside the picture, with a name
  // given) and waits for `expected`, the file it should write; whether it came.
  bool saveTemplateAndWait(const std::filesystem::path& expected);

  // Presses the keys of `keysyms` together (in order) and lets them go.
  void chord(const std::vector<std::string>& keysyms);

  std::filesystem::path pictures() const { return home / "Pictures"; }
  std::filesystem::path videos() const { return home / "Videos"; }
  // A folder for the test's own files, removed afterwards.
  std::filesystem::path scratch();
  // The scratch folder with the example's composition, its picture and mark copied in.
  std::filesystem::path scratchWithExample();

  Desktop desktop;
  // The program's home folder, made for each case and used by every start in it.
  std::filesystem::path home;
  std::filesystem::path scratchFolder;
  pid_t pid = -1;
  int outFd = -1;
  std::string out;
  Rect window, bar, composite, toolbar, panels;
  int toolOffset = 0;

 private:
  void spawn(const std::vector<std::string>& arguments,
             const std::map<std::string, std::string>& environment);
  int maxToolOffset() const;
  int toolCentreInContent(Tool tool) const;
  bool inSight(Tool tool) const;
  void clickTool(Tool tool);
};

}  // namespace e2e
