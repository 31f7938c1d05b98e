/*
 * Writes small pictures for tests and reads their pixels back. One-colour pictures go out as PNG
 * through cairo or as JPEG through libjpeg. The two-colour JPEG uses the same JPEG writer. A JPEG
 * can carry an Exif orientation in an APP1 marker. TempDir gives each object its own folder, named
 * by the process id and a counter shared by all instances. pixel reads a cairo image surface
 * directly, and the header's boxWhere calls it for each pixel.
 */
#include "test_pictures.h"

#include <cairo.h>
#include <jpeglib.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace zampora::test {

TempDir::TempDir() {
  // Atomic so that TempDirs made on different threads still get distinct numbers; the pid keeps
  // names apart between test processes.
  static std::atomic<int> counter{0};
  path_ = std::filesystem::temp_directory_path() /
          ("zampora-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  // Clears any leftover folder of the same name before creating it empty.
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  // Errors go into ec, so a failed removal does not throw from the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

namespace {

// Exif block with one directory entry: the orientation.
std::vector<unsigned char> exifBlock(int orientation) {
  std::vector<unsigned char> b = {'E',  'x',
                                  'i',  'f',
                                  0,    0,
                                  'M',  'M',
                                  0,    42,
                                  0,    0,
                                  0,    8,  // TIFF header, big-endian
                                  0,    1,  // one entry
                                  0x01, 0x12,
                                  0,    3,
                                  0,    0,
                                  0,    1,  // tag 0x0112, SHORT, 1
                                  0,    static_cast<unsigned char>(orientation),
                                  0,    0,
                                  0,    0,
                                  0,    0};  // no next directory
  return b;
}

void writeJpeg(const std::filesystem::path& file, int w, int h, int orientation,
               const std::vector<unsigned char>& rgb) {
  FILE* out = std::fopen(file.c_str(), "wb");
  if (!out) throw std::runtime_error("cannot write " + file.string());
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  // jpeg_std_error's handler ends the process on a libjpeg error instead of throwing, so only the
  // fopen failure reaches the caller as an exception.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, out);
  cinfo.image_width = static_cast<JDIMENSION>(w);
  cinfo.image_height = static_cast<JDIMENSION>(h);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // jpeg_set_defaults reads in_color_space, so the colour space must be set first.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 95, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  // The marker must be written after jpeg_start_compress and before any scanline; an orientation
  // of 0 or less writes none.
  if (orientation > 0) {
    auto exif = exifBlock(orientation);
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
  }
  while (cinfo.next_scanline < cinfo.image_height) {
    // libjpeg takes non-const row pointers; row y starts y*w*3 bytes in, so rgb must hold w*h*3
    // bytes.
    auto* row = const_cast<unsigned char*>(rgb.data()) +
                static_cast<std::size_t>(cinfo.next_scanline) * static_cast<std::size_t>(w) * 3;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::fclose(out);
}

}  // namespace

void writeSolidPicture(const std::filesystem::path& file, int w, int h, Rgb c, bool jpeg,
                       int exifOrientation) {
  if (jpeg) {
    std::vector<unsigned char> rgb;
    rgb.reserve(static_cast<std::size_t>(w) * h * 3);
    // Pixels go in row order, three bytes each; channels are cast to one byte, so values outside
    // 0–255 wrap.
    for (int i = 0; i < w * h; ++i) {
      rgb.push_back(static_cast<unsigned char>(c.r));
      rgb.push_back(static_cast<unsigned char>(c.g));
      rgb.push_back(static_cast<unsigned char>(c.b));
    }
    writeJpeg(file, w, h, exifOrientation, rgb);
    return;
  }
  // PNG path: exifOrientation is not used, and an opaque colour painted over the whole ARGB32
  // surface makes an opaque picture.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_write_to_png(s, file.c_str());
  cairo_surface_destroy(s);
}

void writeHalvesJpeg(const std::filesystem::path& file, int w, int h, int exifOrientation) {
  std::vector<unsigned char> rgb;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // For odd w the middle column goes to the blue half: with w = 5, w/2 is 2, so columns 0–1
      // are red and 2–4 blue.
      bool left = x < w / 2;
      rgb.push_back(left ? 255 : 0);
      rgb.push_back(0);
      rgb.push_back(left ? 0 : 255);
    }
  }
  writeJpeg(file, w, h, exifOrientation, rgb);
}

std::uint32_t pixel(const Image& image, int x, int y) {
  cairo_surface_t* s = image.surface();
  // Flushing makes any pending drawing reach the pixel memory before it is read.
  cairo_surface_flush(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  // Rows are stride bytes apart; each pixel is a native-endian 32-bit word with alpha in the top
  // byte, which the mask drops to leave 0xRRGGBB.
  return reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride)[x] &
         0xFFFFFFu;
}

std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  // A file that cannot be opened gives an empty string.
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

}  // namespace zampora::test
