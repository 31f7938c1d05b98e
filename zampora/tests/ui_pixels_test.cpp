// Picture filters, the picture cache's bookkeeping, decoding and the resource bundle.
#include <gtest/gtest.h>

#include <cairo.h>
#include <gio/gio.h>
#include <sys/resource.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include <zampora/config.h>

#include <zampora/budget_image_cache.h>
#include "picture/image_decode.h"
#include "picture/image_filters.h"
#include "platform/bundle.h"
#include "test_pictures.h"
#include "ui_test_support.h"

using namespace zampora;
using namespace zampora::platform;

namespace {

long peakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Pictures for the filters.

struct Picture {
  int width, height;
  std::vector<std::uint32_t> pixels;  // premultiplied ARGB32
  Image image() const {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_surface_flush(s);
    for (int y = 0; y < height; ++y) {
      std::memcpy(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s),
                  &pixels[static_cast<std::size_t>(y) * width],
                  4 * static_cast<std::size_t>(width));
    }
    cairo_surface_mark_dirty(s);
    auto image = Image::fromSurface(s, 1.0);
    cairo_surface_destroy(s);
    return *image;
  }
};

std::uint32_t premultiplied(unsigned a, unsigned r, unsigned g, unsigned b) {
  auto pre = [a](unsigned c) { return (c * a + 127) / 255; };
  return (a << 24) | (pre(r) << 16) | (pre(g) << 8) | pre(b);
}

Picture noisePicture(int width, int height) {
  std::mt19937 random(7);
  Picture p{width, height, {}};
  for (int i = 0; i < width * height; ++i) {
    p.pixels.push_back(
        premultiplied(random() % 256, random() % 256, random() % 256, random() % 256));
  }
  return p;
}

// Blocks of opaque red and blue, a clear quarter, a half-transparent grey corner and
// white diagonal lines: hard edges everywhere, between colours and against clear.
Picture edgePicture(int width, int height) {
  Picture p{width, height, {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint32_t v = (x / 7 + y / 5) % 2 ? 0xFFFF0000u : 0xFF0000FFu;
      if (x > width / 2 && y > height / 2) v = 0;
      if (x < width / 4 && y < height / 3) v = 0x80808080u;
      if ((x - y) % 13 == 0) v = 0xFFFFFFFFu;
      p.pixels.push_back(v);
    }
  }
  return p;
}

Picture gradientPicture(int width, int height) {
  Picture p{width, height, {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned r = x * 255 / (width - 1), g = y * 255 / (height - 1);
      p.pixels.push_back(premultiplied(255 - y * 128 / height, r, g, (r + g) / 2));
    }
  }
  return p;
}

struct ControlsCase {
  RGB in;
  double brightness, contrast, saturation;
  RGB out;
};

TEST(UIFilters, ColorControlsFormula) {
  const double lumaRed = 0.2126;
  const std::vector<ControlsCase> cases = {
      {{0.2, 0.4, 0.6}, 0, 1, 1, {0.2, 0.4, 0.6}},        // neutral
      {{0.5, 0.5, 0.5}, 0.1, 1, 1, {0.6, 0.6, 0.6}},      // brightness adds
      {{0.6, 0.4, 0.75}, 0, 2, 1, {0.7, 0.3, 1.0}},       // contrast about 0.5, clamped
      {{1, 0, 0}, 0, 1, 0, {lumaRed, lumaRed, lumaRed}},  // Rec. 709 luma
      {{0, 1, 0}, 0, 1, 0, {0.7152, 0.7152, 0.7152}},
      {{0.5, 0.5, 0.5}, 0, 1, 3, {0.5, 0.5, 0.5}},          // grey has no colour to boost
      {{1, 0, 0}, -0.2, 0.5, 0, {0.2563, 0.2563, 0.2563}},  // order: sat, bright, contrast
  };
  for (const auto& c : cases) {
    const RGB out = colorControlsPixel(c.in, c.brightness, c.contrast, c.saturation);
    EXPECT_NEAR(out.r, c.out.r, 1e-9);
    EXPECT_NEAR(out.g, c.out.g, 1e-9);
    EXPECT_NEAR(out.b, c.out.b, 1e-9);
  }
}

