#pragma once

// Small pictures made on the fly for the compositor and program tests.

#include <zampora/image.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>

namespace zampora::test {

// A folder under the temporary directory, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

struct Rgb {
  int r, g, b;
};

// A w x h picture of one colour, written as PNG (or JPEG when `jpeg`). With `exifOrientation`
// (JPEG only) an Exif block carries that orientation.
void writeSolidPicture(const std::filesystem::path& file, int w, int h, Rgb colour, bool jpeg,
                       int exifOrientation = 0);
// A w x h picture whose left half is red and right half blue, as a JPEG with orientation.
void writeHalvesJpeg(const std::filesystem::path& file, int w, int h, int exifOrientation);

// Pixel (x, y) of a picture as 0xRRGGBB (alpha ignored; pictures here are opaque).
std::uint32_t pixel(const Image& image, int x, int y);
inline int red(std::uint32_t p) { return static_cast<int>((p >> 16) & 0xFF); }
inline int green(std::uint32_t p) { return static_cast<int>((p >> 8) & 0xFF); }
inline int blue(std::uint32_t p) { return static_cast<int>(p & 0xFF); }

std::string readFile(const std::filesystem::path& file);
void writeFile(const std::filesystem::path& file, const std::string& bytes);

// Bounding box of the pixels for which `pred` holds; empty() when none.
struct Box {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;  // inclusive
  bool empty() const { return x1 < 0; }
  int width() const { return x1 - x0 + 1; }
  int height() const { return y1 - y0 + 1; }
};
template <typename Pred>
Box boxWhere(const Image& image, Pred pred) {
  Box b;
  for (int y = 0; y < image.pixelHeight(); ++y) {
    for (int x = 0; x < image.pixelWidth(); ++x) {
      if (pred(pixel(image, x, y))) {
        b.x0 = std::min(b.x0, x);
        b.y0 = std::min(b.y0, y);
        b.x1 = std::max(b.x1, x);
        b.y1 = std::max(b.y1, y);
      }
    }
  }
  return b;
}

inline bool isWhite(std::uint32_t p) { return red(p) > 245 && green(p) > 245 && blue(p) > 245; }

}  // namespace zampora::test
