/*
 * Loads a JSON configuration file, or JSON text, into a ZMPConfig. Reader checks the whole
 * document first: unknown keys, types, required members, paths taken against the file's folder,
 * font files registered with fontconfig and the watermark picture loaded. It collects the result
 * in a Settings value, or throws BadValue. Only after a complete read does applyTo copy the keys
 * that were present into the configuration, so a bad document leaves the configuration as it was.
 * Each failure reaches the caller as ConfigJSONError: unreadable, invalidJSON or invalidValue.
 */
#include <zampora/config_json.h>

#include <zampora/fonts.h>
#include <zampora/image.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <utility>
#include <vector>

namespace zampora {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Gives "file: key: message", or "file: message" when there is no key, e.g. "conf.json:
// fonts[0].title: missing".
std::string describe(const fs::path& file, const std::string& key, const std::string& message) {
  return file.string() + ": " + (key.empty() ? std::string() : key + ": ") + message;
}

// One bad value: its key and what is wrong.
struct BadValue {
  std::string key;
  std::string message;
};

// The ten accepted top-level keys. The same list drives the unknown-key check, the list in its
// message and isConfigJSONKey.
constexpr const char* kKnownKeys[] = {"text",  "reference",   "link",        "images",
                                      "fonts", "defaultFont", "fontBaseURL", "watermarkImage",
                                      "rtl",   "containerApp"};

// Everything the file sets, read in full before any of it reaches the configuration.
struct Settings {
  // Each field is set only when its key is in the file, and an absent key leaves the
  // configuration's value alone.
  std::optional<std::string> text, reference, link, defaultFont;
  std::optional<bool> rtl, containerApp;
  std::optional<URL> fontBaseURL;
  std::optional<std::vector<ZMPImage>> images;
  std::optional<std::vector<ZMPFont>> fonts;
  // The outer optional says whether the key was given. An inner empty value means JSON null, which
  // clears the watermark.
  std::optional<std::optional<ZMPWatermark>> watermark;

  // Callable only on an rvalue, because it moves its values out.
  void applyTo(ZMPConfig& config) && {
    if (text) config.text = std::move(*text);
    if (reference) config.reference = std::move(*reference);
    if (link) config.link = std::move(*link);
    if (defaultFont) config.defaultFont = std::move(*defaultFont);
    if (rtl) config.rtl = *rtl;
    if (containerApp) config.containerApp = *containerApp;
    if (fontBaseURL) config.fontBaseURL = std::move(*fontBaseURL);
    if (images) config.images = std::move(*images);
    if (fonts) config.fonts = std::move(*fonts);
    if (watermark) config.watermarkImage = std::move(*watermark);
  }
};

class Reader {
 public:
  Reader(const ZMPConfig& config, const fs::path& file) : config_(config) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(file, ec);
    // If the path cannot be made absolute, the folder of the path as given is used. For text, the
    // origin path plays this part.
    base_ = (ec ? file : absolute).parent_path();
  }

  Settings read(const json& doc) {
    if (!doc.is_object()) throw BadValue{"(top level)", "expected a JSON object"};
    // Every key is checked before any value, so an unknown key is reported even when another value
    // is also wrong.
    for (const auto& [key, value] : doc.items()) {
      bool known = false;
      for (const char* k : kKnownKeys) known = known || key == k;
      if (!known) {
        std::string list;
        for (const char* k : kKnownKeys) list += (list.empty() ? "" : ", ") + std::string(k);
        throw BadValue{key, "unknown key (the keys are " + list + ")"};
      }
    }
    Settings s;
    if (doc.contains("text")) s.text = string(doc["text"], "text");
    if (doc.contains("reference")) s.reference = string(doc["reference"], "reference");
    if (doc.contains("link")) s.link = string(doc["link"], "link");
    if (doc.contains("defaultFont")) s.defaultFont = string(doc["defaultFont"], "defaultFont");
    if (doc.contains("rtl")) s.rtl = boolean(doc["rtl"], "rtl");
    if (doc.contains("containerApp")) s.containerApp = boolean(doc["containerApp"], "containerApp");
    if (doc.contains("fontBaseURL")) {
      s.fontBaseURL = URL::fileURL(path(doc["fontBaseURL"], "fontBaseURL"), true);
    }
    if (doc.contains("images")) s.images = readImages(doc["images"]);
    if (doc.contains("fonts")) {
      // Font files are looked up in this file's fontBaseURL if it sets one, else in the
      // configuration's current one. This is why fontBaseURL is read before fonts.
      s.fonts = readFonts(doc["fonts"], s.fontBaseURL ? s.fontBaseURL : config_.fontBaseURL);
    }
    if (doc.contains("watermarkImage")) {
      const json& w = doc["watermarkImage"];
      // A null watermarkImage clears the watermark, while an object must be complete.
      s.watermark = w.is_null() ? std::nullopt : std::optional(readWatermark(w));
    }
    return s;
  }

