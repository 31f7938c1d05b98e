// Text beyond Latin: other scripts, Chinese and colour emoji drawn with real glyphs (not the
// boxes of hex digits drawn for characters no font has), right-to-left text laid right to
// left, and the list of characters that no installed font covers.
#include <zampora/config.h>
#include <zampora/fonts.h>
#include <zampora/headless_compositor.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_pictures.h"

using namespace zampora;
using namespace zampora::test;

namespace {

// White text on black: the shadow is black as well, so every lit pixel is the text's ink.
class WritingSystemsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZMPConfig::instance().resetToDefaults();
    setMainDisplayScale(1);
    // 1200 points wide: text at 100 pt.
    writeSolidPicture(dir / "black.png", 1200, 400, {0, 0, 0}, false);
    auto& c = ZMPConfig::instance();
    c.images = {ZMPImage(URL::fileURL(dir / "black.png"))};
    c.defaultFont = "DejaVu Sans";
  }
  void TearDown() override { ZMPConfig::instance().resetToDefaults(); }

  static Image render(const std::string& text) {
    return ZMPHeadlessCompositor::renderImage(text, "");
  }

  TempDir dir;
};

bool isInk(std::uint32_t p) { return red(p) > 100 || green(p) > 100 || blue(p) > 100; }

// How much of the ink box's row y (or column x) is ink.
double rowFill(const Image& image, const Box& b, int y) {
  int n = 0;
  for (int x = b.x0; x <= b.x1; ++x) n += isInk(pixel(image, x, y)) ? 1 : 0;
  return static_cast<double>(n) / b.width();
}
double columnFill(const Image& image, const Box& b, int x) {
  int n = 0;
  for (int y = b.y0; y <= b.y1; ++y) n += isInk(pixel(image, x, y)) ? 1 : 0;
  return static_cast<double>(n) / b.height();
}

// Whether the ink is framed as Pango's box for a character without a glyph: a rectangle
// whose four sides are full lines (within the two outermost pixels, for anti-aliasing).
bool framedLikeAMissingGlyph(const Image& image, const Box& b) {
  auto edge = [&](auto fill, int outer, int step) {
    return std::max(fill(outer), fill(outer + step)) > 0.85;
  };
  auto row = [&](int y) { return rowFill(image, b, y); };
  auto column = [&](int x) { return columnFill(image, b, x); };
  return edge(row, b.y0, 1) && edge(row, b.y1, -1) && edge(column, b.x0, 1) &&
         edge(column, b.x1, -1);
}

// Pixels clearly coloured (not white, grey or black): the emoji's own paint.
int colouredPixels(const Image& image) {
  int n = 0;
  for (int y = 0; y < image.pixelHeight(); ++y) {
    for (int x = 0; x < image.pixelWidth(); ++x) {
      std::uint32_t p = pixel(image, x, y);
      int hi = std::max({red(p), green(p), blue(p)});
      int lo = std::min({red(p), green(p), blue(p)});
      n += hi > 120 && hi - lo > 80 ? 1 : 0;
    }
  }
  return n;
}

// The line's ink split at its widest gap between columns with ink: its two words, left
// to right.
std::vector<Box> splitAtTheWidestGap(const Image& image) {
  const Box all = boxWhere(image, isInk);
  int last = all.x0;
  int gapStart = all.x0;
  int gapEnd = all.x0;
  for (int x = all.x0; x <= all.x1; ++x) {
    if (columnFill(image, all, x) == 0) continue;
    if (x - last > gapEnd - gapStart) {
      gapStart = last;
      gapEnd = x;
    }
    last = x;
  }
  return {Box{all.x0, all.y0, gapStart, all.y1}, Box{gapEnd, all.y0, all.x1, all.y1}};
}

}  // namespace

