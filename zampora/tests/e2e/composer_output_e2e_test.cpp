// What the composer program saves, shares and shows of the background picture, end to
// end: the real zampora-composer on a display of its own with its own home folder,
// driven by pointer events through the X server, judged by screenshots and the files it
// writes. Saved pictures are at the picture's own resolution and look like the screen;
// pictures that are not square are cut, not stretched; a turn of the picture survives
// filter changes with the watermark upright; a blurred picture keeps its edges. A
// failing case keeps a screenshot in E2E_OUTPUT_DIR/<case>.png.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "composer_app.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;

// An opaque picture in memory, from a PNG file or a part of the screen.
struct Picture {
  int width = 0, height = 0;
  std::vector<RGB> pixels;
  const RGB& at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  explicit operator bool() const { return width > 0; }

  static Picture fromSurface(cairo_surface_t* s) {
    Picture p;
    p.width = cairo_image_surface_get_width(s);
    p.height = cairo_image_surface_get_height(s);
    cairo_surface_flush(s);
    const int stride = cairo_image_surface_get_stride(s);
    const auto* data = cairo_image_surface_get_data(s);
    for (int y = 0; y < p.height; ++y) {
      const auto* row =
          reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
      for (int x = 0; x < p.width; ++x) {
        p.pixels.push_back({static_cast<int>((row[x] >> 16) & 0xFF),
                            static_cast<int>((row[x] >> 8) & 0xFF),
                            static_cast<int>(row[x] & 0xFF)});
      }
    }
    return p;
  }
  // The PNG file, scaled to `side` x `side` when a side is given (as the screen scales).
  static Picture load(const fs::path& png, int side = 0) {
    cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
    Picture p;
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
      if (side > 0) {
        cairo_surface_t* small = cairo_image_surface_create(CAIRO_FORMAT_RGB24, side, side);
        cairo_t* cr = cairo_create(small);
        cairo_scale(cr, static_cast<double>(side) / cairo_image_surface_get_width(s),
                    static_cast<double>(side) / cairo_image_surface_get_height(s));
        cairo_set_source_surface(cr, s, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_paint(cr);
        cairo_destroy(cr);
        p = fromSurface(small);
        cairo_surface_destroy(small);
      } else {
        p = fromSurface(s);
      }
    }
    cairo_surface_destroy(s);
    return p;
  }
  static Picture of(const Screenshot& shot, const Rect& area) {
    Picture p;
    p.width = area.width;
    p.height = area.height;
    for (int y = area.y; y < area.bottom(); ++y) {
      for (int x = area.x; x < area.right(); ++x) p.pixels.push_back(shot.at(x, y));
    }
    return p;
  }

  // The bounding box of the pixels near `colour`.
  std::optional<Rect> box(RGB colour, int tolerance) const {
    int minX = width, minY = height, maxX = -1, maxY = -1;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        if (!at(x, y).near(colour, tolerance)) continue;
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
      }
    }
    if (maxX < 0) return std::nullopt;
    return Rect{minX, minY, maxX - minX + 1, maxY - minY + 1};
  }
  int count(const Rect& area, RGB colour, int tolerance) const {
    int n = 0;
    for (int y = area.y; y < area.bottom(); ++y) {
      for (int x = area.x; x < area.right(); ++x) n += at(x, y).near(colour, tolerance);
    }
    return n;
  }
  RGB mean(const Rect& area) const {
    long r = 0, g = 0, b = 0, n = 0;
    for (int y = area.y; y < area.bottom(); ++y) {
      for (int x = area.x; x < area.right(); ++x) {
        r += at(x, y).r, g += at(x, y).g, b += at(x, y).b, ++n;
      }
    }
    if (!n) return {};
    return {static_cast<int>(r / n), static_cast<int>(g / n), static_cast<int>(b / n)};
  }
};

// The mean absolute difference of two pictures of one size over `area`, per channel.
double meanDifference(const Picture& a, const Picture& b, const Rect& area) {
  double sum = 0;
  long n = 0;
  for (int y = area.y; y < area.bottom(); ++y) {
    for (int x = area.x; x < area.right(); ++x) {
      sum += std::abs(a.at(x, y).r - b.at(x, y).r) + std::abs(a.at(x, y).g - b.at(x, y).g) +
             std::abs(a.at(x, y).b - b.at(x, y).b);
      n += 3;
    }
  }
  return n ? sum / n : 0;
}

