#pragma once

// How a composition made in the composer looks: everything the user styled beyond the
// text, the pictures and the fonts, so that a saved composition draws the same in the
// composer and in zampora-render. Lengths are CSS pixels of the composer's page, whose
// width is `pageWidth`; a renderer scales them by its square's side / pageWidth.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zampora {

// Straight (not premultiplied) components, 0...1.
struct StyleColor {
  double r = 1, g = 1, b = 1, a = 1;
  bool operator==(const StyleColor&) const = default;
};

// One text shadow (a glow is a shadow without offset).
struct StyleShadow {
  double x = 0, y = 0;  // offset
  double blur = 0;      // blur radius: a Gaussian of standard deviation blur / 2
  StyleColor color{0, 0, 0, 1};
  bool operator==(const StyleShadow&) const = default;
};

enum class StyleAlign { left, center, right };

// The passage's or the reference's own look.
struct SectionStyle {
  std::string fontFamily = "Helvetica";
  double fontSize = 32;  // the em size
  bool bold = false;
  bool italic = false;
  StyleColor color;
  double opacity = 1;
  double lineHeight = 42;  // the height of every line
  double letterSpacing = 0;
  StyleAlign align = StyleAlign::center;
  bool rtl = false;
  double marginTop = 0;  // above the section (the gap between passage and reference)
  std::optional<StyleShadow> shadow;
  bool operator==(const SectionStyle&) const = default;
};

enum class WordCase { upper, lower };

// A word of the passage styled on its own; words are the passage's runs of non-space
// characters, numbered from 0 in reading order.
struct WordStyle {
  std::int64_t index = 0;
  std::optional<StyleColor> color;
  std::optional<WordCase> wordCase;
  bool operator==(const WordStyle&) const = default;
};

// The first picture as the composer shows it: cut to its centred square, turned by
// quarter turns counter-clockwise, then filtered.
struct PictureStyle {
  int quarterTurns = 0;  // 0...3
  double brightness = 0;
  double contrast = 1;
  double saturation = 1;
  double blur = 0;  // Gaussian sigma in pixels of the picture file
  bool operator==(const PictureStyle&) const = default;
};

struct CompositionStyle {
  static constexpr int kVersion = 1;
  double pageWidth = 404;
  // The text block: its left and top edges and its width (the lines wrap within it).
  double boxLeft = 0, boxTop = 0, boxWidth = 303;
  SectionStyle text;
  SectionStyle reference;
  std::vector<WordStyle> words;
  PictureStyle picture;
  bool operator==(const CompositionStyle&) const = default;
};

}  // namespace zampora
