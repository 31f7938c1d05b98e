/*
 * Drives the X server as a person at the desk would, for end-to-end tests: each Desktop holds one
 * Xlib connection, finds mapped top-level windows by title, grabs the root window into a
 * Screenshot, and injects pointer events through XTest and key events through the xkeys helpers.
 * Screenshot keeps the screen row by row as 0x00RRGGBB words, and its counting and centre methods
 * scan a Rect through at(). Each pointer event is followed by an XSync and a short sleep, so the
 * program under test gets the events in order and has time to redraw before the next screenshot.
 */
#include "x_desktop.h"

#include "../x_keys.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <cairo.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace e2e {

// Each channel is checked on its own, so {204,25,25} is near {210,30,20} at tolerance 6
// (differences 6, 5, 5) but not at 5.
bool RGB::near(RGB other, int tolerance) const {
  return std::abs(r - other.r) <= tolerance && std::abs(g - other.g) <= tolerance &&
         std::abs(b - other.b) <= tolerance;
}

RGB Screenshot::at(int x, int y) const {
  // Coordinates off the screen read as black (0,0,0), so an area reaching past the edge adds to a
  // count of black pixels.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return {};
  const std::uint32_t p = pixels_[static_cast<std::size_t>(y) * width_ + x];
  return {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
          static_cast<int>(p & 0xFF)};
}

bool Screenshot::save(const std::filesystem::path& png) const {
  // RGB24 keeps each pixel as a native 32-bit word with an unused top byte, the same layout as
  // pixels_, so rows copy unchanged; the stride can exceed width * 4, hence one copy per row.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width_, height_);
  // Cairo requires a flush before the surface's data is written directly and mark_dirty
  // afterwards.
  cairo_surface_flush(s);
  auto* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < height_; ++y) {
    std::memcpy(data + static_cast<std::ptrdiff_t>(y) * stride,
                &pixels_[static_cast<std::size_t>(y) * width_],
                static_cast<std::size_t>(width_) * 4);
  }
  cairo_surface_mark_dirty(s);
  // True only when the PNG was written; the surface is destroyed either way.
  const bool ok = cairo_surface_write_to_png(s, png.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  return ok;
}

int Screenshot::count(const Rect& area, RGB colour, int tolerance) const {
  int n = 0;
  for (int y = area.y; y < area.bottom(); ++y) {
    for (int x = area.x; x < area.right(); ++x) {
      if (at(x, y).near(colour, tolerance)) ++n;
    }
  }
  return n;
}

int Screenshot::countBright(const Rect& area, int threshold) const {
  int n = 0;
  for (int y = area.y; y < area.bottom(); ++y) {
    for (int x = area.x; x < area.right(); ++x) {
      if (at(x, y).brightness() >= threshold) ++n;
    }
  }
  return n;
}

std::optional<std::pair<double, double>> Screenshot::brightCentre(const Rect& area,
                                                                  int threshold) const {
  // The bright pixels' mean position: pixels at (10,5) and (12,7) give (11,6).
  double sx = 0, sy = 0;
  long n = 0;
  for (int y = area.y; y < area.bottom(); ++y) {
    for (int x = area.x; x < area.right(); ++x) {
      if (at(x, y).brightness() >= threshold) {
        sx += x;
        sy += y;
        ++n;
      }
    }
  }
  // With no bright pixel there is nothing to average, and dividing by zero is avoided.
  if (n == 0) return std::nullopt;
  return std::make_pair(sx / n, sy / n);
}

// The desktop's windows belong to the program under test, which may close one (a popup, a
// tooltip) between our listing it and asking about it. Xlib's default handler would end
// the test for that; the call that met the vanished window just reports failure instead.
static int ignoreVanishedWindows(Display*, XErrorEvent* e) {
  // Returning 0 lets the failing call come back with its failure result, so XGetWindowAttributes
  // returns 0 and topLevels skips that window.
  if (e->error_code == BadWindow || e->error_code == BadDrawable || e->error_code == BadMatch) {
    return 0;
  }
  // Any other X error stops the test at once, with its codes printed.
  std::fprintf(stderr, "X error %d (request %d)\n", e->error_code, e->request_code);
  std::abort();
}

Desktop::Desktop() {
  // The server can turn a connection away for a moment while the previous test's program
  // and its connections go (seen on a loaded machine): try again for a few seconds.
  for (int attempt = 0; attempt < 50 && !display_; ++attempt) {
    display_ = XOpenDisplay(nullptr);
    if (!display_) pause(0.1);
  }
  // The handler is process-wide and is set even when no connection was made.
  XSetErrorHandler(ignoreVanishedWindows);
}

Desktop::~Desktop() {
  if (display_) XCloseDisplay(display_);
}

void Desktop::flush() { XSync(display_, False); }

void Desktop::pause(double seconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(seconds * 1000)));
}

