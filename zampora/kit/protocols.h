// The protocols through which the composer screen and its panels talk, and those the
// host implements (ZMPTextViewDelegate and SharingDelegate are in the public headers).
#pragma once

#include <cstdint>
#include <string_view>

#include <zampora/color.h>
#include <zampora/config.h>
#include <zampora/style.h>

#include "kit/text_section.h"

namespace zampora {

namespace platform {
class BarButtonItem;
}

// Implemented by the composer screen; held by every panel and by the font list.
class ZMPFormatDelegate {
 public:
  virtual ~ZMPFormatDelegate() = default;
  virtual void setStyle(CSSProperty property, std::string_view value, TextSection section) = 0;
  virtual void setBodyStyle(CSSProperty property, std::string_view value) = 0;
  virtual void setWordStyle(CSSProperty property, std::string_view value) = 0;
  virtual void setLastTappedWordCase(bool toUpper) = 0;
  virtual void setImageBlur(float value) = 0;
  virtual void setImageBrightness(float value) = 0;
  virtual void setImageContrast(float value) = 0;
  virtual void setImageSaturation(float value) = 0;
  virtual void showColorDetails() = 0;
  // Synchronous: runs the main loop until the page answers or 3 s pass.
  virtual double getDivHeight() = 0;
};

// Text-block geometry in whole pixels; implemented by the alignment panel.
class KWFontFormatDelegate {
 public:
  virtual ~KWFontFormatDelegate() = default;
  virtual void setLineHeightFromFontSize(std::int64_t fontSize) = 0;
  virtual std::int64_t getDivLeftMargin() = 0;
  virtual void setDivLeftMargin(std::int64_t newMargin) = 0;
  virtual std::int64_t getDivTopMargin() = 0;
  virtual void setDivTopMargin(std::int64_t newMargin) = 0;
  virtual void setDivTopMarginCenter() = 0;
  virtual std::int64_t getDivWidth() = 0;
  virtual void setDivWidth(std::int64_t newWidth) = 0;
};

// A font size slider; implemented by the font attributes and reference font panels.
class KWFontSizeDelegate {
 public:
  virtual ~KWFontSizeDelegate() = default;
  virtual float getFontSize() = 0;
  virtual float getFontSizeMaximum() = 0;
  virtual void setFontSizeMaximum(float maximum) = 0;
  virtual float getFontSizeMinimum() = 0;
  virtual void setFontSize(float newSize) = 0;
};

// Implemented by the colour and word-colour panels.
class KWColorFormatDelegate {
 public:
  virtual ~KWColorFormatDelegate() = default;
  virtual void customColorWasSelected() = 0;
};

// Receives the colours picked in the colour picker panel (the one operation is
// optional: the default ignores the colour).
class ColorPickerDelegate {
 public:
  virtual ~ColorPickerDelegate() = default;
  virtual void pickedColor(const Color& color) { (void)color; }
};

// Implemented by the composer screen; held by the picture chooser.
class ZMPImageSelectionDelegate {
 public:
  virtual ~ZMPImageSelectionDelegate() = default;
  virtual void changeSelectedImage() = 0;
  virtual platform::BarButtonItem* getAnchorButton() = 0;
};

// Implemented by the composer screen; held by the share-type list.
class ZMPShareDelegate {
 public:
  virtual ~ZMPShareDelegate() = default;
  virtual void share(ZMPShareOutputType type) = 0;
  virtual void save(ZMPShareOutputType type) = 0;
};

}  // namespace zampora
