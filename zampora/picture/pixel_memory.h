#pragma once

// Pixel memory for pictures and masks.
//
// Touching fresh memory page by page costs one page fault per 4 KiB; on a virtual machine
// that is 10-20 microseconds each, so the 1 100 faults of a 1080 x 1080 picture cost more
// than decoding its JPEG. Memory from here is mapped with its pages filled in by one
// system call, in huge pages (2 MiB, one fault each) where the system has them.

#include <cairo.h>

#include <cstddef>

namespace zampora {

// `length` bytes of zeroed memory, owned; for small lengths plain heap memory.
class PixelMemory {
 public:
  explicit PixelMemory(std::size_t length);
  ~PixelMemory();
  PixelMemory(const PixelMemory&) = delete;
  PixelMemory& operator=(const PixelMemory&) = delete;

  // nullptr when the memory could not be had.
  unsigned char* data() const { return data_; }
  std::size_t length() const { return length_; }
  // Hands the memory over to the caller, who frees it with release(data, length).
  unsigned char* take();
  static void release(unsigned char* data, std::size_t length);

 private:
  unsigned char* data_;
  std::size_t length_;
};

// A zeroed image surface, as cairo_image_surface_create makes it, on PixelMemory.
cairo_surface_t* createImageSurface(cairo_format_t format, int width, int height);

}  // namespace zampora
