/*
 * Decodes a picture held in memory with a GdkPixbufLoader, refusing an oversized one from its
 * header, then turns it by its EXIF orientation and copies it into a premultiplied ARGB32 Cairo
 * surface, wrapped as an Image of scale 1. The loader's size-prepared signal writes into a
 * SizeGuard on decodeImage's stack, which the feeding loop checks between pieces. When a size is
 * refused, the loader is asked for a 0 x 0 result and no more bytes are written. Each failure is
 * described through setWhy when the caller asked for a reason.
 */
#include "picture/image_decode.h"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>

namespace zampora {
namespace {

// Filled by onSizePrepared; it lives on decodeImage's stack, and the loader is released before it
// goes out of scope, so the signal never writes into a dead guard.
struct SizeGuard {
  int width = 0;
  int height = 0;
  bool tooLarge = false;
};

// Unlike a size check that also demands positive sides, this one refuses only sizes that are too
// large; the product is formed in 64 bits, so it cannot wrap.
bool sizeAllowed(long long width, long long height) {
  return width <= Image::maxPixelSide && height <= Image::maxPixelSide &&
         width * height <= Image::maxPixelCount;
}

// gdk-pixbuf announces the size before it takes memory for the pixels. Asking for a
// 0 x 0 result makes its decoders stop there (gdk_pixbuf_get_file_info reads sizes the
// same way); any other size would be decoded in full first and scaled afterwards.
void onSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  auto* guard = static_cast<SizeGuard*>(data);
  guard->width = width;
  guard->height = height;
  if (!sizeAllowed(width, height)) {
    guard->tooLarge = true;
    gdk_pixbuf_loader_set_size(loader, 0, 0);
  }
}

// `why` is null when the caller wants no reason.
void setWhy(std::string* why, std::string text) {
  if (why) *why = std::move(text);
}

}  // namespace

std::optional<Image> decodeImage(std::span<const std::uint8_t> bytes, std::string* why) {
  if (bytes.empty()) {
    setWhy(why, "the data is empty");
    return std::nullopt;
  }
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  SizeGuard guard;
  g_signal_connect(loader, "size-prepared", G_CALLBACK(onSizePrepared), &guard);
  // Fed in pieces so that nothing more is handed to a decoder once the size is refused.
  constexpr std::size_t kPiece = 64 * 1024;
  GError* error = nullptr;
  bool written = true;
  // Example: 150000 bytes go in as 65536, 65536 and 18928. The loop also stops at the first failed
  // write, or as soon as the guard refuses the size.
  for (std::size_t at = 0; at < bytes.size() && written && !guard.tooLarge; at += kPiece) {
    const std::size_t n = std::min(kPiece, bytes.size() - at);
    written = gdk_pixbuf_loader_write(loader, bytes.data() + at, n, &error);
  }
  // Closing also reports a picture that ended early; the first error is the telling one.
  const bool closed = gdk_pixbuf_loader_close(loader, error ? nullptr : &error);
  GdkPixbuf* loaded =
      written && closed && !guard.tooLarge ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  GdkPixbuf* pixbuf = loaded ? gdk_pixbuf_apply_embedded_orientation(loaded) : nullptr;
  g_object_unref(loader);
  if (guard.tooLarge) {
    setWhy(why, "the picture is " + std::to_string(guard.width) + " x " +
                    std::to_string(guard.height) + " pixels, more than the " +
                    std::to_string(Image::maxPixelSide) + " on a side and " +
                    std::to_string(Image::maxPixelCount) + " in all that can be shown");
  } else if (!pixbuf) {
    setWhy(why, std::string("the data is not a picture that can be read") +
                    (error ? std::string(" (") + error->message + ")" : std::string()));
  }
  g_clear_error(&error);
  if (!pixbuf) return std::nullopt;

  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  // The copy below reads three colour bytes, and a fourth as alpha when there is one.
  if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || channels < (alpha ? 4 : 3)) {
    setWhy(why, "the picture's pixel format is not supported");
    g_object_unref(pixbuf);
    return std::nullopt;
  }
  const int inStride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* in = gdk_pixbuf_read_pixels(pixbuf);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    setWhy(why, "there is not enough memory for a picture of " + std::to_string(width) + " x " +
                    std::to_string(height) + " pixels");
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
      // Straight RGBA becomes a premultiplied 0xAARRGGBB word, with rounding: c = 255 and a = 64
      // give (16320 + 127) / 255 = 64.
      const unsigned a = alpha ? src[3] : 255u;
      auto pre = [a](unsigned c) { return (c * a + 127) / 255; };
      dst[x] = (a << 24) | (pre(src[0]) << 16) | (pre(src[1]) << 8) | pre(src[2]);
    }
  }
  cairo_surface_mark_dirty(surface);
  g_object_unref(pixbuf);
  // fromSurface takes a reference of its own, so this one is released.
  auto image = Image::fromSurface(surface, 1.0);
  cairo_surface_destroy(surface);
  return image;
}

}  // namespace zampora
