#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <zampora/budget_image_cache.h>
#include <zampora/color.h>
#include <zampora/composition_style.h>
#include <zampora/image.h>
#include <zampora/image_cache.h>
#include <zampora/orientation.h>
#include <zampora/resource_bundle.h>
#include <zampora/sharing_delegate.h>
#include <zampora/text_view_delegate.h>
#include <zampora/url.h>

namespace zampora {

// Where the text block starts on a picture, as fractions of the composition. The
// constructor keeps left and top inside 0...1 and cuts width and height at the far edge.
struct ZMPTextArea {
  ZMPTextArea(float left, float top, float width, float height);
  float left;
  float top;
  float width;
  float height;
  bool operator==(const ZMPTextArea&) const = default;
};

// Thrown when a picture named in the host's main bundle is not there.
class MissingResourceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One background picture.
struct ZMPImage {
  ZMPImage(URL imageURL, std::optional<ZMPTextArea> textArea = std::nullopt);
  // Resolves `imageName` (with its own extension, e.g. "sunrise.jpg") in the host's main
  // bundle (see brennix::mainBundlePath). Throws MissingResourceError when it is missing.
  ZMPImage(std::string_view imageName, std::optional<ZMPTextArea> textArea = std::nullopt);
  URL imageURL;
  std::optional<ZMPTextArea> textArea;
  bool operator==(const ZMPImage&) const = default;
};

struct ZMPFont {
  ZMPFont(std::string title, std::string fontFamily,
          std::optional<std::string> fileName = std::nullopt);
  std::string title;       // shown in the font list
  std::string fontFamily;  // used in styles and font look-ups
  // TrueType file inside fontBaseURL, if any: its name on disk as it is (not URL-encoded).
  std::optional<std::string> fileName;
  bool operator==(const ZMPFont&) const = default;
};

enum class ZMPWatermarkAlignment {
  TOP_LEFT,
  TOP_CENTRE,
  TOP_RIGHT,
  BOTTOM_LEFT,
  BOTTOM_CENTRE,
  BOTTOM_RIGHT,
};
// "top-left", "top-centre", ... "bottom-right".
std::string_view rawValue(ZMPWatermarkAlignment alignment);
// Exact, case-sensitive match of one of the six names.
std::optional<ZMPWatermarkAlignment> watermarkAlignmentFromRawValue(std::string_view raw);

struct WatermarkPoint {
  std::int64_t x;
  std::int64_t y;
  bool operator==(const WatermarkPoint&) const = default;
};

// A picture laid over the composition in one of six places. All geometry is signed 64-bit
// integer arithmetic whose divisions truncate toward zero (results saturate instead of
// overflowing).
struct ZMPWatermark {
  ZMPWatermark(Image watermarkImage, ZMPWatermarkAlignment alignment, std::int64_t marginPercent,
               std::int64_t widthPercent);
  std::optional<Image> watermarkImage;  // none draws nothing
  ZMPWatermarkAlignment alignment;
  std::int64_t marginPercent;
  std::int64_t widthPercent;

  // trunc(picture height / picture width x trunc(length x widthPercent / 100)); 0 without
  // a picture.
  std::int64_t getWatermarkHeight(std::int64_t length) const;
  // Top-left corner of the watermark box on a width x height composition.
  WatermarkPoint getXY(std::int64_t width, std::int64_t height) const;
  // trunc(width x widthPercent / 100), the box's width.
  std::int64_t boxWidth(std::int64_t width) const;

  bool operator==(const ZMPWatermark&) const = default;
};

enum class ZMPShareOutputType { image, video };

// How large the composer's saved and shared pictures (and the videos made of them) are.
enum class ZMPOutputResolution {
  // The background picture's own: a square whose side is the picture's shorter side in
  // pixels, at least 1080 and at most 4096, rounded down to an even number.
  picture,
  // The composite area as the monitor shows it: its size in points times the monitor's
  // scale (404 x 404 pixels on an ordinary monitor with the program's usual window).
  screen,
};

// Texts of the screens' buttons and titles; none shows no text.
struct ZMPLocalization {
  ZMPLocalization() = default;
  // The five later texts become empty strings.
  ZMPLocalization(std::optional<std::string> cancel, std::optional<std::string> ok,
                  std::optional<std::string> share, std::optional<std::string> done);
  ZMPLocalization(std::optional<std::string> cancel, std::optional<std::string> ok,
                  std::optional<std::string> share, std::optional<std::string> done,
                  std::optional<std::string> shareImage, std::optional<std::string> shareVideo,
                  std::optional<std::string> saveImage, std::optional<std::string> saveVideo,
                  std::optional<std::string> editText);
  static ZMPLocalization us_en();
  static ZMPLocalization lorem();

