// The passage and reference as the page will show them once it has fitted them, worked
// out before the page is up: the page's web process takes about a second to start, and
// the screen draws this look itself in its first frame until the page shows its own.
//
// The look is the page's starting style (its style sheet and the load sequence: the
// family in force, a bold passage, centred lines, the box at 75 % of the width) fitted
// by the screen's own ZMPTextFitter, with the text block's height measured by the same
// Pango layout zampora-render draws with, or a saved look put where the page puts it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <zampora/composition_style.h>
#include <zampora/config.h>

namespace zampora {

struct FirstLookInputs {
  // The composite area's width in page pixels: what the page's body will measure.
  double pageWidth = 0;
  std::string text, reference;
  std::string fontFamily;  // the family in force
  bool rtl = false;
  // Families the configuration gives by a font file (the page has only their regular
  // face and makes their bold itself).
  std::vector<std::string> fileFamilies;
  std::optional<ZMPTextArea> textArea;  // the chosen picture's
  std::optional<CompositionStyle> saved;
  // The panels as the page's fitting will find them.
  float passageSize = 20;
  float passageMinimum = 5;
  std::optional<float> referenceSize;  // none without a reference panel
  std::int64_t divLeftMargin = 0;
  std::int64_t divTopMargin = 0;
};

// The configuration's part of the inputs (the panels' part keeps its defaults).
FirstLookInputs firstLookInputs(const ZMPConfigData& config, double pageWidth);

struct FirstLook {
  // In the page's pixels (pageWidth is the page's width); none when the page's look
  // cannot be told beforehand.
  std::optional<CompositionStyle> style;
  std::string whyNot;  // when there is no style
};

// The look the page will have. Takes the font set (FontSetUse) itself.
FirstLook predictFirstLook(const FirstLookInputs& in);

}  // namespace zampora
