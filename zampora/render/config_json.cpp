/*
 * Reads and writes the JSON configuration and the composition style. Reader checks the whole
 * document, key by key, into a Settings value, and only once every value passes does applyTo copy
 * the keys present into the configuration; a bad value throws BadValue, which apply turns into
 * ConfigJSONError naming the dotted key. Paths are made absolute against the configuration file's
 * folder on reading, and saveConfigJSON writes them back relative to it where they lie below it,
 * with the watermark stored as a PNG beside the file. readStyle and compositionStyleJSON carry the
 * style in both directions under a fixed version.
 */
#include <zampora/config_json.h>

#include <zampora/fonts.h>
#include <zampora/image.h>

#include "encode.h"
#include "file_writer.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

namespace zampora {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Gives "file: key: message", leaving out the key part when no key is known, as for unreadable
// files or invalid JSON.
std::string describe(const fs::path& file, const std::string& key, const std::string& message) {
  return file.string() + ": " + (key.empty() ? std::string() : key + ": ") + message;
}

// One bad value: its key and what is wrong.
struct BadValue {
  std::string key;
  std::string message;
};

// One list serves the top-level check in Reader::read, its error message and isConfigJSONKey.
constexpr const char* kKnownKeys[] = {"text",  "reference",    "link",        "images",
                                      "fonts", "defaultFont",  "fontBaseURL", "watermarkImage",
                                      "rtl",   "containerApp", "style"};

// Everything the file sets, read in full before any of it reaches the configuration.
struct Settings {
  std::optional<std::string> text, reference, link, defaultFont;
  std::optional<bool> rtl, containerApp;
  std::optional<URL> fontBaseURL;
  std::optional<std::vector<ZMPImage>> images;
  std::optional<std::vector<ZMPFont>> fonts;
  // Outer optional: the key was in the file. Inner empty: the file gave null, which clears the
  // configuration's value instead of leaving it.
  std::optional<std::optional<ZMPWatermark>> watermark;
  std::optional<std::optional<CompositionStyle>> style;

  // Callable only on an rvalue, since it moves the strings and lists out; each member left empty
  // leaves the configuration's own value untouched.
  void applyTo(ZMPConfigData& config) && {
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
    if (style) config.style = std::move(*style);
  }
};

// Returns -1 for any character that is not a hexadecimal digit, which styleColorFromHex takes as a
// rejection.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<StyleColor> styleColorFromHex(std::string_view text) {
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  // Six digits give RGB with alpha kept at 1; eight give RGBA. Any other length, with or without
  // the leading '#', is refused.
  if (text.size() != 6 && text.size() != 8) return std::nullopt;
  double c[4] = {1, 1, 1, 1};
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = hexDigit(text[i]);
    const int lo = hexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // Each pair fills the next channel: "FF8000" gives r 1, g 128/255, b 0 and a 1.
    c[i / 2] = (hi * 16 + lo) / 255.0;
  }
  return StyleColor{c[0], c[1], c[2], c[3]};
}

std::string styleColorHex(const StyleColor& color) {
  auto byte = [](double v) {
    // Non-finite channels count as 0, the rest are clamped to 0...1 and rounded: 0.5 gives
    // lround(127.5) = 128.
    return static_cast<int>(std::lround(std::clamp(std::isfinite(v) ? v : 0.0, 0.0, 1.0) * 255));
  };
  // Eight digits and the terminating NUL fit in ten characters.
  char text[10];
  const int a = byte(color.a);
  // Opaque colours are written with six digits, which styleColorFromHex reads back with alpha 1,
  // so the round trip keeps the colour.
  if (a == 255) {
    std::snprintf(text, sizeof text, "%02X%02X%02X", byte(color.r), byte(color.g), byte(color.b));
  } else {
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X", byte(color.r), byte(color.g),
                  byte(color.b), a);
  }
  return text;
}

namespace {

class Reader {
 public:
  Reader(const ZMPConfigData& config, const fs::path& file) : config_(config) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(file, ec);
    // If the path cannot be made absolute, the folder of the path as given is used instead.
    base_ = (ec ? file : absolute).parent_path();
  }

