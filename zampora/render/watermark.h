#pragma once

// The host's watermark on a composition: one drawing for the composer's pictures (shown,
// saved and shared) and for the headless compositor's, so the mark looks the same in both.

#include <cairo.h>

#include <cstdint>
#include <string>

#include <zampora/config.h>
#include <zampora/image.h>

namespace zampora {

// Draws `image` scaled to fill the rectangle (x, y, w, h) in `cr`'s units. Nothing for an
// empty or non-finite rectangle.
void drawScaledImage(cairo_t* cr, const Image& image, double x, double y, double w, double h);

// Draws `watermark` in its box on a composition `width` x `height` large, in `cr`'s units.
// A watermark without a picture, or whose box is empty (a width of 0 %), draws nothing.
// Gives the reason, for the user, when the mark cannot be drawn (its picture has no
// pixels, or the drawing failed); an empty string when it was drawn.
std::string drawWatermark(cairo_t* cr, const ZMPWatermark& watermark, std::int64_t width,
                          std::int64_t height);

}  // namespace zampora
