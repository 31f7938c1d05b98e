/*
 * Picture filters on cairo image surfaces. Each returns a new ARGB32 surface owned through
 * SurfacePtr, and the input is only drawn from. copyToARGB32 is the first step of colorControls
 * and gaussianBlur, so their pixel loops edit premultiplied 32-bit pixels they own. filterPicture
 * chains colour controls, blur and a crop to the input's size.
 */
#include "platform/image_filters.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace zampora::platform {

void SurfaceDeleter::operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }

namespace {

// Negative sizes become 0, giving an empty surface.
SurfacePtr newSurface(int width, int height) {
  return SurfacePtr(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(width, 0), std::max(height, 0)));
}

std::uint8_t toByte(double v) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 255.0)));
}

}  // namespace

SurfacePtr copyToARGB32(cairo_surface_t* input) {
  int width = 0;
  int height = 0;
  // Only image surfaces report a size, so any other input yields a 0x0 copy.
  if (cairo_surface_get_type(input) == CAIRO_SURFACE_TYPE_IMAGE) {
    width = cairo_image_surface_get_width(input);
    height = cairo_image_surface_get_height(input);
  }
  auto out = newSurface(width, height);
  cairo_t* cr = cairo_create(out.get());
  // SOURCE replaces the destination's pixels, alpha included, instead of blending over them.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, input, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(out.get());
  return out;
}

// Saturation mixes each channel toward Rec. 709 luma, then brightness is added, then contrast
// stretches about 0.5. Grey 0.6 with brightness 0.1 and contrast 2 gives (0.7 - 0.5) * 2 + 0.5 =
// 0.9.
RGB colorControlsPixel(RGB in, double brightness, double contrast, double saturation) {
  const double luma = 0.2126 * in.r + 0.7152 * in.g + 0.0722 * in.b;
  auto one = [&](double c) {
    c = luma + saturation * (c - luma);
    c += brightness;
    c = (c - 0.5) * contrast + 0.5;
    return std::clamp(c, 0.0, 1.0);
  };
  return {one(in.r), one(in.g), one(in.b)};
}

SurfacePtr colorControls(cairo_surface_t* input, double brightness, double contrast,
                         double saturation) {
  auto out = copyToARGB32(input);
  // Neutral settings return the plain copy and skip the pixel loop.
  if (brightness == 0.0 && contrast == 1.0 && saturation == 1.0) return out;
  const int width = cairo_image_surface_get_width(out.get());
  const int height = cairo_image_surface_get_height(out.get());
  const int stride = cairo_image_surface_get_stride(out.get());
  unsigned char* data = cairo_image_surface_get_data(out.get());
  // Straight components are premultiplied ones times 1/alpha; a table spares the divisions.
  float inverseAlpha[256];
  inverseAlpha[0] = 0;
  for (int a = 1; a < 256; ++a) inverseAlpha[a] = 1.0f / static_cast<float>(a);
  const auto b = static_cast<float>(brightness);
  const auto c = static_cast<float>(contrast);
  const auto sat = static_cast<float>(saturation);
  // Same order as colorControlsPixel, then multiplied by alpha back to premultiplied and rounded.
  // With alpha 128 and byte 64, the straight value 0.5 becomes 64 again under neutral settings.
  auto channel = [&](float v, float luma, float alpha255) {
    v = luma + sat * (v - luma);
    v = (v + b - 0.5f) * c + 0.5f;
    v = std::clamp(v, 0.0f, 1.0f);
    return static_cast<std::uint32_t>(v * alpha255 + 0.5f);
  };
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t p = row[x];
      const unsigned a = p >> 24;
      if (a == 0) continue;  // nothing to colour; stays clear
      const float inv = inverseAlpha[a];
      const float r = static_cast<float>((p >> 16) & 0xFF) * inv;
      const float g = static_cast<float>((p >> 8) & 0xFF) * inv;
      const float bl = static_cast<float>(p & 0xFF) * inv;
      const float luma = 0.2126f * r + 0.7152f * g + 0.0722f * bl;
      const auto alpha255 = static_cast<float>(a);
      row[x] = (std::uint32_t{a} << 24) | (channel(r, luma, alpha255) << 16) |
               (channel(g, luma, alpha255) << 8) | channel(bl, luma, alpha255);
    }
  }
  cairo_surface_mark_dirty(out.get());
  return out;
}

