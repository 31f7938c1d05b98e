/*
 * Builds the picture the composer shows and its filtered form. chosenPicture picks the
 * configuration's picture, or a black 1080-pixel square when there is none. setSource hands that
 * picture to the BackgroundPicture and sets the working side, and makeWorkingCopy squares it at
 * that side with the watermark into workingCopy_. filtered() then runs the working copy through
 * the public filter and keeps its scale. filtered() gives something only once setSource has filled
 * workingCopy_.
 */
#include "screen/picture_pipeline.h"

#include <cairo.h>

#include <algorithm>
#include <string>
#include <system_error>

#include "platform/system_log.h"

namespace zampora {

Image ZMPPicturePipeline::blackPicture() {
  // RGB24 carries no alpha, so every pixel of the square is opaque black.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1080, 1080);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  auto image = Image::fromSurface(surface, 1.0);
  cairo_surface_destroy(surface);
  return *image;
}

Image ZMPPicturePipeline::chosenPicture(const ZMPConfig& config) {
  std::optional<Image> source;
  if (!config.selectedZMPImage) {
    source = config.selectedImage;
  } else {
    const URL& url = config.selectedZMPImage->imageURL;
    std::error_code why;
    // Only file URLs are read; any other scheme is given protocol_not_supported, so the warning
    // below still names a reason.
    if (url.isFileURL()) {
      source = Image::load(url.path(), why);
    } else {
      why = std::make_error_code(std::errc::protocol_not_supported);
    }
    if (!source) {
      // Unreadable: the black picture stands in, so the screen still has a picture.
      platform::systemWarningOnce(
          url.absoluteString(),
          "Picture cannot be read: " + url.absoluteString() + ": " + why.message());
      source = blackPicture();
    }
  }
  // Reached when there is no selected picture and no given image either.
  if (!source) source = blackPicture();
  return *source;
}

void ZMPPicturePipeline::setSource(const Image& source, int side) {
  picture_.setSource(source);
  // Clamped to the source's square: a side of 1500 on a 1080-pixel square gives 1080, and a side
  // of 0 gives 1.
  workingSide_ = std::max(1, std::min(side, picture_.sourceSide()));
  makeWorkingCopy();
}

bool ZMPPicturePipeline::resize(int side) {
  // A repeated side skips the costly rebuild, and false tells the caller nothing changed.
  if (!picture_.source() || side < 1 || side == workingSide_) return false;
  workingSide_ = side;
  makeWorkingCopy();
  return true;
}

void ZMPPicturePipeline::makeWorkingCopy() {
  // The watermark is part of the filter input, so filters reach it too.
  std::string why;
  // A non-empty why means the watermark failed. The second call passes no error slot, so the
  // screen still gets a working copy.
  auto square = picture_.square(workingSide_, true, &why);
  if (!square && !why.empty()) {
    // The screen still shows the picture to work on; saving and sharing refuse it.
    platform::systemWarningOnce("watermark", "The watermark cannot be drawn: " + why);
    square = picture_.square(workingSide_, true, std::nullopt);
  }
  // A failed square clears the working copy, and filtered() then gives nothing.
  workingCopy_ = square ? Image::fromSurface(square.get(), 1.0) : std::nullopt;
}

std::optional<Image> ZMPPicturePipeline::filtered() const {
  if (!workingCopy_) return std::nullopt;
  auto filtered = picture_.filtered(workingCopy_->surface(), filter);
  if (!filtered) return std::nullopt;
  return Image::fromSurface(filtered.get(), workingCopy_->scale());
}

}  // namespace zampora