// Pictures written for the compositions.
void writePNG(const fs::path& path, int width, int height,
              const std::function<void(cairo_t*)>& draw) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(s);
  draw(cr);
  cairo_destroy(cr);
  cairo_surface_write_to_png(s, path.c_str());
  cairo_surface_destroy(s);
}

// A red circle in the middle of a dark blue landscape picture.
const RGB kCircle{200, 30, 30};
void writeCircle(const fs::path& path, int width, int height, double radius) {
  writePNG(path, width, height, [&](cairo_t* cr) {
    cairo_set_source_rgb(cr, 20 / 255.0, 30 / 255.0, 90 / 255.0);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, kCircle.r / 255.0, kCircle.g / 255.0, kCircle.b / 255.0);
    cairo_arc(cr, width / 2.0, height / 2.0, radius, 0, 2 * M_PI);
    cairo_fill(cr);
  });
}

// Four coloured quarters: red, green / blue, yellow.
const RGB kQuarter[4] = {{204, 25, 25}, {25, 153, 25}, {25, 51, 204}, {230, 204, 25}};

// A brand mark: white, wider than tall.
void writeMark(const fs::path& path) {
  writePNG(path, 200, 50, [](cairo_t* cr) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
  });
}

class ComposerOutputE2E : public ComposerApp {
 protected:
  void SetUp() override {
    ComposerApp::SetUp();
    folder = scratch();
  }

  // A composition file in the test's folder: `images` and `more` are JSON members.
  fs::path composition(const std::string& images, const std::string& more = "") {
    const fs::path file = folder / "composition.json";
    std::ofstream(file) << R"({"text": "Evening light", "reference": "Notes 4:12",
        "fonts": [{"title": "DejaVu Sans", "fontFamily": "DejaVu Sans"}], "images": )"
                        << images << more << "}";
    return file;
  }

  // Where the passage and reference may be (the watermark, white too, sits lower; the
  // compositions here put the text near the top).
  Rect textRegion() const override {
    return {composite.x, composite.y, composite.width, composite.height * 85 / 100};
  }
  Picture shownComposite() { return Picture::of(desktop.screenshot(), composite); }

  // The thumbs of the sliders in the panel in front, top to bottom.
  std::vector<Rect> thumbs() {
    const Picture shown = Picture::of(desktop.screenshot(), panels);
    std::vector<Rect> found;
    for (int y = 0; y < shown.height; ++y) {
      int right = -1;
      for (int x = 0; x < shown.width; ++x) {
        if (shown.at(x, y).near(kTint, 10)) right = x;
      }
      if (right < 0) continue;
      if (!found.empty() && y - found.back().bottom() <= 1) {
        found.back().height = y - found.back().y + 1;
        found.back().x = std::max(found.back().x, right);
      } else {
        found.push_back({right, y, 1, 1});
      }
    }
    std::vector<Rect> out;
    for (const auto& r : found) {
      // The thumb is the right end of the tinted track left of it.
      if (r.height >= 8) out.push_back({panels.x + r.x - 8, panels.y + r.y, 8, r.height});
    }
    return out;
  }
  void dragThumb(const Rect& thumb, int by) {
    desktop.drag(thumb.centreX(), thumb.centreY(), thumb.centreX() + by, thumb.centreY());
    Desktop::pause(0.6);
  }

  fs::path folder;
};

