// The composer's saved picture against zampora-render's picture of the same composition:
// the real zampora-composer is styled through its own controls by pointer and keyboard
// events, saves its full-size picture (Save) and the composition (Ctrl+E), and
// zampora-render draws that file. Both pictures must break the text into the lines seen
// on the pair, put the text in the same box (within 0.5 % of the width) and differ by at
// most 2/255 on average. Each case prints its figures and keeps both pictures side by side in
// E2E_OUTPUT_DIR/parity/<case>.png.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "composer_app.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;
using nlohmann::json;

// A PNG file's pixels, 0x00RRGGBB.
struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t at(int x, int y) const {
    return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
  }
};

Picture readPng(const fs::path& path) {
  Picture p;
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    cairo_surface_flush(s);
    p.width = cairo_image_surface_get_width(s);
    p.height = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    p.pixels.resize(static_cast<size_t>(p.width) * static_cast<size_t>(p.height));
    for (int y = 0; y < p.height; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(
          data + static_cast<size_t>(y) * static_cast<size_t>(stride));
      for (int x = 0; x < p.width; ++x) {
        p.pixels[static_cast<size_t>(y) * static_cast<size_t>(p.width) + static_cast<size_t>(x)] =
            row[x] & 0xFFFFFF;
      }
    }
  }
  cairo_surface_destroy(s);
  return p;
}

// The sum of the three channels' absolute differences.
int difference(std::uint32_t a, std::uint32_t b) {
  int sum = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    sum += std::abs(static_cast<int>((a >> shift) & 255) - static_cast<int>((b >> shift) & 255));
  }
  return sum;
}

// The mean absolute difference per channel over the whole picture, 0...255.
double meanDifference(const Picture& a, const Picture& b) {
  if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return 255;
  double sum = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) sum += difference(a.pixels[i], b.pixels[i]);
  return sum / (3.0 * static_cast<double>(a.pixels.size()));
}

// Where the text is: the pixels that differ clearly from the same picture drawn without
// its text. Its lines are the runs of rows holding at least a tenth of the fullest
// row's ink (the few descenders and ascenders between lines stay below). Chinese or
// Japanese lines can touch: a run as tall as several lines of `pitch` pixels is cut at
// the rows of least ink near where one line gives way to the next.
struct Box {
  int left = 0, top = 0, right = -1, bottom = -1;
};
struct TextInk {
  Box box{1 << 30, 1 << 30, -1, -1};
  std::vector<Box> lines;
};

