#pragma once

// How the text is sized and placed on a composition. The composer's fitter and the
// headless compositor both read these, so the two fit a passage alike.

#include <cstdint>

namespace zampora {

// The smallest size fitting shrinks the passage or the reference to, in points.
inline constexpr double fitFloor = 5;
// The block may take at most this share of the height it is fitted to (the picture's, or
// that of the picture's text area) when fitted.
inline constexpr double fitHeightShare = 0.9;
// The text box is this many hundredths of the composition's width.
inline constexpr std::int64_t textBoxPercent = 75;
// The size controls go up to the composition's width divided by this.
inline constexpr double fontSizeMaximumDivisor = 9;
// The compositor's own text size is the picture's width divided by this; its reference
// and the gap between them are shares of that size.
inline constexpr double textSizeDivisor = 12;
inline constexpr double referenceSizeShare = 0.65;
inline constexpr double gapShare = 0.4;

}  // namespace zampora