// A 2400 x 1600 photograph with a circle: the screen shows it round, cut to its centred
// square; the saved picture is 1600 pixels on a side (the picture's own), round as well,
// and scaled down to the screen's size it is what the screen shows, text included.
TEST_F(ComposerOutputE2E, SavedPictureHasThePicturesResolutionAndLooksLikeTheScreen) {
  writeCircle(folder / "wide.png", 2400, 1600, 400);
  start({composition(R"([{"imageURL": "wide.png", "textArea": {"left": 0.1, "top": 0.02,
      "width": 0.8, "height": 0.16}}])")
             .string(),
         "--no-video"});
  Desktop::pause(0.5);
  const Picture screen = shownComposite();
  const auto shownCircle = screen.box(kCircle, 20);
  ASSERT_TRUE(shownCircle);
  // Cut to the centred 1600 square, the circle is half the side across, both ways.
  EXPECT_NEAR(shownCircle->width, composite.width / 2.0, 3);
  EXPECT_NEAR(shownCircle->height, composite.width / 2.0, 3);
  EXPECT_NEAR(shownCircle->centreX(), composite.width / 2.0, 2);

  const fs::path saved = saveAndWait();
  const Picture full = Picture::load(saved);
  ASSERT_TRUE(full) << saved;
  // Kept for a look: the saved picture and the screen beside it.
  fs::create_directories(E2E_OUTPUT_DIR);
  fs::copy_file(saved, fs::path(E2E_OUTPUT_DIR) / "saved-at-picture-resolution.png",
                fs::copy_options::overwrite_existing);
  desktop.screenshot().save(fs::path(E2E_OUTPUT_DIR) / "screen-beside-the-saved-picture.png");
  EXPECT_EQ(full.width, 1600);
  EXPECT_EQ(full.height, 1600);
  const auto savedCircle = full.box(kCircle, 20);
  ASSERT_TRUE(savedCircle);
  EXPECT_NEAR(savedCircle->width, 800, 4);
  EXPECT_NEAR(savedCircle->height, 800, 4);
  EXPECT_NEAR(savedCircle->x, 400, 3);
  EXPECT_NEAR(savedCircle->y, 400, 3);

  // Scaled down to the screen's size: the same picture. The text's band is compared on
  // its own too, where the line breaks, places and fonts show; its ink must be there.
  const Picture small = Picture::load(saved, composite.width);
  const Rect all{0, 0, composite.width, composite.height};
  const Rect text{0, 0, composite.width, composite.height / 5};
  const double overall = meanDifference(small, screen, all);
  const double inText = meanDifference(small, screen, text);
  RecordProperty("meanDifference", std::to_string(overall));
  RecordProperty("meanDifferenceInTheText", std::to_string(inText));
  EXPECT_LT(overall, 2.0);
  EXPECT_LT(inText, 6.0);
  const int shownInk = screen.count(text, kWhite, 40);
  const int savedInk = small.count(text, kWhite, 40);
  EXPECT_GT(shownInk, 100);
  EXPECT_NEAR(savedInk, shownInk, shownInk * 0.2);
  // The lines' extent: the same places to a pixel or so.
  const auto shownBox = screen.box(kWhite, 40), savedBox = small.box(kWhite, 40);
  ASSERT_TRUE(shownBox && savedBox);
  EXPECT_NEAR(savedBox->x, shownBox->x, 1.5);
  EXPECT_NEAR(savedBox->y, shownBox->y, 1.5);
  EXPECT_NEAR(savedBox->right(), shownBox->right(), 1.5);
  EXPECT_NEAR(savedBox->bottom(), shownBox->bottom(), 1.5);
}

// A host asking for the screen's resolution gets the composite area as the monitor
// shows it.
TEST_F(ComposerOutputE2E, TheScreenResolutionSettingSavesTheCompositeAreaAsShown) {
  writeCircle(folder / "wide.png", 2400, 1600, 400);
  start({composition(R"([{"imageURL": "wide.png"}])").string(), "--no-video", "--output-resolution",
         "screen"});
  const Picture saved = Picture::load(saveAndWait());
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved.width, composite.width);
  EXPECT_EQ(saved.height, composite.height);
}

