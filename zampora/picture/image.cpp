// Pictures: Cairo ARGB32 surfaces with a scale, loaded from JPEG with libjpeg-turbo (the
// common case, decoded straight into Cairo's pixel layout) and from everything else with
// gdk-pixbuf, loaded when first needed.
#include <zampora/image.h>

#include <cairo.h>
#include <dlfcn.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <jpeglib.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "exif_orientation.h"
#include "pixel_memory.h"

namespace zampora {

namespace {

// Maps each ImageLoadError to a sentence, so that the std::error_code from Image::load can be
// shown to a user; make_error_code below ties the enum to this one category instance.
class ImageLoadCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "zampora.image"; }
  std::string message(int code) const override {
    switch (static_cast<ImageLoadError>(code)) {
      case ImageLoadError::missing:
        return "no such picture file";
      case ImageLoadError::unreadable:
        return "cannot read the picture file (a folder or device, no permission, or a name too "
               "long)";
      case ImageLoadError::notAPicture:
        return "not a picture (PNG, JPEG or another format gdk-pixbuf reads), or damaged";
      case ImageLoadError::tooLarge:
        return "picture too large (at most " + std::to_string(Image::maxPixelSide) +
               " pixels on a side and " + std::to_string(Image::maxPixelCount) + " in all)";
    }
    // Reached for a code outside the four enumerators the switch covers.
    return "cannot load the picture";
  }
};

// The main display's scale, shared by every thread through the atomic; it stays 1 until
// setMainDisplayScale is given a valid value.
std::atomic<double> gDisplayScale{1.0};

// Lets a shared_ptr give up its Cairo reference instead of deleting the surface.
struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};

// The bounds every loader here checks before taking pixel memory; zero and negative sides are
// refused. The product is formed in long long only after both sides have passed, so it cannot
// wrap.
bool sizeAllowed(long long w, long long h) {
  return w > 0 && h > 0 && w <= Image::maxPixelSide && h <= Image::maxPixelSide &&
         w * h <= Image::maxPixelCount;
}

// "name@2x.png" is a picture drawn at twice the point density.
double scaleFromFileName(const std::filesystem::path& path) {
  std::string stem = path.stem().string();
  if (stem.size() >= 3 && stem[stem.size() - 3] == '@' && stem.back() == 'x') {
    char digit = stem[stem.size() - 2];
    // Only a single digit from 1 to 9 counts; "a@0x" and "a@12x" stay at scale 1.
    if (digit >= '1' && digit <= '9') return digit - '0';
  }
  return 1.0;
}

// --- JPEG through libjpeg-turbo ---

struct JpegError {
  // libjpeg's error manager must come first: jpegErrorExit casts cinfo->err back to the whole
  // JpegError to reach the jump buffer.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// libjpeg calls this on any fatal error and it must not return, so it jumps back to the setjmp in
// loadJpeg, which cleans up and reports failed.
[[noreturn]] void jpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  std::longjmp(err->jump, 1);
}

// Drops libjpeg's warnings and trace messages instead of letting them be printed.
void jpegSilence(j_common_ptr, int) {}

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

// notHandled asks the caller to try gdk-pixbuf instead; failed and tooLarge end the load.
enum class JpegResult { ok, notHandled, failed, tooLarge };