TEST(UIFilters, ColorControlsOnPremultipliedPixels) {
  // Half-transparent mid grey (premultiplied 0x40 of 0x80) brightened by 0.25.
  auto image = zmptest::solidImage(4, 4, 0x80404040u);
  auto out = colorControls(image.surface(), 0.25, 1, 1);
  const auto p = zmptest::pixelAt(out.get(), 1, 1);
  EXPECT_EQ(p >> 24, 0x80u);               // alpha untouched
  EXPECT_NEAR((p >> 16) & 0xFF, 0x60, 1);  // (0.5 + 0.25) * 0.5 * 255
  auto same = colorControls(image.surface(), 0, 1, 1);
  EXPECT_EQ(zmptest::pixelAt(same.get(), 2, 3), 0x80404040u);
  EXPECT_NE(same.get(), image.surface());
}

TEST(UIFilters, ColorControlsOnSurfacesFollowTheFormulaAtAnyAlpha) {
  // The surface version works on premultiplied components directly; it must agree with
  // the formula on straight colour, then premultiplied, to rounding.
  struct Settings {
    double brightness, contrast, saturation;
  };
  const std::vector<Settings> settings = {{0.1, 1.2, 0.8}, {-0.3, 0.5, 2.0}, {0.4, 3, 0}};
  const auto picture = noisePicture(16, 16);
  for (const auto& c : settings) {
    auto out = colorControls(picture.image().surface(), c.brightness, c.contrast, c.saturation);
    for (int i = 0; i < 16 * 16; ++i) {
      const std::uint32_t in = picture.pixels[i];
      const double a = in >> 24;
      const auto got = zmptest::pixelAt(out.get(), i % 16, i / 16);
      ASSERT_EQ(got >> 24, in >> 24);
      if (a == 0) continue;
      auto straight = [&](int shift) { return ((in >> shift) & 0xFF) / a; };
      const RGB want = colorControlsPixel({straight(16), straight(8), straight(0)}, c.brightness,
                                          c.contrast, c.saturation);
      EXPECT_NEAR((got >> 16) & 0xFF, want.r * a, 1.0) << i;
      EXPECT_NEAR((got >> 8) & 0xFF, want.g * a, 1.0) << i;
      EXPECT_NEAR(got & 0xFF, want.b * a, 1.0) << i;
    }
  }
}

TEST(UIFilters, GaussianBlurKeepsExtentAndFadesAtTheEdges) {
  auto image = zmptest::solidImage(40, 30, 0xFFFFFFFFu);
  auto same = gaussianBlur(image.surface(), 0);
  EXPECT_EQ(zmptest::pixelAt(same.get(), 0, 0), 0xFFFFFFFFu);

  auto blurred = gaussianBlur(image.surface(), 3);
  EXPECT_EQ(cairo_image_surface_get_width(blurred.get()), 40);
  EXPECT_EQ(cairo_image_surface_get_height(blurred.get()), 30);
  EXPECT_EQ(zmptest::pixelAt(blurred.get(), 20, 15), 0xFFFFFFFFu);  // far from the edges
  // Outside counts as clear: a corner keeps about a quarter, an edge about half.
  EXPECT_NEAR(zmptest::pixelAt(blurred.get(), 0, 0) >> 24, 255 / 4.0 + 16, 20);
  EXPECT_NEAR(zmptest::pixelAt(blurred.get(), 20, 0) >> 24, 255 / 2.0 + 25, 20);

  // A single dot spreads symmetrically with its energy kept.
  auto dot = zmptest::solidImage(21, 21, 0);
  cairo_surface_flush(dot.surface());
  reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(dot.surface()) +
                                   10 * cairo_image_surface_get_stride(dot.surface()))[10] =
      0xFFFFFFFFu;
  cairo_surface_mark_dirty(dot.surface());
  auto spread = gaussianBlur(dot.surface(), 1.5);
  double total = 0;
  for (int y = 0; y < 21; ++y) {
    for (int x = 0; x < 21; ++x) total += zmptest::pixelAt(spread.get(), x, y) >> 24;
  }
  EXPECT_NEAR(total, 255, 12);
  EXPECT_EQ(zmptest::pixelAt(spread.get(), 8, 10), zmptest::pixelAt(spread.get(), 12, 10));
  EXPECT_EQ(zmptest::pixelAt(spread.get(), 10, 8), zmptest::pixelAt(spread.get(), 8, 10));
  EXPECT_GT(zmptest::pixelAt(spread.get(), 10, 10) >> 24,
            zmptest::pixelAt(spread.get(), 11, 10) >> 24);
}

