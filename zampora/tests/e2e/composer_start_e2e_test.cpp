// The composer program's start as its user sees it: the screen is read as often as it
// can be from the launch on, and every frame that shows the picture must show it where
// it ends up, with the text exactly as it ends up (never at another size or place
// first). The example's text is drawn before the page is up, so the first frame with
// the picture already shows it, and no later frame goes without it; the frame it ends
// on must equal the reference picture of the example's fitted text.
// gtest first: Xlib defines None, which gtest's own None must not meet.
#include "composer_app.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace e2e;
using Clock = std::chrono::steady_clock;

// The example's composite area as it ends up, 414 x 860 window, kept beside this file.
const fs::path kReference = fs::path(E2E_SOURCE_DIR) / "reference" / "example-fitted.png";

// Pixels of `area`, row by row (0x00RRGGBB).
struct Frame {
  double ms = 0;
  Rect area;
  std::vector<std::uint32_t> pixels;

  RGB at(int x, int y) const {  // screen coordinates
    const std::uint32_t p =
        pixels[static_cast<std::size_t>(y - area.y) * area.width + (x - area.x)];
    return {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
            static_cast<int>(p & 0xFF)};
  }
};

class Grabber {
 public:
  Grabber() : display_(XOpenDisplay(nullptr)) {}
  ~Grabber() {
    if (display_) XCloseDisplay(display_);
  }
  Grabber(const Grabber&) = delete;
  Grabber& operator=(const Grabber&) = delete;

  Frame grab(const Rect& area) {
    Frame frame;
    frame.area = area;
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), area.x, area.y,
                              static_cast<unsigned>(area.width), static_cast<unsigned>(area.height),
                              AllPlanes, ZPixmap);
    if (!image) return frame;
    frame.pixels.resize(static_cast<std::size_t>(area.width) * area.height);
    for (int y = 0; y < area.height; ++y) {
      for (int x = 0; x < area.width; ++x) {
        frame.pixels[static_cast<std::size_t>(y) * area.width + x] =
            static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
      }
    }
    XDestroyImage(image);
    return frame;
  }

 private:
  Display* display_;
};

constexpr int kTolerance = 40;
// The text before the page is up is drawn by the screen, then by the page: the two
// shade the glyphs' edges a little differently (at most a few hundred pixels of the
// example's text beyond 40), while the same text one pixel off differs in thousands of
// pixels beyond this.
constexpr int kTextTolerance = 64;

bool differ(RGB a, RGB b, int tolerance = kTolerance) {
  return std::abs(a.r - b.r) > tolerance || std::abs(a.g - b.g) > tolerance ||
         std::abs(a.b - b.b) > tolerance;
}

bool inside(const Rect& r, int x, int y) {
  return x >= r.x && x < r.right() && y >= r.y && y < r.bottom();
}

// Pixels of `area` (less `hole`) that differ between the two frames, and how many were
// compared.
std::pair<long, long> difference(const Frame& a, const Frame& b, const Rect& area,
                                 const Rect& hole = {}, int tolerance = kTolerance) {
  long differing = 0, compared = 0;
  for (int y = area.y; y < area.bottom(); ++y) {
    for (int x = area.x; x < area.right(); ++x) {
      if (inside(hole, x, y)) continue;
      ++compared;
      if (differ(a.at(x, y), b.at(x, y), tolerance)) ++differing;
    }
  }
  return {differing, compared};
}

long whitePixels(const Frame& frame, const Rect& area) {
  long n = 0;
  for (int y = area.y; y < area.bottom(); ++y) {
    for (int x = area.x; x < area.right(); ++x) {
      if (frame.at(x, y).near(kWhite, 2)) ++n;
    }
  }
  return n;
}

// The picture: most of the area darker than the window's light frame.
bool showsPicture(const Frame& frame, const Rect& composite) {
  long dark = 0;
  for (int y = composite.y; y < composite.bottom(); y += 2) {
    for (int x = composite.x; x < composite.right(); x += 2) {
      const RGB p = frame.at(x, y);
      if (p.brightness() < 200 && p.r + p.g + p.b > 15) ++dark;
    }
  }
  return dark > static_cast<long>(composite.width / 2) * (composite.height / 2) / 2;
}

// The box around the white text inside `region`, with a margin for its soft edges.
Rect inkBox(const Frame& frame, const Rect& region) {
  int left = region.right(), right = region.x, top = region.bottom(), bottom = region.y;
  for (int y = region.y; y < region.bottom(); ++y) {
    for (int x = region.x; x < region.right(); ++x) {
      if (!frame.at(x, y).near(kWhite, 2)) continue;
      left = std::min(left, x), right = std::max(right, x + 1);
      top = std::min(top, y), bottom = std::max(bottom, y + 1);
    }
  }
  if (left >= right) return {};
  constexpr int kMargin = 8;
  return {left - kMargin, top - kMargin, right - left + 2 * kMargin, bottom - top + 2 * kMargin};
}