TextInk inkOf(const Picture& picture, const Picture& background, double pitch) {
  constexpr int kInk = 120;
  TextInk ink;
  std::vector<int> perRow(static_cast<size_t>(picture.height), 0);
  int fullest = 0;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      if (difference(picture.at(x, y), background.at(x, y)) <= kInk) continue;
      ++perRow[static_cast<size_t>(y)];
      ink.box.left = std::min(ink.box.left, x);
      ink.box.right = std::max(ink.box.right, x);
      ink.box.top = std::min(ink.box.top, y);
      ink.box.bottom = std::max(ink.box.bottom, y);
    }
    fullest = std::max(fullest, perRow[static_cast<size_t>(y)]);
  }
  const int threshold = std::max(1, fullest / 10);
  for (int y = 0; y < picture.height;) {
    if (perRow[static_cast<size_t>(y)] < threshold) {
      ++y;
      continue;
    }
    Box line{picture.width, y, -1, y};
    for (; y < picture.height && perRow[static_cast<size_t>(y)] >= threshold; ++y) {
      line.bottom = y;
      for (int x = 0; x < picture.width; ++x) {
        if (difference(picture.at(x, y), background.at(x, y)) <= kInk) continue;
        line.left = std::min(line.left, x);
        line.right = std::max(line.right, x);
      }
    }
    ink.lines.push_back(line);
  }
  // A line whose capitals, dots or ascenders stand above the rest comes out in pieces a
  // few rows apart: pieces closer than a quarter of the typical line's height are one,
  // and what is left lower than that is a speck, not a line.
  if (ink.lines.empty()) return ink;
  std::vector<int> heights;
  for (const Box& l : ink.lines) heights.push_back(l.bottom - l.top + 1);
  std::nth_element(heights.begin(), heights.begin() + static_cast<long>(heights.size() / 2),
                   heights.end());
  const int typical = heights[heights.size() / 2];
  std::vector<Box> joined{ink.lines.front()};
  for (size_t i = 1; i < ink.lines.size(); ++i) {
    Box& last = joined.back();
    const Box& next = ink.lines[i];
    if (next.top - last.bottom <= typical / 4) {
      last = {std::min(last.left, next.left), last.top, std::max(last.right, next.right),
              next.bottom};
    } else {
      joined.push_back(next);
    }
  }
  std::erase_if(joined, [&](const Box& l) { return l.bottom - l.top + 1 < typical / 4; });
  ink.lines.clear();
  for (const Box& run : joined) {
    const int height = run.bottom - run.top + 1;
    const int count = static_cast<int>(std::lround(height / pitch));
    if (height < 1.5 * pitch || count < 2) {
      ink.lines.push_back(run);
      continue;
    }
    std::vector<int> cuts{run.top};
    const int reach = static_cast<int>(pitch / 3);
    for (int k = 1; k < count; ++k) {
      const int expected = run.top + static_cast<int>(std::lround(k * height / double(count)));
      int cut = expected;
      for (int y = expected - reach; y <= expected + reach; ++y) {
        if (y > cuts.back() && y < run.bottom &&
            perRow[static_cast<size_t>(y)] < perRow[static_cast<size_t>(cut)]) {
          cut = y;
        }
      }
      cuts.push_back(cut);
    }
    cuts.push_back(run.bottom + 1);
    for (size_t k = 0; k + 1 < cuts.size(); ++k) {
      Box line{picture.width, cuts[k], -1, cuts[k + 1] - 1};
      for (int y = line.top; y <= line.bottom; ++y) {
        for (int x = 0; x < picture.width; ++x) {
          if (difference(picture.at(x, y), background.at(x, y)) <= kInk) continue;
          line.left = std::min(line.left, x);
          line.right = std::max(line.right, x);
        }
      }
      ink.lines.push_back(line);
    }
  }
  return ink;
}

std::string describe(const Box& b) {
  return "[" + std::to_string(b.left) + "," + std::to_string(b.top) + " - " +
         std::to_string(b.right) + "," + std::to_string(b.bottom) + "]";
}

// The largest distance between two boxes' edges.
int edgeDistance(const Box& a, const Box& b) {
  return std::max({std::abs(a.left - b.left), std::abs(a.right - b.right), std::abs(a.top - b.top),
                   std::abs(a.bottom - b.bottom)});
}

// Both pictures side by side at half their size, for the docs.
void writeSideBySide(const fs::path& left, const fs::path& right, const fs::path& out) {
  cairo_surface_t* a = cairo_image_surface_create_from_png(left.c_str());
  cairo_surface_t* b = cairo_image_surface_create_from_png(right.c_str());
  const int w = cairo_image_surface_get_width(a) / 2, h = cairo_image_surface_get_height(a) / 2;
  const int gap = 12;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 2 * w + gap, h);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  int x = 0;
  for (cairo_surface_t* p : {a, b}) {
    cairo_save(cr);
    cairo_translate(cr, x, 0);
    cairo_scale(cr, 0.5, 0.5);
    cairo_set_source_surface(cr, p, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
    x += w + gap;
  }
  cairo_destroy(cr);
  cairo_surface_write_to_png(s, out.c_str());
  for (cairo_surface_t* p : {a, b, s}) cairo_surface_destroy(p);
}

