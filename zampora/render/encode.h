#pragma once

#include <optional>
#include <string>

typedef struct _cairo_surface cairo_surface_t;

namespace zampora {

// JPEG bytes of an ARGB32 surface at quality 0...1 (alpha dropped, as over black).
std::optional<std::string> encodeJpeg(cairo_surface_t* surface, double quality);
// PNG bytes of an ARGB32 surface.
std::optional<std::string> encodePng(cairo_surface_t* surface);

}  // namespace zampora
