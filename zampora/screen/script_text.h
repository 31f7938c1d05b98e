// The script texts the composer sends to its composite page. Every text that ends
// up inside a script string is escaped so that the page receives exactly the
// intended characters and nothing can leave the string.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zampora::script {

// The body of a single-quoted script string holding `text` exactly: backslash,
// apostrophe, double quote, control characters, U+2028 and U+2029 are written as
// escapes; everything else (non-BMP characters included) passes as UTF-8. Bytes that
// are not valid UTF-8 become U+FFFD.
std::string escapeForStringLiteral(std::string_view text);

// The passage and reference as the page wants them: each line feed becomes "<br>",
// tabs are removed and each apostrophe becomes "&#39".
std::string pageText(std::string_view text);

// Decimal text of a 64-bit float: the shortest digits that read back as the same
// value, always with a fractional part or exponent ("120.0", "33.5", "1e-05").
std::string decimalText(double value);

std::string reset(std::string_view text, std::string_view reference);
std::string setStyleText(std::string_view property, std::string_view value);
std::string setStyleReference(std::string_view property, std::string_view value);
std::string setStyleDiv(std::string_view property, std::string_view value);
std::string setBodyStyle(std::string_view property, std::string_view value);
std::string wrapWordsInSpans();
std::string colorWordAtPoint(double x, double y, std::string_view color);
std::string colorWordAtIndex(std::int64_t index, std::string_view color);
std::string setWordCase(std::int64_t index, bool toUpper);
std::string divHeightQuery();
std::string bodyWidthQuery();
// Answers once the fonts the page's text uses have loaded (it lays the page out first,
// so that the fonts are asked for at all).
std::string fontsReadyQuery();
// Hide the page's text and show it again, without touching anything the composition
// keeps (the page's root element, which no snapshot records).
std::string hideText();
std::string showText();
// Answers once the page has drawn a frame with what the scripts before it changed (two
// animation frames later).
std::string afterNextPaintQuery();
// The page's own record of the composition (for undo), and putting one back.
// The page's look as the style JSON a saved composition holds.
std::string styleStateQuery();
std::string snapshotQuery();
std::string restoreSnapshot(std::string_view snapshot);

}  // namespace zampora::script
