/*
 * Connects the colour and word-colour panels' buttons and slider to the layout file's actions and
 * turns each choice into a colour or opacity style, which each subclass's sendStyle sends to the
 * whole text or to the last tapped word. commonInit gives the swatches their looks and
 * decorations: a selection mark in front of each, and a gradient layer behind the custom button's
 * content. The three buttons' selected states are the only record of which choice is current. At
 * every layout pass the custom button's fill is cleared and the gradient switched on, and the
 * picker panel hands its delegate to its field and strip.
 */
#include "panels/color_panels.h"

#include <gtk/gtk.h>

#include <zampora/config.h>
#include <zampora/style.h>

#include "kit/theme_style.h"
#include "panels/color_drawing.h"
#include "platform/layout.h"

namespace zampora {

using platform::ActionEvent;
using platform::Button;
using platform::Point;
using platform::Rect;
using platform::RGBA;
using platform::Slider;
using namespace color_drawing;

// --- the field --------------------------------------------------------------------------

// --- the colour and word-colour panels ----------------------------------------------------

void ZMPColorChoicePanelBase::commonInit() {
  // The base class is set up first, before the swatches are given their looks.
  ZMPBasePanelView::commonInit();
  // The swatches' looks, which a layout file cannot give a button.
  auto swatchButton = [](Button* button, std::optional<RGBA> fill) {
    // A button the layout file lacks is skipped.
    if (!button) return;
    // A fill of nullopt leaves the button's background as it is; only the custom choice passes
    // none.
    if (fill) button->setBackgroundColor(fill);
    button->setCornerRadius(kSwatchCornerRadius);
    // Attached in front, so the mark draws over the swatch's content and over the gradient behind
    // it.
    ButtonDecoration::attach(*button, Gtk::make_managed<SelectionMark>(*button), true);
  };
  swatchButton(whiteButton.get(), Color::white().rgba());
  swatchButton(blackButton.get(), Color::black().rgba());
  swatchButton(customColorButton.get(), std::nullopt);
  if (customColorButton) {
    // Attached behind the content; a weak reference to it is kept so that layoutSubviews can
    // switch it on later, and finds nothing once it is gone.
    auto* layer = Gtk::make_managed<GradientLayer>(*customColorButton);
    ButtonDecoration::attach(*customColorButton, layer, false);
    gradient_ = layer;
  }
}

void ZMPColorChoicePanelBase::connectOutlets(platform::Outlets& outlets) {
  ZMPBasePanelView::connectOutlets(outlets);
  outlets.outlet("whiteButton", whiteButton);
  outlets.outlet("blackButton", blackButton);
  outlets.outlet("customColorButton", customColorButton);
  outlets.outlet("opacitySlider", opacitySlider);
  // Each handler ignores an event whose sender is not a Button, so it cannot act on a widget of
  // the wrong type.
  outlets.action("handleWhiteButtonTap:", [this](const ActionEvent& e) {
    if (auto* b = dynamic_cast<Button*>(e.senderWidget())) handleWhiteButtonTap(*b);
  });
  outlets.action("handleBlackButtonTap:", [this](const ActionEvent& e) {
    if (auto* b = dynamic_cast<Button*>(e.senderWidget())) handleBlackButtonTap(*b);
  });
  outlets.action("handleColorDetailsButtonTap:",
                 [this](const ActionEvent&) { handleColorDetailsButtonTap(); });
  outlets.action("handleOpacitySliderValueChanged:", [this](const ActionEvent& e) {
    // Likewise, only a Slider sender reaches the opacity handler.
    if (auto* s = dynamic_cast<Slider*>(e.senderWidget())) handleOpacitySliderValueChanged(*s);
  });
}

void ZMPColorChoicePanelBase::handleWhiteButtonTap(Button& sender) {
  // The colour is sent first; the sender is then marked and the other two choices are cleared, so
  // one choice stays selected.
  sendStyle(CSSProperty::color, "white");
  sender.setSelected(true);
  if (blackButton) blackButton->setSelected(false);
  if (customColorButton) customColorButton->setSelected(false);
}

void ZMPColorChoicePanelBase::handleBlackButtonTap(Button& sender) {
  sendStyle(CSSProperty::color, "black");
  sender.setSelected(true);
  if (whiteButton) whiteButton->setSelected(false);
  if (customColorButton) customColorButton->setSelected(false);
}

void ZMPColorChoicePanelBase::handleColorDetailsButtonTap() {
  // Nothing happens without a delegate.
  if (auto* d = delegate.get()) d->showColorDetails();
}

void ZMPColorChoicePanelBase::handleOpacitySliderValueChanged(Slider& sender) {
  // Sends the slider's value as decimal text, with no conversion of its range.
  sendStyle(CSSProperty::opacity, decimalText(sender.value()));
}

void ZMPColorChoicePanelBase::pickedColor(const Color& color) {
  // A colour without red, green and blue has no text to send; it is still the custom
  // choice.
  if (const auto hex = color.toHex(false)) sendStyle(CSSProperty::color, *hex);
  // The custom choice is marked even when no text was sent.
  selectOnly(customColorButton.get());
}

void ZMPColorChoicePanelBase::customColorWasSelected() { selectOnly(customColorButton.get()); }

// Each present button ends up selected exactly when it is chosen; a null choice clears all three.
void ZMPColorChoicePanelBase::selectOnly(Button* chosen) {
  for (Button* b : {blackButton.get(), whiteButton.get(), customColorButton.get()}) {
    if (b) b->setSelected(b == chosen);
  }
}

void ZMPColorChoicePanelBase::layoutSubviews() {
  if (whiteButton) whiteButton->setSelected(true);
  if (opacitySlider) applySliderStyling(*opacitySlider);
  // Gives the white swatch a one-unit dark grey rim.
  if (whiteButton) whiteButton->setBorder(1, kDarkGrey);
  if (customColorButton) {
    // The custom button's own fill is made fully transparent so that the gradient layer behind its
    // content shows; switchOn does nothing after the first pass.
    customColorButton->setBackgroundColor(RGBA{0, 0, 0, 0});
    if (auto* layer = dynamic_cast<GradientLayer*>(gradient_.get())) layer->switchOn();
  }
  ZMPBasePanelView::layoutSubviews();
}

void ZMPColorPanelView::sendStyle(CSSProperty property, const std::string& value) {
  // Sent to both sections of the text.
  if (auto* d = delegate.get()) d->setStyle(property, value, TextSection::both);
}

void ZMPWordColorPanelView::sendStyle(CSSProperty property, const std::string& value) {
  // Goes to the last tapped word only.
  if (auto* d = delegate.get()) d->setWordStyle(property, value);
}

void ZMPWordColorPanelView::connectOutlets(platform::Outlets& outlets) {
  ZMPColorChoicePanelBase::connectOutlets(outlets);
  outlets.outlet("lowerCaseButton", lowerCaseButton);
  outlets.outlet("upperCaseButton", upperCaseButton);
  outlets.action("lowerCasePressed:", [this](const ActionEvent&) { lowerCasePressed(); });
  outlets.action("upperCasePressed:", [this](const ActionEvent&) { upperCasePressed(); });
}

void ZMPWordColorPanelView::lowerCasePressed() {
  // false asks for lower case, true for upper case.
  if (auto* d = delegate.get()) d->setLastTappedWordCase(false);
}

void ZMPWordColorPanelView::upperCasePressed() {
  if (auto* d = delegate.get()) d->setLastTappedWordCase(true);
}

// --- the colour picker panel ----------------------------------------------------------

void ZMPColorPickerPanelView::connectOutlets(platform::Outlets& outlets) {
  ZMPBasePanelView::connectOutlets(outlets);
  outlets.outlet("colorPicker", colorPicker);
  outlets.outlet("brightnessSlider", brightnessSlider);
}

void ZMPColorPickerPanelView::setDelegate(platform::DelegateRef<ColorPickerDelegate> receiver) {
  // The strip is told at once; the field only receives the receiver at the next layout pass.
  colorPickerDelegate = receiver;
  if (brightnessSlider) brightnessSlider->delegate = receiver;
}

void ZMPColorPickerPanelView::layoutSubviews() {
  // Each layout pass copies the stored receiver to both controls, so one set before they were
  // bound still reaches them.
  if (colorPicker) colorPicker->delegate = colorPickerDelegate;
  if (brightnessSlider) brightnessSlider->delegate = colorPickerDelegate;
  // The field is given the strip directly, or null when the layout file has none.
  if (colorPicker) colorPicker->brightnessSlider = brightnessSlider.get();
  ZMPBasePanelView::layoutSubviews();
}

}  // namespace zampora
