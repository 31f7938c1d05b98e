// Pictures read from files (PNG, 16-bit PNG, JPEG, scale suffixes, EXIF orientation,
// bad files with their reason), font existence, and the shadow's Gaussian blur.
#include <zampora/fonts.h>
#include <zampora/image.h>

#include <cairo.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "test_pictures.h"
#include "text_drawing.h"

using namespace zampora;
using namespace zampora::test;
namespace fs = std::filesystem;

TEST(ImageLoad, ReadsPngAndJpeg) {
  TempDir dir;
  writeSolidPicture(dir / "a.png", 30, 20, {10, 200, 30}, false);
  writeSolidPicture(dir / "b.jpg", 40, 10, {200, 100, 50}, true);
  auto png = Image::load(dir / "a.png");
  ASSERT_TRUE(png);
  EXPECT_EQ(png->pixelWidth(), 30);
  EXPECT_EQ(png->pixelHeight(), 20);
  EXPECT_EQ(pixel(*png, 5, 5), 0x0AC81Eu);
  auto jpeg = Image::load(dir / "b.jpg");
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(jpeg->width(), 40);
  EXPECT_EQ(jpeg->height(), 10);
  EXPECT_NEAR(red(pixel(*jpeg, 20, 5)), 200, 3);
  EXPECT_NEAR(blue(pixel(*jpeg, 20, 5)), 50, 3);
  // Any other format goes through gdk-pixbuf, loaded when first needed.
  std::string ppm = "P6\n7 3\n255\n";
  for (int i = 0; i < 7 * 3; ++i) ppm += std::string("\x11\x22\x33", 3);
  writeFile(dir / "c.ppm", ppm);
  auto other = Image::load(dir / "c.ppm");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->pixelWidth(), 7);
  EXPECT_EQ(other->pixelHeight(), 3);
  EXPECT_EQ(pixel(*other, 6, 2), 0x112233u);
}