  Settings read(const json& doc) {
    if (!doc.is_object()) throw BadValue{"(top level)", "expected a JSON object"};
    // Every key is checked before any value is read, so an unknown key is reported even when a
    // known one is also bad.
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
      // A fontBaseURL in the same file takes precedence over the configuration's, so the order of
      // the keys in the file does not matter.
      s.fonts = readFonts(doc["fonts"], s.fontBaseURL ? s.fontBaseURL : config_.fontBaseURL);
    }
    if (doc.contains("watermarkImage")) {
      const json& w = doc["watermarkImage"];
      // Null clears the watermark; any other value must be a full watermark object.
      s.watermark = w.is_null() ? std::nullopt : std::optional(readWatermark(w));
    }
    if (doc.contains("style")) {
      const json& st = doc["style"];
      s.style = st.is_null() ? std::nullopt : std::optional(readStyle(st, "style"));
    }
    return s;
  }

  // --- the composition's look -----------------------------------------------------------

  // Refuses members other than `names`, listing the ones there are.
  static void onlyMembers(const json& obj, std::initializer_list<const char*> names,
                          const std::string& key) {
    // The first unknown member fails, and the message lists every accepted member name.
    for (const auto& [name, value] : obj.items()) {
      bool known = false;
      for (const char* n : names) known = known || name == n;
      if (known) continue;
      std::string list;
      for (const char* n : names) list += (list.empty() ? "" : ", ") + std::string(n);
      throw BadValue{key + "." + name, "unknown key (the keys are " + list + ")"};
    }
  }
  static double finite(const json& v, const std::string& key, double least, double most) {
    const double n = number(v, key);
    // The bounds are inclusive; the message quotes the value as it appeared in the JSON.
    if (!std::isfinite(n) || n < least || n > most) {
      throw BadValue{key, "expected a number from " + numberText(least) + " to " +
                              numberText(most) + ", found " + v.dump()};
    }
    return n;
  }
  static std::string numberText(double n) {
    json j = n;
    // Whole numbers print without a fraction, so a bound of 100000 reads as 100000 rather than
    // 100000.0.
    if (n == std::trunc(n) && std::abs(n) < 1e15) j = static_cast<std::int64_t>(n);
    return j.dump();
  }
  static StyleColor color(const json& v, const std::string& key) {
    std::string text = string(v, key);
    if (auto c = styleColorFromHex(text)) return *c;
    throw BadValue{key,
                   "expected a colour as 6 or 8 hexadecimal digits (RRGGBB or RRGGBBAA), "
                   "found \"" +
                       text + "\""};
  }

  static SectionStyle readSection(const json& v, const std::string& key) {
    const json& o = object(v, key);
    onlyMembers(o,
                {"fontFamily", "fontSize", "bold", "italic", "color", "opacity", "lineHeight",
                 "letterSpacing", "align", "direction", "marginTop", "shadow"},
                key);
    SectionStyle s;
    // Upper bound on lengths in this section; negative values are allowed only where the range
    // starts at -kLength.
    constexpr double kLength = 100000;
    if (o.contains("fontFamily")) {
      s.fontFamily = string(o["fontFamily"], key + ".fontFamily");
      // A present but empty family is refused; leaving the key out keeps the default.
      if (s.fontFamily.empty()) throw BadValue{key + ".fontFamily", "empty font family"};
    }
    if (o.contains("fontSize")) s.fontSize = finite(o["fontSize"], key + ".fontSize", 0, kLength);
    if (o.contains("bold")) s.bold = boolean(o["bold"], key + ".bold");
    if (o.contains("italic")) s.italic = boolean(o["italic"], key + ".italic");
    if (o.contains("color")) s.color = color(o["color"], key + ".color");
    if (o.contains("opacity")) s.opacity = finite(o["opacity"], key + ".opacity", 0, 1);
    if (o.contains("lineHeight")) {
      s.lineHeight = finite(o["lineHeight"], key + ".lineHeight", 0, kLength);
    }
    if (o.contains("letterSpacing")) {
      s.letterSpacing = finite(o["letterSpacing"], key + ".letterSpacing", -kLength, kLength);
    }
    if (o.contains("align")) {
      const std::string a = string(o["align"], key + ".align");
      if (a == "left") {
        s.align = StyleAlign::left;
      } else if (a == "center") {
        s.align = StyleAlign::center;
      } else if (a == "right") {
        s.align = StyleAlign::right;
      } else {
        throw BadValue{key + ".align", "expected left, center or right, found \"" + a + "\""};
      }
    }
    if (o.contains("direction")) {
      const std::string d = string(o["direction"], key + ".direction");
      if (d != "ltr" && d != "rtl") {
        throw BadValue{key + ".direction", "expected ltr or rtl, found \"" + d + "\""};
      }
      // Only "ltr" and "rtl" reach here, so rtl is true exactly for "rtl".
      s.rtl = d == "rtl";
    }
    if (o.contains("marginTop")) {
      s.marginTop = finite(o["marginTop"], key + ".marginTop", -kLength, kLength);
    }
    // A null shadow is treated like a missing one: the section keeps its default shadow.
    if (o.contains("shadow") && !o["shadow"].is_null()) {
      const std::string k = key + ".shadow";
      const json& sh = object(o["shadow"], k);
      onlyMembers(sh, {"x", "y", "blur", "color"}, k);
      StyleShadow shadow;
      if (sh.contains("x")) shadow.x = finite(sh["x"], k + ".x", -kLength, kLength);
      if (sh.contains("y")) shadow.y = finite(sh["y"], k + ".y", -kLength, kLength);
      if (sh.contains("blur")) shadow.blur = finite(sh["blur"], k + ".blur", 0, kLength);
      if (sh.contains("color")) shadow.color = color(sh["color"], k + ".color");
      s.shadow = shadow;
    }
    return s;
  }

 public:
  static CompositionStyle readStyle(const json& v, const std::string& key) {
    const json& o = object(v, key);
    onlyMembers(o, {"version", "pageWidth", "box", "text", "reference", "words", "picture"}, key);
    // The version is required and must equal the one this program writes; older or newer files are
    // refused, not converted.
    const std::int64_t version = integer(member(o, "version", key), key + ".version");
    if (version != CompositionStyle::kVersion) {
      throw BadValue{key + ".version", "unsupported version " + std::to_string(version) +
                                           " (this program reads version " +
                                           std::to_string(CompositionStyle::kVersion) + ")"};
    }
    CompositionStyle style;
    constexpr double kLength = 100000;
    // pageWidth is required and at least 1; the other members keep their defaults when absent.
    style.pageWidth = finite(member(o, "pageWidth", key), key + ".pageWidth", 1, kLength);
    if (o.contains("box")) {
      const std::string k = key + ".box";
      const json& box = object(o["box"], k);
      onlyMembers(box, {"left", "top", "width"}, k);
      if (box.contains("left")) style.boxLeft = finite(box["left"], k + ".left", -kLength, kLength);
      if (box.contains("top")) style.boxTop = finite(box["top"], k + ".top", -kLength, kLength);
      if (box.contains("width")) style.boxWidth = finite(box["width"], k + ".width", 0, kLength);
    }
    if (o.contains("text")) style.text = readSection(o["text"], key + ".text");
    if (o.contains("reference")) style.reference = readSection(o["reference"], key + ".reference");
    if (o.contains("words")) {
      const json& list = o["words"];
      if (!list.is_array()) {
        throw BadValue{key + ".words", "expected a list, found " + typeName(list)};
      }
      for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string k = key + ".words[" + std::to_string(i) + "]";
        const json& w = object(list[i], k);
        onlyMembers(w, {"index", "color", "case"}, k);
        WordStyle word;
        // index is required in each entry and must not be negative; color and case may be absent
        // or null.
        word.index = integer(member(w, "index", k), k + ".index");
        if (word.index < 0) throw BadValue{k + ".index", "expected 0 or more"};
        if (w.contains("color") && !w["color"].is_null())
          word.color = color(w["color"], k + ".color");
        if (w.contains("case") && !w["case"].is_null()) {
          const std::string c = string(w["case"], k + ".case");
          if (c == "upper") {
            word.wordCase = WordCase::upper;
          } else if (c == "lower") {
            word.wordCase = WordCase::lower;
          } else {
            throw BadValue{k + ".case", "expected upper or lower, found \"" + c + "\""};
          }
        }
        style.words.push_back(word);
      }
    }
    if (o.contains("picture")) {
      const std::string k = key + ".picture";
      const json& p = object(o["picture"], k);
      onlyMembers(p, {"quarterTurns", "brightness", "contrast", "saturation", "blur"}, k);
      if (p.contains("quarterTurns")) {
        const std::int64_t turns = integer(p["quarterTurns"], k + ".quarterTurns");
        // Only 0 to 3 are accepted, matching the values BackgroundPicture::turnLeft cycles
        // through.
        if (turns < 0 || turns > 3) throw BadValue{k + ".quarterTurns", "expected 0, 1, 2 or 3"};
        style.picture.quarterTurns = static_cast<int>(turns);
      }
      if (p.contains("brightness")) {
        style.picture.brightness = finite(p["brightness"], k + ".brightness", -1, 1);
      }
      if (p.contains("contrast"))
        style.picture.contrast = finite(p["contrast"], k + ".contrast", 0, 4);
      if (p.contains("saturation")) {
        style.picture.saturation = finite(p["saturation"], k + ".saturation", 0, 10);
      }
      if (p.contains("blur")) style.picture.blur = finite(p["blur"], k + ".blur", 0, 1000);
    }
    return style;
  }

 private:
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
    // An unsigned value above INT64_MAX is refused here, before get<std::int64_t> would turn it
    // negative.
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
    // A missing member is reported under its full dotted key, for example "images[0].imageURL".
    if (!obj.contains(name)) throw BadValue{key + "." + name, "missing"};
    return obj[name];
  }

  // A path or file URL, made absolute against the configuration file's folder.
  fs::path path(const json& v, const std::string& key) const {
    std::string text = string(v, key);
    if (text.empty()) throw BadValue{key, "empty path"};
    fs::path p;
    // Text counts as a URL only if it parses and contains "://"; a file URL gives its path, other
    // schemes are refused, and anything else is a plain path.
    if (auto url = URL::fromString(text); url && text.find("://") != std::string::npos) {
      if (!url->isFileURL()) throw BadValue{key, "only file URLs can be read: " + text};
      p = url->path();
    } else {
      p = text;
    }
    // A relative path is joined to the configuration's folder: "pics/a.jpg" in a file at
    // /data/c.json becomes /data/pics/a.jpg.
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
          // Each member is required and must be a number; the value is narrowed to float.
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
        // A font file cannot be located without a folder, whether that folder came from this file
        // or from the configuration.
        if (!folder) {
          throw BadValue{key + ".fileName", "needs fontBaseURL, the folder of the font files"};
        }
        fs::path file = fs::path(folder->path()) / *fileName;
        // fontconfig says only yes or no, so the file's own state gives the reason.
        std::error_code ec;
        const auto status = fs::status(file, ec);
        // A missing file is checked first, so it gets its own message rather than the general
        // unreadable one.
        if (status.type() == fs::file_type::not_found) {
          throw BadValue{key + ".fileName", "no such font file: " + file.string()};
        }
        if (ec || status.type() != fs::file_type::regular) {
          throw BadValue{key + ".fileName",
                         "cannot read the font file" +
                             (ec ? " (" + ec.message() + ")" : std::string(" (not a file)")) +
                             ": " + file.string()};
        }
        // The font is registered with fontconfig while the file is still being read, so a file
        // fontconfig refuses fails the whole load.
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
    fs::path file = path(member(w, "watermarkImage", key), key + ".watermarkImage");
    std::string alignmentText = string(member(w, "alignment", key), key + ".alignment");
    // The alignment must be one of the raw values watermarkAlignmentFromRawValue accepts; anything
    // else is refused with the list of valid names.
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
    // The watermark picture is loaded at read time, so a missing or undecodable file fails the
    // load with the loader's reason.
    auto picture = Image::load(file, why);
    if (!picture) throw BadValue{key + ".watermarkImage", why.message() + ": " + file.string()};
    return ZMPWatermark(*picture, *alignment, margin, width);
  }

  const ZMPConfigData& config_;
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
void apply(ZMPConfigData& config, const json& doc, const fs::path& file) {
  try {
    // read checks every value into a Settings before applyTo writes anything, so a BadValue leaves
    // the configuration unchanged.
    Reader(config, file).read(doc).applyTo(config);
  } catch (const BadValue& bad) {
    throw ConfigJSONError(ConfigJSONError::Case::invalidValue, file, bad.key, bad.message);
  }
}
}  // namespace

