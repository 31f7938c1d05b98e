#include "pixel_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace zampora {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below this the few faults cost less than the extra system calls.
constexpr std::size_t kMappedFrom = std::size_t{256} << 10;

// Pages filled in now; huge pages where the length allows. Both are hints: without
// transparent huge pages, or on a kernel before 5.14, the memory is faulted in as it is
// touched, as heap memory would be.
void prepare(void* p, std::size_t length, bool huge) {
#ifdef MADV_HUGEPAGE
  if (huge) madvise(p, length, MADV_HUGEPAGE);
#else
  (void)huge;
#endif
#ifdef MADV_POPULATE_WRITE
  madvise(p, length, MADV_POPULATE_WRITE);
#else
  (void)p;
  (void)length;
#endif
}

std::size_t wholePages(std::size_t length) {
  static const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return (length + page - 1) / page * page;
}

// `length` bytes of zeroed memory, starting on a huge-page boundary when it spans one.
// Mappings are whole pages: a slack trimmed at an address inside a page could not be given
// back.
void* map(std::size_t requested) {
  const std::size_t length = wholePages(requested);
  const bool huge = length >= kHugePage;
  const std::size_t padded = huge ? length + kHugePage : length;
  void* raw = mmap(nullptr, padded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  void* p = raw;
  if (huge) {
    // Give back the slack before and after, so unmapping needs only start and length.
    const auto base = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (base + kHugePage - 1) & ~(std::uintptr_t{kHugePage} - 1);
    if (aligned > base) munmap(raw, aligned - base);
    const std::uintptr_t end = aligned + length;
    if (base + padded > end) munmap(reinterpret_cast<void*>(end), base + padded - end);
    p = reinterpret_cast<void*>(aligned);
  }
  prepare(p, length, huge);
  return p;
}

struct Mapping {
  unsigned char* data;
  std::size_t length;
};

const cairo_user_data_key_t kMappingKey{};

void releaseMapping(void* closure) {
  auto* m = static_cast<Mapping*>(closure);
  PixelMemory::release(m->data, m->length);
  delete m;
}

}  // namespace

PixelMemory::PixelMemory(std::size_t length) : data_(nullptr), length_(length) {
  if (length == 0) return;
  data_ = static_cast<unsigned char*>(length >= kMappedFrom ? map(length) : std::calloc(length, 1));
}

PixelMemory::~PixelMemory() { release(data_, length_); }

unsigned char* PixelMemory::take() {
  unsigned char* d = data_;
  data_ = nullptr;
  return d;
}

void PixelMemory::release(unsigned char* data, std::size_t length) {
  if (!data) return;
  if (length >= kMappedFrom) {
    munmap(data, wholePages(length));
  } else {
    std::free(data);
  }
}

cairo_surface_t* createImageSurface(cairo_format_t format, int width, int height) {
  const int stride = cairo_format_stride_for_width(format, width);
  if (stride <= 0 || height <= 0) return cairo_image_surface_create(format, width, height);
  const std::size_t length = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
  if (length < kMappedFrom) return cairo_image_surface_create(format, width, height);
  PixelMemory memory(length);
  if (!memory.data()) return cairo_image_surface_create(format, width, height);
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(memory.data(), format, width, height, stride);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return surface;
  // The surface frees the memory when its last reference goes.
  auto* mapping = new Mapping{memory.data(), length};
  if (cairo_surface_set_user_data(surface, &kMappingKey, mapping, releaseMapping) !=
      CAIRO_STATUS_SUCCESS) {
    delete mapping;
    cairo_surface_destroy(surface);
    return cairo_image_surface_create(format, width, height);
  }
  memory.take();
  return surface;
}

}  // namespace zampora
