/*
 * Turns encoded picture bytes into an Image at scale 1 through a gdk-pixbuf loader. The loader's
 * embedded orientation is applied, and the pixels are copied into a premultiplied ARGB32 cairo
 * surface. Empty input, a failed load and pictures over the size limits give no image.
 */
#include "views/image_decode.h"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

namespace zampora {
namespace {

struct SizeGuard {
  bool tooLarge = false;
};

// Called once the loader knows the dimensions, before it allocates pixels, so oversized pictures
// are stopped early.
void onSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  if (width > Image::maxPixelSide || height > Image::maxPixelSide ||
      static_cast<long long>(width) * height > Image::maxPixelCount) {
    static_cast<SizeGuard*>(data)->tooLarge = true;
    // Shrinking to 1×1 avoids the large allocation; the flag then makes decodeImage discard the
    // result.
    gdk_pixbuf_loader_set_size(loader, 1, 1);  // keep the decoder from allocating it
  }
}

}  // namespace

std::optional<Image> decodeImage(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return std::nullopt;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  SizeGuard guard;
  g_signal_connect(loader, "size-prepared", G_CALLBACK(onSizePrepared), &guard);
  // Close runs even after a failed write, so the loader always ends its work before it is
  // released.
  const bool written = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr);
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* loaded =
      written && closed && !guard.tooLarge ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  GdkPixbuf* pixbuf = loaded ? gdk_pixbuf_apply_embedded_orientation(loaded) : nullptr;
  g_object_unref(loader);
  if (!pixbuf) return std::nullopt;

  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  const int inStride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* in = gdk_pixbuf_read_pixels(pixbuf);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    g_object_unref(pixbuf);
    return std::nullopt;
  }
  const int outStride = cairo_image_surface_get_stride(surface);
  unsigned char* out = cairo_image_surface_get_data(surface);
  for (int y = 0; y < height; ++y) {
    const guchar* src = in + static_cast<std::ptrdiff_t>(y) * inStride;
    auto* dst = reinterpret_cast<std::uint32_t*>(out + static_cast<std::ptrdiff_t>(y) * outStride);
    for (int x = 0; x < width; ++x, src += channels) {
      const unsigned a = alpha ? src[3] : 255u;
      // Rounds to nearest when premultiplying: c = 200 with a = 128 gives (25600 + 127) / 255 =
      // 100.
      auto pre = [a](unsigned c) { return (c * a + 127) / 255; };
      // Cairo's ARGB32 pixel is a native-endian 32-bit word with alpha in the top byte; channels
      // 0–2 are read as red, green, blue.
      dst[x] = (a << 24) | (pre(src[0]) << 16) | (pre(src[1]) << 8) | pre(src[2]);
    }
  }
  // Tells cairo its pixel data was written directly.
  cairo_surface_mark_dirty(surface);
  g_object_unref(pixbuf);
  auto image = Image::fromSurface(surface, 1.0);
  cairo_surface_destroy(surface);
  return image;
}

}  // namespace zampora