void loadConfigJSON(ZMPConfigData& config, const fs::path& file) {
  using Case = ConfigJSONError::Case;
  std::error_code ec;
  // A folder is refused up front, with a message naming it, rather than being reported as a stream
  // failure.
  if (fs::is_directory(file, ec)) {
    throw ConfigJSONError(Case::unreadable, file, "", "cannot read the file: is a folder");
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    // errno still holds the reason the file failed to open.
    throw ConfigJSONError(Case::unreadable, file, "",
                          std::string("cannot read the file: ") + std::strerror(errno));
  }
  json doc;
  try {
    // Any parse error is reported with the library's own message, under the invalidJSON case and
    // with no key.
    doc = json::parse(in);
  } catch (const json::exception& e) {
    throw ConfigJSONError(Case::invalidJSON, file, "", std::string("invalid JSON: ") + e.what());
  }
  apply(config, doc, file);
}

void loadConfigJSONText(ZMPConfigData& config, std::string_view text, const fs::path& origin) {
  json doc;
  try {
    doc = json::parse(text);
  } catch (const json::exception& e) {
    throw ConfigJSONError(ConfigJSONError::Case::invalidJSON, origin, "",
                          std::string("invalid JSON: ") + e.what());
  }
  apply(config, doc, origin);
}

CompositionStyle compositionStyleFromJSON(std::string_view text, const fs::path& origin) {
  json doc;
  try {
    doc = json::parse(text);
  } catch (const json::exception& e) {
    throw ConfigJSONError(ConfigJSONError::Case::invalidJSON, origin, "",
                          std::string("invalid JSON: ") + e.what());
  }
  try {
    // Read under the key "style", so errors name keys such as style.picture.blur, as they do when
    // the style sits in a configuration.
    return Reader::readStyle(doc, "style");
  } catch (const BadValue& bad) {
    throw ConfigJSONError(ConfigJSONError::Case::invalidValue, origin, bad.key, bad.message);
  }
}

