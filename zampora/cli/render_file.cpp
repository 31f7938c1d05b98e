/*
 * Turns a composition into a written picture file and each failure into one line for the user,
 * with two helpers used around that path. renderToFile draws first, then asks the optional
 * resolver for a destination and writes there; it turns compositor, text-fit and filesystem
 * exceptions into messages that start with the configuration name or the output path. EarlyPicture
 * starts decoding the first picture on a thread of its own when it is built, and its loader hands
 * that result to the compositor once. MissingGlyphs gathers glyph-less characters over many calls,
 * so warning() can be given once at the end.
 */
#include "render_file.h"

#include <glib.h>
#include <zampora/fonts.h>

#include <cmath>
#include <cstdio>
#include <future>
#include <string>

namespace zampora::cli {

namespace {

// Rounds up before printing, so 12.2 becomes "13" and a size in a message is never shown smaller
// than it is.
std::string points(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", std::ceil(v));
  return text;
}

}  // namespace

std::optional<OutputFormat> chooseFormat(const std::filesystem::path& output,
                                         const std::optional<std::string>& format,
                                         std::optional<double> quality) {
  if (format) {
    // Any given format other than "png" means JPEG ("jpeg" and "jpg" alike); without a quality it
    // gets 0.9.
    return *format == "png" ? OutputFormat::png() : OutputFormat::jpeg(quality.value_or(0.9));
  }
  // With neither a format nor a quality, the writer picks the format itself.
  if (!quality) return std::nullopt;
  OutputFormat inferred = OutputFormat::inferred(URL::fileURL(output));
  // A quality alone never turns a PNG name into a JPEG: with quality 0.5, "a.png" stays PNG and
  // "a.jpg" becomes JPEG at 0.5.
  return inferred.kind() == OutputFormat::Kind::png ? inferred : OutputFormat::jpeg(*quality);
}

std::optional<std::string> renderToFile(const CompositionInputs& inputs,
                                        const std::filesystem::path& output,
                                        std::optional<OutputFormat> format,
                                        const std::string& configName, const PictureLoader& load,
                                        const OutputResolver& resolve) {
  try {
    Image picture = composeImage(inputs, load);
    WriteTarget target{output, nullptr};
    // The resolver runs only after composeImage has returned, so a picture that could not be drawn
    // never reaches it; `target` holds `keep` until writeComposition has returned, so the resolved
    // path stays valid while the file is written.
    if (resolve) {
      std::string fault;
      std::optional<WriteTarget> resolved = resolve(fault);
      if (!resolved) return output.string() + ": " + fault;
      target = std::move(*resolved);
    }
    writeComposition(picture, URL::fileURL(target.path), format);
  } catch (const CompositorError& e) {
    switch (e.errorCase()) {
      case CompositorError::Case::noImagesConfigured:
        return configName + ": images: no picture configured (add one to \"images\")";
      case CompositorError::Case::imageLoadFailed:
        // The compositor draws the first picture, so the key is always this one.
        return configName + ": images[0].imageURL: " + e.underlying().message() + ": " +
               (inputs.pictureURL ? inputs.pictureURL->path() : std::string());
      case CompositorError::Case::renderingFailed: {
        std::string what = output.string() + ": the composition could not be drawn or encoded";
        // The one canvas whose size the user picks: the watermark's, at --scale.
        if (inputs.watermark && inputs.watermark->watermarkImage) {
          what += " (the watermark canvas may be too large at this scale; try a smaller --scale)";
        }
        return what;
      }
      case CompositorError::Case::saveFailed:
        return output.string() + ": cannot write the file: " + e.underlying().message();
    }
    // Reached only for a case value that the switch does not list.
    return output.string() + ": the composition could not be drawn or encoded";
  } catch (const TextDoesNotFitError& e) {
    const TextLayout& layout = e.layout();
    // A non-finite block height means the layout could not wrap the text at all, so no height is
    // quoted.
    const std::string height = std::isfinite(layout.blockHeight)
                                   ? "the text block is " + points(layout.blockHeight) +
                                         " pt high, " + points(layout.limit) + " pt fit"
                                   : "it is too long to wrap";
    return configName + ": text: the passage does not fit in 90 % of the picture's height " +
           "even at " + points(fitFloor) + " pt (" + height +
           "); shorten the passage or the reference";
  } catch (const std::filesystem::filesystem_error& e) {
    return output.string() + ": cannot make the folder: " + e.code().message();
  }
  return std::nullopt;
}

struct EarlyPicture::State {
  std::filesystem::path file;
  std::future<std::pair<std::optional<Image>, std::error_code>> decoded;
};

EarlyPicture::EarlyPicture(const CompositionInputs& inputs) {
  if (!inputs.pictureURL || !inputs.pictureURL->isFileURL()) return;
  state_ = std::make_shared<State>();
  state_->file = inputs.pictureURL->path();
  // The lambda captures the path by value, and std::launch::async starts the thread now rather
  // than on the first get().
  state_->decoded = std::async(std::launch::async, [file = state_->file] {
    std::error_code why;
    std::optional<Image> image = Image::load(file, why);
    return std::pair{std::move(image), why};
  });
}

EarlyPicture::~EarlyPicture() {
  // When the loader never took the result, this blocks until the decoding thread has finished.
  if (state_ && state_->decoded.valid()) state_->decoded.wait();
}

PictureLoader EarlyPicture::loader() {
  // The lambda holds its own reference to State, so it stays usable after the EarlyPicture is
  // gone.
  return [state = state_](const std::filesystem::path& file,
                          std::error_code& why) -> std::optional<Image> {
    if (state && state->decoded.valid() && file == state->file) {
      // get() consumes the future; valid() is false afterwards, so a second request for the same
      // path decodes the file again.
      auto [image, fault] = state->decoded.get();
      why = fault;
      return std::move(image);
    }
    return Image::load(file, why);
  };
}

void MissingGlyphs::check(const std::string& text, const std::string& family) {
  auto& seen = seen_[family];
  bool fresh = false;
  for (const char* p = text.c_str(); *p; p = g_utf8_next_char(p)) {
    // Testing the first byte is enough, because every byte of a multi-byte UTF-8 character is at
    // least 0x80; a text of ASCII alone never leads to a layout.
    if (static_cast<unsigned char>(*p) < 0x80) continue;  // every font has ASCII's glyphs
    if (seen.insert(g_utf8_get_char(p)).second) fresh = true;
  }
  // Only the layout below is costly: checking "café" twice in one family lays it out only the
  // first time.
  if (!fresh) return;
  for (char32_t c : charactersWithoutGlyph(text, family)) {
    // The linear search keeps the list free of duplicates and in the order the characters were
    // first found.
    if (missing_.find(c) == std::u32string::npos) missing_.push_back(c);
  }
}

std::optional<std::string> MissingGlyphs::warning() const {
  if (missing_.empty()) return std::nullopt;
  std::string list;
  for (char32_t c : missing_) {
    char code[16];
    // %04X pads to at least four hex digits, so é prints as U+00E9.
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
    // g_unichar_to_utf8 writes at most 6 bytes and no terminator; the zeroed buffer supplies the
    // terminator.
    gchar utf8[8] = {};
    g_unichar_to_utf8(static_cast<gunichar>(c), utf8);
    if (!list.empty()) list += ", ";
    list += std::string(code) + " " + utf8;
  }
  return "warning: no installed font has a glyph for " + list + "; " +
         (missing_.size() == 1 ? "it is" : "they are") +
         " drawn as boxes (install fonts that cover them, such as the Noto fonts)";
}

}  // namespace zampora::cli
