// The picture cache zampora-render --batch shares between its lines.
#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/time.h>

#include <filesystem>

#include "batch.h"
#include "test_pictures.h"

using namespace zampora;
using namespace zampora::test;
namespace fs = std::filesystem;

namespace {

void paintRed(const Image& image) {
  cairo_t* cr = cairo_create(image.surface());
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(image.surface());
}

// The reason of the last load that gave nothing.
std::error_code lastWhy;

std::optional<Image> loadIn(cli::PictureCache& cache, const fs::path& file) {
  return cache.load(file, lastWhy);
}

}  // namespace

TEST(PictureCache, HandsOutCopiesOfOneDecode) {
  TempDir dir;
  writeSolidPicture(dir / "bg.png", 64, 32, {0, 0, 255}, false);
  cli::PictureCache cache(1 << 20);
  // Kept from the second load on; each load hands out pixels of its own.
  std::optional<Image> loads[4];
  for (auto& picture : loads) {
    picture = loadIn(cache, dir / "bg.png");
    ASSERT_TRUE(picture);
    paintRed(*picture);  // a composition draws on its picture
  }
  EXPECT_EQ(cache.decodes(), 2u);
  EXPECT_EQ(cache.hits(), 2u);
  std::optional<Image> fifth = loadIn(cache, dir / "bg.png");
  ASSERT_TRUE(fifth);
  EXPECT_EQ(pixel(*fifth, 10, 10), 0x0000FFu);
  EXPECT_EQ(fifth->pixelWidth(), 64);
  EXPECT_EQ(fifth->scale(), 1.0);
}

TEST(PictureCache, DecodesAgainWhatItCannotOrShouldNotKeep) {
  TempDir dir;
  writeSolidPicture(dir / "bg.png", 64, 32, {0, 0, 255}, false);
  writeSolidPicture(dir / "pic@2x.png", 64, 32, {0, 255, 0}, false);

  auto loadTwice = [](cli::PictureCache& cache, const fs::path& file) {
    return loadIn(cache, file) && loadIn(cache, file);
  };
  // A picture changed on disk is read afresh.
  cli::PictureCache cache(1 << 20);
  ASSERT_TRUE(loadTwice(cache, dir / "bg.png"));
  writeSolidPicture(dir / "bg.png", 64, 32, {255, 255, 0}, false);
  timeval later[2] = {{1000000000, 0}, {1000000000, 0}};  // another time, whatever the clock
  ASSERT_EQ(utimes((dir / "bg.png").c_str(), later), 0);
  std::optional<Image> changed = loadIn(cache, dir / "bg.png");
  ASSERT_TRUE(changed);
  EXPECT_EQ(pixel(*changed, 1, 1), 0xFFFF00u);
  EXPECT_EQ(cache.decodes(), 3u);

  // The scale in the name is kept through the cache.
  ASSERT_TRUE(loadTwice(cache, dir / "pic@2x.png"));
  std::optional<Image> scaled = loadIn(cache, dir / "pic@2x.png");
  ASSERT_TRUE(scaled);
  EXPECT_EQ(scaled->scale(), 2.0);
  EXPECT_EQ(cache.hits(), 1u);

  // Pictures larger than the budget are not kept; missing files give nothing.
  cli::PictureCache small(1024);
  ASSERT_TRUE(loadTwice(small, dir / "bg.png"));
  ASSERT_TRUE(loadIn(small, dir / "bg.png"));
  EXPECT_EQ(small.decodes(), 3u);
  EXPECT_FALSE(loadIn(small, dir / "gone.png"));
  EXPECT_EQ(lastWhy, make_error_code(ImageLoadError::missing));

  // The oldest picture makes room for a new one.
  cli::PictureCache two(2 * 64 * 32 * 4);
  writeSolidPicture(dir / "c.png", 64, 32, {1, 2, 3}, false);
  for (const char* name : {"bg.png", "c.png", "pic@2x.png"}) {
    ASSERT_TRUE(loadTwice(two, dir / name)) << name;  // kept: bg, c; then c, pic@2x
  }
  EXPECT_EQ(two.decodes(), 6u);
  ASSERT_TRUE(loadIn(two, dir / "c.png"));
  ASSERT_TRUE(loadIn(two, dir / "bg.png"));  // had made room for pic@2x.png
  EXPECT_EQ(two.hits(), 1u);
  EXPECT_EQ(two.decodes(), 7u);
}
