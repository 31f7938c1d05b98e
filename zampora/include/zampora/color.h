#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zampora {

// The colour space a colour was made in. Grey-scale colours (the plain white and black
// presets) have two components, RGB colours four; hexadecimal text exists only for RGB.
enum class ColorSpace { rgb, grey };

class Color {
 public:
  static Color rgb(double red, double green, double blue, double alpha = 1.0);
  static Color grey(double white, double alpha = 1.0);

  // Presets. white() and black() are grey-scale, the others RGB.
  static Color white();
  static Color black();
  static Color red();
  static Color green();
  static Color blue();
  static Color yellow();
  static Color cyan();
  static Color brown();

  // Reads 3 (RGB), 6 (RRGGBB) or 8 (RRGGBBAA) hexadecimal digits after every "#" is
  // removed; anything else gives no colour. Digits that stop early still give a colour,
  // from the digits read so far aligned to the right.
  static std::optional<Color> colorWithHex(std::string_view hex);

  // Two upper-case hexadecimal digits per component (alpha last when `alpha`), no "#".
  // Gives no text for a grey-scale colour.
  std::optional<std::string> toHex(bool alpha = false) const;

  ColorSpace colorSpace() const { return space_; }
  // Components in the colour's own space: r, g, b, a for RGB; white, a for grey.
  std::size_t componentCount() const { return space_ == ColorSpace::rgb ? 4 : 2; }
  double component(std::size_t i) const { return components_.at(i); }

  // The colour as red, green, blue, alpha, for drawing.
  std::array<double, 4> rgba() const;

  bool operator==(const Color& other) const = default;

 private:
  Color(ColorSpace space, std::array<double, 4> components)
      : space_(space), components_(components) {}
  ColorSpace space_;
  std::array<double, 4> components_;
};

std::size_t hashValue(const Color& color);

}  // namespace zampora

template <>
struct std::hash<zampora::Color> {
  std::size_t operator()(const zampora::Color& c) const noexcept { return zampora::hashValue(c); }
};