namespace {

// `file` as the configuration at `base` names it: relative when it lies in base's folder
// or below, so that the configuration and its pictures can move together.
std::string pathText(const fs::path& file, const fs::path& base) {
  const fs::path absolute = file.lexically_normal();
  // Relative only when the path lies at or below base: with base /d, /d/p/a.jpg gives "p/a.jpg",
  // while /e/a.jpg gives "../e/a.jpg" and stays absolute.
  const fs::path relative = absolute.lexically_relative(base);
  // An empty result, as when no relative path exists between the two, also keeps the absolute
  // path.
  if (!relative.empty() && *relative.begin() != "..") return relative.generic_string();
  return absolute.string();
}

json sectionJSON(const SectionStyle& s) {
  // Every field is written, defaults included, so reading the output back gives the same section.
  json o;
  o["fontFamily"] = s.fontFamily;
  o["fontSize"] = s.fontSize;
  o["bold"] = s.bold;
  o["italic"] = s.italic;
  o["color"] = styleColorHex(s.color);
  o["opacity"] = s.opacity;
  o["lineHeight"] = s.lineHeight;
  o["letterSpacing"] = s.letterSpacing;
  // Any alignment other than left or right is written as center.
  o["align"] = s.align == StyleAlign::left    ? "left"
               : s.align == StyleAlign::right ? "right"
                                              : "center";
  o["direction"] = s.rtl ? "rtl" : "ltr";
  o["marginTop"] = s.marginTop;
  if (s.shadow) {
    o["shadow"] = {{"x", s.shadow->x},
                   {"y", s.shadow->y},
                   {"blur", s.shadow->blur},
                   {"color", styleColorHex(s.shadow->color)}};
  } else {
    // An explicit null, which readSection reads back as no shadow.
    o["shadow"] = nullptr;
  }
  return o;
}

}  // namespace

