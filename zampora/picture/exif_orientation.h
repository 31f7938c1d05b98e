#pragma once

#include <cstddef>

typedef struct _cairo_surface cairo_surface_t;

namespace zampora {

// The orientation tag (1...8) of an APP1 "Exif" block; 1 when absent or unreadable.
int exifOrientation(const unsigned char* data, std::size_t length);

// A new surface holding `surface` turned upright for the given EXIF orientation.
cairo_surface_t* applyOrientation(cairo_surface_t* surface, int orientation);

}  // namespace zampora