 private:
  static std::string typeName(const json& v) { return v.type_name(); }

  static std::string string(const json& v, const std::string& key) {
    if (!v.is_string()) throw BadValue{key, "expected a string, found " + typeName(v)};
    return v.get<std::string>();
  }
  static bool boolean(const json& v, const std::string& key) {
    if (!v.is_boolean()) throw BadValue{key, "expected true or false, found " + typeName(v)};
    return v.get<bool>();
  }
  static double number(const json& v, const std::string& key) {
    if (!v.is_number()) throw BadValue{key, "expected a number, found " + typeName(v)};
    return v.get<double>();
  }
  static std::int64_t integer(const json& v, const std::string& key) {
    if (!v.is_number_integer()) {
      throw BadValue{key, "expected a whole number, found " + typeName(v)};
    }
    // Whole numbers above INT64_MAX, such as 18446744073709551615, are refused rather than
    // wrapped. Negative ones pass.
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > INT64_MAX) {
      throw BadValue{key, "number too large"};
    }
    return v.get<std::int64_t>();
  }
  static const json& object(const json& v, const std::string& key) {
    if (!v.is_object()) throw BadValue{key, "expected an object, found " + typeName(v)};
    return v;
  }
  static const json& member(const json& obj, const char* name, const std::string& key) {
    // The missing member is named with its dotted path, e.g. "watermarkImage.alignment".
    if (!obj.contains(name)) throw BadValue{key + "." + name, "missing"};
    return obj[name];
  }

  // A path or file URL, made absolute against the configuration file's folder.
  fs::path path(const json& v, const std::string& key) const {
    std::string text = string(v, key);
    if (text.empty()) throw BadValue{key, "empty path"};
    fs::path p;
    // Text counts as a URL only if it parses and contains "://", so "a:b.png" stays a relative
    // path. Any scheme other than file is refused.
    if (auto url = URL::fromString(text); url && text.find("://") != std::string::npos) {
      if (!url->isFileURL()) throw BadValue{key, "only file URLs can be read: " + text};
      p = url->path();
    } else {
      p = text;
    }
    // A relative path is taken against the file's folder: "img/a.png" in /srv/zampora/config.json
    // becomes /srv/zampora/img/a.png.
    return p.is_absolute() ? p : base_ / p;
  }

  std::vector<ZMPImage> readImages(const json& list) const {
    if (!list.is_array()) throw BadValue{"images", "expected a list, found " + typeName(list)};
    std::vector<ZMPImage> images;
    for (std::size_t i = 0; i < list.size(); ++i) {
      std::string key = "images[" + std::to_string(i) + "]";
      const json& entry = object(list[i], key);
      // The picture is read when it is drawn, and that read says what is wrong with it.
      fs::path file = path(member(entry, "imageURL", key), key + ".imageURL");
      std::optional<ZMPTextArea> area;
      if (entry.contains("textArea") && !entry["textArea"].is_null()) {
        std::string k = key + ".textArea";
        const json& a = object(entry["textArea"], k);
        // Read in order, so the first missing or wrong member is the one reported.
        float fraction[4];
        const char* names[4] = {"left", "top", "width", "height"};
        for (int n = 0; n < 4; ++n) {
          // Each number is read as a double and narrowed to float. Values out of range are then
          // clamped by ZMPTextArea, not refused.
          fraction[n] = static_cast<float>(number(member(a, names[n], k), k + "." + names[n]));
        }
        area = ZMPTextArea(fraction[0], fraction[1], fraction[2], fraction[3]);
      }
      images.emplace_back(URL::fileURL(file), area);
    }
    return images;
  }

  static std::vector<ZMPFont> readFonts(const json& list, const std::optional<URL>& folder) {
    if (!list.is_array()) throw BadValue{"fonts", "expected a list, found " + typeName(list)};
    std::vector<ZMPFont> fonts;
    for (std::size_t i = 0; i < list.size(); ++i) {
      std::string key = "fonts[" + std::to_string(i) + "]";
      const json& entry = object(list[i], key);
      std::string title = string(member(entry, "title", key), key + ".title");
      std::string family = string(member(entry, "fontFamily", key), key + ".fontFamily");
      std::optional<std::string> fileName;
      if (entry.contains("fileName") && !entry["fileName"].is_null()) {
        fileName = string(entry["fileName"], key + ".fileName");
        // A file name is refused without a folder to find it in. Fonts without a file name are not
        // checked at all.
        if (!folder) {
          throw BadValue{key + ".fileName", "needs fontBaseURL, the folder of the font files"};
        }
        // As with any std::filesystem join, an absolute fileName replaces the folder.
        fs::path file = fs::path(folder->path()) / *fileName;
        // fontconfig says only yes or no, so the file's own state gives the reason.
        std::error_code ec;
        const auto status = fs::status(file, ec);
        if (status.type() == fs::file_type::not_found) {
          throw BadValue{key + ".fileName", "no such font file: " + file.string()};
        }
        if (ec || status.type() != fs::file_type::regular) {
          throw BadValue{key + ".fileName",
                         "cannot read the font file" +
                             (ec ? " (" + ec.message() + ")" : std::string(" (not a file)")) +
                             ": " + file.string()};
        }
        // The font is registered while the document is still being read. This happens even if a
        // later value makes the load fail.
        if (!registerFontFile(file)) {
          throw BadValue{key + ".fileName",
                         "not a font file fontconfig can read: " + file.string()};
        }
      }
      fonts.emplace_back(std::move(title), std::move(family), std::move(fileName));
    }
    return fonts;
  }

  ZMPWatermark readWatermark(const json& v) const {
    const std::string key = "watermarkImage";
    const json& w = object(v, key);
    // The members are read in order and the picture is loaded last, so a bad alignment or number
    // is reported without reading the file.
    fs::path file = path(member(w, "watermarkImage", key), key + ".watermarkImage");
    std::string alignmentText = string(member(w, "alignment", key), key + ".alignment");
    auto alignment = watermarkAlignmentFromRawValue(alignmentText);
    if (!alignment) {
      throw BadValue{key + ".alignment",
                     "unknown alignment \"" + alignmentText +
                         "\" (top-left, top-centre, top-right, bottom-left, bottom-centre, "
                         "bottom-right)"};
    }
    std::int64_t margin = integer(member(w, "marginPercent", key), key + ".marginPercent");
    std::int64_t width = integer(member(w, "widthPercent", key), key + ".widthPercent");
    std::error_code why;
    auto picture = Image::load(file, why);
    if (!picture) throw BadValue{key + ".watermarkImage", why.message() + ": " + file.string()};
    return ZMPWatermark(*picture, *alignment, margin, width);
  }

  const ZMPConfig& config_;
  fs::path base_;
};

}  // namespace