// Decodes into `out`. Only plain C-style state lives across the setjmp, as longjmp requires.
JpegResult loadJpeg(FILE* file, cairo_surface_t** out, int* orientation) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegErrorExit;
  err.mgr.emit_message = jpegSilence;
  // Changed after setjmp and read after longjmp, so kept out of registers.
  cairo_surface_t* volatile surface = nullptr;
  unsigned char** volatile rows = nullptr;
  // Returns 0 on the first pass; a jpegErrorExit from any later step lands here with 1, so this
  // branch frees whatever exists by then (rows and surface are null until made).
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    std::free(rows);
    if (surface) cairo_surface_destroy(surface);
    return JpegResult::failed;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, file);
  // Keeps APP1 markers, where EXIF lives, in memory; it has to come before jpeg_read_header, which
  // is when markers are read.
  jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&cinfo, TRUE);
  // The header gives the size, so a huge picture is refused before any pixel memory is taken.
  if (!sizeAllowed(cinfo.image_width, cinfo.image_height)) {
    jpeg_destroy_decompress(&cinfo);
    return JpegResult::tooLarge;
  }
  *orientation = 1;
  // The first APP1 marker is read as the EXIF block; orientation 1 (upright) stays when there is
  // none.
  for (auto* m = cinfo.marker_list; m; m = m->next) {
    if (m->marker == JPEG_APP0 + 1) {
      *orientation = exifOrientation(m->data, m->data_length);
      break;
    }
  }
  // libjpeg-turbo cannot convert CMYK or YCCK into the extended RGB layouts asked for below, so
  // such files go to gdk-pixbuf.
  if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
    jpeg_destroy_decompress(&cinfo);
    return JpegResult::notHandled;
  }
  // Cairo keeps a pixel as one native-endian 32-bit word 0xAARRGGBB.
  cinfo.out_color_space = std::endian::native == std::endian::little ? JCS_EXT_BGRA : JCS_EXT_ARGB;
  // Fixes output_width and output_height. With an extended BGRA or ARGB output, libjpeg-turbo
  // fills the alpha byte with 255, so each pixel is already valid opaque Cairo data.
  jpeg_start_decompress(&cinfo);
  int w = static_cast<int>(cinfo.output_width);
  int h = static_cast<int>(cinfo.output_height);
  // If the surface cannot be made, the load is reported as too large.
  surface = createImageSurface(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    jpeg_destroy_decompress(&cinfo);
    cairo_surface_destroy(surface);
    return JpegResult::tooLarge;
  }
  // Cairo needs a flush before its pixel memory is written directly, and mark_dirty afterwards, as
  // at the end.
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  // One pointer per output row into the surface itself, so scanlines land in place with no copy;
  // the stride may be wider than 4 times w.
  rows = static_cast<unsigned char**>(
      std::malloc(sizeof(unsigned char*) * static_cast<std::size_t>(h)));
  for (int y = 0; y < h; ++y) rows[y] = data + static_cast<std::ptrdiff_t>(y) * stride;
  // jpeg_read_scanlines may return fewer rows than asked for, so it is called again from
  // output_scanline until every row is in.
  while (cinfo.output_scanline < cinfo.output_height) {
    jpeg_read_scanlines(&cinfo, rows + cinfo.output_scanline,
                        cinfo.output_height - cinfo.output_scanline);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::free(rows);
  cairo_surface_mark_dirty(surface);
  *out = surface;
  return JpegResult::ok;
}

// --- PNG through Cairo's own reader (libpng), which needs no loader modules ---

// `surface` in the layout every picture has here (8-bit ARGB), taking it over. Cairo from
// 1.17.2 on reads PNGs of 16 bits a sample into floating-point surfaces; they are drawn
// into an ARGB one, which keeps 8 bits a channel as the rest of the pipeline does.
cairo_surface_t* asArgb32(cairo_surface_t* surface, ImageLoadError& why) {
  // RGB24 has the same 32-bit layout with an unused alpha byte, so such a surface is kept as it
  // is.
  const cairo_format_t format = cairo_image_surface_get_format(surface);
  if (format == CAIRO_FORMAT_ARGB32 || format == CAIRO_FORMAT_RGB24) return surface;
  cairo_surface_t* argb =
      createImageSurface(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(surface),
                         cairo_image_surface_get_height(surface));
  if (cairo_surface_status(argb) == CAIRO_STATUS_SUCCESS) {
    cairo_t* cr = cairo_create(argb);
    // SOURCE copies the pixels rather than blending them over the new surface's cleared content.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint(cr);
    const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_flush(argb);
    if (drawn) {
      cairo_surface_destroy(surface);
      return argb;
    }
  }
  // On every failure the input surface is given up as well, so the caller never releases it
  // itself.
  why = ImageLoadError::notAPicture;
  cairo_surface_destroy(argb);
  cairo_surface_destroy(surface);
  return nullptr;
}

