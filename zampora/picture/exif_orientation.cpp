/*
 * Reads the orientation tag from the payload of an APP1 "Exif" block and redraws a cairo surface
 * upright for it. exifOrientation walks only the first directory and answers 1 whenever anything
 * is missing or out of range. applyOrientation always hands back a surface the caller owns: a new
 * reference for orientation 1 or unknown values, otherwise a new upright copy.
 */
#include "exif_orientation.h"

#include <cairo.h>

#include <cstdint>
#include <cstring>

namespace zampora {

int exifOrientation(const unsigned char* data, std::size_t length) {
  // "Exif\0\0" then a TIFF header: byte order, 42, offset of the first directory.
  if (length < 14 || std::memcmp(data, "Exif\0\0", 6) != 0) return 1;
  const unsigned char* tiff = data + 6;
  std::size_t size = length - 6;
  bool little;
  if (tiff[0] == 'I' && tiff[1] == 'I') {
    little = true;
  } else if (tiff[0] == 'M' && tiff[1] == 'M') {
    little = false;
  } else {
    return 1;
  }
  auto u16 = [&](std::size_t at) -> std::uint32_t {
    // Offsets are relative to the TIFF header, in the byte order it declares.
    return little ? (tiff[at] | (tiff[at + 1] << 8)) : ((tiff[at] << 8) | tiff[at + 1]);
  };
  auto u32 = [&](std::size_t at) -> std::uint32_t {
    return little ? (u16(at) | (u16(at + 2) << 16)) : ((u16(at) << 16) | u16(at + 2));
  };
  if (u16(2) != 42) return 1;
  std::size_t dir = u32(4);
  if (dir > size - 2 || dir + 2 > size) return 1;
  std::size_t entries = u16(dir);
  for (std::size_t i = 0; i < entries; ++i) {
    // Each directory entry is 12 bytes, after the 2-byte count: tag, type, count, then the value
    // at offset 8.
    std::size_t entry = dir + 2 + i * 12;
    if (entry + 12 > size) return 1;
    if (u16(entry) == 0x0112) {
      std::uint32_t value = u16(entry + 8);
      return (value >= 1 && value <= 8) ? static_cast<int>(value) : 1;
    }
  }
  return 1;
}

cairo_surface_t* applyOrientation(cairo_surface_t* surface, int orientation) {
  // The extra reference keeps ownership uniform: the caller releases the result either way.
  if (orientation < 2 || orientation > 8) return cairo_surface_reference(surface);
  int w = cairo_image_surface_get_width(surface);
  int h = cairo_image_surface_get_height(surface);
  // Orientations 5 to 8 include a quarter turn, so width and height trade places.
  bool swap = orientation >= 5;
  int outW = swap ? h : w;
  int outH = swap ? w : h;
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, outW, outH);
  cairo_t* cr = cairo_create(out);
  // Maps stored pixel (x, y) to its upright place.
  cairo_matrix_t m;
  switch (orientation) {
    case 2:  // mirrored horizontally
      cairo_matrix_init(&m, -1, 0, 0, 1, w, 0);
      break;
    case 3:  // turned 180
      cairo_matrix_init(&m, -1, 0, 0, -1, w, h);
      break;
    case 4:  // mirrored vertically
      cairo_matrix_init(&m, 1, 0, 0, -1, 0, h);
      break;
    case 5:  // transposed
      cairo_matrix_init(&m, 0, 1, 1, 0, 0, 0);
      break;
    case 6:  // needs a quarter turn clockwise
      // For example, with w 4 and h 3, stored (0, 0) maps to (3, 0), the top-right of the 3x4
      // output: a clockwise quarter turn.
      cairo_matrix_init(&m, 0, 1, -1, 0, h, 0);
      break;
    case 7:  // transversed
      cairo_matrix_init(&m, 0, -1, -1, 0, h, w);
      break;
    default:  // 8: needs a quarter turn counter-clockwise
      cairo_matrix_init(&m, 0, -1, 1, 0, 0, w);
      break;
  }
  cairo_set_matrix(cr, &m);
  cairo_set_source_surface(cr, surface, 0, 0);
  // NEAREST keeps every pixel exact; the transforms only move whole pixels.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  return out;
}

}  // namespace zampora