// The Gaussian blur by definition: the sampled Gaussian, normalised, convolved along
// rows then columns in double precision, with clear pixels outside the picture or, with
// `extend`, copies of the nearest edge pixel.
std::vector<double> exactBlur(const Picture& p, double sigma, bool extend = false) {
  const int radius = static_cast<int>(std::ceil(6 * sigma)) + 1;
  std::vector<double> kernel(2 * radius + 1);
  double sum = 0;
  for (int k = -radius; k <= radius; ++k)
    sum += kernel[k + radius] = std::exp(-k * k / (2 * sigma * sigma));
  for (auto& k : kernel) k /= sum;
  const int w = p.width, h = p.height;
  auto index = [w](int x, int y, int c) { return (static_cast<std::size_t>(y) * w + x) * 4 + c; };
  std::vector<double> in(static_cast<std::size_t>(w) * h * 4), rows(in.size(), 0.0),
      out(in.size(), 0.0);
  for (int i = 0; i < w * h; ++i) {
    for (int c = 0; c < 4; ++c) in[i * 4 + c] = (p.pixels[i] >> (8 * c)) & 0xFF;  // B G R A
  }
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int k = -radius; k <= radius; ++k) {
        if (!extend && (x + k < 0 || x + k >= w)) continue;
        const int from = std::clamp(x + k, 0, w - 1);
        for (int c = 0; c < 4; ++c)
          rows[index(x, y, c)] += kernel[k + radius] * in[index(from, y, c)];
      }
    }
  }
  for (int y = 0; y < h; ++y) {
    for (int k = -radius; k <= radius; ++k) {
      if (!extend && (y + k < 0 || y + k >= h)) continue;
      const int from = std::clamp(y + k, 0, h - 1);
      for (int x = 0; x < w; ++x) {
        for (int c = 0; c < 4; ++c)
          out[index(x, y, c)] += kernel[k + radius] * rows[index(x, from, c)];
      }
    }
  }
  return out;
}

TEST(UIFilters, GaussianBlurStaysWithinTwoLevelsOfTheExactGaussian) {
  const std::vector<std::pair<std::string, Picture>> pictures = {
      {"noise", noisePicture(97, 83)},
      {"edges", edgePicture(120, 90)},
      {"gradient", gradientPicture(131, 64)}};
  int worst = 0;
  for (const BlurEdges edges : {BlurEdges::clear, BlurEdges::extended}) {
    for (double sigma : {0.5, 2.0, 10.0, 40.0}) {
      for (const auto& [name, picture] : pictures) {
        const auto exact = exactBlur(picture, sigma, edges == BlurEdges::extended);
        auto blurred = gaussianBlur(picture.image().surface(), sigma, edges);
        int most = 0;
        int atX = 0, atY = 0;
        for (int y = 0; y < picture.height; ++y) {
          for (int x = 0; x < picture.width; ++x) {
            const auto pixel = zmptest::pixelAt(blurred.get(), x, y);
            for (int c = 0; c < 4; ++c) {
              const double want = exact[(static_cast<std::size_t>(y) * picture.width + x) * 4 + c];
              const int got = static_cast<int>((pixel >> (8 * c)) & 0xFF);
              const int diff = std::abs(got - static_cast<int>(std::lround(want)));
              if (diff > most) most = diff, atX = x, atY = y;
            }
          }
        }
        EXPECT_LE(most, 2) << name << ", sigma " << sigma << ", at (" << atX << ", " << atY << ")"
                           << (edges == BlurEdges::extended ? ", edges extended" : "");
        worst = std::max(worst, most);
      }
    }
  }
  RecordProperty("largestChannelDifference", worst);
}

