// The user's side of the X server for end-to-end tests of the composer program: it
// finds the program's windows, looks at the screen, and moves the pointer and types
// through XTest, as a person at the desk would. It knows nothing of the program's
// insides.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  int right() const { return x + width; }
  int bottom() const { return y + height; }
  int centreX() const { return x + width / 2; }
  int centreY() const { return y + height / 2; }
};

struct RGB {
  int r = 0, g = 0, b = 0;
  bool near(RGB other, int tolerance = 6) const;
  int brightness() const { return (r * 299 + g * 587 + b * 114) / 1000; }
};

// A picture of the whole screen.
class Screenshot {
 public:
  int width() const { return width_; }
  int height() const { return height_; }
  RGB at(int x, int y) const;
  bool save(const std::filesystem::path& png) const;
  // How many pixels of `area` are near `colour`.
  int count(const Rect& area, RGB colour, int tolerance = 6) const;
  // How many pixels of `area` have a brightness at least `threshold` (0-255).
  int countBright(const Rect& area, int threshold) const;
  // The centre of the bright pixels of `area` (nothing when none).
  std::optional<std::pair<double, double>> brightCentre(const Rect& area, int threshold) const;

 private:
  friend class Desktop;
  int width_ = 0, height_ = 0;
  std::vector<std::uint32_t> pixels_;  // 0x00RRGGBB
};

class Desktop {
 public:
  Desktop();  // the display named by DISPLAY
  ~Desktop();
  bool connected() const { return display_ != nullptr; }

  // A mapped top-level window whose title is `title`, waited for up to `seconds`; its
  // area on the screen.
  std::optional<Rect> waitForWindow(const std::string& title, double seconds);
  // Whether such a window is mapped now.
  bool hasWindow(const std::string& title);
  // Mapped windows without decoration that appeared over the others (menus,
  // popovers), newest last.
  std::vector<Rect> popups();

  Screenshot screenshot();

  void moveTo(int x, int y);
  void click(int x, int y, int count = 1);
  void drag(int fromX, int fromY, int toX, int toY, int steps = 15);
  void key(const std::string& keysym, const std::string& modifier = {});
  void type(const std::string& text);
  static void pause(double seconds);

 private:
  void flush();
  Display* display_ = nullptr;
};

}  // namespace e2e
