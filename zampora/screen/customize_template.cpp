// Saved compositions: the composer's composition written as a configuration file with
// its look, and such a look put back when the composer opens one.
#include <cmath>
#include <cstdio>

#include <gtkmm/dialog.h>
#include <gtkmm/filechoosernative.h>
#include <zampora/config_json.h>

#include "panels/layout_panels.h"
#include "picture/file_writer.h"
#include "platform/system_log.h"
#include "render/encode.h"
#include "screen/customize_view_controller.h"

namespace zampora {

namespace fs = std::filesystem;

namespace {

// Formats with three decimals, turning a non-finite value into 0, then drops trailing zeros and a
// bare point: 12.5 gives "12.500" then "12.5", 3.0 gives "3", and -0.0001 gives "-0.000", then
// "-0", which becomes "0".
std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", std::isfinite(v) ? v : 0.0);
  std::string out = text;
  while (!out.empty() && out.back() == '0') out.pop_back();
  if (!out.empty() && out.back() == '.') out.pop_back();
  return out == "-0" ? "0" : out;
}
std::string px(double v) { return number(v) + "px"; }

// An absent shadow gives "none". The two offsets and the blur are scaled by k, and the colour is
// not.
std::string shadowText(const std::optional<StyleShadow>& shadow, double k) {
  if (!shadow) return "none";
  return px(shadow->x * k) + " " + px(shadow->y * k) + " " + px(shadow->blur * k) + " #" +
         styleColorHex(shadow->color);
}

// Any value other than left or right gives "center".
const char* alignText(StyleAlign align) {
  return align == StyleAlign::left ? "left" : align == StyleAlign::right ? "right" : "center";
}

}  // namespace

// Returns nothing when there is no page, when the page gives no state, or when its state cannot be
// parsed (a warning is logged). The picture fields come from the pipeline rather than from the
// page, so they overwrite whatever the parsed state held.
std::optional<CompositionStyle> ZMPCustomizeViewController::currentStyle() {
  if (!page_) return std::nullopt;
  const auto state = page_->styleState();
  if (!state) return std::nullopt;
  CompositionStyle style;
  try {
    style = compositionStyleFromJSON(*state, "the composer's page");
  } catch (const ConfigJSONError& error) {
    platform::systemWarning(std::string("The page's look cannot be read: ") + error.what());
    return std::nullopt;
  }
  style.picture.quarterTurns = pipeline_.picture().quarterTurns();
  style.picture.brightness = pipeline_.filter.brightness;
  style.picture.contrast = pipeline_.filter.contrast;
  style.picture.saturation = pipeline_.filter.saturation;
  style.picture.blur = pipeline_.filter.blur;
  return style;
}