TEST(UIFilters, GaussianBlurTakesAnySigmaAndClampsTheHugeOnes) {
  const auto picture = edgePicture(40, 30).image();
  const auto same = [&](cairo_surface_t* a, cairo_surface_t* b) {
    for (int y = 0; y < 30; ++y) {
      for (int x = 0; x < 40; ++x) {
        if (zmptest::pixelAt(a, x, y) != zmptest::pixelAt(b, x, y)) return false;
      }
    }
    return true;
  };
  // No blur at all.
  for (double sigma : {0.0, -3.0, -HUGE_VAL, std::nan("")}) {
    auto out = gaussianBlur(picture.surface(), sigma);
    EXPECT_TRUE(same(out.get(), picture.surface())) << sigma;
  }
  // Beyond the picture's larger side, as at that side.
  auto widest = gaussianBlur(picture.surface(), 40);
  for (double sigma : {41.0, 1e30, HUGE_VAL, std::numeric_limits<double>::max()}) {
    auto out = gaussianBlur(picture.surface(), sigma);
    EXPECT_TRUE(same(out.get(), widest.get())) << sigma;
  }
  // Spread that thin, the picture fades towards clear but keeps some of its colour.
  const auto centre = zmptest::pixelAt(widest.get(), 20, 15);
  EXPECT_GT(centre >> 24, 0u);
  EXPECT_LT(centre >> 24, 0x80u);
  // Pictures of a pixel or a line.
  for (auto [w, h] : std::vector<std::pair<int, int>>{{1, 1}, {1, 50}, {70, 1}}) {
    auto tiny = zmptest::solidImage(w, h, 0xFFFFFFFFu);
    for (double sigma : {0.5, 3.0, HUGE_VAL}) {
      auto out = gaussianBlur(tiny.surface(), sigma);
      EXPECT_EQ(cairo_image_surface_get_width(out.get()), w);
      const auto p = zmptest::pixelAt(out.get(), w / 2, h / 2);
      EXPECT_LT(p >> 24, 0xFFu) << w << " x " << h << ", sigma " << sigma;
      EXPECT_EQ(p & 0xFF, p >> 24);  // white stays white, premultiplied
    }
  }
}

TEST(UIFilters, GaussianBlurNeedsLittleMemoryBeyondItsResult) {
  // 3000 x 3000 pixels: 36 MB in, 36 MB out. Working in 32 bytes a pixel took 288 MB more.
  auto picture = zmptest::solidImage(3000, 3000, 0xFF336699u);
  const long before = peakResidentKiB();
  auto blurred = gaussianBlur(picture.surface(), 10);
  EXPECT_LT(peakResidentKiB() - before, (36 + 16) * 1024);
  EXPECT_EQ(zmptest::pixelAt(blurred.get(), 1500, 1500), 0xFF336699u);
}

TEST(UIFilters, PictureFilterIsNeutralAtItsStartingValuesAndKeepsTheExtent) {
  auto image = zmptest::solidImage(12, 9, 0xFF336699u);
  auto same = filterPicture(image.surface(), 0, 1, 1, 0);
  EXPECT_EQ(zmptest::pixelAt(same.get(), 5, 5), 0xFF336699u);
  auto grey = filterPicture(image.surface(), 0, 1, 0, 2);
  EXPECT_EQ(cairo_image_surface_get_width(grey.get()), 12);
  EXPECT_EQ(cairo_image_surface_get_height(grey.get()), 9);
  const auto centre = zmptest::pixelAt(grey.get(), 6, 4);
  EXPECT_EQ((centre >> 16) & 0xFF, centre & 0xFF);  // no colour left
}

TEST(UIFilters, PictureBlurExtendsTheEdgesInsteadOfFadingThem) {
  // A flat picture stays flat to its very corners, whatever the sigma (both the exact
  // kernel and the recursive one): no halo of the background shows through.
  auto flat = zmptest::solidImage(64, 48, 0xFF336699u);
  for (double sigma : {0.8, 3.0, 12.0, 200.0}) {
    auto out = filterPicture(flat.surface(), 0, 1, 1, sigma);
    for (auto [x, y] :
         std::vector<std::pair<int, int>>{{0, 0}, {63, 0}, {0, 47}, {63, 47}, {32, 0}}) {
      const auto p = zmptest::pixelAt(out.get(), x, y);
      EXPECT_EQ(p >> 24, 0xFFu) << "sigma " << sigma << " at " << x << ", " << y;
      EXPECT_NEAR((p >> 16) & 0xFF, 0x33, 1) << "sigma " << sigma;
      EXPECT_NEAR(p & 0xFF, 0x99, 1) << "sigma " << sigma;
    }
  }
  // A white band along the left edge: the edge stays white-ish, the blur spreads inwards.
  auto band = zmptest::solidImage(60, 20, 0xFF000000u);
  cairo_t* cr = cairo_create(band.surface());
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_rectangle(cr, 0, 0, 10, 20);
  cairo_fill(cr);
  cairo_destroy(cr);
  auto out = filterPicture(band.surface(), 0, 1, 1, 4);
  EXPECT_GT(zmptest::pixelAt(out.get(), 0, 10) & 0xFF, 0xD0u);
  EXPECT_GT(zmptest::pixelAt(out.get(), 12, 10) & 0xFF, 0x20u);
  EXPECT_LT(zmptest::pixelAt(out.get(), 40, 10) & 0xFF, 0x04u);
}