SurfacePtr gaussianBlur(cairo_surface_t* input, double sigma) {
  auto out = copyToARGB32(input);
  // Zero, negative, NaN and infinite sigmas all return the unblurred copy.
  if (!(sigma > 0.0) || !std::isfinite(sigma)) return out;
  const int width = cairo_image_surface_get_width(out.get());
  const int height = cairo_image_surface_get_height(out.get());
  if (width == 0 || height == 0) return out;
  const int stride = cairo_image_surface_get_stride(out.get());
  unsigned char* data = cairo_image_surface_get_data(out.get());

  // The kernel reaches 3 sigma, at least 1, and is normalised to sum 1. Sigma 0.5 gives radius 2
  // and 5 taps.
  const int radius = std::max(1, static_cast<int>(std::ceil(3.0 * sigma)));
  std::vector<float> kernel(2 * radius + 1);
  double sum = 0;
  for (int i = -radius; i <= radius; ++i) {
    kernel[i + radius] = static_cast<float>(std::exp(-(i * i) / (2.0 * sigma * sigma)));
    sum += kernel[i + radius];
  }
  for (auto& k : kernel) k = static_cast<float>(k / sum);

  // Premultiplied components blur correctly as they are; outside pixels add nothing.
  // Both passes run along whole rows so the inner loops stay simple and fast.
  const std::size_t rowFloats = static_cast<std::size_t>(width) * 4;
  std::vector<float> src(rowFloats * height);
  std::vector<float> tmp(rowFloats * height, 0.0f);
  for (int y = 0; y < height; ++y) {
    const auto* row = data + static_cast<std::ptrdiff_t>(y) * stride;
    float* s = &src[rowFloats * y];
    for (std::size_t i = 0; i < rowFloats; ++i) s[i] = static_cast<float>(row[i]);
  }
  for (int y = 0; y < height; ++y) {
    const float* __restrict s = &src[rowFloats * y];
    float* __restrict t = &tmp[rowFloats * y];
    // For offset k, x runs only where x + k stays in the row. With width 10 and k = 2, x runs 0..7
    // reading 2..9.
    for (int k = -radius; k <= radius; ++k) {
      const float w = kernel[k + radius];
      const int from = std::max(0, -k);
      const int to = std::min(width, width - k);
      for (int i = from * 4; i < to * 4; ++i) t[i] += w * s[i + k * 4];
    }
  }
  // The vertical pass reads the horizontal results in tmp, clipped to rows inside the picture. It
  // writes each finished row straight back into the surface, which no later step reads.
  std::vector<float> acc(rowFloats);
  for (int y = 0; y < height; ++y) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    const int from = std::max(-radius, -y);
    const int to = std::min(radius, height - 1 - y);
    for (int k = from; k <= to; ++k) {
      const float w = kernel[k + radius];
      const float* __restrict t = &tmp[rowFloats * (y + k)];
      float* __restrict a = acc.data();
      for (std::size_t i = 0; i < rowFloats; ++i) a[i] += w * t[i];
    }
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      // Bytes in memory order: blue, green, red, alpha (little-endian ARGB32).
      const float* px = &acc[static_cast<std::size_t>(x) * 4];
      // toByte clamps to 0..255 and rounds.
      const std::uint8_t a = toByte(px[3]);
      // Rounding must not leave a colour brighter than its alpha allows.
      row[x] = (std::uint32_t{a} << 24) | (std::uint32_t{std::min(toByte(px[2]), a)} << 16) |
               (std::uint32_t{std::min(toByte(px[1]), a)} << 8) | std::min(toByte(px[0]), a);
    }
  }
  cairo_surface_mark_dirty(out.get());
  return out;
}

SurfacePtr crop(cairo_surface_t* input, int x, int y, int width, int height) {
  const int inW = cairo_image_surface_get_width(input);
  const int inH = cairo_image_surface_get_height(input);
  // The rectangle is clamped to the input. Cropping a 100x50 picture at (90, 40) with size 20x20
  // gives 10x10.
  const int x0 = std::clamp(x, 0, inW);
  const int y0 = std::clamp(y, 0, inH);
  const int x1 = std::clamp(x + std::max(width, 0), 0, inW);
  const int y1 = std::clamp(y + std::max(height, 0), 0, inH);
  auto out = newSurface(x1 - x0, y1 - y0);
  cairo_t* cr = cairo_create(out.get());
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  // The offset puts the rectangle's corner at the output's origin.
  cairo_set_source_surface(cr, input, -x0, -y0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(out.get());
  return out;
}

SurfacePtr filterPicture(cairo_surface_t* input, double brightness, double contrast,
                         double saturation, double blurSigma) {
  auto coloured = colorControls(input, brightness, contrast, saturation);
  // Each step makes a new surface, and the intermediate ones are released when this function
  // returns.
  auto blurred = gaussianBlur(coloured.get(), blurSigma);
  return crop(blurred.get(), 0, 0, cairo_image_surface_get_width(input),
              cairo_image_surface_get_height(input));
}

}  // namespace zampora::platform
