#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zampora {

// The style properties the panels send to the composite page, named by their CSS names.
enum class CSSProperty {
  textAlign,
  fontSize,
  color,
  fontFamily,
  fontStyle,
  fontWeight,
  lineHeight,
  letterSpacing,
  opacity,
  marginTop,
  marginLeft,
  marginRight,
  textShadow,
  maxWidth,
  dir,
};

// The CSS name, e.g. "font-size"; `dir` is "direction".
std::string_view rawValue(CSSProperty property);
// Exact, case-sensitive match of one of the fifteen names.
std::optional<CSSProperty> cssPropertyFromRawValue(std::string_view raw);

// Tags of the three text-alignment buttons.
enum class Alignment : int { left = 100, center = 101, right = 102 };

int rawValue(Alignment alignment);
std::optional<Alignment> alignmentFromRawValue(int raw);
// The "text-align" value a button sends: "left", "center" or "right".
std::string_view textAlignValue(Alignment alignment);

// Whole-number style text: the value truncated toward zero, as signed 64-bit decimal digits
// ("24", "-3"). Values beyond the 64-bit range saturate; NaN gives "0".
std::string wholeNumberText(double value);

// Shortest decimal text that reads back as the same 32-bit float, always with a fractional
// part ("1.0", "0.5"); magnitudes below 1e-4 (and from 2^24 up) in exponent form ("1e-05").
std::string decimalText(float value);

}  // namespace zampora