void writePNG(const Frame& frame, const Rect& area, const fs::path& file) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, area.width, area.height);
  auto* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < area.height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < area.width; ++x) {
      const RGB p = frame.at(area.x + x, area.y + y);
      row[x] = static_cast<std::uint32_t>(p.r << 16 | p.g << 8 | p.b);
    }
  }
  cairo_surface_mark_dirty(s);
  fs::create_directories(file.parent_path());
  cairo_surface_write_to_png(s, file.c_str());
  cairo_surface_destroy(s);
}

// The reference as a frame placed at `area`; empty when it cannot be read or has
// another size.
Frame readPNG(const fs::path& file, const Rect& area) {
  Frame frame;
  cairo_surface_t* s = cairo_image_surface_create_from_png(file.c_str());
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS &&
      cairo_image_surface_get_width(s) == area.width &&
      cairo_image_surface_get_height(s) == area.height) {
    cairo_surface_flush(s);
    frame.area = area;
    const auto* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < area.height; ++y) {
      const auto* row =
          reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
      frame.pixels.insert(frame.pixels.end(), row, row + area.width);
    }
    for (auto& p : frame.pixels) p &= 0xFFFFFF;
  }
  cairo_surface_destroy(s);
  return frame;
}

class ComposerStartE2E : public ComposerApp {};

TEST_F(ComposerStartE2E, ThePictureShowsInItsPlaceFirstAndTheTextOnlyOnceFitted) {
  const auto started = Clock::now();
  ASSERT_NO_FATAL_FAILURE(launch({"--no-video"}));
  auto area = desktop.waitForWindow("Zampora", 30);
  ASSERT_TRUE(area) << "the composer's window did not appear";
  window = *area;
  // The bar and the composite area under it; the tool bar and panels do not matter here.
  const Rect top{window.x, window.y, window.width, std::min(window.height, 560)};

  // Every different frame, until the text has shown and the screen has stayed the same
  // for 2.5 s.
  Grabber grabber;
  std::vector<Frame> frames;
  const auto elapsed = [&] {
    return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
  };
  while (elapsed() < 30000) {
    Frame frame = grabber.grab(top);
    frame.ms = elapsed();
    ASSERT_FALSE(frame.pixels.empty());
    if (frames.empty() || frame.pixels != frames.back().pixels) {
      frames.push_back(std::move(frame));
    } else if (frame.ms - frames.back().ms > 2500 && whitePixels(frame, top) > 200) {
      break;
    }
    Desktop::pause(0.01);
  }
  ASSERT_TRUE(layoutFound()) << "the composer's layout";
  const Frame& final = frames.back();
  const Rect text = inkBox(final, textRegion());
  ASSERT_GT(text.width, 0) << "no text at the end";

  int withPicture = 0;
  for (const Frame& frame : frames) {
    if (!showsPicture(frame, composite)) continue;
    ++withPicture;
    SCOPED_TRACE("frame at " + std::to_string(static_cast<int>(frame.ms)) + " ms");
    const auto [pictureOff, pictureCompared] = difference(frame, final, composite, text);
    EXPECT_LT(pictureOff, pictureCompared / 200) << "the picture is not where it ends up";
    const auto [textOff, textCompared] = difference(frame, final, text, {}, kTextTolerance);
    const bool noText = whitePixels(frame, textRegion()) < 30;
    EXPECT_FALSE(noText) << (withPicture == 1 ? "the first frame with the picture has no text"
                                              : "the text went away again");
    EXPECT_TRUE(noText || textOff < textCompared / 100)
        << "text shows before it has been fitted: " << textOff << " of " << textCompared
        << " pixels around the fitted text differ";
  }
  EXPECT_GE(withPicture, 1);

  if (const char* write = std::getenv("ZAMPORA_E2E_WRITE_REFERENCE"); write && *write) {
    writePNG(final, composite, kReference);
    GTEST_SKIP() << "reference written to " << kReference;
  }
  const Frame reference = readPNG(kReference, composite);
  ASSERT_FALSE(reference.pixels.empty())
      << kReference << " is missing or not " << composite.width << " x " << composite.height;
  const auto [off, compared] = difference(final, reference, composite);
  if (off >= compared / 200)
    writePNG(final, composite, fs::path(E2E_OUTPUT_DIR) / "start-final.png");
  EXPECT_LT(off, compared / 200) << off << " of " << compared
                                 << " pixels differ from the reference (this run's frame: "
                                 << E2E_OUTPUT_DIR << "/start-final.png)";
}

}  // namespace