  std::optional<std::string> cancel;
  std::optional<std::string> ok;
  std::optional<std::string> share;
  std::optional<std::string> done;
  std::optional<std::string> shareImage;
  std::optional<std::string> shareVideo;
  std::optional<std::string> saveImage;
  std::optional<std::string> saveVideo;
  std::optional<std::string> editText;
  bool operator==(const ZMPLocalization&) const = default;
};

struct ZMPTheme {
  ZMPTheme() = default;
  ZMPTheme(std::optional<Color> backgroundColor, std::optional<Color> contrastColor,
           std::optional<Color> accentColor, std::optional<Color> tintColor,
           std::optional<Color> highlightColor, std::optional<Color> buttonBackgroundColor,
           std::optional<Color> viewBackgroundColor, std::optional<Color> textColor,
           std::optional<Color> navTitleColor);
  static ZMPTheme defaultTheme();
  static ZMPTheme wackyTheme();

  std::optional<Color> backgroundColor;
  std::optional<Color> contrastColor;
  std::optional<Color> accentColor;
  std::optional<Color> tintColor;
  std::optional<Color> highlightColor;
  std::optional<Color> buttonBackgroundColor;
  std::optional<Color> viewBackgroundColor;
  std::optional<Color> textColor;
  std::optional<Color> navTitleColor;
  bool operator==(const ZMPTheme&) const = default;
};

// One composition configuration as a plain value: what the composer opens with and what a
// composition is drawn from. A program that draws many compositions (one per line of a
// list, on several threads) fills one of these for each and leaves the shared one alone.
struct ZMPConfigData {
  std::string text;
  std::string reference;
  std::string link;
  std::vector<ZMPImage> images;
  std::vector<ZMPFont> fonts{ZMPFont("Helvetica", "Helvetica")};
  std::string defaultFont;
  ZMPLocalization locale = ZMPLocalization::us_en();
  ZMPTheme theme = ZMPTheme::defaultTheme();
  bool rtl = false;
  bool active = false;
  std::optional<URL> fontBaseURL;
  std::optional<Image> selectedImage;
  std::optional<ZMPImage> selectedZMPImage;
  std::optional<ZMPWatermark> watermarkImage;
  std::shared_ptr<SharingDelegate> sharingDelegate;
  std::shared_ptr<ZMPTextViewDelegate> textViewDelegate;
  InterfaceOrientationMask originalOrientationMask = orientation_mask::all;
  std::optional<InterfaceOrientation> originalOrientation;
  std::shared_ptr<ImageCache> imageCache = makeBudgetImageCache();
  bool containerApp = false;
  ZMPOutputResolution outputResolution = ZMPOutputResolution::picture;
  // The look saved from the composer (the configuration file's "style"): the composer
  // opens with it, and the compositor draws it instead of its own centred white text.
  std::optional<CompositionStyle> style;

  // The library's resource bundle ("com.brennix.Zampora").
  const ResourceBundle& bundle() const;
  std::string_view storyboardName() const { return "ZMP"; }
  std::string_view viewControllerName() const { return "ZMPNavController"; }

  // The font family in force: defaultFont, else the first font's family, else "Helvetica".
  std::string currentFontFamily() const;
  // One "@font-face" rule per font with a file name, in order, each ending in "\n":
  //   @font-face { font-family: "FAMILY"; src: url('URL') format('truetype');
  //   font-weight: normal; font-style: normal; }
  // FAMILY is the family as a CSS string; URL is fontBaseURL's text followed directly by
  // the percent-encoded file name. Whatever the names hold, they stay inside their
  // strings and cannot close the page's style element.
  std::string fontFaceRules() const;
};

// The process-wide composition configuration. The host fills it on the main thread before
// presenting the composer or calling the headless compositor; the library reads it at the
// moment of use and writes the user's choices back.
class ZMPConfig : public ZMPConfigData {
 public:
  // Created with the defaults on first use, never freed. First use belongs on the main thread.
  static ZMPConfig& instance();

  // Puts every field back to its default (the instance itself stays the same object).
  void resetToDefaults();

  // There is one: a copy of its values is a ZMPConfigData.
  ZMPConfig(const ZMPConfig&) = delete;
  ZMPConfig& operator=(const ZMPConfig&) = delete;

 private:
  ZMPConfig() = default;
};

std::size_t hashValue(const ZMPTextArea& v);
std::size_t hashValue(const ZMPImage& v);
std::size_t hashValue(const ZMPFont& v);
std::size_t hashValue(const ZMPWatermark& v);
std::size_t hashValue(const ZMPLocalization& v);
std::size_t hashValue(const ZMPTheme& v);

}  // namespace zampora

#define ZAMPORA_HASH(T)                                                                 \
  template <>                                                                           \
  struct std::hash<zampora::T> {                                                        \
    std::size_t operator()(const zampora::T& v) const { return zampora::hashValue(v); } \
  };
ZAMPORA_HASH(ZMPTextArea)
ZAMPORA_HASH(ZMPImage)
ZAMPORA_HASH(ZMPFont)
ZAMPORA_HASH(ZMPWatermark)
ZAMPORA_HASH(ZMPLocalization)
ZAMPORA_HASH(ZMPTheme)
#undef ZAMPORA_HASH
