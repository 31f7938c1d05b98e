// Colours and style values: hex colours read and written, colour equality and hashing,
// CSS property values, number texts and alignments.
#include <zampora/color.h>
#include <zampora/image.h>
#include <zampora/style.h>

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_set>

using namespace zampora;

namespace {

// ASSERT_TRUE returns only from this helper, so a missing colour ends these checks but the calling
// test carries on. The component indices run red, green, blue, then alpha.
void expectRGBA(const std::optional<Color>& c, double r, double g, double b, double a) {
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->colorSpace(), ColorSpace::rgb);
  EXPECT_DOUBLE_EQ(c->component(0), r);
  EXPECT_DOUBLE_EQ(c->component(1), g);
  EXPECT_DOUBLE_EQ(c->component(2), b);
  EXPECT_DOUBLE_EQ(c->component(3), a);
}

}  // namespace

// Eight digits read as RRGGBBAA. Six digits get full alpha. Three digits each double and take
// "ff", so "abc" equals "aabbccff". Every '#' is dropped, not only a leading one, so "#E#E#E"
// becomes "EEE" and then EEEEEE.
TEST(ColorWithHex, ReadsThreeSixAndEightDigits) {
  expectRGBA(Color::colorWithHex("#7cb55d"), 124 / 255.0, 181 / 255.0, 93 / 255.0, 1);
  EXPECT_EQ(Color::colorWithHex("#7cb55d"), Color::colorWithHex("7CB55D"));
  EXPECT_EQ(Color::colorWithHex("abc"), Color::colorWithHex("aabbccff"));
  expectRGBA(Color::colorWithHex("#80FF0000"), 128 / 255.0, 1, 0, 0);
  expectRGBA(Color::colorWithHex("##EEEEEE"), 238 / 255.0, 238 / 255.0, 238 / 255.0, 1);
  expectRGBA(Color::colorWithHex("#E#E#E"), 238 / 255.0, 238 / 255.0, 238 / 255.0, 1);
}

// After the '#' characters go, only lengths 3, 6 and 8 are accepted. "zzzzzz" has a valid length
// but fails because no hex digit is read at its start.
TEST(ColorWithHex, RejectsOtherLengthsAndLeadingNonDigits) {
  for (const char* text : {"12345", "", "#", "1234567", "123456789", "zz"}) {
    EXPECT_FALSE(Color::colorWithHex(text).has_value()) << text;
  }
  EXPECT_FALSE(Color::colorWithHex("zzzzzz").has_value());  // no digit at the start
  // Multi-byte letters count as one character each: three characters, but no digits.
  EXPECT_FALSE(Color::colorWithHex("\xC3\xA9\xC3\xA9\xC3\xA9").has_value());
}

// Reading stops at the first non-hex character. The digits read so far fill the low bytes of
// RRGGBBAA, and the higher bytes stay zero.
TEST(ColorWithHex, DigitsThatStopEarlyAlignRight) {
  // "12zzzz" + "ff": only 0x12 is read, so it lands in the alpha byte.
  expectRGBA(Color::colorWithHex("12zzzz"), 0, 0, 0, 0x12 / 255.0);
  // "abg" doubles to "aabbgg" + "ff": 0xaabb is read.
  expectRGBA(Color::colorWithHex("abg"), 0, 0, 0xaa / 255.0, 0xbb / 255.0);
}

// 0.5 * 255 = 127.5 rounds up to 128, written as 80. With alpha requested, the alpha byte is
// appended last.
TEST(ToHex, WritesUpperCaseComponentsRoundingHalvesAway) {
  EXPECT_EQ(Color::rgb(1, 0.5, 0).toHex(false), "FF8000");
  EXPECT_EQ(Color::rgb(1, 0.5, 0).toHex(true), "FF8000FF");
  EXPECT_EQ(Color::rgb(0, 0, 0, 0).toHex(true), "00000000");
  EXPECT_EQ(Color::colorWithHex("7cb55d")->toHex(false), "7CB55D");
  EXPECT_EQ(Color::colorWithHex("80FF0000")->toHex(true), "80FF0000");
}