// The video of a composition is made at the saved picture's size.
TEST_F(ComposerOutputE2E, TheVideoIsMadeAtThePicturesResolution) {
  writeCircle(folder / "wide.png", 2400, 1600, 400);
  start({composition(R"([{"imageURL": "wide.png"}])").string()});
  auto icons = barIcons();
  ASSERT_GE(icons.size(), 2u);
  desktop.click(icons[0].centreX(), icons[0].centreY());  // save: picture or video?
  ASSERT_TRUE(waitFor([&] { return !desktop.popups().empty(); }, 5)) << "the list";
  Desktop::pause(0.7);
  const Rect list = desktop.popups().back();
  desktop.click(list.centreX(), list.y + list.height * 3 / 4);  // the video row
  ASSERT_TRUE(waitFor([&] { return !visibleFiles(videos(), ".mp4").empty(); }, 60));
  const auto video = visibleFiles(videos(), ".mp4").front();
  const std::string info = run("gst-discoverer-1.0 '" + video.string() + "' 2>&1");
  EXPECT_NE(info.find("Width: 1600"), std::string::npos) << info;
  EXPECT_NE(info.find("Height: 1600"), std::string::npos) << info;
}

// Rotate, then a filter slider: the picture stays turned, the brand mark stays upright
// in its bottom right corner, on the screen and in the saved picture.
TEST_F(ComposerOutputE2E, ATurnSurvivesAFilterChangeAndTheWatermarkStaysUpright) {
  writeQuarters(folder / "quarters.png", 1200);
  writeMark(folder / "mark.png");
  start({composition(R"([{"imageURL": "quarters.png"}])",
                     R"(, "watermarkImage": {"watermarkImage": "mark.png",
          "alignment": "bottom-right", "marginPercent": 3, "widthPercent": 30})")
             .string(),
         "--no-video"});
  const int side = composite.width;
  // The mark: 30 % of the side wide, a quarter of that tall, 3 % in from the corner.
  const int markW = side * 30 / 100, markH = markW / 4, margin = side * 3 / 100;
  const Rect markBox{side - margin - markW + 3, side - margin - markH + 3, markW - 6, markH - 6};
  const Rect topRight{side - margin - markW + 3, margin + 3, markW - 6, markH - 6};
  auto corners = [&](const Picture& p, int s) {
    const int q = s / 8;
    return std::array<RGB, 4>{p.at(q, q), p.at(s - q, q), p.at(q, s - q), p.at(s - q, s - q)};
  };

  auto icons = barIcons();
  ASSERT_EQ(icons.size(), 3u);  // save, share, rotate
  desktop.click(icons[2].centreX(), icons[2].centreY());
  // A quarter turn to the left: the top right quarter (green) comes to the top left.
  ASSERT_TRUE(waitFor([&] { return corners(shownComposite(), side)[0].near(kQuarter[1], 14); }, 3));

  const Picture turned = shownComposite();
  EXPECT_GT(turned.count(markBox, kWhite, 30), markBox.width * markBox.height * 8 / 10)
      << "the mark stays in its corner when the picture turns";
  EXPECT_LT(turned.count(topRight, kWhite, 30), topRight.width * topRight.height / 20)
      << "the mark does not turn with the picture";

  ASSERT_NO_FATAL_FAILURE(chooseTool(filter));
  const auto sliders = thumbs();
  ASSERT_GE(sliders.size(), 3u);
  const RGB before = corners(shownComposite(), side)[0];
  dragThumb(sliders[0], 60);  // brightness up
  const Picture screen = shownComposite();
  const auto shown = corners(screen, side);
  EXPECT_GT(shown[0].brightness(), before.brightness() + 8) << "the filter took effect";
  EXPECT_GT(shown[0].g, shown[0].r + 40) << "still turned: green at the top left";
  EXPECT_GT(shown[3].b, shown[3].r + 40) << "blue (from the bottom left) at the bottom right";
  EXPECT_GT(screen.count(markBox, kWhite, 30), markBox.width * markBox.height * 8 / 10)
      << "the mark in its corner";
  EXPECT_LT(screen.count(topRight, kWhite, 30), topRight.width * topRight.height / 20)
      << "no mark turned into another corner";

  const Picture saved = Picture::load(saveAndWait(), side);
  ASSERT_TRUE(saved);
  const auto kept = corners(saved, side);
  EXPECT_GT(kept[0].g, kept[0].r + 40);
  EXPECT_GT(kept[3].b, kept[3].r + 40);
  EXPECT_GT(saved.count(markBox, kWhite, 30), markBox.width * markBox.height * 8 / 10);
  EXPECT_LT(saved.count(topRight, kWhite, 30), topRight.width * topRight.height / 20);
}