TEST(UIFilters, CropClipsToTheInput) {
  auto image = zmptest::solidImage(10, 8, 0xFF102030u);
  struct Case {
    int x, y, w, h, outW, outH;
  };
  for (const auto& c : std::vector<Case>{{0, 0, 10, 8, 10, 8},
                                         {-5, -5, 10, 10, 5, 5},
                                         {8, 6, 10, 10, 2, 2},
                                         {20, 20, 4, 4, 0, 0}}) {
    auto out = crop(image.surface(), c.x, c.y, c.w, c.h);
    EXPECT_EQ(cairo_image_surface_get_width(out.get()), c.outW);
    EXPECT_EQ(cairo_image_surface_get_height(out.get()), c.outH);
    if (c.outW > 0) {
      EXPECT_EQ(zmptest::pixelAt(out.get(), 0, 0), 0xFF102030u);
    }
  }
}

TEST(UIImageCache, KeepsWithinItsBudgetDroppingTheLeastRecentlyUsed) {
  auto a = zmptest::solidImage(10, 10, 0xFF0000FFu);  // 400 bytes each
  auto b = zmptest::solidImage(10, 10, 0xFF00FF00u);
  auto c = zmptest::solidImage(10, 10, 0xFFFF0000u);
  BudgetImageCache cache(800);
  cache.setObject(a, "a");
  cache.setObject(b, "b");
  EXPECT_EQ(cache.totalBytes(), 800u);
  EXPECT_TRUE(cache.object("a"));  // a is now the most recent
  cache.setObject(c, "c");
  EXPECT_EQ(cache.count(), 2u);
  EXPECT_FALSE(cache.object("b"));
  EXPECT_EQ(*cache.object("a"), a);
  EXPECT_EQ(*cache.object("c"), c);

  cache.setObject(b, "a");  // replacing counts the bytes once
  EXPECT_EQ(cache.totalBytes(), 800u);
  EXPECT_EQ(*cache.object("a"), b);

  cache.setObject(zmptest::solidImage(20, 20, 0), "huge");  // over the whole budget
  EXPECT_FALSE(cache.object("huge"));
  EXPECT_EQ(cache.count(), 2u);

  cache.trimTo(400);
  EXPECT_EQ(cache.count(), 1u);
  cache.removeObject("a");
  cache.removeObject("missing");
  EXPECT_EQ(cache.count(), 0u);
  EXPECT_EQ(cache.totalBytes(), 0u);
}

// Bytes of a PNG file that declares `width` x `height` RGBA pixels but holds only the
// start of its pixel data: a stored deflate block of a few kilobytes of zeros, cut off.
std::vector<std::uint8_t> pngDeclaring(std::uint32_t width, std::uint32_t height) {
  auto crc = [](const std::vector<std::uint8_t>& bytes, std::size_t from) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = from; i < bytes.size(); ++i) {
      c ^= bytes[i];
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
  };
  auto put32 = [](std::vector<std::uint8_t>& v, std::uint32_t x) {
    for (int shift = 24; shift >= 0; shift -= 8) v.push_back(static_cast<std::uint8_t>(x >> shift));
  };
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto chunk = [&](const char* type, const std::vector<std::uint8_t>& data) {
    put32(png, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    put32(png, crc(png, start));
  };
  std::vector<std::uint8_t> header;
  put32(header, width);
  put32(header, height);
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, not interlaced
  chunk("IHDR", header);
  std::vector<std::uint8_t> data = {0x78, 0x01, 0x00, 0x00, 0x10, 0xFF, 0xEF};  // 4096 bytes
  data.resize(data.size() + 4096, 0);
  chunk("IDAT", data);
  return png;
}