// White, black and grey colours all give no text here, while an rgb colour such as red does.
TEST(ToHex, GreyScaleColoursHaveNoText) {
  EXPECT_FALSE(Color::white().toHex(false).has_value());
  EXPECT_FALSE(Color::black().toHex(true).has_value());
  EXPECT_FALSE(Color::grey(0.5).toHex().has_value());
  EXPECT_TRUE(Color::red().toHex().has_value());
}

// 2 * 255 = 510 is written as 1FE, three digits wide. -1/255 scales to -1, which the format writes
// as sixteen F digits.
TEST(ToHex, ComponentsOutsideTheRangeGiveOtherWidths) {
  EXPECT_EQ(Color::rgb(2, 0, 0).toHex(false), "1FE0000");
  // A negative number is printed as an unsigned long, as the format does.
  EXPECT_EQ(Color::rgb(-1.0 / 255, 0, 0).toHex(false), "FFFFFFFFFFFFFFFF0000");
}

// grey(1) and rgb(1, 1, 1) differ in colour space, so they are unequal and both stay in the set.
// The second white() is a duplicate, which leaves two entries.
TEST(Color, EqualityAndHashKeepTheColourSpace) {
  EXPECT_NE(Color::grey(1), Color::rgb(1, 1, 1));
  EXPECT_EQ(Color::rgb(0.1, 0.2, 0.3), Color::rgb(0.1, 0.2, 0.3));
  std::unordered_set<Color> set{Color::white(), Color::rgb(1, 1, 1), Color::white()};
  EXPECT_EQ(set.size(), 2u);
}

// Matching is exact, so case, underscores and trailing spaces all fail. The dir case's text is
// "direction", so "dir" is not recognised.
TEST(CSSProperty, RawValuesRoundTrip) {
  const std::pair<CSSProperty, const char*> table[] = {
      {CSSProperty::textAlign, "text-align"},
      {CSSProperty::fontSize, "font-size"},
      {CSSProperty::color, "color"},
      {CSSProperty::fontFamily, "font-family"},
      {CSSProperty::fontStyle, "font-style"},
      {CSSProperty::fontWeight, "font-weight"},
      {CSSProperty::lineHeight, "line-height"},
      {CSSProperty::letterSpacing, "letter-spacing"},
      {CSSProperty::opacity, "opacity"},
      {CSSProperty::marginTop, "margin-top"},
      {CSSProperty::marginLeft, "margin-left"},
      {CSSProperty::marginRight, "margin-right"},
      {CSSProperty::textShadow, "text-shadow"},
      {CSSProperty::maxWidth, "max-width"},
      {CSSProperty::dir, "direction"},
  };
  for (auto [property, name] : table) {
    EXPECT_EQ(rawValue(property), name);
    EXPECT_EQ(cssPropertyFromRawValue(name), property) << name;
  }
  for (const char* bad : {"dir", "Direction", "font_size", "", "text-align "}) {
    EXPECT_FALSE(cssPropertyFromRawValue(bad).has_value()) << bad;
  }
}

// The tags start at 100: 100 is left, 101 is center and 102 is right. Every other tag, 0 included,
// has no case.
TEST(Alignment, TagsMapToCases) {
  EXPECT_EQ(alignmentFromRawValue(100), Alignment::left);
  EXPECT_EQ(alignmentFromRawValue(101), Alignment::center);
  EXPECT_EQ(alignmentFromRawValue(102), Alignment::right);
  EXPECT_FALSE(alignmentFromRawValue(103).has_value());
  EXPECT_FALSE(alignmentFromRawValue(0).has_value());
  EXPECT_EQ(textAlignValue(Alignment::right), "right");
  EXPECT_EQ(rawValue(Alignment::center), 101);
}

// Values are cut toward zero, so 24.9 gives 24, -3.7 gives -3 and -0.5 gives "0", not "-0". Values
// past the 64-bit range, 2^63 included, clamp to its ends. NaN gives 0.
TEST(NumberTexts, WholeNumbersTruncateTowardZero) {
  const std::pair<double, const char*> table[] = {{24.9, "24"},
                                                  {-3.7, "-3"},
                                                  {0.99, "0"},
                                                  {-0.5, "0"},
                                                  {1e30, "9223372036854775807"},
                                                  {-1e30, "-9223372036854775808"},
                                                  {9.21e18, "9210000000000000000"},
                                                  {9223372036854775808.0, "9223372036854775807"},
                                                  {-9223372036854775808.0, "-9223372036854775808"},
                                                  {HUGE_VAL, "9223372036854775807"},
                                                  {-HUGE_VAL, "-9223372036854775808"},
                                                  {std::nan(""), "0"}};
  for (auto [value, text] : table) EXPECT_EQ(wholeNumberText(value), text) << value;
}

