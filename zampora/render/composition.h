#pragma once

// The composition behind ZMPHeadlessCompositor, fed from a copy of what it reads in the
// shared configuration, so that zampora-render can draw many compositions on several
// threads while the configuration is refilled for the next one.

#include <zampora/config.h>
#include <zampora/headless_compositor.h>
#include <zampora/image.h>
#include <zampora/url.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "render/text_fitting.h"

namespace zampora {

// Everything one composition reads, copied out of a configuration.
struct CompositionInputs {
  std::optional<URL> pictureURL;  // the first configured picture; none when no picture
  std::optional<ZMPWatermark> watermark;
  std::string fontFamily;  // the family in force
  std::string text;
  std::string reference;
  // Shrink passage and reference until the block fits (see layoutText). Off, the text keeps
  // the library's size of width / 12 whatever its length.
  bool fit = false;
  // The look saved from the composer: drawn as the composer draws it (fit is not used).
  std::optional<CompositionStyle> style;
  std::vector<std::string> fileFamilies;  // families of the fonts given by a file

  // The configuration's first picture, watermark, family, text and reference.
  static CompositionInputs from(const ZMPConfigData& config);
};

// Where the text block goes on a composition.
struct TextLayout {
  double textSize = 0;       // points
  double referenceSize = 0;  // points
  double gap = 0;            // between passage and reference; 0 without a reference
  double blockHeight = 0;    // passage, gap and reference; infinite when too long to wrap
  double limit = 0;          // the tallest block `fit` accepts: 90 % of the picture's height
  int steps = 0;             // 1-point shrinking steps taken
};

// Fitting is asked for and the block is still taller than its limit with the passage at
// the smallest size (fitFloor). Nothing is drawn.
class TextDoesNotFitError : public std::runtime_error {
 public:
  explicit TextDoesNotFitError(const TextLayout& layout);
  const TextLayout& layout() const { return layout_; }

 private:
  TextLayout layout_;
};

// The text sizes of a composition `width` x `height` points large. Without `fit` they are
// the library's (width / 12, reference 0.65 of it, gap 0.4 of the passage's size). With
// `fit`, while the block is taller than 90 % of the height, the passage and the reference
// shrink together by 1 point a step, neither below fitFloor, and the block is measured
// again; the layout of the first size that fits is returned. Throws TextDoesNotFitError
// when the passage reaches fitFloor and the block still does not fit.
TextLayout layoutText(const CompositionInputs& inputs, double width, double height);

// Sets up the text engine for `inputs` on this thread: fontconfig's fonts, this thread's
// font map, the passage's and reference's fonts and their glyphs' shapes. A composition
// made on this thread afterwards finds them ready; a program can so do this while the
// picture is decoded on another thread.
void prepareText(const CompositionInputs& inputs);

// Gives the picture a composition is drawn on: a picture no one else holds, since the
// watermark and the text are drawn onto its pixels. None when the file is not a picture.
// Sets the reason (ImageLoadError) when it gives no picture, as Image::load does.
using PictureLoader =
    std::function<std::optional<Image>(const std::filesystem::path&, std::error_code&)>;

// The composed picture. `load` defaults to Image::load. Throws CompositorError
// (noImagesConfigured, imageLoadFailed, renderingFailed) and TextDoesNotFitError.
Image composeImage(const CompositionInputs& inputs, const PictureLoader& load = {});

// Encodes `picture` in `format` (or the format inferred from the URL), makes the parent
// folder and writes the file atomically, as generateImage does. Throws CompositorError
// (renderingFailed, saveFailed) or std::filesystem::filesystem_error for the folder.
void writeComposition(const Image& picture, const URL& outputURL,
                      std::optional<OutputFormat> format);

}  // namespace zampora