ConfigJSONError::ConfigJSONError(Case errorCase, fs::path file, std::string key,
                                 std::string message)
    : std::runtime_error(describe(file, key, message)),
      case_(errorCase),
      file_(std::move(file)),
      key_(std::move(key)),
      message_(std::move(message)) {}

namespace {
void apply(ZMPConfig& config, const json& doc, const fs::path& file) {
  try {
    // The configuration is changed only if read returns, and a BadValue becomes an invalidValue
    // error carrying its key.
    Reader(config, file).read(doc).applyTo(config);
  } catch (const BadValue& bad) {
    throw ConfigJSONError(ConfigJSONError::Case::invalidValue, file, bad.key, bad.message);
  }
}
}  // namespace

void loadConfigJSON(ZMPConfig& config, const fs::path& file) {
  using Case = ConfigJSONError::Case;
  std::error_code ec;
  // A folder is caught first and gets its own message. If the check itself fails, opening the
  // stream below reports the reason.
  if (fs::is_directory(file, ec)) {
    throw ConfigJSONError(Case::unreadable, file, "", "cannot read the file: is a folder");
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    throw ConfigJSONError(Case::unreadable, file, "",
                          std::string("cannot read the file: ") + std::strerror(errno));
  }
  json doc;
  try {
    doc = json::parse(in);
  } catch (const json::exception& e) {
    // The parser's own message, which includes where the error is, is kept after "invalid JSON: ".
    throw ConfigJSONError(Case::invalidJSON, file, "", std::string("invalid JSON: ") + e.what());
  }
  apply(config, doc, file);
}

void loadConfigJSONText(ZMPConfig& config, std::string_view text, const fs::path& origin) {
  json doc;
  try {
    doc = json::parse(text);
  } catch (const json::exception& e) {
    throw ConfigJSONError(ConfigJSONError::Case::invalidJSON, origin, "",
                          std::string("invalid JSON: ") + e.what());
  }
  // The origin path is used for messages and as the folder against which relative paths are taken.
  apply(config, doc, origin);
}

// The match is exact and case-sensitive against the same ten keys the reader accepts.
bool isConfigJSONKey(std::string_view key) {
  for (const char* k : kKnownKeys) {
    if (key == k) return true;
  }
  return false;
}

}  // namespace zampora
