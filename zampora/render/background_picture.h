// The composition's background as it is shown and saved: the chosen picture turned by
// the user's quarter turns and cut to its centred square (a picture that is not square
// is neither stretched nor squeezed, the overflow is cut as the picture chooser's square
// crop does), with the watermark upright in its corner, through the picture filters.
//
// It can be made at any side in pixels: the screen works on a copy at the composite
// area's size, so a filter step costs the same whatever the picture's size, and only
// the saved or shared picture is made at the picture's own resolution. Both look the
// same apart from their sharpness: the watermark's geometry and the blur are measured
// against the square's side.
#pragma once

#include <optional>
#include <string>

#include <zampora/config.h>
#include <zampora/image.h>

#include "picture/image_filters.h"

namespace zampora {

struct PictureFilter {
  float brightness = 0;
  float contrast = 1;
  float saturation = 1;
  float blur = 0;  // Gaussian sigma in pixels of the chosen picture
};

class BackgroundPicture {
 public:
  static constexpr int kLeastOutputSide = 1080;
  static constexpr int kMostOutputSide = 4096;

  // A new picture: no quarter turns.
  void setSource(Image source);
  const std::optional<Image>& source() const { return source_; }
  // One more quarter turn counter-clockwise (nothing without a picture).
  void turnLeft();
  int quarterTurns() const { return turns_; }

  // The side of the picture's centred square in its own pixels (0 without a picture).
  int sourceSide() const;
  // The side of saved and shared pictures: sourceSide() within 1080...4096, even.
  int outputSide() const;

  // The square at `side` pixels: turned, cut, scaled and watermarked, not filtered.
  // Nothing without a picture or for a side below 1. The scaled square without turn
  // and watermark is kept for the last side asked with `keep` (the screen's), so that a
  // turn does not resample the picture again.
  // The watermark is the configuration's; the second form takes one of its own. A
  // watermark that cannot be drawn gives nothing, with the reason in `failure` when given:
  // a picture without the host's mark is not the composition asked for.
  platform::SurfacePtr square(int side, bool keep = false, std::string* failure = nullptr) const;
  platform::SurfacePtr square(int side, bool keep, const std::optional<ZMPWatermark>& watermark,
                              std::string* failure = nullptr) const;
  // `square` (as made by square() at its own width) through the filter; the blur's
  // sigma is scaled from the picture's pixels to the square's.
  platform::SurfacePtr filtered(cairo_surface_t* square, const PictureFilter& filter) const;

 private:
  platform::SurfacePtr scaledSquare(int side) const;

  std::optional<Image> source_;
  int turns_ = 0;
  mutable platform::SurfacePtr kept_;
  mutable int keptSide_ = 0;
};

}  // namespace zampora
