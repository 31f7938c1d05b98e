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
inline const RGB kBar{98, 125, 77};      // navigation bar
inline const RGB kTint{124, 181, 93};    // selected tools, toggles on, slider thumbs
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

bool waitFor(const std::function<bool()>& done, double seconds);
std::string run(const std::string& command);
std::vector<std::filesystem::path> visibleFiles(const std::filesystem::path& folder,
                                                const std::string& extension);
// A picture with a known colour in each quarter: red, green / blue, yellow.
void writeQuarters(const std::filesystem::path& path, int side);

class ComposerApp : public ::testing::Test {
 protected:
  void TearDown() override;

  // Starts the composer with `arguments` (after "--window 414x860") and waits for its
  // fitted text; `environment` is added to the program's.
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
  Rect textRegion() const;
  long textInk();

  // Presses the keys of `keysyms` together (in order) and lets them go.
  void chord(const std::vector<std::string>& keysyms);

  std::filesystem::path pictures() const { return home / "Pictures"; }
  // A folder for the test's own files, removed afterwards.
  std::filesystem::path scratch();

  Desktop desktop;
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
