/*
 * Builds the configuration's value types and the shared configuration. A text area is clamped into
 * the unit square, and a picture named in the main bundle must exist. Watermark alignments map to
 * and from their names, and a watermark's place in a picture is worked out in saturating 64-bit
 * arithmetic. Localization and theme presets are defined here, and the CSS @font-face rules are
 * generated with escaped strings and encoded file names. The hash functions mix their members'
 * hashes in a fixed order.
 */
#include <zampora/config.h>

#include <brennix/main_bundle.h>

#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "style/saturating.h"

namespace zampora {

namespace {

// Mixes h into seed with shifts of seed itself, so the order of calls matters: combining a then b
// gives a different seed from b then a.
void combine(std::size_t& seed, std::size_t h) {
  seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

template <typename T>
std::size_t hashOf(const T& v) {
  return std::hash<T>{}(v);
}

template <typename T>
std::size_t hashOf(const std::optional<T>& v) {
  // An empty optional hashes to 0 and a present one to hash*31+1, so a present value whose hash is
  // 0 gives 1 and still differs from an empty one.
  return v ? hashOf(*v) * 31 + 1 : 0;
}

// Maps -0.0 to 0.0 before hashing, because the two compare equal and so must hash alike.
std::size_t hashFloat(float f) { return std::hash<float>{}(f == 0 ? 0.0f : f); }

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Saturating signed 64-bit arithmetic: the watermark numbers come from the host (or a
// JSON file), and an overflow must not be undefined behaviour.
std::int64_t mul(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  // An overflowing product saturates by its sign: kMax * 2 gives kMax, kMax * -2 gives kMin.
  if (__builtin_mul_overflow(a, b, &r)) return ((a < 0) != (b < 0)) ? kMin : kMax;
  return r;
}
std::int64_t sub(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  // a - b overflows upward only when b is negative: kMax - (-1) gives kMax, kMin - 1 gives kMin.
  if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? kMax : kMin;
  return r;
}

}  // namespace

// --- ZMPTextArea ---

ZMPTextArea::ZMPTextArea(float l, float t, float w, float h) {
  // A left or top outside 0..1, NaN included, becomes 0.
  left = (l >= 0 && l <= 1) ? l : 0;
  top = (t >= 0 && t <= 1) ? t : 0;
  float right = left + w;
  // A width that would run past the right edge, or behind the left one, is cut to what is left:
  // left 0.8 and width 0.5 give right 1.3, so width becomes 0.2. Height is cut the same way
  // against top.
  width = (right >= 0 && right <= 1) ? w : 1 - left;
  float bottom = top + h;
  height = (bottom >= 0 && bottom <= 1) ? h : 1 - top;
}

// --- ZMPImage ---

ZMPImage::ZMPImage(URL url, std::optional<ZMPTextArea> area)
    : imageURL(std::move(url)), textArea(area) {}

namespace {
// Throws MissingResourceError naming the bundle folder and the environment variable that points to
// it, rather than returning an empty URL.
URL mainBundleImageURL(std::string_view imageName) {
  auto path = brennix::mainBundleResource(imageName);
  if (!path) {
    throw MissingResourceError(
        "picture \"" + std::string(imageName) + "\" is not in the main bundle " +
        brennix::mainBundlePath().string() + " (set " + brennix::kMainBundleEnvironmentVariable +
        " to the folder that holds it)");
  }
  return URL::fileURL(*path);
}
}  // namespace

ZMPImage::ZMPImage(std::string_view imageName, std::optional<ZMPTextArea> area)
    : imageURL(mainBundleImageURL(imageName)), textArea(area) {}

// --- ZMPFont ---

ZMPFont::ZMPFont(std::string t, std::string family, std::optional<std::string> file)
    : title(std::move(t)), fontFamily(std::move(family)), fileName(std::move(file)) {}

// --- ZMPWatermarkAlignment ---

namespace {
// The one table for both directions of the name mapping, so a name and its alignment cannot drift
// apart.
constexpr std::pair<ZMPWatermarkAlignment, std::string_view> kAlignments[] = {
    {ZMPWatermarkAlignment::TOP_LEFT, "top-left"},
    {ZMPWatermarkAlignment::TOP_CENTRE, "top-centre"},
    {ZMPWatermarkAlignment::TOP_RIGHT, "top-right"},
    {ZMPWatermarkAlignment::BOTTOM_LEFT, "bottom-left"},
    {ZMPWatermarkAlignment::BOTTOM_CENTRE, "bottom-centre"},
    {ZMPWatermarkAlignment::BOTTOM_RIGHT, "bottom-right"},
};
}  // namespace

std::string_view rawValue(ZMPWatermarkAlignment alignment) {
  for (const auto& [a, name] : kAlignments) {
    if (a == alignment) return name;
  }
  // An alignment that is not in the table gives an empty name.
  return {};
}

std::optional<ZMPWatermarkAlignment> watermarkAlignmentFromRawValue(std::string_view raw) {
  for (const auto& [a, name] : kAlignments) {
    if (name == raw) return a;
  }
  // The match is exact and case-sensitive: "Top-Left" gives nullopt.
  return std::nullopt;
}

// --- ZMPWatermark ---

ZMPWatermark::ZMPWatermark(Image image, ZMPWatermarkAlignment a, std::int64_t margin,
                           std::int64_t widthPct)
    : watermarkImage(std::move(image)),
      alignment(a),
      marginPercent(margin),
      widthPercent(widthPct) {}

std::int64_t ZMPWatermark::boxWidth(std::int64_t width) const {
  // A width of 1000 and widthPercent 15 give 150. The division truncates toward zero, and the
  // product saturates rather than overflowing.
  return mul(width, widthPercent) / 100;
}

std::int64_t ZMPWatermark::getWatermarkHeight(std::int64_t length) const {
  // With no watermark picture the box has no height.
  if (!watermarkImage) return 0;
  double ratio = watermarkImage->height() / watermarkImage->width();
  // The box keeps the picture's aspect ratio: a ratio of 0.5 and a box 150 wide give a height of
  // 75, truncated to a whole number.
  return truncatedInt64(ratio * static_cast<double>(boxWidth(length)));
}

WatermarkPoint ZMPWatermark::getXY(std::int64_t w, std::int64_t h) const {
  std::int64_t marginX = mul(w, marginPercent) / 100;
  std::int64_t marginY = mul(h, marginPercent) / 100;
  std::int64_t boxW = boxWidth(w);
  std::int64_t boxH = getWatermarkHeight(w);
  // Centres the box using half of w*widthPercent/100, taken straight from w. For w=1000, h=800,
  // margin 5 and width 15: marginX 50, marginY 40, centreX 500-75=425, rightX 1000-150-50=800.
  std::int64_t centreX = sub(w / 2, mul(w, widthPercent) / 200);
  std::int64_t rightX = sub(sub(w, boxW), marginX);
  // The box height comes from the width w, not from h, since the box is sized by width.
  std::int64_t bottomY = sub(sub(h, boxH), marginY);
  switch (alignment) {
    case ZMPWatermarkAlignment::TOP_LEFT:
      return {marginX, marginY};
    case ZMPWatermarkAlignment::TOP_CENTRE:
      return {centreX, marginY};
    case ZMPWatermarkAlignment::TOP_RIGHT:
      return {rightX, marginY};
    case ZMPWatermarkAlignment::BOTTOM_LEFT:
      return {marginX, bottomY};
    case ZMPWatermarkAlignment::BOTTOM_CENTRE:
      return {centreX, bottomY};
    case ZMPWatermarkAlignment::BOTTOM_RIGHT:
      return {rightX, bottomY};
  }
  // A value outside the six listed alignments is placed as top-left.
  return {marginX, marginY};
}

// --- ZMPLocalization ---

ZMPLocalization::ZMPLocalization(std::optional<std::string> c, std::optional<std::string> o,
                                 std::optional<std::string> s, std::optional<std::string> d)
    : ZMPLocalization(std::move(c), std::move(o), std::move(s), std::move(d), "", "", "", "", "") {}

// The four-string constructor forwards here with empty (present, not missing) strings for the last
// five texts.
ZMPLocalization::ZMPLocalization(std::optional<std::string> c, std::optional<std::string> o,
                                 std::optional<std::string> s, std::optional<std::string> d,
                                 std::optional<std::string> si, std::optional<std::string> sv,
                                 std::optional<std::string> sai, std::optional<std::string> sav,
                                 std::optional<std::string> e)
    : cancel(std::move(c)),
      ok(std::move(o)),
      share(std::move(s)),
      done(std::move(d)),
      shareImage(std::move(si)),
      shareVideo(std::move(sv)),
      saveImage(std::move(sai)),
      saveVideo(std::move(sav)),
      editText(std::move(e)) {}

ZMPLocalization ZMPLocalization::us_en() {
  return ZMPLocalization("Cancel", "OK", "Share", "Done", "Share Image", "Share Video",
                         "Save Image", "Save Video", "Edit Text");
}

ZMPLocalization ZMPLocalization::lorem() {
  return ZMPLocalization("Lorem", "KO", "Sit", "Pol", "Ipsum wen", "Ipsum unem", "Porce wen",
                         "Porce unem", "Gypt wurse");
}

// --- ZMPTheme ---

ZMPTheme::ZMPTheme(std::optional<Color> bg, std::optional<Color> contrast,
                   std::optional<Color> accent, std::optional<Color> tint,
                   std::optional<Color> highlight, std::optional<Color> buttonBg,
                   std::optional<Color> viewBg, std::optional<Color> textC,
                   std::optional<Color> navTitle)
    : backgroundColor(bg),
      contrastColor(contrast),
      accentColor(accent),
      tintColor(tint),
      highlightColor(highlight),
      buttonBackgroundColor(buttonBg),
      viewBackgroundColor(viewBg),
      textColor(textC),
      navTitleColor(navTitle) {}

// Sets all nine colours. wackyTheme below leaves navTitleColor empty.
ZMPTheme ZMPTheme::defaultTheme() {
  return ZMPTheme(Color::colorWithHex("EEEEEE"), Color::colorWithHex("627D4D"),
                  Color::colorWithHex("888888"), Color::colorWithHex("7cb55d"),
                  Color::colorWithHex("d1d2d1"), Color::rgb(0.82, 0.82, 0.839, 1.0),
                  Color::rgb(0.933, 0.933, 0.933, 1.0), Color::black(), Color::white());
}

ZMPTheme ZMPTheme::wackyTheme() {
  return ZMPTheme(Color::red(), Color::yellow(), Color::green(), Color::blue(), Color::brown(),
                  Color::cyan(), Color::white(), Color::black(), std::nullopt);
}

// --- ZMPConfig ---

ZMPConfig& ZMPConfig::instance() {
  // Deliberately never destroyed: the configuration lives to the end of the process.
  static ZMPConfig* shared = new ZMPConfig();
  // A function-local static is initialised once even when several threads make the first call at
  // the same time.
  return *shared;
}

// Only the ZMPConfigData part is replaced, in place, so references obtained from instance() stay
// valid.
void ZMPConfig::resetToDefaults() { static_cast<ZMPConfigData&>(*this) = ZMPConfigData(); }

const ResourceBundle& ZMPConfigData::bundle() const {
  // Built once and shared by every configuration object.
  static const ResourceBundle bundle{"com.brennix.Zampora", "/com/brennix/Zampora"};
  return bundle;
}

// The family is the explicit default font if set, else the first listed font's family, else
// "Helvetica".
std::string ZMPConfigData::currentFontFamily() const {
  if (!defaultFont.empty()) return defaultFont;
  if (!fonts.empty()) return fonts.front().fontFamily;
  return "Helvetica";
}

namespace {

// The body of a CSS string (either quote) holding `text` as it is. Quotes and
// backslashes are escaped, and so are line breaks and other control characters (a raw
// one would end the string) and "<" and ">", so that nothing inside can close the page's
// style element or start markup there.
std::string cssStringBody(std::string_view text) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\'' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c == 0x7F || c == '<' || c == '>') {
      // A hexadecimal escape ends at the space after it, whatever follows.
      out += '\\';
      // A byte below 0x10 needs one hex digit: a line break becomes "\a " and "<" becomes "\3c ".
      if (c >= 0x10) out += hex[c >> 4];
      out += hex[c & 15];
      out += ' ';
    } else {
      out += ch;
    }
  }
  return out;
}

// A file name as a relative URL path: unreserved characters and "/" stay, every other
// byte is percent-encoded, so that any real name (spaces, "#", "?", "%", accents, other
// scripts) names that very file.
std::string percentEncodedFileName(std::string_view name) {
  // Hex digits are upper case: "my font#1.ttf" becomes "my%20font%231.ttf". Each byte of a
  // multi-byte UTF-8 character is encoded on its own, and "/" is kept, so a subfolder stays a
  // path.
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(name.size());
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    // ASCII letters and digits only, whatever the process's locale says.
    const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (alnum || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      out += ch;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace

// Writes one @font-face rule per line for each font that has a file name. Fonts without one add no
// rule.
std::string ZMPConfigData::fontFaceRules() const {
  // The folder's URL is used as it is written (it is a URL already); only the file name
  // is encoded.
  const std::string base = fontBaseURL ? fontBaseURL->absoluteString() : std::string();
  std::string rules;
  for (const auto& font : fonts) {
    if (!font.fileName) continue;
    // The URL is percent-encoded first and then CSS-escaped, so a quote in the folder's URL cannot
    // end the url('...') string.
    rules += "@font-face { font-family: \"" + cssStringBody(font.fontFamily) + "\"; src: url('" +
             cssStringBody(base + percentEncodedFileName(*font.fileName)) +
             "') format('truetype'); font-weight: normal; font-style: normal; }\n";
  }
  return rules;
}

// --- Hashing ---

std::size_t hashValue(const ZMPTextArea& v) {
  std::size_t h = 0;
  // The four fractions are mixed in the order left, top, width, height.
  for (float f : {v.left, v.top, v.width, v.height}) combine(h, hashFloat(f));
  return h;
}

std::size_t hashValue(const ZMPImage& v) {
  std::size_t h = hashOf(v.imageURL);
  combine(h, hashOf(v.textArea));
  return h;
}

std::size_t hashValue(const ZMPFont& v) {
  std::size_t h = hashOf(v.title);
  combine(h, hashOf(v.fontFamily));
  combine(h, hashOf(v.fileName));
  return h;
}

std::size_t hashValue(const ZMPWatermark& v) {
  // The picture is hashed by its surface's address, so two watermarks with the same pixels on
  // different surfaces hash differently.
  std::size_t h = v.watermarkImage ? std::hash<const void*>{}(v.watermarkImage->surface()) : 0;
  combine(h, std::hash<int>{}(static_cast<int>(v.alignment)));
  combine(h, hashOf(v.marginPercent));
  combine(h, hashOf(v.widthPercent));
  return h;
}

std::size_t hashValue(const ZMPLocalization& v) {
  std::size_t h = 0;
  // All nine optional texts are mixed in a fixed order, and an empty one mixes in 0.
  for (const auto* s : {&v.cancel, &v.ok, &v.share, &v.done, &v.shareImage, &v.shareVideo,
                        &v.saveImage, &v.saveVideo, &v.editText}) {
    combine(h, hashOf(*s));
  }
  return h;
}

std::size_t hashValue(const ZMPTheme& v) {
  std::size_t h = 0;
  for (const auto* c :
       {&v.backgroundColor, &v.contrastColor, &v.accentColor, &v.tintColor, &v.highlightColor,
        &v.buttonBackgroundColor, &v.viewBackgroundColor, &v.textColor, &v.navTitleColor}) {
    // Missing colours hash as 0, like the texts above.
    combine(h, hashOf(*c));
  }
  return h;
}

}  // namespace zampora
