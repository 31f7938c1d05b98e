#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

typedef struct _cairo_surface cairo_surface_t;

namespace zampora {

// JPEG bytes of an ARGB32 surface at quality 0...1 (alpha dropped, as over black).
std::optional<std::string> encodeJpeg(cairo_surface_t* surface, double quality);
// PNG bytes of an ARGB32 surface.
std::optional<std::string> encodePng(cairo_surface_t* surface);

// Writes `bytes` to `path` through a temporary file in the same folder that is flushed to
// disk and renamed over the target: afterwards the target is either the complete new file
// or untouched. Returns the error of the step that failed.
std::error_code writeFileAtomically(const std::filesystem::path& path, const std::string& bytes);

}  // namespace zampora