namespace {

std::string titleOf(Display* d, Window w) {
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  // _NET_WM_NAME is asked for as UTF8_STRING, up to 1024 32-bit units; with 8-bit items, count is
  // the length in bytes.
  if (XGetWindowProperty(d, w, netName, 0, 1024, False, utf8, &type, &format, &count, &after,
                         &data) == Success &&
      data) {
    title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  // Windows without a _NET_WM_NAME fall back to WM_NAME.
  if (title.empty()) {
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
      title = name;
      XFree(name);
    }
  }
  return title;
}

struct Found {
  Window window;
  XWindowAttributes attributes;
};

std::vector<Found> topLevels(Display* d) {
  std::vector<Found> out;
  Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
  unsigned int count = 0;
  // XQueryTree lists the root's children bottom to top in stacking order, which gives popups() its
  // order and makes the lowest matching window win in waitForWindow().
  if (!XQueryTree(d, root, &root, &parent, &children, &count)) return out;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes a{};
    // Unmapped windows, and windows gone since the listing, are left out.
    if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable) {
      out.push_back({children[i], a});
    }
  }
  if (children) XFree(children);
  return out;
}

}  // namespace

std::optional<Rect> Desktop::waitForWindow(const std::string& title, double seconds) {
  const auto until = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(static_cast<int>(seconds * 1000));
  // Polls every 0.1 s until the deadline; the screen is relisted on each pass, so windows that
  // appear late are found.
  while (std::chrono::steady_clock::now() < until) {
    for (const auto& f : topLevels(display_)) {
      if (titleOf(display_, f.window) == title) {
        int x = 0, y = 0;
        Window child = 0;
        // The window's inside corner in root coordinates, the frame of any decoration not
        // included.
        XTranslateCoordinates(display_, f.window, DefaultRootWindow(display_), 0, 0, &x, &y,
                              &child);
        return Rect{x, y, f.attributes.width, f.attributes.height};
      }
    }
    pause(0.1);
  }
  return std::nullopt;
}

bool Desktop::hasWindow(const std::string& title) {
  for (const auto& f : topLevels(display_)) {
    if (titleOf(display_, f.window) == title) return true;
  }
  return false;
}

std::vector<Rect> Desktop::popups() {
  std::vector<Rect> out;
  for (const auto& f : topLevels(display_)) {
    // Override-redirect windows are placed without the window manager: menus, popovers, tooltips.
    if (!f.attributes.override_redirect) continue;
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display_, f.window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    out.push_back({x, y, f.attributes.width, f.attributes.height});
  }
  return out;
}

Screenshot Desktop::screenshot() {
  Screenshot shot;
  Window root = DefaultRootWindow(display_);
  XWindowAttributes a{};
  XGetWindowAttributes(display_, root, &a);
  XImage* image = XGetImage(display_, root, 0, 0, static_cast<unsigned>(a.width),
                            static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
  // A failed grab gives a 0x0 screenshot, in which every pixel reads as black.
  if (!image) return shot;
  shot.width_ = a.width;
  shot.height_ = a.height;
  shot.pixels_.resize(static_cast<std::size_t>(a.width) * a.height);
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      // The top byte is masked off so that each word holds only the 0x00RRGGBB colour.
      shot.pixels_[static_cast<std::size_t>(y) * a.width + x] =
          static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
    }
  }
  XDestroyImage(image);
  return shot;
}

void Desktop::moveTo(int x, int y) {
  // Screen -1 moves the pointer on the current screen, in root coordinates.
  XTestFakeMotionEvent(display_, -1, x, y, 0);
  flush();
}

void Desktop::click(int x, int y, int count) {
  moveTo(x, y);
  pause(0.08);
  for (int i = 0; i < count; ++i) {
    XTestFakeButtonEvent(display_, 1, True, 0);
    flush();
    pause(0.04);
    XTestFakeButtonEvent(display_, 1, False, 0);
    flush();
    pause(0.04);
  }
  // Time for the program to react to the click before the caller looks.
  pause(0.25);
}

void Desktop::drag(int fromX, int fromY, int toX, int toY, int steps) {
  moveTo(fromX, fromY);
  pause(0.08);
  XTestFakeButtonEvent(display_, 1, True, 0);
  flush();
  pause(0.08);
  for (int i = 1; i <= steps; ++i) {
    // A straight line in integer steps that ends exactly on the target: from x 100 to 60 in 20
    // steps moves 2 px per step.
    moveTo(fromX + (toX - fromX) * i / steps, fromY + (toY - fromY) * i / steps);
    pause(0.03);
  }
  XTestFakeButtonEvent(display_, 1, False, 0);
  flush();
  pause(0.3);
}

void Desktop::key(const std::string& keysym, const std::string& modifier) {
  // The pause runs between the key's press and release steps.
  xkeys::pressKey(display_, keysym, modifier, [] { pause(0.05); });
}

void Desktop::type(const std::string& text) {
  xkeys::typeText(display_, text, [] { pause(0.02); });
}

}  // namespace e2e