TEST_F(WritingSystemsTest, CharactersAreDrawnWithGlyphsNotBoxes) {
  struct Case {
    const char* name;
    std::string text;
    bool box;  // the hex box is expected (no font has the character)
  };
  const Case cases[] = {
      {"Chinese", "中", false},
      {"Japanese kana", "あ", false},
      {"Korean", "한", false},
      {"Devanagari", "क", false},
      {"Latin (the frame test itself)", "H", false},
      {"unassigned code point", "\u0378", true},
      {"private use, plane 16", "\U0010FFFD", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Image image = render(c.text);
    Box ink = boxWhere(image, isInk);
    ASSERT_FALSE(ink.empty());
    EXPECT_GT(ink.height(), 40);  // a glyph at 100 pt, not a speck
    EXPECT_EQ(framedLikeAMissingGlyph(image, ink), c.box);
  }
}

TEST_F(WritingSystemsTest, EmojiKeepTheirColours) {
  for (const char* emoji : {"😀", "🌍", "🍎"}) {
    SCOPED_TRACE(emoji);
    Image image = render(emoji);
    Box ink = boxWhere(image, isInk);
    ASSERT_FALSE(ink.empty());
    EXPECT_GT(ink.width(), 50);
    EXPECT_GT(colouredPixels(image), 1500);
    EXPECT_FALSE(framedLikeAMissingGlyph(image, ink));
  }
  // White text has no coloured pixels, and neither has a missing glyph's box.
  EXPECT_EQ(colouredPixels(render("Plain \U0010FFFD")), 0);
}

TEST_F(WritingSystemsTest, RightToLeftTextIsLaidRightToLeft) {
  // A narrow first word and a wide second one: which side the narrow one lands on shows
  // the direction the line was laid in.
  struct Case {
    const char* name;
    std::string text;
    bool rtl;
    bool firstWordOnTheRight;
  };
  const Case cases[] = {
      {"Arabic", "بي سسسسس", true, true},
      {"Hebrew", "לו שששששש", true, true},
      {"Latin", "ab mmmmmm", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ZMPConfig::instance().rtl = c.rtl;
    Image image = render(c.text);
    std::vector<Box> words = splitAtTheWidestGap(image);
    ASSERT_GT(words[1].x0 - words[0].x1, 20) << "a space between the words";
    const Box& narrow = words[0].width() < words[1].width() ? words[0] : words[1];
    EXPECT_EQ(&narrow == &words[1], c.firstWordOnTheRight);
    for (const Box& w : words) {
      // Each word's own ink, tight: real letters, not a box.
      Box word;
      for (int y = 0; y < image.pixelHeight(); ++y) {
        for (int x = w.x0; x <= w.x1; ++x) {
          if (!isInk(pixel(image, x, y))) continue;
          word.y0 = std::min(word.y0, y);
          word.y1 = std::max(word.y1, y);
        }
      }
      word.x0 = w.x0;
      word.x1 = w.x1;
      EXPECT_GT(word.height(), 30);
      EXPECT_FALSE(framedLikeAMissingGlyph(image, word));
    }
  }
}

TEST(CharactersWithoutGlyph, NamesEachMissingCharacterOnceInOrder) {
  struct Case {
    const char* name;
    std::string text;
    std::u32string missing;
  };
  const Case cases[] = {
      {"empty", "", U""},
      {"Latin", "Hello, world\nsecond line", U""},
      {"scripts and emoji", "中文 한국어 مرحبا שלום नमस्ते 😀🌍", U""},
      {"not valid UTF-8 (drawn as replacement characters)", "Caf\xC3 \xFF", U""},
      {"missing, repeated", "a \U0010FFFD b \u0378 \U0010FFFD\u0378", U"\U0010FFFD\u0378"},
      {"missing beside covered", "中\U000F0000😀", U"\U000F0000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(charactersWithoutGlyph(c.text, "DejaVu Sans"), c.missing);
    // The family asked for does not hide or add missing characters.
    EXPECT_EQ(charactersWithoutGlyph(c.text, "No Such Family"), c.missing);
  }
}