cairo_surface_t* loadPng(FILE* file, const std::filesystem::path& path, ImageLoadError& why) {
  why = ImageLoadError::notAPicture;
  // The header's IHDR chunk gives the size before any pixel memory is taken.
  unsigned char header[24];
  // A PNG starts with an 8-byte signature and then the IHDR chunk's 4-byte length, so "IHDR" is at
  // offset 12, with width at 16 and height at 20, both big-endian.
  if (std::fread(header, 1, sizeof header, file) != sizeof header ||
      std::memcmp(header + 12, "IHDR", 4) != 0) {
    return nullptr;
  }
  // Example: bytes 00 00 01 E0 give 480. The first byte is widened to long long before its shift,
  // so a value of 0x80 or more does not turn the result negative.
  auto be32 = [&](int at) {
    return (static_cast<long long>(header[at]) << 24) | (header[at + 1] << 16) |
           (header[at + 2] << 8) | header[at + 3];
  };
  if (!sizeAllowed(be32(16), be32(20))) {
    why = ImageLoadError::tooLarge;
    return nullptr;
  }
  // Cairo opens the file again by name; `file` served only to read the header.
  cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  // asArgb32 takes over the surface whether it succeeds or not.
  return asArgb32(surface, why);
}

// --- Everything else through gdk-pixbuf ---

// gdk-pixbuf, and the GIO stack it brings, is loaded only for a picture that needs it
// (neither PNG nor a JPEG libjpeg reads): most runs never do, and every program start
// would pay for loading and setting it up.
struct PixbufLibrary {
  decltype(&gdk_pixbuf_get_file_info) getFileInfo;
  decltype(&gdk_pixbuf_new_from_file) newFromFile;
  decltype(&gdk_pixbuf_apply_embedded_orientation) applyEmbeddedOrientation;
  decltype(&gdk_pixbuf_get_width) getWidth;
  decltype(&gdk_pixbuf_get_height) getHeight;
  decltype(&gdk_pixbuf_get_n_channels) getNChannels;
  decltype(&gdk_pixbuf_get_has_alpha) getHasAlpha;
  decltype(&gdk_pixbuf_get_bits_per_sample) getBitsPerSample;
  decltype(&gdk_pixbuf_read_pixels) readPixels;
  decltype(&gdk_pixbuf_get_rowstride) getRowstride;
};

