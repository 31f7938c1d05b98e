#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <type_traits>

// Cairo's own declaration, so that this header does not need cairo.h.
typedef struct _cairo_surface cairo_surface_t;

namespace zampora {

// Why Image::load gave no picture. The codes belong to imageLoadCategory(); their
// message() is a short phrase ("no such picture file") to follow with the file name.
enum class ImageLoadError {
  missing = 1,  // no file by that name
  unreadable,   // the file cannot be opened or read, or is a folder, device or pipe
  notAPicture,  // the bytes are no picture this library reads, or are damaged
  tooLarge,     // more than Image::maxPixelSide pixels on a side or maxPixelCount in all
};
const std::error_category& imageLoadCategory();
std::error_code make_error_code(ImageLoadError error);

// An immutable picture: a Cairo image surface (ARGB32, or RGB24 for opaque PNG files)
// plus a scale factor. Its size in points is its size in pixels divided by the scale.
// Copies share the pixels.
class Image {
 public:
  // Wraps `surface` (an image surface; a reference is taken) with the given scale (> 0).
  // Gives nothing for a surface in error state or that is not an image surface.
  static std::optional<Image> fromSurface(cairo_surface_t* surface, double scale = 1.0);

  // Loads a picture file (JPEG, PNG and whatever gdk-pixbuf reads), applying its EXIF
  // orientation. A file name whose stem ends in "@2x" or "@3x" gives that scale.
  // Gives nothing for a missing, unreadable, corrupt or oversized file (more than
  // maxPixelSide pixels on a side or maxPixelCount pixels in all); the second form then
  // sets `error` to the ImageLoadError saying which, and clears it on success.
  static std::optional<Image> load(const std::filesystem::path& path);
  static std::optional<Image> load(const std::filesystem::path& path, std::error_code& error);
  static constexpr int maxPixelSide = 16384;
  static constexpr long long maxPixelCount = 100'000'000;

  double width() const;   // points
  double height() const;  // points
  int pixelWidth() const;
  int pixelHeight() const;
  double scale() const { return scale_; }
  cairo_surface_t* surface() const { return surface_.get(); }

  // The picture turned a quarter turn counter-clockwise, on a canvas of scale 1 whose size
  // in points is (height, width). Always present.
  std::optional<Image> rotatedLeft90() const;

  // Pictures are compared by identity: the same pixels, the same scale.
  bool operator==(const Image& other) const {
    return surface_ == other.surface_ && scale_ == other.scale_;
  }

 private:
  Image(std::shared_ptr<cairo_surface_t> surface, double scale)
      : surface_(std::move(surface)), scale_(scale) {}
  std::shared_ptr<cairo_surface_t> surface_;
  double scale_;
};

// The scale of canvases opened "at the main display's scale". 1 unless the host sets
// another (values <= 0 or not finite are ignored).
double mainDisplayScale();
void setMainDisplayScale(double scale);

}  // namespace zampora

template <>
struct std::is_error_code_enum<zampora::ImageLoadError> : std::true_type {};