// One thing the user does in the composer.
enum class Do {
  font,          // the font list's row `n`
  bold,          // the bold button (a toggle)
  italic,        // the italic button
  size,          // the size slider's thumb dragged by `n` pixels
  black,         // the black swatch of the colour tool
  customColour,  // the custom colour field at (`n` %, `m` %) of its size
  align,         // alignment button `n` (left, centre, right)
  lineHeight,    // the line height slider dragged by `n`
  boxWidth,      // the text width slider dragged by `n`
  wordBlack,     // word colour: the black swatch, then the word at (`n` %, `m` %) of the
                 // composite area clicked
  shadow,        // shadow button `n` (none, shadow, glow)
  brightness,    // the filter tool's first slider dragged by `n`
  contrast,      // its second
  blur,          // the blur slider dragged by `n`
  rotate,        // the picture turned a quarter
  move,          // the text dragged by (`n`, `m`)
};
struct Step {
  Do what;
  int n = 0, m = 0;
};

struct Case {
  const char* name;
  size_t lines;  // passage and reference, as seen on the pair
  // The composition the composer opens: its text, reference and fonts; the look comes
  // from the steps.
  std::string text, reference;
  std::vector<std::string> families;  // given by name; "DejaVu Serif" comes by its file
  bool rtl = false;
  std::vector<Step> steps;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const std::string kLatin =
    "Every evening the light leaves the hills slowly, as if it wanted to be remembered.";

const std::vector<Case> kCases = {
    // The example as it opens: a bold made by the page from the serif's only face,
    // centred.
    {"serif-bold-centred", 5, kLatin, "Evening Notes 4:12", {"DejaVu Sans"}, false, {}},
    // Sans, black, left, glow, a brighter picture, moved near the top left corner.
    {"sans-black-left-glow",
     6,
     kLatin,
     "Evening Notes 4:12",
     {"DejaVu Sans"},
     false,
     {{Do::font, 1},
      {Do::black},
      {Do::align, 0},
      {Do::shadow, 2},
      {Do::brightness, 50},
      {Do::move, -40, -70}}},
    // Larger regular serif on the right, a shadow, one word in a colour of its own, a
    // turned and slightly blurred picture, moved near the right edge.
    {"serif-right-shadow-word-colour",
     6,
     kLatin,
     "Evening Notes 4:12",
     {"DejaVu Sans"},
     false,
     {{Do::rotate},
      {Do::bold},
      {Do::size, 40},
      {Do::align, 2},
      {Do::shadow, 1},
      {Do::wordBlack, 50, 35},
      {Do::blur, 30},
      {Do::move, 35, 40}}},
    // Arabic from right to left in a custom colour, italic, smaller, near the bottom.
    {"arabic-custom-colour",
     4,
     "في كل مساء يغادر الضوء التلال ببطء، كأنه يريد أن يبقى في الذاكرة.",
     "ملاحظات المساء ٤:١٢",
     {"Noto Sans Arabic"},
     true,
     {{Do::font, 1},
      {Do::customColour, 45, 30},
      {Do::size, -30},
      {Do::lineHeight, 30},
      {Do::contrast, 40},
      {Do::move, 0, 120}}},
    // Chinese, bold from its own bold face, centred in a narrower box, glow.
    {"chinese-narrow-glow",
     5,
     "每个傍晚，光慢慢地离开山丘，仿佛它希望被人记住。",
     "晚间笔记 4:12",
     {"Noto Sans CJK SC"},
     false,
     {{Do::font, 1}, {Do::boxWidth, -60}, {Do::shadow, 2}, {Do::move, 0, -50}}},
};

class ComposerParityE2E : public ComposerApp, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    ComposerApp::SetUp();
    folder = scratchWithExample();
  }

  // The composition the case opens: the example's picture, mark and serif (by its
  // file, so its bold is the page's own), with the case's text and fonts.
  fs::path writeComposition(const Case& c) {
    json design = json::parse(std::ifstream(folder / "example.json"));
    design["text"] = c.text;
    design["reference"] = c.reference;
    design["rtl"] = c.rtl;
    json fonts = json::array();
    fonts.push_back(design["fonts"][0]);
    for (const auto& family : c.families) {
      fonts.push_back({{"title", family}, {"fontFamily", family}});
    }
    design["fonts"] = fonts;
    const fs::path path = folder / "design.json";
    std::ofstream(path) << design.dump(2);
    return path;
  }

  // The rows of dark text in the panel (the font list), top to bottom.
  std::vector<int> textRows() {
    const Screenshot shot = desktop.screenshot();
    std::vector<int> rows;
    int start = -1;
    for (int y = panels.y; y <= panels.bottom(); ++y) {
      int dark = 0;
      for (int x = panels.x; y < panels.bottom() && x < panels.right(); ++x) {
        if (shot.at(x, y).brightness() < 80) ++dark;
      }
      if (dark > 0 && start < 0) start = y;
      if (dark == 0 && start >= 0) {
        rows.push_back((start + y) / 2);
        start = -1;
      }
    }
    return rows;
  }
  void clickSwatch(RGB colour) {
    const auto found = blobs(desktop.screenshot(), panels, colour, 2, 400);
    ASSERT_FALSE(found.empty()) << "the swatch";
    desktop.click(found[0].centreX(), found[0].centreY());
    Desktop::pause(0.6);
  }
  // The custom colour's field: the strongly coloured pixels of the panel's left part.
  Rect colourField() {
    const Screenshot shot = desktop.screenshot();
    Rect r{panels.right(), panels.bottom(), 0, 0};
    int right = -1, bottom = -1;
    for (int y = panels.y; y < panels.bottom(); ++y) {
      for (int x = panels.x; x < panels.x + panels.width * 7 / 10; ++x) {
        const RGB p = shot.at(x, y);
        if (std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b}) < 120) continue;
        r.x = std::min(r.x, x), r.y = std::min(r.y, y);
        right = std::max(right, x), bottom = std::max(bottom, y);
      }
    }
    r.width = right - r.x;
    r.height = bottom - r.y;
    return r;
  }
  // The text's letters: the brightest or darkest pieces of the composite area.
  Rect someLetter() {
    const Screenshot shot = desktop.screenshot();
    for (RGB colour : {kWhite, kBlack}) {
      const auto found = blobs(shot, textRegion(), colour, 40, 10);
      if (!found.empty()) return found[found.size() / 2];
    }
    return {};
  }

  void perform(const Step& step) {
    switch (step.what) {
      case Do::font: {
        ASSERT_NO_FATAL_FAILURE(chooseTool(font));
        const auto rows = textRows();
        ASSERT_GT(rows.size(), static_cast<size_t>(step.n)) << "the font list's rows";
        desktop.click(panels.x + 80, rows[static_cast<size_t>(step.n)]);
        Desktop::pause(0.8);
        break;
      }
      case Do::bold:
      case Do::italic:
        ASSERT_NO_FATAL_FAILURE(chooseTool(fontSize));
        ASSERT_NO_FATAL_FAILURE(clickButton(step.what == Do::bold ? 0 : 1));
        break;
      case Do::size:
        ASSERT_NO_FATAL_FAILURE(chooseTool(fontSize));
        ASSERT_NO_FATAL_FAILURE(dragSlider(0, step.n));
        break;
      case Do::black:
        ASSERT_NO_FATAL_FAILURE(chooseTool(colour));
        ASSERT_NO_FATAL_FAILURE(clickSwatch(kBlack));
        break;
      case Do::customColour: {
        ASSERT_NO_FATAL_FAILURE(chooseTool(colour));
        // The third swatch, the spectrum, opens the custom colour.
        const auto swatches = blobs(desktop.screenshot(), panels, kBlack, 2, 400);
        ASSERT_FALSE(swatches.empty());
        desktop.click(swatches[0].centreX() + (swatches[0].width + 12), swatches[0].centreY());
        Desktop::pause(0.8);
        const Rect field = colourField();
        ASSERT_GT(field.width, 100) << "the custom colour's field";
        desktop.click(field.x + field.width * step.n / 100, field.y + field.height * step.m / 100);
        Desktop::pause(0.8);
        break;
      }
      case Do::align:
        ASSERT_NO_FATAL_FAILURE(chooseTool(alignment));
        ASSERT_NO_FATAL_FAILURE(clickButton(static_cast<size_t>(step.n)));
        break;
      case Do::lineHeight:
      case Do::boxWidth:
        ASSERT_NO_FATAL_FAILURE(chooseTool(alignment));
        ASSERT_NO_FATAL_FAILURE(dragSlider(step.what == Do::lineHeight ? 0 : 1, step.n));
        break;
      case Do::wordBlack:
        ASSERT_NO_FATAL_FAILURE(chooseTool(wordColour));
        ASSERT_NO_FATAL_FAILURE(clickSwatch(kBlack));
        desktop.click(composite.x + composite.width * step.n / 100,
                      composite.y + composite.height * step.m / 100);
        Desktop::pause(0.8);
        break;
      case Do::shadow:
        ASSERT_NO_FATAL_FAILURE(chooseTool(shadow));
        ASSERT_NO_FATAL_FAILURE(clickButton(static_cast<size_t>(step.n)));
        break;
      case Do::brightness:
      case Do::contrast:
        ASSERT_NO_FATAL_FAILURE(chooseTool(filter));
        ASSERT_NO_FATAL_FAILURE(dragSlider(step.what == Do::brightness ? 0 : 1, step.n));
        break;
      case Do::blur:
        ASSERT_NO_FATAL_FAILURE(chooseTool(blur));
        ASSERT_NO_FATAL_FAILURE(dragSlider(0, step.n));
        break;
      case Do::rotate: {
        ASSERT_NO_FATAL_FAILURE(chooseTool(picture));
        const auto icons = barIcons();
        ASSERT_EQ(icons.size(), 3u);  // save, share, rotate
        desktop.click(icons[2].centreX(), icons[2].centreY());
        Desktop::pause(0.8);
        break;
      }
      case Do::move: {
        const Rect letter = someLetter();
        ASSERT_GT(letter.width, 0) << "the text's letters";
        desktop.drag(letter.centreX(), letter.centreY(), letter.centreX() + step.n,
                     letter.centreY() + step.m, 25);
        Desktop::pause(0.8);
        break;
      }
    }
  }

  // Whether two screenshots of the composite area 0.4 s apart came out the same within
  // `seconds`.
  bool compositeSettles(double seconds) {
    auto pixels = [&] {
      const Screenshot shot = desktop.screenshot();
      std::vector<int> out;
      out.reserve(static_cast<size_t>(composite.width * composite.height));
      for (int y = composite.y; y < composite.bottom(); ++y) {
        for (int x = composite.x; x < composite.right(); ++x) {
          const RGB p = shot.at(x, y);
          out.push_back(p.r << 16 | p.g << 8 | p.b);
        }
      }
      return out;
    };
    auto last = pixels();
    return waitFor(
        [&] {
          Desktop::pause(0.4);
          auto now = pixels();
          const bool same = now == last;
          last = std::move(now);
          return same;
        },
        seconds);
  }

  fs::path folder;
};