// A dark picture blurred as far as the slider goes keeps dark edges: no light band of
// the window's background shows through along them, on the screen or in the file.
TEST_F(ComposerOutputE2E, BlurKeepsThePicturesEdges) {
  writePNG(folder / "dark.png", 1200, 1200, [](cairo_t* cr) {
    cairo_set_source_rgb(cr, 30 / 255.0, 40 / 255.0, 60 / 255.0);
    cairo_paint(cr);
  });
  start({composition(R"([{"imageURL": "dark.png"}])").string(), "--no-video"});
  ASSERT_NO_FATAL_FAILURE(chooseTool(blur));
  const auto sliders = thumbs();
  ASSERT_FALSE(sliders.empty()) << "the blur slider";
  dragThumb(sliders[0], composite.width);
  const int side = composite.width;
  const Rect left{0, side / 4, 3, side / 2}, bottom{side / 4, side - 3, side / 2, 3};
  // Inside the picture, left of the text block (which takes the middle 75 %).
  const Rect middle{20, side / 4, 10, side / 2};
  for (const auto& [name, picture] : std::vector<std::pair<std::string, Picture>>{
           {"screen", shownComposite()}, {"saved", Picture::load(saveAndWait(), side)}}) {
    ASSERT_TRUE(picture) << name;
    const int inside = picture.mean(middle).brightness();
    EXPECT_NEAR(picture.mean(left).brightness(), inside, 4) << name << ": left edge";
    EXPECT_NEAR(picture.mean(bottom).brightness(), inside, 4) << name << ": bottom edge";
  }
}

// A 4096 x 4096 picture: the blur slider, dragged a step at a time as a user does, blurs
// what the screen shows (the screen works on a copy at its own size, with the blur's
// radius, which is in the picture's pixels, scaled to the copy), and the saved picture is
// the whole 4096 pixels on a side, blurred as the screen showed it.
TEST_F(ComposerOutputE2E, ALargePictureFollowsTheSliderAndSavesAtItsOwnResolution) {
  writeQuarters(folder / "large.png", 4096);
  start({composition(R"([{"imageURL": "large.png"}])").string(), "--no-video"});
  const int side = composite.width;
  // Across the edge between the top quarters, in a row above the text: sharp, the two
  // colours side by side; blurred, the pixels next to the edge mix them.
  const int row = side / 8, edge = side / 2;
  auto contrast = [&](const Picture& p) {
    return std::abs(p.at(edge - 2, row).r - p.at(edge + 1, row).r);
  };
  const int sharp = contrast(shownComposite());
  EXPECT_GT(sharp, 120) << "red beside green before the blur";

  ASSERT_NO_FATAL_FAILURE(chooseTool(blur));
  const auto sliders = thumbs();
  ASSERT_FALSE(sliders.empty()) << "the blur slider";
  const Rect thumb = sliders[0];
  // As far as the slider goes, in many small movements: each one a step the screen filters.
  desktop.drag(thumb.centreX(), thumb.centreY(), thumb.centreX() + side, thumb.centreY(), 40);
  Desktop::pause(0.6);
  const Picture screen = shownComposite();
  const int blurred = contrast(screen);
  // A 20 pixel blur of the 4096 picture is about 2 pixels on the screen's copy.
  EXPECT_LT(blurred, sharp * 3 / 4) << "the screen shows the blur";

  const fs::path saved = saveAndWait();
  const Picture full = Picture::load(saved);
  ASSERT_TRUE(full) << saved;
  EXPECT_EQ(full.width, 4096);
  EXPECT_EQ(full.height, 4096);
  // At full resolution the edge is blurred over tens of pixels.
  EXPECT_LT(std::abs(full.at(2048 - 5, 512).r - full.at(2048 + 4, 512).r), sharp / 3)
      << "the saved picture is blurred at its own resolution";
  // Scaled to the screen's size, the saved picture is what the screen showed.
  const Picture small = Picture::load(saved, side);
  EXPECT_NEAR(contrast(small), blurred, 25);
  const Rect top{0, 0, side, side / 4};
  EXPECT_LT(meanDifference(small, screen, top), 6.0);
}

}  // namespace
