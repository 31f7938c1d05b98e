// zampora-render: composes a picture from a JSON configuration with the headless compositor.
#include <glib.h>
#include <zampora/zampora.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace zampora;

namespace {

constexpr const char* kUsage =
    "Usage: zampora-render CONFIG.json OUTPUT [--format png|jpeg] [--quality Q] [--scale N]\n"
    "\n"
    "Composes the passage and its reference over the first picture of CONFIG.json and\n"
    "writes the result to OUTPUT (PNG or JPEG).\n"
    "\n"
    "  --format png|jpeg  output format (default: png when OUTPUT ends in .png, else jpeg)\n"
    "  --quality Q        JPEG quality from 0 to 1 (default 0.9)\n"
    "  --scale N          display scale used after drawing a watermark (default 1)\n"
    "  --help             this text\n"
    "  --version          the program's version\n"
    "\n"
    "OUTPUT may also be a file URL.\n"
    "\n"
    "CONFIG.json keys: text, reference, images [{imageURL, textArea {left, top, width,\n"
    "height}}], fonts [{title, fontFamily, fileName}], defaultFont, fontBaseURL,\n"
    "watermarkImage {watermarkImage, alignment, marginPercent, widthPercent}, link, rtl,\n"
    "containerApp. Paths may be file URLs; relative paths are taken from CONFIG.json's folder.\n";

int usageError(const std::string& message) {
  std::fprintf(stderr, "zampora-render: %s\nTry 'zampora-render --help'.\n", message.c_str());
  return 2;
}

std::optional<double> parseNumber(const std::string& text) {
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Text in a script or symbol set that no installed font covers comes out as boxes of hex
// digits; the picture is still written, so this is a warning, given once for the whole run.
void warnAboutMissingGlyphs(const ZMPConfig& config) {
  const std::u32string missing =
      charactersWithoutGlyph(config.text + "\n" + config.reference, config.currentFontFamily());
  if (missing.empty()) return;
  std::string list;
  for (char32_t c : missing) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
    gchar utf8[8] = {};
    g_unichar_to_utf8(static_cast<gunichar>(c), utf8);
    if (!list.empty()) list += ", ";
    list += std::string(code) + " " + utf8;
  }
  std::fprintf(stderr,
               "zampora-render: warning: no installed font has a glyph for %s; %s drawn as "
               "boxes (install fonts that cover them, such as the Noto fonts)\n",
               list.c_str(), missing.size() == 1 ? "it is" : "they are");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> positional;
  std::optional<std::string> format;
  std::optional<double> quality;
  std::optional<double> scale;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](const char* name) -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      (void)name;
      return std::string(argv[++i]);
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--version") {
      std::puts("zampora-render " BRENNIX_VERSION);
      return 0;
    } else if (arg == "--format") {
      format = value("--format");
      if (!format) return usageError("--format needs png or jpeg");
      if (*format != "png" && *format != "jpeg" && *format != "jpg") {
        return usageError("unknown format '" + *format + "' (png or jpeg)");
      }
    } else if (arg == "--quality") {
      auto v = value("--quality");
      quality = v ? parseNumber(*v) : std::nullopt;
      if (!quality || *quality < 0 || *quality > 1) {
        return usageError("--quality needs a number from 0 to 1");
      }
    } else if (arg == "--scale") {
      auto v = value("--scale");
      scale = v ? parseNumber(*v) : std::nullopt;
      if (!scale || *scale <= 0 || *scale > 8) {
        return usageError("--scale needs a number above 0, at most 8");
      }
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
      return usageError("unknown option '" + arg + "'");
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2) return usageError("expected CONFIG.json and OUTPUT");
  const fs::path configFile = positional[0];
  fs::path output = positional[1];
  if (auto url = URL::fromString(positional[1]);
      url && positional[1].find("://") != std::string::npos) {
    if (!url->isFileURL()) return usageError("OUTPUT must be a path or a file URL");
    output = url->path();
  }
  const std::string name = configFile.string();

  try {
    loadConfigJSON(ZMPConfig::instance(), configFile);
  } catch (const ConfigJSONError& e) {
    std::fprintf(stderr, "zampora-render: %s\n", e.what());
    return 1;
  }

  if (scale) setMainDisplayScale(*scale);
  std::optional<OutputFormat> chosen;
  if (format) {
    chosen = *format == "png" ? OutputFormat::png() : OutputFormat::jpeg(quality.value_or(0.9));
  } else if (quality) {
    OutputFormat inferred = OutputFormat::inferred(URL::fileURL(output));
    chosen = inferred.kind() == OutputFormat::Kind::png ? inferred : OutputFormat::jpeg(*quality);
  }

  try {
    ZMPHeadlessCompositor::generateImage(URL::fileURL(output), chosen);
  } catch (const CompositorError& e) {
    const auto& config = ZMPConfig::instance();
    std::string what;
    switch (e.errorCase()) {
      case CompositorError::Case::noImagesConfigured:
        what = name + ": images: no picture configured (add one to \"images\")";
        break;
      case CompositorError::Case::imageLoadFailed:
        // The compositor draws the first picture, so the key is always this one.
        what = name + ": images[0].imageURL: " + e.underlying().message() + ": " +
               config.images.front().imageURL.path();
        break;
      case CompositorError::Case::renderingFailed:
        what = output.string() + ": the composition could not be drawn or encoded";
        // The one canvas whose size the user picks: the watermark's, at --scale.
        if (config.watermarkImage && config.watermarkImage->watermarkImage) {
          what +=
              " (the watermark canvas may be too large at this scale; try a smaller "
              "--scale)";
        }
        break;
      case CompositorError::Case::saveFailed:
        what = output.string() + ": cannot write the file: " + e.underlying().message();
        break;
    }
    std::fprintf(stderr, "zampora-render: %s\n", what.c_str());
    return 1;
  } catch (const fs::filesystem_error& e) {
    std::fprintf(stderr, "zampora-render: %s: cannot make the folder: %s\n",
                 output.string().c_str(), e.code().message().c_str());
    return 1;
  }
  warnAboutMissingGlyphs(ZMPConfig::instance());
  return 0;
}