bool ZMPCustomizeViewController::saveTemplate(const fs::path& file, std::string& error) {
  // The weak handle is taken before currentStyle and checked after it. If the screen is gone by
  // then, the method returns false and leaves error untouched.
  auto weak = life();
  auto style = currentStyle();
  if (weak.expired()) return false;
  if (!style) {
    error = "The composer's text did not answer, so its look is unknown. Try again.";
    return false;
  }
  const auto& config = ZMPConfig::instance();
  SavedComposition what;
  what.style = style;
  // A selected image is listed first. Without one, a picture source is written as a PNG beside the
  // file: /a/b/mine.json gives /a/b/mine-picture.png.
  if (config.selectedZMPImage) {
    what.images.push_back(*config.selectedZMPImage);
  } else if (pipeline_.picture().source()) {
    // Picked, pasted or the black square: the picture goes beside the file.
    std::error_code ec;
    const fs::path target = fs::absolute(file, ec);
    const fs::path picture = target.parent_path() / (target.stem().string() + "-picture.png");
    auto png = encodePng(pipeline_.picture().source()->surface());
    if (!png) {
      error = "The picture cannot be encoded as PNG.";
      return false;
    }
    // A non-empty result from writeFileAtomically means failure, and its message is passed on.
    if (auto why = writeFileAtomically(picture, *png)) {
      error = "Cannot write " + picture.string() + ": " + why.message();
      return false;
    }
    what.images.emplace_back(URL::fileURL(picture));
  }
  // The configured images follow, skipping any that equals the first entry, so the selected image
  // is not listed twice.
  for (const ZMPImage& image : config.images) {
    if (what.images.empty() || !(image == what.images.front())) what.images.push_back(image);
  }
  try {
    // Write failures arrive as exceptions, and their message becomes the error.
    saveConfigJSON(config, what, file);
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  return true;
}

// Opens a modal save chooser. It starts in the selected picture's folder when that picture is a
// local file, and proposes a default name. An accepted path goes to saveTemplate, and a failure is
// shown in an alert.
void ZMPCustomizeViewController::saveAsTemplate() {
  auto chooser = Gtk::FileChooserNative::create("Save as Template", Gtk::FileChooser::Action::SAVE,
                                                "_Save", "_Cancel");
  if (auto* parent = hostWindow()) chooser->set_transient_for(*parent);
  chooser->set_modal(true);
  // Beside the picture, so that the file names it by a relative path and the two can
  // move together.
  const auto& config = ZMPConfig::instance();
  if (config.selectedZMPImage && config.selectedZMPImage->imageURL.isFileURL()) {
    const fs::path folder = fs::path(config.selectedZMPImage->imageURL.path()).parent_path();
    chooser->set_current_folder(Gio::File::create_for_path(folder.string()));
  }
  chooser->set_current_name("Zampora.json");
  auto weak = life();
  // The chooser is held by the shared pointer captured in the handler, so it outlives this method
  // until a response comes. The handler then releases that hold and keeps its own copy in held for
  // the rest of the call.
  auto keep = std::make_shared<Glib::RefPtr<Gtk::FileChooserNative>>(chooser);
  chooser->signal_response().connect([this, weak, keep](int response) {
    auto held = *keep;
    keep->reset();
    if (weak.expired() || response != static_cast<int>(Gtk::ResponseType::ACCEPT)) return;
    const auto chosen = held->get_file();
    if (!chosen || chosen->get_path().empty()) return;
    std::string error;
    if (!saveTemplate(chosen->get_path(), error)) {
      // saveTemplate can outlast the screen, so the alert is shown only while the screen is still
      // alive.
      if (weak.expired()) return;
      presentAlert("Cannot save the template", error + " (" + chosen->get_path() + ")",
                   {{"OK", platform::AlertActionStyle::defaultStyle, nullptr}});
      return;
    }
    platform::systemLog("Template saved: " + chosen->get_path());
  });
  chooser->show();
}

void ZMPCustomizeViewController::applySavedPicture(const PictureStyle& picture) {
  // Turns left once per saved quarter turn; a count of zero or less turns nothing. The filter
  // values are narrowed to float before the working copy is rebuilt and shown.
  for (int i = 0; i < picture.quarterTurns; ++i) pipeline_.turnLeft();
  pipeline_.filter.brightness = static_cast<float>(picture.brightness);
  pipeline_.filter.contrast = static_cast<float>(picture.contrast);
  pipeline_.filter.saturation = static_cast<float>(picture.saturation);
  pipeline_.filter.blur = static_cast<float>(picture.blur);
  pipeline_.makeWorkingCopy();
  getFinalImageView();
}

void ZMPCustomizeViewController::applySavedStyle(const CompositionStyle& style) {
  const double w = widthInPixels();
  // Nothing is applied until the page exists and its width has been measured. textPlaced_ lets
  // later keepTextOnPicture calls act.
  if (!page_ || w <= 0) return;
  textPlaced_ = true;
  // The page may be another size than the one the look was saved from.
  const double k = w / style.pageWidth;
  // Sizes, spacings, margins and shadow offsets are scaled by k. Opacity, colour and the keyword
  // styles are not.
  auto section = [&](const SectionStyle& s, TextSection which) {
    page_->setStyle(CSSProperty::fontFamily, s.fontFamily, which);
    page_->setStyle(CSSProperty::fontSize, px(s.fontSize * k), which);
    page_->setStyle(CSSProperty::fontWeight, s.bold ? "bold" : "normal", which);
    page_->setStyle(CSSProperty::fontStyle, s.italic ? "italic" : "normal", which);
    page_->setStyle(CSSProperty::color, styleColorHex(s.color), which);
    page_->setStyle(CSSProperty::opacity, number(s.opacity), which);
    page_->setStyle(CSSProperty::lineHeight, px(s.lineHeight * k), which);
    page_->setStyle(CSSProperty::letterSpacing, px(s.letterSpacing * k), which);
    page_->setStyle(CSSProperty::textAlign, alignText(s.align), which);
    page_->setStyle(CSSProperty::dir, s.rtl ? "rtl" : "ltr", which);
    page_->setStyle(CSSProperty::textShadow, shadowText(s.shadow, k), which);
    page_->setStyle(CSSProperty::marginTop, px(s.marginTop * k), which);
  };
  section(style.text, TextSection::text);
  section(style.reference, TextSection::reference);
  page_->styleWords(style.words);
  // The box geometry is scaled, then rounded to whole pixels.
  const auto width = static_cast<std::int64_t>(std::lround(style.boxWidth * k));
  const auto left = static_cast<std::int64_t>(std::lround(style.boxLeft * k));
  const auto top = static_cast<std::int64_t>(std::lround(style.boxTop * k));
  if (alignmentView) {
    alignmentView->lineHeight = static_cast<std::int64_t>(std::lround(style.text.lineHeight * k));
    alignmentView->setDivWidth(width);
    // The alignment view takes the left edge as an offset from the centred position. For example,
    // w = 540, width = 400 and left = 100 give 100 − 70 = 30.
    alignmentView->setDivLeftMargin(left - (static_cast<std::int64_t>(w) - width) / 2);
    alignmentView->divTopMargin = top;
  }
  // The body margin uses the same rounded top that the alignment view holds, so both stay in step.
  page_->setBodyStyle(CSSProperty::marginTop, px(static_cast<double>(top)));
  // The size maxima are set after the saved look, as fitTextAfterLoad does after fitting.
  fitter_.setSizeMaxima();
}

}  // namespace zampora