std::string compositionStyleJSON(const CompositionStyle& style) {
  json o;
  // The current version is always written, which is the only version readStyle accepts.
  o["version"] = CompositionStyle::kVersion;
  o["pageWidth"] = style.pageWidth;
  o["box"] = {{"left", style.boxLeft}, {"top", style.boxTop}, {"width", style.boxWidth}};
  o["text"] = sectionJSON(style.text);
  o["reference"] = sectionJSON(style.reference);
  json words = json::array();
  for (const WordStyle& w : style.words) {
    json word{{"index", w.index}};
    if (w.color) word["color"] = styleColorHex(*w.color);
    if (w.wordCase) word["case"] = *w.wordCase == WordCase::upper ? "upper" : "lower";
    words.push_back(word);
  }
  o["words"] = words;
  o["picture"] = {{"quarterTurns", style.picture.quarterTurns},
                  {"brightness", style.picture.brightness},
                  {"contrast", style.picture.contrast},
                  {"saturation", style.picture.saturation},
                  {"blur", style.picture.blur}};
  return o.dump();
}

void saveConfigJSON(const ZMPConfigData& config, const SavedComposition& what,
                    const fs::path& file) {
  std::error_code ec;
  // If the path cannot be made absolute, the empty result's error is not checked and the path is
  // normalized as it stands.
  const fs::path target = fs::absolute(file, ec).lexically_normal();
  const fs::path base = target.parent_path();
  json doc;
  doc["text"] = config.text;
  doc["reference"] = config.reference;
  if (!config.link.empty()) doc["link"] = config.link;
  json images = json::array();
  for (const ZMPImage& image : what.images) {
    // Only file pictures can be named; any other URL stops the save before anything is written.
    if (!image.imageURL.isFileURL()) {
      throw std::runtime_error("the picture " + image.imageURL.absoluteString() +
                               " is not a file and cannot be named in a configuration");
    }
    json entry{{"imageURL", pathText(image.imageURL.path(), base)}};
    if (image.textArea) {
      entry["textArea"] = {{"left", image.textArea->left},
                           {"top", image.textArea->top},
                           {"width", image.textArea->width},
                           {"height", image.textArea->height}};
    }
    images.push_back(entry);
  }
  doc["images"] = images;
  if (config.fontBaseURL) doc["fontBaseURL"] = pathText(config.fontBaseURL->path(), base);
  json fonts = json::array();
  for (const ZMPFont& font : config.fonts) {
    json entry{{"title", font.title}, {"fontFamily", font.fontFamily}};
    if (font.fileName) entry["fileName"] = *font.fileName;
    fonts.push_back(entry);
  }
  doc["fonts"] = fonts;
  if (!config.defaultFont.empty()) doc["defaultFont"] = config.defaultFont;
  doc["rtl"] = config.rtl;
  if (config.containerApp) doc["containerApp"] = true;
  if (config.watermarkImage && config.watermarkImage->watermarkImage) {
    // The watermark is held as a picture: it goes beside the file as one.
    const ZMPWatermark& w = *config.watermarkImage;
    // Named after the configuration's stem in the same folder: c.json gets c-watermark.png, and
    // pathText then writes it as a relative path.
    const fs::path mark = base / (target.stem().string() + "-watermark.png");
    auto png = encodePng(w.watermarkImage->surface());
    if (!png) throw std::runtime_error("the watermark cannot be encoded as PNG");
    // The watermark file is written before the configuration that names it.
    if (auto error = writeFileAtomically(mark, *png)) {
      throw fs::filesystem_error("cannot write the watermark", mark, error);
    }
    doc["watermarkImage"] = {{"watermarkImage", pathText(mark, base)},
                             {"alignment", std::string(rawValue(w.alignment))},
                             {"marginPercent", w.marginPercent},
                             {"widthPercent", w.widthPercent}};
  }
  // The style text is parsed back so it nests as an object rather than as a quoted string.
  if (what.style) doc["style"] = json::parse(compositionStyleJSON(*what.style));
  // Indented by two spaces and ended with a newline, then written atomically over any existing
  // file.
  if (auto error = writeFileAtomically(target, doc.dump(2) + "\n")) {
    throw fs::filesystem_error("cannot write the configuration", target, error);
  }
}

bool isConfigJSONKey(std::string_view key) {
  // Matches exactly the top-level keys that Reader::read accepts.
  for (const char* k : kKnownKeys) {
    if (key == k) return true;
  }
  return false;
}

}  // namespace zampora
