// zampora-render: composes a picture from a JSON configuration with the headless compositor.
#include <zampora/zampora.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using json = nlohmann::json;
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
    "\n"
    "OUTPUT may also be a file URL.\n"
    "\n"
    "CONFIG.json keys: text, reference, images [{imageURL, textArea {left, top, width,\n"
    "height}}], fonts [{title, fontFamily, fileName}], defaultFont, fontBaseURL,\n"
    "watermarkImage {watermarkImage, alignment, marginPercent, widthPercent}, link, rtl,\n"
    "containerApp. Paths may be file URLs; relative paths are taken from CONFIG.json's folder.\n";

// One bad input: reported as "zampora-render: FILE: KEY: message".
struct InputError {
  std::string key;
  std::string message;
};

class ConfigReader {
 public:
  explicit ConfigReader(fs::path file) : file_(std::move(file)), base_(file_.parent_path()) {}

  void read(const json& doc) {
    if (!doc.is_object()) throw InputError{"(top level)", "expected a JSON object"};
    static const char* known[] = {"text",         "reference",     "images", "fonts",
                                  "defaultFont",  "fontBaseURL",   "link",   "rtl",
                                  "containerApp", "watermarkImage"};
    for (const auto& [key, value] : doc.items()) {
      bool ok = false;
      for (const char* k : known) ok = ok || key == k;
      if (!ok) throw InputError{key, "unknown key (see zampora-render --help)"};
    }
    ZMPConfig& config = ZMPConfig::instance();
    if (doc.contains("text")) config.text = string(doc["text"], "text");
    if (doc.contains("reference")) config.reference = string(doc["reference"], "reference");
    if (doc.contains("link")) config.link = string(doc["link"], "link");
    if (doc.contains("defaultFont")) config.defaultFont = string(doc["defaultFont"], "defaultFont");
    if (doc.contains("rtl")) config.rtl = boolean(doc["rtl"], "rtl");
    if (doc.contains("containerApp")) {
      config.containerApp = boolean(doc["containerApp"], "containerApp");
    }
    if (doc.contains("fontBaseURL")) {
      config.fontBaseURL = URL::fileURL(path(doc["fontBaseURL"], "fontBaseURL"), true);
    }
    if (doc.contains("images")) readImages(doc["images"]);
    if (doc.contains("fonts")) readFonts(doc["fonts"]);
    if (doc.contains("watermarkImage") && !doc["watermarkImage"].is_null()) {
      readWatermark(doc["watermarkImage"]);
    }
  }

 private:
  static std::string typeName(const json& v) { return v.type_name(); }

