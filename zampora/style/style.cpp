/*
 * Maps the style's CSS properties and alignments to and from their raw forms, and writes numbers
 * as the page expects them. Properties go through one table of fifteen pairs that is searched in
 * both directions, and alignments use the raw codes 100 to 102. wholeNumberText truncates toward
 * zero, and decimalText writes a float using its shortest round-trip digits.
 */
#include <zampora/style.h>

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "style/saturating.h"

namespace zampora {

namespace {

// Searched in order, from enum to name and from name to enum, so each property and each name must
// appear once.
constexpr std::array<std::pair<CSSProperty, std::string_view>, 15> kProperties{{
    {CSSProperty::textAlign, "text-align"},
    {CSSProperty::fontSize, "font-size"},
    {CSSProperty::color, "color"},
    {CSSProperty::fontFamily, "font-family"},
    {CSSProperty::fontStyle, "font-style"},
    {CSSProperty::fontWeight, "font-weight"},
    {CSSProperty::lineHeight, "line-height"},
    {CSSProperty::letterSpacing, "letter-spacing"},
    {CSSProperty::opacity, "opacity"},
    {CSSProperty::marginTop, "margin-top"},
    {CSSProperty::marginLeft, "margin-left"},
    {CSSProperty::marginRight, "margin-right"},
    {CSSProperty::textShadow, "text-shadow"},
    {CSSProperty::maxWidth, "max-width"},
    {CSSProperty::dir, "direction"},
}};

}  // namespace

std::string_view rawValue(CSSProperty property) {
  for (const auto& [p, name] : kProperties) {
    if (p == property) return name;
  }
  // A property missing from the table gives an empty name.
  return {};
}

std::optional<CSSProperty> cssPropertyFromRawValue(std::string_view raw) {
  for (const auto& [p, name] : kProperties) {
    if (name == raw) return p;
  }
  return std::nullopt;
}

int rawValue(Alignment alignment) { return static_cast<int>(alignment); }

// Only the codes 100, 101 and 102 are alignments; any other code gives nothing.
std::optional<Alignment> alignmentFromRawValue(int raw) {
  switch (raw) {
    case 100:
      return Alignment::left;
    case 101:
      return Alignment::center;
    case 102:
      return Alignment::right;
    default:
      return std::nullopt;
  }
}

std::string_view textAlignValue(Alignment alignment) {
  switch (alignment) {
    case Alignment::left:
      return "left";
    case Alignment::center:
      return "center";
    case Alignment::right:
      return "right";
  }
  // Reached only for a value outside the three named alignments.
  return "center";
}

std::string wholeNumberText(double value) {
  // Truncation, not rounding: 12.9 gives "12", −3.7 gives "−3" and NaN gives "0".
  return std::to_string(truncatedInt64(value));
}

std::string decimalText(float value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // A signed zero keeps its sign: −0 is written "−0.0".
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";

  // Shortest round-trip digits, then laid out by hand.
  char buf[64];
  // Scientific form gives the shortest round-trip digits with their exponent: 33.5 comes out as
  // "3.35e+01", giving digits "335" and exponent 1.
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  bool negative = sci[0] == '-';
  if (negative) sci.erase(0, 1);
  auto ePos = sci.find('e');
  int exponent = std::stoi(sci.substr(ePos + 1));
  std::string digits;
  for (char c : sci.substr(0, ePos)) {
    if (c != '.') digits.push_back(c);
  }

  std::string out = negative ? "-" : "";
  float magnitude = std::fabs(value);
  // Below 1e-4 or at 2^24 and above the scientific form is kept, with a sign and at least two
  // exponent digits: 0.00005 is written "5e-05".
  if (magnitude < 1e-4f || magnitude >= 16777216.0f) {
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    char e[16];
    std::snprintf(e, sizeof e, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return out + e;
  }
  if (exponent < 0) {
    // A value below 1 gets −exponent−1 leading zeros: 0.001 has exponent −3 and is written
    // "0.001".
    out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    return out;
  }
  auto intDigits = static_cast<std::size_t>(exponent) + 1;
  if (digits.size() <= intDigits) {
    // Integers are padded to their length and given ".0": 120 has digits "12" and exponent 2, so
    // three integer digits, giving "120.0".
    out += digits + std::string(intDigits - digits.size(), '0') + ".0";
  } else {
    // Otherwise the point goes after exponent+1 digits: "335" with exponent 1 gives "33.5".
    out += digits.substr(0, intDigits) + "." + digits.substr(intDigits);
  }
  return out;
}

}  // namespace zampora
