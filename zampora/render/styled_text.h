#pragma once

// A composition saved from the composer, drawn without it: the background as the composer
// makes it (centred square, quarter turns, watermark, filters) and the passage and
// reference laid out as the composer's page lays them out.

#include <cairo.h>

#include <string>
#include <vector>

#include <zampora/composition_style.h>

namespace zampora {

// Where a section's lines went, in pixels of the canvas.
struct StyledLine {
  double left = 0, top = 0, width = 0, height = 0;
};
struct StyledTextResult {
  std::vector<StyledLine> textLines;
  std::vector<StyledLine> referenceLines;
};

// The text as the page shows it: runs of white space become one space, leading and
// trailing space goes; the words (runs of non-space characters) are numbered from 0.
struct ShownWord {
  std::size_t begin = 0, end = 0;  // bytes of the shown text
};
std::string shownText(const std::string& text, const std::vector<WordStyle>& words,
                      std::vector<ShownWord>* wordRanges = nullptr);

// Draws passage and reference of `style` onto `canvas`, a square image surface whose side
// stands for the page's width. `fileFamilies` are the families the configuration gives
// by a font file: the page knows only their regular face and makes their bold itself.
// The caller holds a FontSetUse. `forScreen` draws the outlines as the composer's page
// draws them on the screen (slightly hinted), the places of lines and glyphs unchanged.
StyledTextResult drawStyledText(cairo_surface_t* canvas, const CompositionStyle& style,
                                const std::string& text, const std::string& reference,
                                const std::vector<std::string>& fileFamilies = {},
                                bool forScreen = false);

// The height of the text block (passage, gap and reference) as the page measures it, in
// page units, laid out as drawStyledText lays it out. The caller holds a FontSetUse.
double styledBlockHeight(const CompositionStyle& style, const std::string& text,
                         const std::string& reference,
                         const std::vector<std::string>& fileFamilies = {});

}  // namespace zampora