TEST(UIImageDecode, RefusesOversizedPicturesFromTheirHeader) {
  struct Case {
    std::uint32_t width, height;
  };
  // Too long a side; sides allowed but too many pixels in all.
  for (const auto& c : std::vector<Case>{{20000, 20000}, {20000, 1}, {16000, 16000}}) {
    const auto bytes = pngDeclaring(c.width, c.height);
    const long before = peakResidentKiB();
    std::string why;
    EXPECT_FALSE(decodeImage(bytes, &why)) << c.width << " x " << c.height;
    // Decoding 20000 x 20000 would take 1.6 GB; refusing from the header takes nothing.
    EXPECT_LT(peakResidentKiB() - before, 32 * 1024) << c.width << " x " << c.height;
    EXPECT_NE(why.find(std::to_string(c.width) + " x " + std::to_string(c.height)),
              std::string::npos)
        << why;
  }
  // At the side limit, a picture of few pixels decodes.
  auto wide =
      decodeImage(zmptest::pngBytes(zmptest::solidImage(Image::maxPixelSide, 2, 0xFF0000FFu)));
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->pixelWidth(), Image::maxPixelSide);
  EXPECT_EQ(zmptest::pixelAt(wide->surface(), Image::maxPixelSide - 1, 1), 0xFF0000FFu);
}

TEST(UIImageDecode, AppliesExifOrientation) {
  // Left half red, right half blue, stored 60 x 40.
  struct Case {
    int orientation;
    int w, h;
    int redX, redY;  // a point that must be red after turning upright
  };
  for (const auto& c : std::vector<Case>{
           {1, 60, 40, 5, 20}, {3, 60, 40, 55, 20}, {6, 40, 60, 20, 5}, {8, 40, 60, 20, 55}}) {
    zampora::test::TempDir dir;
    zampora::test::writeHalvesJpeg(dir / "o.jpg", 60, 40, c.orientation);
    const std::string file = zampora::test::readFile(dir / "o.jpg");
    auto image = decodeImage({reinterpret_cast<const std::uint8_t*>(file.data()), file.size()});
    ASSERT_TRUE(image) << c.orientation;
    EXPECT_EQ(image->pixelWidth(), c.w) << c.orientation;
    EXPECT_EQ(image->pixelHeight(), c.h) << c.orientation;
    const auto p = zmptest::pixelAt(image->surface(), c.redX, c.redY);
    EXPECT_GT((p >> 16) & 0xFF, 200u) << c.orientation;
    EXPECT_LT(p & 0xFF, 60u) << c.orientation;
  }
}

TEST(UIImageDecode, DecodesPicturesAndRefusesTheRest) {
  auto image = zmptest::solidImage(7, 5, 0xFF336699u);
  auto decoded = decodeImage(zmptest::pngBytes(image));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->pixelWidth(), 7);
  EXPECT_EQ(decoded->pixelHeight(), 5);
  EXPECT_EQ(zmptest::pixelAt(decoded->surface(), 3, 2), 0xFF336699u);
  const std::string html = "<html>not a picture</html>";
  std::string why;
  EXPECT_FALSE(
      decodeImage({reinterpret_cast<const std::uint8_t*>(html.data()), html.size()}, &why));
  EXPECT_NE(why.find("not a picture"), std::string::npos) << why;
  EXPECT_FALSE(decodeImage({}));
  // A picture cut short is no picture.
  auto png = zmptest::pngBytes(image);
  png.resize(png.size() / 2);
  EXPECT_FALSE(decodeImage(png));
}

TEST(UIBundle, HoldsThePageTheScriptLibraryAndTheIcons) {
  const auto& bundle = ZMPConfig::instance().bundle();
  EXPECT_EQ(bundle.identifier, "com.brennix.Zampora");
  EXPECT_EQ(resourceFolderURL(bundle), "resource:///com/brennix/Zampora/");

  auto page = resourceText(bundle, "composite", "html");
  ASSERT_TRUE(page);
  EXPECT_NE(page->find("//FONTS"), std::string::npos);
  EXPECT_NE(page->find("id=\"all\""), std::string::npos);
  EXPECT_NE(page->find("src=\"jquery-3.2.1.min.js\""), std::string::npos);

  auto jquery = resourceText(bundle, "jquery-3.2.1.min.js");
  ASSERT_TRUE(jquery);
  EXPECT_EQ(jquery->rfind("/*! jQuery v3.2.1 ", 0), 0u);

  EXPECT_TRUE(imageResource(bundle, "ic_done.png"));
  EXPECT_FALSE(imageResource(bundle, "ic_missing"));
  EXPECT_FALSE(resourceText(bundle, "composite", "css"));
  EXPECT_FALSE(resourceText(bundle, "../etc/passwd"));
}