namespace {

// A w x h PNG of 16 bits a sample in one colour: `samples` holds one value per channel
// (grey, grey + alpha, RGB or RGBA as `colorType` says).
void writePng16(const fs::path& file, int w, int h, int colorType,
                const std::vector<std::uint16_t>& samples) {
  FILE* f = std::fopen(file.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  ASSERT_EQ(setjmp(png_jmpbuf(png)), 0);
  png_init_io(png, f);
  png_set_IHDR(png, info, w, h, 16, colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row;
  for (int x = 0; x < w; ++x) {
    for (std::uint16_t v : samples) {  // big-endian, as PNG stores it
      row.push_back(static_cast<png_byte>(v >> 8));
      row.push_back(static_cast<png_byte>(v & 0xFF));
    }
  }
  for (int y = 0; y < h; ++y) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

std::uint32_t argb(const Image& image, int x, int y) {
  cairo_surface_t* s = image.surface();
  const unsigned char* row = cairo_image_surface_get_data(s) +
                             static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(s);
  return reinterpret_cast<const std::uint32_t*>(row)[x];
}

}  // namespace

TEST(ImageLoad, ReadsPngsOfSixteenBitsASample) {
  TempDir dir;
  struct Case {
    const char* name;
    int colorType;
    std::vector<std::uint16_t> samples;
    std::uint32_t expected;  // Cairo's word: premultiplied 0xAARRGGBB
  };
  const Case cases[] = {
      {"rgb", PNG_COLOR_TYPE_RGB, {0x1234, 0x8080, 0xFFFF}, 0xFF1280FFu},
      {"rgba, half transparent",
       PNG_COLOR_TYPE_RGB_ALPHA,
       {0xFFFF, 0x0000, 0x8080, 0x8080},
       0x80800040u},
      {"grey", PNG_COLOR_TYPE_GRAY, {0x4040}, 0xFF404040u},
      {"grey and alpha, opaque", PNG_COLOR_TYPE_GRAY_ALPHA, {0xC0C0, 0xFFFF}, 0xFFC0C0C0u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir / (std::string(c.name) + ".png");
    writePng16(file, 33, 17, c.colorType, c.samples);
    std::error_code why;
    std::optional<Image> image = Image::load(file, why);
    ASSERT_TRUE(image) << why.message();
    EXPECT_EQ(image->pixelWidth(), 33);
    EXPECT_EQ(image->pixelHeight(), 17);
    const cairo_format_t format = cairo_image_surface_get_format(image->surface());
    EXPECT_TRUE(format == CAIRO_FORMAT_ARGB32 || format == CAIRO_FORMAT_RGB24) << format;
    for (auto [x, y] : {std::pair{0, 0}, std::pair{32, 16}}) {
      const std::uint32_t got =
          argb(*image, x, y) | (format == CAIRO_FORMAT_RGB24 ? 0xFF000000u : 0);
      for (int shift : {24, 16, 8, 0}) {
        EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF),
                    static_cast<int>((c.expected >> shift) & 0xFF), 1)
            << std::hex << got << " at bit " << std::dec << shift;
      }
    }
  }
}

TEST(ImageLoad, ScaleSuffixInTheFileName) {
  TempDir dir;
  writeSolidPicture(dir / "pic@2x.png", 40, 20, {0, 0, 0}, false);
  auto image = Image::load(dir / "pic@2x.png");
  ASSERT_TRUE(image);
  EXPECT_EQ(image->scale(), 2.0);
  EXPECT_EQ(image->width(), 20);
  EXPECT_EQ(image->height(), 10);
}

TEST(ImageLoad, AppliesExifOrientation) {
  // Left half red, right half blue, stored 60 x 40.
  struct Case {
    int orientation;
    int w, h;
    int redX, redY;  // a point that must be red after turning upright
  };
  const Case cases[] = {
      {1, 60, 40, 5, 20},   // as stored: red on the left
      {3, 60, 40, 55, 20},  // turned 180: red on the right
      {6, 40, 60, 20, 5},   // turned a quarter clockwise: the left edge goes to the top
      {8, 40, 60, 20, 55},  // a quarter counter-clockwise: the left edge goes to the bottom
      {2, 60, 40, 55, 20},  // mirrored
  };
  for (const auto& c : cases) {
    TempDir dir;
    writeHalvesJpeg(dir / "o.jpg", 60, 40, c.orientation);
    auto image = Image::load(dir / "o.jpg");
    ASSERT_TRUE(image) << c.orientation;
    EXPECT_EQ(image->pixelWidth(), c.w) << c.orientation;
    EXPECT_EQ(image->pixelHeight(), c.h) << c.orientation;
    EXPECT_GT(red(pixel(*image, c.redX, c.redY)), 200) << c.orientation;
    EXPECT_LT(blue(pixel(*image, c.redX, c.redY)), 60) << c.orientation;
  }
}

TEST(ImageLoad, BadFilesGiveNoPictureAndSayWhy) {
  TempDir dir;
  writeFile(dir / "text.jpg", "not a picture at all");
  writeFile(dir / "text.gif", "not a picture either");
  writeFile(dir / "empty.png", "");
  writeSolidPicture(dir / "ok.jpg", 64, 64, {1, 2, 3}, true);
  writeSolidPicture(dir / "ok.png", 64, 64, {1, 2, 3}, false);
  std::string jpeg = readFile(dir / "ok.jpg");
  writeFile(dir / "header-only.jpg", jpeg.substr(0, 20));
  // A JPEG whose frame header claims 60000 x 60000 pixels.
  std::string huge = jpeg;
  auto sof = huge.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  huge[sof + 5] = '\xEA';
  huge[sof + 6] = '\x60';
  huge[sof + 7] = '\xEA';
  huge[sof + 8] = '\x60';
  writeFile(dir / "huge.jpg", huge);
  // A PNG whose header claims 16385 pixels a side (one over), and one of 20000 x 6000
  // (each side allowed, the count not).
  std::string png = readFile(dir / "ok.png");
  auto setSize = [&](std::string bytes, unsigned w, unsigned h) {
    for (int i = 0; i < 4; ++i) {
      bytes[16 + i] = static_cast<char>((w >> (24 - 8 * i)) & 0xFF);
      bytes[20 + i] = static_cast<char>((h >> (24 - 8 * i)) & 0xFF);
    }
    return bytes;
  };
  writeFile(dir / "wide.png", setSize(png, 16385, 1));
  writeFile(dir / "many.png", setSize(png, 10000, 10001));
  fs::create_directories(dir / "folder.png");
  const std::string longName(300, 'a');

  struct Case {
    fs::path path;
    ImageLoadError why;
  };
  const Case cases[] = {
      {dir / "text.jpg", ImageLoadError::notAPicture},
      {dir / "text.gif", ImageLoadError::notAPicture},
      {dir / "empty.png", ImageLoadError::notAPicture},
      {dir / "header-only.jpg", ImageLoadError::notAPicture},
      {dir / "huge.jpg", ImageLoadError::tooLarge},
      {dir / "wide.png", ImageLoadError::tooLarge},
      {dir / "many.png", ImageLoadError::tooLarge},
      {dir / "missing.png", ImageLoadError::missing},
      {dir / "missing" / "a.png", ImageLoadError::missing},
      {dir / "folder.png", ImageLoadError::unreadable},
      {"/dev/null", ImageLoadError::unreadable},
      // A name longer than the system allows is no crash, just a file that cannot be read.
      {dir / (longName + ".png"), ImageLoadError::unreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.filename().string().substr(0, 20));
    std::error_code why;
    EXPECT_FALSE(Image::load(c.path, why));
    EXPECT_EQ(why, c.why);
    EXPECT_EQ(&why.category(), &imageLoadCategory());
    EXPECT_FALSE(why.message().empty());
    EXPECT_FALSE(Image::load(c.path));
  }
  // Success clears an earlier reason.
  std::error_code why = make_error_code(ImageLoadError::tooLarge);
  EXPECT_TRUE(Image::load(dir / "ok.png", why));
  EXPECT_FALSE(why);
  // Cut in the middle of the data: still no crash (a partial picture or none).
  writeFile(dir / "cut.jpg", jpeg.substr(0, jpeg.size() / 2));
  (void)Image::load(dir / "cut.jpg");
}

TEST(Fonts, ExistenceIgnoresSubstitutes) {
  EXPECT_TRUE(fontExists("DejaVu Sans"));
  EXPECT_TRUE(fontExists("dejavu serif"));
  EXPECT_TRUE(fontExists("DejaVu Sans Bold"));  // full name
  EXPECT_TRUE(fontExists("DejaVuSans-Bold"));   // PostScript name
  EXPECT_FALSE(fontExists("No Such Font Family"));
  EXPECT_FALSE(fontExists("sans-serif"));  // a generic alias, not a font
  EXPECT_FALSE(fontExists(""));
}

TEST(Blur, GivesTheSameBytesWithAHelperThread) {
  for (auto [w, h] : {std::pair{701, 299}, std::pair{300, 260}, std::pair{1000, 70}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    cairo_surface_t* masks[2];
    for (auto& mask : masks) {
      mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
      unsigned char* d = cairo_image_surface_get_data(mask);
      const int stride = cairo_image_surface_get_stride(mask);
      std::uint32_t seed = 12345;
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          seed = seed * 1103515245u + 12345u;
          d[y * stride + x] = (seed >> 24) > 200 ? 255 : 0;  // specks, as glyphs leave
        }
      }
      cairo_surface_mark_dirty(mask);
    }
    setBlurHelperThread(false);
    gaussianBlurA8(masks[0], 6.0);
    setBlurHelperThread(true);
    gaussianBlurA8(masks[1], 6.0);
    setBlurHelperThread(false);
    const int stride = cairo_image_surface_get_stride(masks[0]);
    const unsigned char* a = cairo_image_surface_get_data(masks[0]);
    const unsigned char* b = cairo_image_surface_get_data(masks[1]);
    int differing = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) differing += a[y * stride + x] != b[y * stride + x];
    }
    EXPECT_EQ(differing, 0);
    for (auto* mask : masks) cairo_surface_destroy(mask);
  }
}

