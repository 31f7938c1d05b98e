/*
 * Builds the background square from one held picture: the source's centred square is scaled to the
 * asked side, then turned by the held quarter turns onto a fresh surface, with the watermark drawn
 * over it upright. setSource resets the turns and the cached scaled square, and square() with keep
 * reuses that cache while the side stays the same, so a turn costs only a lossless rotation.
 * filtered() passes a finished square through the picture filters, scaling the blur from source
 * pixels to square pixels.
 */
#include "render/background_picture.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include <zampora/config.h>

#include "render/watermark.h"

namespace zampora {

void BackgroundPicture::setSource(Image source) {
  source_ = std::move(source);
  // The cached scaled square belongs to the old picture, so it is dropped along with its side.
  turns_ = 0;
  kept_.reset();
  keptSide_ = 0;
}

void BackgroundPicture::turnLeft() {
  // Modulo 4 because four quarter turns bring the picture back upright; without a picture the
  // count stays 0.
  if (source_) turns_ = (turns_ + 1) % 4;
}

int BackgroundPicture::sourceSide() const {
  return source_ ? std::min(source_->pixelWidth(), source_->pixelHeight()) : 0;
}

int BackgroundPicture::outputSide() const {
  // Clamped into the output range, then the lowest bit is cleared: a 2999-pixel square gives 2998,
  // and a 700-pixel one gives 1080.
  return std::clamp(sourceSide(), kLeastOutputSide, kMostOutputSide) & ~1;
}

platform::SurfacePtr BackgroundPicture::scaledSquare(int side) const {
  platform::SurfacePtr out(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side));
  const double w = source_->pixelWidth();
  const double h = source_->pixelHeight();
  const double cut = std::min(w, h);
  cairo_t* cr = cairo_create(out.get());
  // The shorter source side maps to `side`, and the translation, in source pixels, shifts the
  // overflow out by half on each end: a 4000 x 3000 source at side 1500 scales by 0.5 and starts
  // the cut at x = 500.
  cairo_scale(cr, side / cut, side / cut);
  cairo_translate(cr, -(w - cut) / 2, -(h - cut) / 2);
  cairo_set_source_surface(cr, source_->surface(), 0, 0);
  // Pad: the square's edges take the picture's edge pixels, not a blend with nothing.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  // Nearest when the square is not resized, so the source pixels are copied unchanged; filtered
  // resampling only when scaling.
  cairo_pattern_set_filter(cairo_get_source(cr),
                           side == cut ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
  // SOURCE replaces the blank surface's pixels, alpha included, rather than blending over them.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  return out;
}

platform::SurfacePtr BackgroundPicture::square(int side, bool keep, std::string* failure) const {
  return square(side, keep, ZMPConfig::instance().watermarkImage, failure);
}

platform::SurfacePtr BackgroundPicture::square(int side, bool keep,
                                               const std::optional<ZMPWatermark>& watermark,
                                               std::string* failure) const {
  // Checked before touching the cache, so an empty or degenerate call leaves the kept square as it
  // was.
  if (!source_ || side < 1 || sourceSide() < 1) return nullptr;
  platform::SurfacePtr fresh;
  cairo_surface_t* base = nullptr;
  if (keep) {
    // The scaled square is remade only when none is kept or the side asked differs from the kept
    // one.
    if (!kept_ || keptSide_ != side) {
      kept_ = scaledSquare(side);
      keptSide_ = side;
    }
    base = kept_.get();
  } else {
    fresh = scaledSquare(side);
    base = fresh.get();
  }

  platform::SurfacePtr out(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side));
  cairo_t* cr = cairo_create(out.get());
  cairo_save(cr);
  // Quarter turns of a square onto itself: every pixel lands on a pixel.
  cairo_translate(cr, side / 2.0, side / 2.0);
  // Negative because Cairo's y axis points down: a positive angle turns clockwise on screen, so
  // this turns counter-clockwise, as turnLeft counts.
  cairo_rotate(cr, -turns_ * std::numbers::pi / 2);
  cairo_translate(cr, -side / 2.0, -side / 2.0);
  cairo_set_source_surface(cr, base, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  // Restoring drops the rotation, so the watermark below is drawn in the unturned square's
  // coordinates.
  cairo_restore(cr);

  // The watermark stays upright in its corner of the square, whatever the turns.
  std::string why;
  if (watermark) why = drawWatermark(cr, *watermark, side, side);
  cairo_destroy(cr);
  // An empty reason from drawWatermark means success; any text is passed to the caller and no
  // picture is returned.
  if (!why.empty()) {
    if (failure) *failure = std::move(why);
    return nullptr;
  }
  cairo_surface_flush(out.get());
  return out;
}

platform::SurfacePtr BackgroundPicture::filtered(cairo_surface_t* square,
                                                 const PictureFilter& filter) const {
  const int side = cairo_image_surface_get_width(square);
  const int from = sourceSide();
  // The blur is given in source pixels, so it shrinks with the square: blur 10 on a 4000-pixel
  // source square drawn at side 1000 gives sigma 2.5.
  const double sigma = from > 0 ? static_cast<double>(filter.blur) * side / from : filter.blur;
  return platform::filterPicture(square, filter.brightness, filter.contrast, filter.saturation,
                                 sigma);
}

}  // namespace zampora