TEST_P(ComposerParityE2E, TheSavedPictureAndTheRenderersPictureOfTheSavedFileAgree) {
  const Case& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(start({writeComposition(c).string(), "--no-video"}));
  for (const Step& step : c.steps) ASSERT_NO_FATAL_FAILURE(perform(step));
  desktop.moveTo(window.right() + 50, window.y + 10);
  Desktop::pause(0.5);
  // On a busy machine the page may still be laying the last change out: the save takes
  // what the page shows, so it waits until the composite area has stopped changing.
  ASSERT_TRUE(compositeSettles(10)) << "the composite area kept changing";

  const fs::path saved = saveAndWait();
  ASSERT_FALSE(saved.empty()) << output();
  const fs::path design = folder / "Zampora.json";
  ASSERT_TRUE(saveTemplateAndWait(design)) << output();

  // The renderer's picture, and the same composition without its text (both sections
  // fully faded) to tell the text's ink from the picture.
  const fs::path rendered = folder / "rendered.png", background = folder / "background.png";
  json file = json::parse(std::ifstream(design));
  ASSERT_TRUE(file["style"].is_object()) << file.dump(2);
  file["style"]["text"]["opacity"] = 0;
  file["style"]["reference"]["opacity"] = 0;
  std::ofstream(folder / "no-text.json") << file.dump(2);
  for (const auto& [config, out] :
       {std::pair{design, rendered}, std::pair{folder / "no-text.json", background}}) {
    const std::string command = std::string("'") + ZAMPORA_RENDER + "' '" + config.string() +
                                "' '" + out.string() + "' 2>&1; echo status $?";
    const std::string said = run(command);
    ASSERT_NE(said.find("status 0"), std::string::npos) << said;
  }

  const Picture composer = readPng(saved), renderer = readPng(rendered),
                empty = readPng(background);
  ASSERT_GT(composer.width, 0);
  ASSERT_EQ(composer.width, renderer.width);
  ASSERT_EQ(composer.height, renderer.height);
  ASSERT_EQ(empty.width, renderer.width);
  // The passage's line pitch in pixels, from the saved look.
  const double pitch = file["style"]["text"]["lineHeight"].get<double>() * composer.width /
                       file["style"]["pageWidth"].get<double>();
  const TextInk a = inkOf(composer, empty, pitch), b = inkOf(renderer, empty, pitch);
  const double mean = meanDifference(composer, renderer);
  const double bound = 0.005 * composer.width;
  const int boxDistance = edgeDistance(a.box, b.box);
  int lineDistance = 0;
  for (size_t i = 0; i < std::min(a.lines.size(), b.lines.size()); ++i) {
    lineDistance = std::max(lineDistance, edgeDistance(a.lines[i], b.lines[i]));
  }

  const fs::path sides = fs::path(E2E_OUTPUT_DIR) / "parity";
  fs::create_directories(sides);
  writeSideBySide(saved, rendered, sides / (std::string(c.name) + ".png"));
  std::printf(
      "parity %-32s lines %zu/%zu  box %s/%s (%d px apart, lines %d px, bound %.1f)  "
      "mean difference %.2f/255\n",
      c.name, a.lines.size(), b.lines.size(), describe(a.box).c_str(), describe(b.box).c_str(),
      boxDistance, lineDistance, bound, mean);

  std::string lines;
  for (const auto* ink : {&a, &b}) {
    for (const Box& l : ink->lines) lines += describe(l) + " ";
    lines += "\n";
  }
  EXPECT_EQ(a.lines.size(), c.lines) << "line count of the composer's picture\n" << lines;
  EXPECT_EQ(b.lines.size(), c.lines) << "line count of the renderer's picture\n" << lines;
  EXPECT_LE(boxDistance, bound) << describe(a.box) << " against " << describe(b.box);
  EXPECT_LE(lineDistance, bound) << "a line's extent differs\n" << lines;
  EXPECT_LE(mean, 2.0) << "mean difference over the picture";

  // A case that disagrees keeps its folder (both pictures at full size, the saved file and
  // the pictures it names), to be compared pixel by pixel and drawn again.
  if (HasFailure()) {
    const fs::path kept = sides / c.name;
    fs::remove_all(kept);
    fs::copy(folder, kept, fs::copy_options::recursive);
    fs::copy_file(saved, kept / "composer.png", fs::copy_options::overwrite_existing);
    std::printf("full-size pictures kept in %s\n", kept.c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(Compositions, ComposerParityE2E, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) {
                           std::string name = param.param.name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