TEST(Blur, SpreadsSymmetricallyAndKeepsTheMass) {
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, 41, 41);
  cairo_t* cr = cairo_create(mask);
  cairo_rectangle(cr, 18, 18, 5, 5);
  cairo_fill(cr);
  cairo_destroy(cr);
  gaussianBlurA8(mask, 2.0);
  cairo_surface_flush(mask);
  const unsigned char* d = cairo_image_surface_get_data(mask);
  int stride = cairo_image_surface_get_stride(mask);
  auto at = [&](int x, int y) { return static_cast<int>(d[y * stride + x]); };
  long mass = 0;
  for (int y = 0; y < 41; ++y) {
    for (int x = 0; x < 41; ++x) mass += at(x, y);
  }
  EXPECT_NEAR(static_cast<double>(mass), 25 * 255.0, 25 * 255.0 * 0.03);
  EXPECT_LT(at(20, 20), 255);
  EXPECT_GT(at(20, 20), at(20, 25));
  EXPECT_GT(at(20, 25), at(20, 28));
  EXPECT_GT(at(20, 25), 0);
  EXPECT_EQ(at(20, 14), at(20, 26));  // symmetric
  EXPECT_EQ(at(14, 20), at(26, 20));
  EXPECT_EQ(at(20, 14), at(14, 20));
  EXPECT_EQ(at(0, 0), 0);  // nothing reaches far away
  cairo_surface_destroy(mask);
}
