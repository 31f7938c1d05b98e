#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include <zampora/image.h>
#include <zampora/url.h>

namespace zampora {

// Composes the configured picture, watermark, passage and reference without any screen.
// Reads ZMPConfig::instance() at the moment of each call; call from the main thread.
class ZMPHeadlessCompositor {
 public:
  class OutputFormat {
   public:
    enum class Kind { jpeg, png };
    // quality 0 (smallest file) ... 1 (best); values outside are clamped.
    static OutputFormat jpeg(double quality) { return OutputFormat(Kind::jpeg, quality); }
    static OutputFormat png() { return OutputFormat(Kind::png, 0); }
    // "png" in any letter case gives png; anything else, or no extension, JPEG at 0.9.
    static OutputFormat inferred(const URL& url);

    Kind kind() const { return kind_; }
    double quality() const { return quality_; }  // JPEG only
    bool operator==(const OutputFormat&) const = default;

   private:
    OutputFormat(Kind kind, double quality) : kind_(kind), quality_(quality) {}
    Kind kind_;
    double quality_;
  };

  // A compositor failure. The cases carry no message of their own; what() names the case.
  // renderingFailed also stands for a watermark that cannot be drawn (its canvas cannot
  // be made at the display scale), which is never silently left out.
  class CompositorError : public std::runtime_error {
   public:
    enum class Case { saveFailed, noImagesConfigured, imageLoadFailed, renderingFailed };
    explicit CompositorError(Case c, std::error_code underlying = {});
    Case errorCase() const { return case_; }
    // The write's error, for saveFailed; why the first picture gave none (an
    // ImageLoadError), for imageLoadFailed.
    std::error_code underlying() const { return underlying_; }

   private:
    Case case_;
    std::error_code underlying_;
  };

  // The composition of the configured first picture and watermark with `text` and
  // `reference` drawn in place of the configuration's own text and reference; the
  // configuration is left unchanged. Throws CompositorError.
  static Image renderImage(const std::string& text, const std::string& reference);

  // Composes the configuration's text and reference and writes the picture to
  // `outputURL` (a file URL) in `format`, or in the format inferred from the URL. The
  // parent directory is made as needed; the file is replaced atomically. Throws
  // CompositorError, or std::filesystem::filesystem_error when the directory cannot be made.
  static void generateImage(const URL& outputURL,
                            std::optional<OutputFormat> format = std::nullopt);

  ZMPHeadlessCompositor() = delete;
};

using CompositorError = ZMPHeadlessCompositor::CompositorError;
using OutputFormat = ZMPHeadlessCompositor::OutputFormat;

}  // namespace zampora
