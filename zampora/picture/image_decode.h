#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <zampora/image.h>

namespace zampora {

// A picture from encoded bytes (PNG, JPEG and whatever gdk-pixbuf reads), turned by
// its EXIF orientation. Nothing for bytes that are not a picture, or for a picture
// larger than Image::maxPixelSide on a side or Image::maxPixelCount in all; such a
// picture is refused from its header, before any of its pixels are decoded. When
// nothing comes back and `why` is given, it receives a sentence saying what failed.
std::optional<Image> decodeImage(std::span<const std::uint8_t> bytes, std::string* why = nullptr);

}  // namespace zampora