// The icons the screens and panels ask for by name.
constexpr const char* kIconNames[] = {
    "ic_image",         "ic_video",          "ic_done",
    "ic_tool_image",    "ic_tool_font",      "ic_tool_font_size",
    "ic_tool_color",    "ic_tool_alignment", "ic_tool_word_color",
    "ic_tool_extras",   "ic_tool_reference", "ic_tool_filter",
    "ic_tool_shadow",   "ic_save",           "ic_share",
    "ic_rotate",        "ic_close",          "ic_align_left",
    "ic_align_center",  "ic_align_right",    "ic_bold",
    "ic_italic",        "ic_lowercase",      "ic_uppercase",
    "ic_shadow_none",   "ic_shadow",         "ic_glow",
    "ic_photo_library",
};

// An icon is a shape to tint: 96 x 96 pixels (32 points at three pixels a point), with
// solid parts that take the tint and clear parts that let the button show through. A
// painter that draws nothing, or floods the square, fails here.
TEST(UIBundle, HoldsEveryIconAsATintableShape) {
  const auto& bundle = ZMPConfig::instance().bundle();
  for (const char* name : kIconNames) {
    SCOPED_TRACE(name);
    auto bytes = imageResource(bundle, name);
    ASSERT_TRUE(bytes);
    auto icon = decodeImage(*bytes);
    ASSERT_TRUE(icon);
    ASSERT_EQ(icon->pixelWidth(), 96);
    ASSERT_EQ(icon->pixelHeight(), 96);
    int opaque = 0, clear = 0;
    for (int y = 0; y < 96; ++y) {
      for (int x = 0; x < 96; ++x) {
        const unsigned alpha = zmptest::pixelAt(icon->surface(), x, y) >> 24;
        opaque += alpha == 255;
        clear += alpha == 0;
      }
    }
    // At least a few rows' worth of each, so that a stray dot does not count as a shape.
    EXPECT_GE(opaque, 300);
    EXPECT_GE(clear, 300);
  }
}

// Layout files name their buttons' icons; a name the bundle lacks would leave a
// blank button without any error, so every such name must resolve.
TEST(UIBundle, EveryIconALayoutNamesIsInTheBundle) {
  const auto& bundle = ZMPConfig::instance().bundle();
  std::string folder = resourceFolderURL(bundle);
  folder.erase(0, std::strlen("resource://"));
  char** children =
      g_resources_enumerate_children(folder.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  ASSERT_TRUE(children);
  const std::string property = "<property name=\"image\">";
  int layouts = 0;
  for (char** child = children; *child; ++child) {
    const std::string file = *child;
    if (file.size() < 3 || file.compare(file.size() - 3, 3, ".ui") != 0) continue;
    ++layouts;
    auto text = resourceText(bundle, file);
    ASSERT_TRUE(text) << file;
    for (auto at = text->find(property); at != std::string::npos;
         at = text->find(property, at + 1)) {
      const auto begin = at + property.size();
      const std::string icon = text->substr(begin, text->find('<', begin) - begin);
      EXPECT_TRUE(imageResource(bundle, icon)) << file << " names the icon " << icon;
    }
  }
  g_strfreev(children);
  EXPECT_GE(layouts, 1);
}

TEST(UIBundle, LayoutLookUpAnswersNoneForAMissingFile) {
  const auto& bundle = ZMPConfig::instance().bundle();
  EXPECT_FALSE(layoutFile(bundle, "ZMPNoSuchPanelView"));
  // The tests add one layout file of their own under the bundle's path.
  auto layout = layoutFile(bundle, "UITestPanelView");
  ASSERT_TRUE(layout);
  EXPECT_NE(layout->find("<interface>"), std::string::npos);
}

}  // namespace
