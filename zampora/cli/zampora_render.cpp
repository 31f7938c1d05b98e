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
#include <thread>
#include <vector>

#include "batch.h"
#include "render_file.h"
#include "text_drawing.h"

namespace fs = std::filesystem;
using namespace zampora;

namespace {

// Printed to standard output for --help, with exit status 0.
constexpr const char* kUsage =
    "Usage: zampora-render CONFIG.json OUTPUT [--format png|jpeg] [--quality Q] [--scale N]\n"
    "                      [--fit]\n"
    "       zampora-render --batch LIST.jsonl OUTDIR [-j N] [--quality Q] [--scale N] [--fit]\n"
    "       zampora-render --template T.json --data ROWS.csv|ROWS.jsonl OUTDIR [-j N] ...\n"
    "\n"
    "Composes the passage and its reference over the first picture of CONFIG.json and\n"
    "writes the result to OUTPUT (PNG or JPEG).\n"
    "\n"
    "  --format png|jpeg  output format (default: png when OUTPUT ends in .png, else jpeg)\n"
    "  --quality Q        JPEG quality from 0 to 1 (default 0.9)\n"
    "  --scale N          display scale used after drawing a watermark (default 1)\n"
    "  --fit              shrink passage and reference in 1-point steps until the text\n"
    "                     takes at most 90 % of the picture's height (not below 5 pt; a\n"
    "                     passage that still does not fit is an error)\n"
    "  --batch            LIST.jsonl holds one configuration per line, each with the\n"
    "                     extra key \"output\" (the file's name inside OUTDIR) and,\n"
    "                     optionally, \"fit\": true or false; all are rendered in this\n"
    "                     process, failed lines are reported by number; LIST.jsonl \"-\"\n"
    "                     reads standard input (relative paths from the current folder)\n"
    "  -j N, --jobs N     pictures rendered at once in batch mode (default: the cores)\n"
    "  --help             this text\n"
    "  --version          the program's version\n"
    "\n"
    "OUTPUT may also be a file URL.\n"
    "\n"
    "CONFIG.json keys: text, reference, images [{imageURL, textArea {left, top, width,\n"
    "height}}], fonts [{title, fontFamily, fileName}], defaultFont, fontBaseURL,\n"
    "watermarkImage {watermarkImage, alignment, marginPercent, widthPercent}, link, rtl,\n"
    "containerApp. Paths may be file URLs; relative paths are taken from CONFIG.json's folder.\n";

// Every command-line mistake ends here with status 2, while a configuration or output failure
// returns 1.
int usageError(const std::string& message) {
  std::fprintf(stderr, "zampora-render: %s\nTry 'zampora-render --help'.\n", message.c_str());
  return 2;
}

// Accepts only a whole string that strtod reads as a finite number: "0.5x" and "" fail the end
// check, "1e999" fails on errno's range error, and "nan" and "inf" fail isfinite. Leading spaces
// are skipped by strtod.
std::optional<double> parseNumber(const std::string& text) {
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> positional;
  std::optional<std::string> format;
  std::optional<double> quality;
  std::optional<double> scale;
  std::optional<std::string> jobs;
  bool fit = false;
  bool batch = false;
  std::optional<std::string> design, data;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Consumes the next argument as this option's value; none when the option is the last
    // argument.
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
    } else if (arg == "--fit") {
      fit = true;
    } else if (arg == "--batch") {
      batch = true;
    } else if (arg == "--template") {
      design = value("--template");
      if (!design) return usageError("--template needs a design file (T.json)");
    } else if (arg == "--data") {
      data = value("--data");
      if (!data) return usageError("--data needs a table (ROWS.csv or ROWS.jsonl)");
    } else if (arg == "-j" || arg == "--jobs") {
      jobs = value("--jobs");
      if (!jobs) return usageError(arg + " needs a number of pictures at once");
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
      return usageError("unknown option '" + arg + "'");
    } else {
      positional.push_back(arg);
    }
  }
  // --template and --data turn into batch mode with the table as the list: `--template t.json
  // --data rows.csv out` gives the positionals {rows.csv, out}.
  if (design || data) {
    if (!design || !data) return usageError("--template and --data go together");
    if (batch) return usageError("--batch and --template are two ways; choose one");
    if (positional.size() != 1) return usageError("--template T.json --data ROWS expects OUTDIR");
    positional.insert(positional.begin(), *data);
    batch = true;
  }
  if (batch) {
    if (positional.size() != 2) return usageError("--batch expects LIST.jsonl and OUTDIR");
    // In batch mode each output's extension picks its format.
    if (format)
      return usageError("--format does not apply to --batch (each output's extension picks it)");
    cli::BatchOptions options;
    options.list = positional[0];
    options.outDir = positional[1];
    if (jobs) {
      auto n = parseNumber(*jobs);
      // Read as a number, so "4" and "4.0" pass while "4.5", "0" and "300" fail.
      if (!n || *n < 1 || *n > 256 || *n != std::floor(*n)) {
        return usageError("-j needs a whole number from 1 to 256");
      }
      options.jobs = static_cast<unsigned>(*n);
    }
    options.fit = fit;
    options.quality = quality;
    if (design) options.design = fs::path(*design);
    // Set before runBatch, so the scale is in place before any line renders.
    if (scale) setMainDisplayScale(*scale);
    return cli::runBatch(options);
  }
  // Reached only in single-picture mode.
  if (jobs) return usageError("-j applies to --batch only");
  if (positional.size() != 2) return usageError("expected CONFIG.json and OUTPUT");
  const fs::path configFile = positional[0];
  fs::path output = positional[1];
  // Only text that contains "://" is taken as a URL, so a plain name that URL::fromString would
  // also accept stays a path; a URL of another scheme is refused.
  if (auto url = URL::fromString(positional[1]);
      url && positional[1].find("://") != std::string::npos) {
    if (!url->isFileURL()) return usageError("OUTPUT must be a path or a file URL");
    output = url->path();
  }
  const std::string name = configFile.string();

  // fontconfig reads its whole configuration before the first font can be matched, the
  // longest step before any drawing; it runs beside the reading of the configuration and
  // the watermark, which need no font unless the configuration names font files (those
  // wait for it).
  std::jthread fontSetUp([] { fontconfigReady(); });
  ZMPConfigData config;
  try {
    loadConfigJSON(config, configFile);
  } catch (const ConfigJSONError& e) {
    std::fprintf(stderr, "zampora-render: %s\n", e.what());
    // An unreadable configuration is a run failure (status 1), not a usage error.
    return 1;
  }

  if (scale) setMainDisplayScale(*scale);
  const std::optional<OutputFormat> chosen = cli::chooseFormat(output, format, quality);
  CompositionInputs inputs = CompositionInputs::from(config);
  inputs.fit = fit;
  // The background is decoded on a second thread while this one sets up the text engine
  // (fontconfig's configuration and fonts, the font map, the passage's glyphs): each takes
  // about as long as the other and needs nothing of it.
  cli::EarlyPicture early(inputs);
  prepareText(inputs);
  // One picture: the second core has nothing else to do while the shadow is blurred.
  setBlurHelperThread(true);
  // early.loader() gives the compositor the picture already being decoded; any other file it loads
  // directly.
  if (auto failure = cli::renderToFile(inputs, output, chosen, name, early.loader())) {
    std::fprintf(stderr, "zampora-render: %s\n", failure->c_str());
    return 1;
  }
  cli::MissingGlyphs missing;
  // Checked only once the picture is written; text and reference are joined so one call checks
  // both against the configuration's current font family.
  missing.check(config.text + "\n" + config.reference, config.currentFontFamily());
  // The glyph warning is advice only: the exit status stays 0.
  if (auto warning = missing.warning())
    std::fprintf(stderr, "zampora-render: %s\n", warning->c_str());
  return 0;
}