// Each float gets the shortest text that reads back to the same float, so 0.1f prints as "0.1".
// Whole values keep ".0". Below 1e-4, or at 2^24 = 16777216, the text switches to exponent form
// with at least two exponent digits.
TEST(NumberTexts, DecimalsAreShortestRoundTripFloats) {
  const std::pair<float, const char*> table[] = {{1.0f, "1.0"},
                                                 {0.5f, "0.5"},
                                                 {0.1f, "0.1"},
                                                 {0.7f, "0.7"},
                                                 {0.33333334f, "0.33333334"},
                                                 {1e-5f, "1e-05"},
                                                 {0.0001f, "0.0001"},
                                                 {0.00012f, "0.00012"},
                                                 {0.0f, "0.0"},
                                                 {-0.25f, "-0.25"},
                                                 {100.0f, "100.0"},
                                                 {1.5e-5f, "1.5e-05"},
                                                 {16777216.0f, "1.6777216e+07"},
                                                 {1234567.0f, "1234567.0"}};
  for (auto [value, text] : table) EXPECT_EQ(decimalText(value), text) << value;
}

TEST(RotatedLeft90, TurnsCounterClockwise) {
  // 300 x 200 with a red top edge row band and a blue left band.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 300, 200);
  // The test paints white, then a red band over rows 0–9 at full width, then a blue band over
  // columns 0–9 in rows 10–199.
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_rectangle(cr, 0, 0, 300, 10);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0, 0, 1);
  cairo_rectangle(cr, 0, 10, 10, 190);
  cairo_fill(cr);
  cairo_destroy(cr);
  // The test drops its own surface reference as soon as the image is made.
  auto image = Image::fromSurface(s, 1.0);
  cairo_surface_destroy(s);
  ASSERT_TRUE(image);
  // Turning left sends source (x, y) to (y, 299 - x). So pixel (3, 150) comes from source (149,
  // 3), which is red. Pixel (100, 296) comes from (3, 100), which is blue.
  auto turned = image->rotatedLeft90();
  ASSERT_TRUE(turned);
  EXPECT_EQ(turned->pixelWidth(), 200);
  EXPECT_EQ(turned->pixelHeight(), 300);
  EXPECT_EQ(turned->scale(), 1.0);
  // The lambda flushes before it reads raw memory. Rows step by stride, which can exceed width *
  // 4. Each ARGB32 pixel is one native 32-bit word, and the mask drops alpha to leave 0xRRGGBB.
  auto pixel = [&](int x, int y) {
    cairo_surface_flush(turned->surface());
    auto* data = cairo_image_surface_get_data(turned->surface());
    int stride = cairo_image_surface_get_stride(turned->surface());
    return reinterpret_cast<std::uint32_t*>(data + y * stride)[x] & 0xFFFFFF;
  };
  // The former top edge is now the left edge, the former left edge the bottom edge.
  EXPECT_EQ(pixel(3, 150), 0xFF0000u);
  EXPECT_EQ(pixel(100, 296), 0x0000FFu);
  EXPECT_EQ(pixel(196, 150), 0xFFFFFFu);
  EXPECT_EQ(pixel(100, 3), 0xFFFFFFu);
}

// At scale 2, 300 x 200 pixels is 150 x 100 points. The turned image is 100 x 150 at scale 1,
// which halves the pixel count on each side.
TEST(RotatedLeft90, UsesScaleOneAtThePointSize) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 300, 200);
  auto image = Image::fromSurface(s, 2.0);
  cairo_surface_destroy(s);
  auto turned = image->rotatedLeft90();
  EXPECT_EQ(turned->pixelWidth(), 100);
  EXPECT_EQ(turned->pixelHeight(), 150);
  EXPECT_EQ(turned->scale(), 1.0);
}
