/*
 * Builds colours in RGB or grey space and converts them to and from hex text. colorWithHex drops
 * every '#', counts what is left in UTF-8 characters, and widens three- and six-character forms to
 * eight before one parser reads red, green, blue and alpha bytes. toHex works the other way, from
 * the stored components. rgba spreads a grey colour over three channels, and hashValue combines
 * the space with each component.
 */
#include <zampora/color.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

namespace zampora {

Color Color::rgb(double red, double green, double blue, double alpha) {
  return Color(ColorSpace::rgb, {red, green, blue, alpha});
}
Color Color::grey(double white, double alpha) {
  // Grey keeps white and alpha in the first two slots; the two trailing zeros are padding in the
  // four-slot array.
  return Color(ColorSpace::grey, {white, alpha, 0, 0});
}

Color Color::white() { return grey(1.0); }
Color Color::black() { return grey(0.0); }
Color Color::red() { return rgb(1, 0, 0); }
Color Color::green() { return rgb(0, 1, 0); }
Color Color::blue() { return rgb(0, 0, 1); }
Color Color::yellow() { return rgb(1, 1, 0); }
Color Color::cyan() { return rgb(0, 1, 1); }
Color Color::brown() { return rgb(0.6, 0.4, 0.2); }

namespace {

// Splits UTF-8 text into characters (code points), so that a count of "characters" is
// not fooled by multi-byte letters.
std::vector<std::string_view> characters(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t len = 1;
    // Only the lead byte sets the length: 0xF0 and up is four bytes, 0xE0 three, 0xC0 two, and
    // anything else, continuation bytes included, counts as one character.
    auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0xF0) {
      len = 4;
    } else if (b >= 0xE0) {
      len = 3;
    } else if (b >= 0xC0) {
      len = 2;
    }
    // A sequence cut short by the end of the text becomes one shorter character instead of reading
    // past the end.
    len = std::min(len, text.size() - i);
    out.push_back(text.substr(i, len));
    i += len;
  }
  return out;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<Color> parseRRGGBBAA(const std::string& text) {
  // Counting characters, not bytes, means a multi-byte letter in the text makes the count differ
  // from the byte length.
  if (characters(text).size() != 8) return std::nullopt;
  std::uint64_t v = 0;
  std::size_t digits = 0;
  for (char c : text) {
    int d = hexDigit(c);
    if (d < 0) break;
    v = (v << 4) | static_cast<std::uint64_t>(d);
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  // The last four bytes of the value are, in order, red, green, blue and alpha, each divided by
  // 255: "ff8000ff" gives 1, 128/255, 0 and 1.
  return Color::rgb(
      static_cast<double>((v >> 24) & 0xFF) / 255.0, static_cast<double>((v >> 16) & 0xFF) / 255.0,
      static_cast<double>((v >> 8) & 0xFF) / 255.0, static_cast<double>(v & 0xFF) / 255.0);
}

}  // namespace

std::optional<Color> Color::colorWithHex(std::string_view hex) {
  std::string text;
  for (char c : hex) {
    if (c != '#') text.push_back(c);
  }
  auto chars = characters(text);
  switch (chars.size()) {
    case 8:
      return parseRRGGBBAA(text);
    case 6:
      // Six digits get full opacity: "#00ff00" is read as "00ff00ff".
      return parseRRGGBBAA(text + "ff");
    case 3: {
      std::string doubled;
      for (auto c : chars) {
        // Each character is written twice, so "f80" becomes "ff8800" and then "ff8800ff".
        doubled.append(c);
        doubled.append(c);
      }
      return parseRRGGBBAA(doubled + "ff");
    }
    default:
      return std::nullopt;
  }
}

std::optional<std::string> Color::toHex(bool alpha) const {
  // A colour with fewer than three components has no hex form.
  if (componentCount() < 3) return std::nullopt;
  auto scaled = [](double component) {
    // Scales in float and rounds half away from zero: 0.5 becomes 127.5 and then 128, written
    // "80".
    return static_cast<unsigned long>(std::lround(static_cast<float>(component) * 255.0f));
  };
  unsigned long r = scaled(components_[0]);
  unsigned long g = scaled(components_[1]);
  unsigned long b = scaled(components_[2]);
  // Without a fourth component the alpha is taken as fully opaque, "FF".
  unsigned long a = scaled(componentCount() == 4 ? components_[3] : 1.0);
  char buf[80];
  if (alpha) {
    std::snprintf(buf, sizeof buf, "%02lX%02lX%02lX%02lX", r, g, b, a);
  } else {
    std::snprintf(buf, sizeof buf, "%02lX%02lX%02lX", r, g, b);
  }
  return std::string(buf);
}

std::array<double, 4> Color::rgba() const {
  if (space_ == ColorSpace::grey) {
    // The grey level fills red, green and blue, and the second slot becomes alpha.
    return {components_[0], components_[0], components_[0], components_[1]};
  }
  return components_;
}

std::size_t hashValue(const Color& color) {
  std::size_t h = std::hash<int>{}(static_cast<int>(color.colorSpace()));
  for (std::size_t i = 0; i < color.componentCount(); ++i) {
    double c = color.component(i);
    if (c == 0) c = 0;  // -0 and 0 are equal, so they must hash alike
    h = h * 1000003u ^ std::hash<double>{}(c);
  }
  return h;
}

}  // namespace zampora
