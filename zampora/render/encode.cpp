/*
 * Turns a cairo image surface into JPEG or PNG bytes held in a string, or nullopt on failure. JPEG
 * output goes through libjpeg into a malloc'd memory buffer. A longjmp error handler sends any
 * libjpeg error to one cleanup point that destroys the compressor and frees that buffer. PNG
 * output is streamed by cairo, chunk by chunk, into a string.
 */
#include "encode.h"

#include <cairo.h>
#include <jpeglib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstdlib>

namespace zampora {

namespace {

// mgr is the first member, so the err pointer libjpeg holds can be cast back to this struct to
// reach jump.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

[[noreturn]] void jpegErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

// Cairo's PNG write callback; closure is the string in encodePng.
cairo_status_t appendToString(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::optional<std::string> encodeJpeg(cairo_surface_t* surface, double quality) {
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  int w = cairo_image_surface_get_width(surface);
  int h = cairo_image_surface_get_height(surface);
  int stride = cairo_image_surface_get_stride(surface);
  if (!data || w <= 0 || h <= 0) return std::nullopt;
  if (std::isnan(quality)) quality = 0.9;
  // For example, 0.856 becomes 85.6, which rounds to 86; values above 1 give 100.
  int q = static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100));

  jpeg_compress_struct cinfo;
  JpegError err;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegErrorExit;
  // setjmp returns nonzero only after jpegErrorExit jumps back here.
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return std::nullopt;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(w);
  cinfo.image_height = static_cast<JDIMENSION>(h);
  cinfo.input_components = 4;
  // Cairo stores each pixel as a native-endian 32-bit word, so little-endian bytes run B,G,R,then
  // unused alpha.
  cinfo.in_color_space = std::endian::native == std::endian::little ? JCS_EXT_BGRX : JCS_EXT_XRGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, q, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // Rows are stride bytes apart, which may exceed w*4.
    JSAMPROW row = data + static_cast<std::ptrdiff_t>(cinfo.next_scanline) * stride;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::string bytes(reinterpret_cast<const char*>(buffer), size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return bytes;
}

std::optional<std::string> encodePng(cairo_surface_t* surface) {
  std::string bytes;
  if (cairo_surface_write_to_png_stream(surface, appendToString, &bytes) != CAIRO_STATUS_SUCCESS) {
    return std::nullopt;
  }
  return bytes;
}

}  // namespace zampora