// None when the library cannot be loaded (every such picture is then not a picture).
const PixbufLibrary* pixbufLibrary() {
  // Initialised once, on the first call, even when threads call together; a failed load is
  // remembered and not tried again.
  static const std::optional<PixbufLibrary> library = []() -> std::optional<PixbufLibrary> {
    // RTLD_NOW resolves every symbol at once, so a missing dependency fails here rather than at a
    // later call; RTLD_LOCAL keeps the library's symbols out of the lookup for other libraries.
    void* handle = dlopen("libgdk_pixbuf-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!handle) return std::nullopt;
    bool complete = true;
    // Fills one member with the symbol of that name and records whether any lookup came back null.
    auto find = [&]<typename F>(F& function, const char* name) {
      function = reinterpret_cast<F>(dlsym(handle, name));
      complete = complete && function;
    };
    PixbufLibrary l{};
    find(l.getFileInfo, "gdk_pixbuf_get_file_info");
    find(l.newFromFile, "gdk_pixbuf_new_from_file");
    find(l.applyEmbeddedOrientation, "gdk_pixbuf_apply_embedded_orientation");
    find(l.getWidth, "gdk_pixbuf_get_width");
    find(l.getHeight, "gdk_pixbuf_get_height");
    find(l.getNChannels, "gdk_pixbuf_get_n_channels");
    find(l.getHasAlpha, "gdk_pixbuf_get_has_alpha");
    find(l.getBitsPerSample, "gdk_pixbuf_get_bits_per_sample");
    find(l.readPixels, "gdk_pixbuf_read_pixels");
    find(l.getRowstride, "gdk_pixbuf_get_rowstride");
    if (!complete) return std::nullopt;  // the handle stays: nothing is unloaded
    return l;
  }();
  return library ? &*library : nullptr;
}

cairo_surface_t* loadWithPixbuf(const std::filesystem::path& path, ImageLoadError& why) {
  why = ImageLoadError::notAPicture;
  const PixbufLibrary* gdk = pixbufLibrary();
  if (!gdk) return nullptr;
  int w = 0;
  int h = 0;
  // Reads only enough of the file to learn the size, before any decoding; false for a file
  // gdk-pixbuf does not recognise.
  if (!gdk->getFileInfo(path.c_str(), &w, &h)) return nullptr;
  if (!sizeAllowed(w, h)) {
    why = ImageLoadError::tooLarge;
    return nullptr;
  }
  GError* error = nullptr;
  GdkPixbuf* raw = gdk->newFromFile(path.c_str(), &error);
  if (!raw) {
    g_clear_error(&error);
    return nullptr;
  }
  // Returns a new pixbuf turned by the embedded EXIF orientation, so the raw one is released right
  // after.
  GdkPixbuf* pixbuf = gdk->applyEmbeddedOrientation(raw);
  g_object_unref(raw);
  if (!pixbuf) return nullptr;
  // Read again because a turn of 90 degrees swaps width and height.
  w = gdk->getWidth(pixbuf);
  h = gdk->getHeight(pixbuf);
  int channels = gdk->getNChannels(pixbuf);
  bool alpha = gdk->getHasAlpha(pixbuf);
  // Only 8-bit samples with at least three channels are copied; the loop reads channel 3 as alpha
  // when there is one.
  if (!sizeAllowed(w, h) || gdk->getBitsPerSample(pixbuf) != 8 || channels < 3) {
    if (!sizeAllowed(w, h)) why = ImageLoadError::tooLarge;
    g_object_unref(pixbuf);
    return nullptr;
  }
  cairo_surface_t* surface = createImageSurface(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    why = ImageLoadError::tooLarge;
    cairo_surface_destroy(surface);
    g_object_unref(pixbuf);
    return nullptr;
  }
  cairo_surface_flush(surface);
  const guchar* src = gdk->readPixels(pixbuf);
  int srcStride = gdk->getRowstride(pixbuf);
  unsigned char* dst = cairo_image_surface_get_data(surface);
  int dstStride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < h; ++y) {
    const guchar* s = src + static_cast<std::ptrdiff_t>(y) * srcStride;
    auto* d = reinterpret_cast<std::uint32_t*>(dst + static_cast<std::ptrdiff_t>(y) * dstStride);
    for (int x = 0; x < w; ++x, s += channels) {
      // Pixbuf pixels are straight RGBA and Cairo's are premultiplied, so each colour is scaled by
      // alpha with rounding: c = 200 and a = 128 give (25600 + 127) / 255 = 100. Without alpha, a
      // = 255 leaves colours as they are.
      std::uint32_t a = alpha ? s[3] : 255;
      auto pre = [a](std::uint32_t c) { return (c * a + 127) / 255; };
      d[x] = (a << 24) | (pre(s[0]) << 16) | (pre(s[1]) << 8) | pre(s[2]);
    }
  }
  cairo_surface_mark_dirty(surface);
  g_object_unref(pixbuf);
  return surface;
}

}  // namespace

// Takes a reference of its own, so the caller keeps and must still release theirs; the Image's
// shared_ptr drops the new one. A null, failed or non-image surface, a format other than ARGB32 or
// RGB24, and a scale that is not positive and finite are refused.
std::optional<Image> Image::fromSurface(cairo_surface_t* surface, double scale) {
  if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE || !(scale > 0) ||
      !std::isfinite(scale)) {
    return std::nullopt;
  }
  auto format = cairo_image_surface_get_format(surface);
  if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) return std::nullopt;
  cairo_surface_reference(surface);
  return Image(std::shared_ptr<cairo_surface_t>(surface, SurfaceDeleter{}), scale);
}

