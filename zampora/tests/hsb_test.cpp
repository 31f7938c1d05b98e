// Hue, saturation and brightness to and from RGB: the closed form, round trips, the ends
// of each range, greys and values that are no numbers.
#include "style/hsb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "hsb_reference.h"

using namespace zampora;
using zmptest::referenceRGB;
using zmptest::RGBd;

namespace {

void expectRGB(const Color& c, RGBd want) {
  const auto rgba = c.rgba();
  EXPECT_NEAR(rgba[0], want.r, 1e-12);
  EXPECT_NEAR(rgba[1], want.g, 1e-12);
  EXPECT_NEAR(rgba[2], want.b, 1e-12);
}

}  // namespace

TEST(HSB, ConversionsAgreeWithTheClosedFormAndGoBothWays) {
  const double cases[][3] = {{0, 1, 1},         {1, 1, 1},       {0.25, 0.75, 1}, {0.5, 0, 0.3},
                             {2.0 / 3, 1, 0.5}, {0.9, 0.4, 0.8}, {0.1, 1, 0},     {0.55, 0.2, 1},
                             {1.0 / 6, 1, 1},   {5.0 / 6, 1, 1}, {0.999, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c[0] << " " << c[1] << " " << c[2]);
    const Color colour = colorWithHSB(c[0], c[1], c[2]);
    expectRGB(colour, referenceRGB(c[0], c[1], c[2]));
    EXPECT_EQ(colour.rgba()[3], 1);
    const auto back = hsbaOf(colour);
    ASSERT_TRUE(back);
    EXPECT_NEAR(back->brightness, c[2], 1e-12);
    if (c[2] > 0) {
      EXPECT_NEAR(back->saturation, c[1], 1e-12);
    }
    if (c[2] > 0 && c[1] > 0) {
      EXPECT_NEAR(back->hue, std::fmod(c[0], 1.0), 1e-12);
    }
  }
}

TEST(HSB, HueWrapsSaturationAndBrightnessClampAlphaPasses) {
  // A full turn (360 degrees) and more is red again; a negative hue counts back.
  expectRGB(colorWithHSB(1, 1, 1), {1, 0, 0});
  expectRGB(colorWithHSB(2.25, 1, 1), referenceRGB(0.25, 1, 1));
  expectRGB(colorWithHSB(-0.25, 1, 1), referenceRGB(0.75, 1, 1));
  // Out of range saturation and brightness take the nearest end.
  expectRGB(colorWithHSB(0, 2, 1), {1, 0, 0});
  expectRGB(colorWithHSB(0, -1, 1), {1, 1, 1});
  expectRGB(colorWithHSB(0.3, 1, 7), referenceRGB(0.3, 1, 1));
  expectRGB(colorWithHSB(0.3, 1, -1), {0, 0, 0});
  // A hue that is no number is hue 0.
  expectRGB(colorWithHSB(std::nan(""), 1, 1), {1, 0, 0});
  expectRGB(colorWithHSB(std::numeric_limits<double>::infinity(), 1, 1), {1, 0, 0});
  EXPECT_EQ(colorWithHSB(0.5, 0.5, 0.5, 0.25).rgba()[3], 0.25);
  EXPECT_EQ(hsbaOf(Color::rgb(0, 0, 1, 0.4))->alpha, 0.4);
}

TEST(HSB, GreysHaveNoHueNorSaturation) {
  const struct {
    Color colour;
    double brightness;
  } greys[] = {{Color::white(), 1},
               {Color::black(), 0},
               {Color::grey(0.5), 0.5},
               {Color::rgb(0.3, 0.3, 0.3), 0.3}};
  for (const auto& g : greys) {
    SCOPED_TRACE(g.brightness);
    const auto split = hsbaOf(g.colour);
    ASSERT_TRUE(split);
    EXPECT_EQ(split->hue, 0);
    EXPECT_EQ(split->saturation, 0);
    EXPECT_EQ(split->brightness, g.brightness);
  }
}

TEST(HSB, ComponentsThatAreNoNumbersDoNotSplit) {
  EXPECT_FALSE(hsbaOf(Color::rgb(std::nan(""), 0, 0)));
  EXPECT_FALSE(hsbaOf(Color::rgb(0, std::numeric_limits<double>::infinity(), 0)));
  EXPECT_FALSE(hsbaOf(Color::rgb(0, 0, 0, std::nan(""))));
}
