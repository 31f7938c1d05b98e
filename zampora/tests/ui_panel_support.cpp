/*
 * Implements the test doubles. Each recording delegate method appends one text line describing its
 * call to calls, so a test can compare everything a panel sent with a plain vector of strings. The
 * font delegate also keeps the last margins and width it was given, so its getters answer them
 * back. PanelWindow puts a panel into a window so that it fills it, then runs the main loop until
 * the panel has been laid out.
 */
#include "ui_panel_support.h"

#include <cstdio>

namespace zmptest {

using zampora::CSSProperty;
using zampora::TextSection;

// Answers "?" for a value outside the four sections listed in the switch.
std::string sectionName(TextSection section) {
  switch (section) {
    case TextSection::text:
      return "text";
    case TextSection::reference:
      return "reference";
    case TextSection::both:
      return "both";
    case TextSection::div:
      return "div";
  }
  return "?";
}

// %g writes 2.5 as "2.5" and 2 as "2", with no trailing zeros, so the expected lines stay short.
std::string floatText(float value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(value));
  return buf;
}

void RecordingFormatDelegate::setStyle(CSSProperty p, std::string_view v, TextSection s) {
  calls.push_back("setStyle " + std::string(zampora::rawValue(p)) + " " + std::string(v) + " " +
                  sectionName(s));
}
void RecordingFormatDelegate::setBodyStyle(CSSProperty p, std::string_view v) {
  calls.push_back("setBodyStyle " + std::string(zampora::rawValue(p)) + " " + std::string(v));
}
void RecordingFormatDelegate::setWordStyle(CSSProperty p, std::string_view v) {
  calls.push_back("setWordStyle " + std::string(zampora::rawValue(p)) + " " + std::string(v));
}
void RecordingFormatDelegate::setLastTappedWordCase(bool toUpper) {
  calls.push_back(std::string("setLastTappedWordCase ") + (toUpper ? "true" : "false"));
}
void RecordingFormatDelegate::setImageBlur(float v) {
  calls.push_back("setImageBlur " + floatText(v));
}
void RecordingFormatDelegate::setImageBrightness(float v) {
  calls.push_back("setImageBrightness " + floatText(v));
}
void RecordingFormatDelegate::setImageContrast(float v) {
  calls.push_back("setImageContrast " + floatText(v));
}
void RecordingFormatDelegate::setImageSaturation(float v) {
  calls.push_back("setImageSaturation " + floatText(v));
}
void RecordingFormatDelegate::showColorDetails() { calls.push_back("showColorDetails"); }
// The call is logged before duringHeightQuery runs, so it appears in the log even when the hook
// destroys the panel that asked.
double RecordingFormatDelegate::getDivHeight() {
  calls.push_back("getDivHeight");
  if (duringHeightQuery) duringHeightQuery();
  return divHeight;
}

void RecordingFontFormatDelegate::setLineHeightFromFontSize(std::int64_t n) {
  calls.push_back("setLineHeightFromFontSize " + std::to_string(n));
}
// Each setter stores its value so that the matching getter reports it back; top and width below
// work the same way.
void RecordingFontFormatDelegate::setDivLeftMargin(std::int64_t m) {
  left = m;
  calls.push_back("setDivLeftMargin " + std::to_string(m));
}
void RecordingFontFormatDelegate::setDivTopMargin(std::int64_t m) {
  top = m;
  calls.push_back("setDivTopMargin " + std::to_string(m));
}
void RecordingFontFormatDelegate::setDivTopMarginCenter() {
  calls.push_back("setDivTopMarginCenter");
}
void RecordingFontFormatDelegate::setDivWidth(std::int64_t w) {
  width = w;
  calls.push_back("setDivWidth " + std::to_string(w));
}

PanelWindow::PanelWindow(zampora::ZMPBasePanelView& panel, int width, int height) {
  root_.addSubview(panel);
  zampora::platform::constrainToFillSuperview(panel);
  window_.set_child(root_);
  window_.set_default_size(width, height);
  window_.present();
  // Waits until the window has given the panel a size, then runs the loop for a further 0.05 so
  // that the first layout pass ends before PanelTest clears the log.
  spin([&] { return panel.get_width() > 0 && panel.bounds().width > 0; }, 5);
  spinFor(0.05);
}

PanelWindow::~PanelWindow() {
  // Detaches root_ first, because root_ is declared after window_ and so is destroyed before it.
  window_.unset_child();
  window_.set_visible(false);
}

}  // namespace zmptest
