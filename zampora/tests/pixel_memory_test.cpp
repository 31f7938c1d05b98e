// Pixel memory for full-size pictures: zeroed, laid out as Cairo's own, already in memory
// when handed out, and given back with the surface.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <vector>

#include "pixel_memory.h"

using namespace zampora;

namespace {

// How many of the pages under [data, data + length) are in memory; -1 when the range is
// not mapped at all.
long residentPages(const unsigned char* data, std::size_t length) {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(data) & ~(page - 1);
  const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(data) + length;
  std::vector<unsigned char> vec((end - start + page - 1) / page);
  if (mincore(reinterpret_cast<void*>(start), end - start, vec.data()) != 0) {
    return errno == ENOMEM ? -1 : -2;
  }
  long n = 0;
  for (unsigned char v : vec) n += v & 1;
  return n;
}

bool kernelPopulatesOnRequest() {
#ifdef MADV_POPULATE_WRITE
  const std::size_t len = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  void* p = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  bool ok = p != MAP_FAILED && madvise(p, len, MADV_POPULATE_WRITE) == 0;
  if (p != MAP_FAILED) munmap(p, len);
  return ok;
#else
  return false;
#endif
}

// The process's address space in bytes.
std::size_t mappedBytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace

TEST(PixelMemory, EveryByteOfAddressSpaceIsGivenBack) {
  // Lengths that are not whole pages, with and without huge-page alignment.
  struct Case {
    cairo_format_t format;
    int w, h;
  };
  const Case cases[] = {
      {CAIRO_FORMAT_ARGB32, 1080, 1080},  // 4 665 600 bytes: 1139 pages and a bit
      {CAIRO_FORMAT_ARGB32, 3001, 173},
      {CAIRO_FORMAT_A8, 1001, 301},  // below a huge page
  };
  constexpr int kRounds = 40;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    // One round first, so that whatever Cairo and the allocator set up once is in place.
    cairo_surface_destroy(createImageSurface(c.format, c.w, c.h));
    const std::size_t before = mappedBytes();
    for (int i = 0; i < kRounds; ++i) {
      cairo_surface_t* s = createImageSurface(c.format, c.w, c.h);
      ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
      cairo_surface_destroy(s);
      PixelMemory scratch(static_cast<std::size_t>(c.w) * c.h + 1);
      ASSERT_NE(scratch.data(), nullptr);
    }
    // Less than a page per round: nothing is left behind per buffer.
    const std::size_t after = mappedBytes();
    EXPECT_LT(after, before + kRounds * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)))
        << "grew by " << (after - before) << " bytes";
  }
}

TEST(PixelMemory, SurfacesAreZeroedAndLaidOutAsCairoDoes) {
  struct Case {
    cairo_format_t format;
    int w, h;
  };
  const Case cases[] = {
      {CAIRO_FORMAT_ARGB32, 1080, 1080},  // own memory
      {CAIRO_FORMAT_ARGB32, 3001, 7},     // own memory, an odd size
      {CAIRO_FORMAT_A8, 1500, 900},       // own memory, one byte a pixel
      {CAIRO_FORMAT_ARGB32, 64, 32},      // small: Cairo's own
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    cairo_surface_t* s = createImageSurface(c.format, c.w, c.h);
    ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_format(s), c.format);
    EXPECT_EQ(cairo_image_surface_get_width(s), c.w);
    EXPECT_EQ(cairo_image_surface_get_height(s), c.h);
    const int stride = cairo_image_surface_get_stride(s);
    EXPECT_EQ(stride, cairo_format_stride_for_width(c.format, c.w));
    const unsigned char* data = cairo_image_surface_get_data(s);
    const std::size_t length = static_cast<std::size_t>(stride) * c.h;
    std::size_t nonzero = 0;
    for (std::size_t i = 0; i < length; ++i) nonzero += data[i] != 0;
    EXPECT_EQ(nonzero, 0u);
    // Drawing reaches the last pixel.
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    EXPECT_EQ(data[length - 1], 0xFF);
    cairo_surface_destroy(s);
  }
}

TEST(PixelMemory, LargeBuffersAreInMemoryBeforeTheFirstWriteAndGivenBackAfter) {
  if (!kernelPopulatesOnRequest()) GTEST_SKIP() << "kernel without MADV_POPULATE_WRITE";
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  struct Case {
    const char* name;
    cairo_format_t format;
    int w, h;
  };
  const Case cases[] = {
      {"1080 x 1080 picture (huge pages)", CAIRO_FORMAT_ARGB32, 1080, 1080},
      {"shadow mask of a text block", CAIRO_FORMAT_A8, 820, 600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cairo_surface_t* s = createImageSurface(c.format, c.w, c.h);
    ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
    const unsigned char* data = cairo_image_surface_get_data(s);
    const std::size_t length = static_cast<std::size_t>(cairo_image_surface_get_stride(s)) * c.h;
    const long pages = static_cast<long>(length / page);
    // Nothing has touched the pixels yet, and still every page is there: no page fault per
    // 4 KiB while a picture is decoded or a mask drawn into it.
    EXPECT_GE(residentPages(data, length), pages);
    cairo_surface_reference(s);
    cairo_surface_destroy(s);
    EXPECT_GE(residentPages(data, length), pages) << "still referenced";
    cairo_surface_destroy(s);
    EXPECT_EQ(residentPages(data, length), -1) << "the memory goes with the last reference";
  }
  // The blur's scratch rows.
  const unsigned char* data = nullptr;
  {
    PixelMemory scratch(820 * 600);
    data = scratch.data();
    ASSERT_NE(data, nullptr);
    EXPECT_GE(residentPages(data, scratch.length()), static_cast<long>(820 * 600 / page));
  }
  EXPECT_EQ(residentPages(data, 820 * 600), -1);
}