  static std::string string(const json& v, const std::string& key) {
    if (!v.is_string()) throw InputError{key, "expected a string, found " + typeName(v)};
    return v.get<std::string>();
  }
  static bool boolean(const json& v, const std::string& key) {
    if (!v.is_boolean()) throw InputError{key, "expected true or false, found " + typeName(v)};
    return v.get<bool>();
  }
  static double number(const json& v, const std::string& key) {
    if (!v.is_number()) throw InputError{key, "expected a number, found " + typeName(v)};
    return v.get<double>();
  }
  static std::int64_t integer(const json& v, const std::string& key) {
    if (!v.is_number_integer()) {
      throw InputError{key, "expected a whole number, found " + typeName(v)};
    }
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > INT64_MAX) {
      throw InputError{key, "number too large"};
    }
    return v.get<std::int64_t>();
  }
  static const json& object(const json& v, const std::string& key) {
    if (!v.is_object()) throw InputError{key, "expected an object, found " + typeName(v)};
    return v;
  }
  static const json& member(const json& obj, const char* name, const std::string& key) {
    if (!obj.contains(name)) throw InputError{key + "." + name, "missing"};
    return obj[name];
  }

  // A path or file URL, made absolute against the configuration's folder.
  fs::path path(const json& v, const std::string& key) const {
    std::string text = string(v, key);
    if (text.empty()) throw InputError{key, "empty path"};
    fs::path p;
    if (auto url = URL::fromString(text); url && text.find("://") != std::string::npos) {
      if (!url->isFileURL()) throw InputError{key, "only file URLs can be read: " + text};
      p = url->path();
    } else {
      p = text;
    }
    return p.is_absolute() ? p : base_ / p;
  }

  void readImages(const json& list) {
    if (!list.is_array()) throw InputError{"images", "expected a list, found " + typeName(list)};
    ZMPConfig& config = ZMPConfig::instance();
    for (std::size_t i = 0; i < list.size(); ++i) {
      std::string key = "images[" + std::to_string(i) + "]";
      const json& entry = object(list[i], key);
      fs::path file = path(member(entry, "imageURL", key), key + ".imageURL");
      if (i == 0 && !fs::is_regular_file(file)) {
        throw InputError{key + ".imageURL", "no such picture file: " + file.string()};
      }
      std::optional<ZMPTextArea> area;
      if (entry.contains("textArea") && !entry["textArea"].is_null()) {
        std::string k = key + ".textArea";
        const json& a = object(entry["textArea"], k);
        // Read in order, so the first missing or wrong member is the one reported.
        float fraction[4];
        const char* names[4] = {"left", "top", "width", "height"};
        for (int n = 0; n < 4; ++n) {
          fraction[n] = static_cast<float>(number(member(a, names[n], k), k + "." + names[n]));
        }
        area = ZMPTextArea(fraction[0], fraction[1], fraction[2], fraction[3]);
      }
      config.images.emplace_back(URL::fileURL(file), area);
    }
  }

  void readFonts(const json& list) {
    if (!list.is_array()) throw InputError{"fonts", "expected a list, found " + typeName(list)};
    ZMPConfig& config = ZMPConfig::instance();
    config.fonts.clear();
    for (std::size_t i = 0; i < list.size(); ++i) {
      std::string key = "fonts[" + std::to_string(i) + "]";
      const json& entry = object(list[i], key);
      std::string title = string(member(entry, "title", key), key + ".title");
      std::string family = string(member(entry, "fontFamily", key), key + ".fontFamily");
      std::optional<std::string> fileName;
      if (entry.contains("fileName") && !entry["fileName"].is_null()) {
        fileName = string(entry["fileName"], key + ".fileName");
        // The host registers the fonts it ships; here that is this program.
        if (!config.fontBaseURL) {
          throw InputError{key + ".fileName", "needs fontBaseURL, the folder of the font files"};
        }
        fs::path file = fs::path(config.fontBaseURL->path()) / *fileName;
        if (!fs::is_regular_file(file)) {
          throw InputError{key + ".fileName", "no such font file: " + file.string()};
        }
        if (!registerFontFile(file)) {
          throw InputError{key + ".fileName",
                           "not a font file fontconfig can read: " + file.string()};
        }
      }
      config.fonts.emplace_back(std::move(title), std::move(family), std::move(fileName));
    }
  }

  void readWatermark(const json& v) {
    const std::string key = "watermarkImage";
    const json& w = object(v, key);
    fs::path file = path(member(w, "watermarkImage", key), key + ".watermarkImage");
    std::string alignmentText = string(member(w, "alignment", key), key + ".alignment");
    auto alignment = watermarkAlignmentFromRawValue(alignmentText);
    if (!alignment) {
      throw InputError{key + ".alignment",
                       "unknown alignment \"" + alignmentText +
                           "\" (top-left, top-centre, top-right, bottom-left, bottom-centre, "
                           "bottom-right)"};
    }
    std::int64_t margin = integer(member(w, "marginPercent", key), key + ".marginPercent");
    std::int64_t width = integer(member(w, "widthPercent", key), key + ".widthPercent");
    if (!fs::is_regular_file(file)) {
      throw InputError{key + ".watermarkImage", "no such picture file: " + file.string()};
    }
    auto picture = Image::load(file);
    if (!picture) {
      throw InputError{
          key + ".watermarkImage",
          "cannot read the picture (not an image, corrupt or too large): " + file.string()};
    }
    ZMPConfig::instance().watermarkImage = ZMPWatermark(*picture, *alignment, margin, width);
  }

  fs::path file_;
  fs::path base_;
};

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

  std::ifstream in(configFile, std::ios::binary);
  if (!in || fs::is_directory(configFile)) {
    std::fprintf(stderr, "zampora-render: %s: cannot read the file: %s\n", name.c_str(),
                 fs::is_directory(configFile) ? "is a folder" : std::strerror(errno));
    return 1;
  }
  json doc;
  try {
    doc = json::parse(in);
  } catch (const json::exception& e) {
    std::fprintf(stderr, "zampora-render: %s: invalid JSON: %s\n", name.c_str(), e.what());
    return 1;
  }
  try {
    ConfigReader(fs::absolute(configFile)).read(doc);
  } catch (const InputError& e) {
    std::fprintf(stderr, "zampora-render: %s: %s: %s\n", name.c_str(), e.key.c_str(),
                 e.message.c_str());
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
        what = name +
               ": images[0].imageURL: cannot read the picture (not an image, corrupt or "
               "too large): " +
               config.images.front().imageURL.path();
        break;
      case CompositorError::Case::renderingFailed:
        what = output.string() + ": the composition could not be drawn or encoded";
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
  return 0;
}