std::optional<Image> Image::load(const std::filesystem::path& path) {
  std::error_code ignored;
  return load(path, ignored);
}

std::optional<Image> Image::load(const std::filesystem::path& path, std::error_code& error) {
  error.clear();
  auto fail = [&error](ImageLoadError why) -> std::optional<Image> {
    error = why;
    return std::nullopt;
  };
  // Only regular files: a FIFO or device would block or never end. The non-throwing
  // forms throughout: a name too long for the system is an unreadable file, not a crash.
  std::error_code ec;
  // For a missing file this non-throwing form returns not_found and also sets ec, so that test
  // comes before the one on ec.
  const auto status = std::filesystem::status(path, ec);
  if (status.type() == std::filesystem::file_type::not_found) {
    return fail(ImageLoadError::missing);
  }
  if (ec || status.type() != std::filesystem::file_type::regular) {
    return fail(ImageLoadError::unreadable);
  }
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return fail(errno == ENOENT ? ImageLoadError::missing : ImageLoadError::unreadable);
  unsigned char magic[8] = {};
  std::size_t got = std::fread(magic, 1, sizeof magic, file.get());
  if (got == 0 && std::ferror(file.get())) return fail(ImageLoadError::unreadable);
  // A JPEG starts FF D8 FF, and a PNG starts with its fixed eight-byte signature; anything else,
  // including a file shorter than three bytes, goes to gdk-pixbuf.
  bool isJpeg = got >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF;
  bool isPng = got == 8 && std::memcmp(magic, "\x89PNG\r\n\x1a\n", 8) == 0;
  cairo_surface_t* surface = nullptr;
  ImageLoadError why = ImageLoadError::notAPicture;
  if (isPng) {
    // The loaders read the file from its start again, header included.
    std::rewind(file.get());
    surface = loadPng(file.get(), path, why);
  } else if (isJpeg) {
    std::rewind(file.get());
    int orientation = 1;
    switch (loadJpeg(file.get(), &surface, &orientation)) {
      case JpegResult::ok: {
        // applyOrientation returns a new surface, so the decoded one is released.
        cairo_surface_t* turned = applyOrientation(surface, orientation);
        cairo_surface_destroy(surface);
        surface = turned;
        break;
      }
      case JpegResult::failed:
        return fail(ImageLoadError::notAPicture);
      case JpegResult::tooLarge:
        return fail(ImageLoadError::tooLarge);
      case JpegResult::notHandled:
        surface = loadWithPixbuf(path, why);
        break;
    }
  } else {
    // gdk-pixbuf opens the file by name, so this handle is closed first.
    file.reset();
    surface = loadWithPixbuf(path, why);
  }
  if (!surface) return fail(why);
  // The scale comes from an "@Nx" suffix in the name, 1 otherwise; fromSurface adds its own
  // reference, so the loader's one is dropped in either case.
  auto image = fromSurface(surface, scaleFromFileName(path));
  cairo_surface_destroy(surface);
  if (!image) return fail(ImageLoadError::tooLarge);
  return image;
}

double Image::width() const { return pixelWidth() / scale_; }
double Image::height() const { return pixelHeight() / scale_; }
int Image::pixelWidth() const { return cairo_image_surface_get_width(surface_.get()); }
int Image::pixelHeight() const { return cairo_image_surface_get_height(surface_.get()); }

const std::error_category& imageLoadCategory() {
  static const ImageLoadCategory category;
  return category;
}

std::error_code make_error_code(ImageLoadError error) {
  return {static_cast<int>(error), imageLoadCategory()};
}

double mainDisplayScale() { return gDisplayScale.load(); }

// NaN, zero, negative and infinite scales are ignored, and the previous scale is kept.
void setMainDisplayScale(double scale) {
  if (scale > 0 && std::isfinite(scale)) gDisplayScale.store(scale);
}

}  // namespace zampora
