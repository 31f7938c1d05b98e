/*
 * The font list and the two font-size panels. Registration makes the row cell and the list
 * controller available to layout files by name; the controller keeps the given fonts whose
 * families exist, fills one cell per font with its title in its own face and a mark for the
 * selected row, and sends the family of a tapped row to both text sections. ZMPFontSizePanelBase
 * holds the bold and italic toggles, whose state lives only in the buttons' selected flags, and
 * the size slider with its stored limits. The attributes panel sends sizes to the text section and
 * has fontDelegate derive a line height; the reference panel sends them to the reference section
 * only.
 */
#include "panels/font_panels.h"

#include <gtk/gtk.h>
#include <pango/pango.h>

#include <cmath>
#include <limits>

#include <zampora/fonts.h>
#include <zampora/style.h>

#include "kit/theme_style.h"
#include "platform/system_log.h"
#include "render/text_drawing.h"
#include "style/saturating.h"

namespace zampora {

using platform::ActionEvent;
using platform::Button;
using platform::Slider;

namespace {

// The size every row's face is asked for from fontByName.
constexpr double kListFontSize = 17;
// Shown in a row's selectedLabel while that row is selected.
constexpr const char* kCheckMark = "\u2713";
// As wide as a letter, so the titles stay in line whether a row is marked or not.
constexpr const char* kNoMark = "\u2001";

const platform::RegisterLayoutClass registration([] {
  // Registered under the names the strings give: the cell as a widget class over GtkWidget, and
  // the controller through a factory that makes a new shared instance.
  platform::registerWidgetClass<ZMPFontPanelCell, GtkWidget>("ZMPFontPanelCell");
  platform::registerViewControllerClass(
      "ZMPFontPanelViewController", [] { return std::make_shared<ZMPFontPanelViewController>(); });
});

// The button's selected state is the toggle: nothing else remembers it, so what the
// page was sent last and what the button shows cannot disagree.
void flipToggle(Button& toggle, ZMPFormatDelegate* delegate, CSSProperty property,
                const char* onValue, TextSection section) {
  // The new state is the inverse of the shown one: an unselected bold button sends "bold", a
  // selected one sends "normal". The styling changes even when there is no delegate.
  const bool on = !toggle.isSelected();
  applyToggleStyling(toggle, on);
  if (delegate) delegate->setStyle(property, on ? onValue : "normal", section);
}

// A bundle still without the button's picture would show an empty button.
void titleUntilPicture(Button* button, const char* title) {
  // A null button, or one that already has a picture, is left as it is.
  if (button && !button->image()) button->setTitle(title);
}

// The layout file's sliders send their own value; the handlers want the Slider.
template <class F>
platform::ActionHandler withSlider(F&& handler) {
  // The handler is moved into the returned action, and an event whose sender is no Slider is
  // dropped.
  return [handler = std::forward<F>(handler)](const ActionEvent& e) {
    if (auto* slider = dynamic_cast<Slider*>(e.senderWidget())) handler(*slider);
  };
}

// Font size from the host's fitting loop: a value that is no number changes nothing.
bool usableSize(float value) { return std::isfinite(value); }

}  // namespace

// --- row cell ----------------------------------------------------------------------------

ZMPFontPanelCell::ZMPFontPanelCell() : Glib::ObjectBase("ZMPFontPanelCell") {}

// Wraps an existing C widget object given as cobject.
ZMPFontPanelCell::ZMPFontPanelCell(GtkWidget* cobject)
    : Glib::ObjectBase("ZMPFontPanelCell"), TableViewCell(cobject) {}

void ZMPFontPanelCell::connectOutlets(platform::Outlets& outlets) {
  outlets.outlet("selectedLabel", selectedLabel);
  outlets.outlet("fontNameLabel", fontNameLabel);
}

// The provider is made once per label and kept by the caller, so each call replaces the label's
// rules instead of adding providers; theme colours that rgbaOf does not resolve are left out, and
// with neither resolved an empty sheet clears earlier rules.
void ZMPFontPanelCell::colourLabel(Gtk::Label& label, Glib::RefPtr<Gtk::CssProvider>& css) {
  const auto& theme = ZMPConfig::instance().theme;
  if (!css) {
    css = Gtk::CssProvider::create();
    label.get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  std::string rules;
  if (const auto text = rgbaOf(theme.textColor))
    rules += "color: " + platform::cssColor(*text) + ";";
  if (const auto back = rgbaOf(theme.viewBackgroundColor)) {
    rules += " background-color: " + platform::cssColor(*back) + ";";
  }
  css->load_from_data(rules.empty() ? std::string() : "* { " + rules + " }");
}

void ZMPFontPanelCell::setCellFont(const ZMPFont& font) {
  cellFont_ = font;
  // The description returned here is freed at the end of the method, after the attribute has
  // copied it.
  PangoFontDescription* face = fontByName(font.fontFamily, kListFontSize);
  // A reused cell starts unmarked; setSelected puts the check mark back for the selected row.
  if (selectedLabel) selectedLabel->set_text(kNoMark);
  if (fontNameLabel) {
    colourLabel(*fontNameLabel, nameCss_);
    if (face) {
      PangoAttrList* attributes = pango_attr_list_new();
      pango_attr_list_insert(attributes, pango_attr_font_desc_new(face));
      gtk_label_set_attributes(fontNameLabel->gobj(), attributes);
      // The label holds its own reference to the list, so this one can be released.
      pango_attr_list_unref(attributes);
    } else {
      // A family the platform lacks: the label's own font rather than a stand-in that
      // would pass for the family.
      gtk_label_set_attributes(fontNameLabel->gobj(), nullptr);
    }
    fontNameLabel->set_text(font.title);
  }
  if (selectedLabel) colourLabel(*selectedLabel, selectedCss_);
  if (face) pango_font_description_free(face);
  // The mark lives in the label, so the cell shows no accessory.
  setAccessoryNone();
}

void ZMPFontPanelCell::setSelected(bool selected, bool animated) {
  // The base class records the state first; the label then follows it.
  TableViewCell::setSelected(selected, animated);
  if (selectedLabel) selectedLabel->set_text(selected ? kCheckMark : kNoMark);
}

// --- font list -------------------------------------------------------------------------

void ZMPFontPanelViewController::connectOutlets(platform::Outlets& outlets) {
  outlets.outlet("fontListTableView", fontListTableView);
}

void ZMPFontPanelViewController::viewDidLoad() {
  const auto background = rgbaOf(ZMPConfig::instance().theme.viewBackgroundColor);
  view().setBackgroundColor(background);
  if (fontListTableView) {
    // The controller serves as the table's data source and delegate, paired with its life()
    // handle.
    fontListTableView->setDataSource({this, life()});
    fontListTableView->setDelegate({this, life()});
    fontListTableView->setBackgroundColor(background);
  }
}

void ZMPFontPanelViewController::setAvailableFonts(const std::vector<ZMPFont>& fonts) {
  // The list is replaced, keeping the given order and dropping families fontExists rejects;
  // duplicates stay.
  availableFonts_.clear();
  for (const auto& font : fonts) {
    if (fontExists(font.fontFamily)) availableFonts_.push_back(font);
  }
}

int ZMPFontPanelViewController::numberOfRows(platform::TableView&, int) {
  return static_cast<int>(availableFonts_.size());
}

// A row outside the list leaves the cell without a font, yet it still gets the theme's background
// and tint.
platform::TableViewCell* ZMPFontPanelViewController::cellForRow(platform::TableView& table,
                                                                platform::IndexPath indexPath) {
  auto* cell = table.makeCell("ZMPFontPanelCell", indexPath);
  const auto& theme = ZMPConfig::instance().theme;
  auto* fontCell = dynamic_cast<ZMPFontPanelCell*>(cell);
  if (fontCell && indexPath.row >= 0 &&
      static_cast<std::size_t>(indexPath.row) < availableFonts_.size()) {
    fontCell->setCellFont(availableFonts_[static_cast<std::size_t>(indexPath.row)]);
  }
  cell->setBackgroundColor(rgbaOf(theme.viewBackgroundColor));
  cell->setTintColor(rgbaOf(theme.tintColor));
  return cell;
}

void ZMPFontPanelViewController::didSelectRow(platform::TableView& table,
                                              platform::IndexPath indexPath) {
  auto* cell = dynamic_cast<ZMPFontPanelCell*>(table.cellForRow(indexPath));
  // The font is read from the cell, so a cell that never got one sends nothing.
  if (!cell || !cell->cellFont()) return;
  if (auto* d = delegate.get()) {
    d->setStyle(CSSProperty::fontFamily, cell->cellFont()->fontFamily, TextSection::both);
  }
}

// --- what both attribute panels share --------------------------------------------------------

void ZMPFontSizePanelBase::connectOutlets(platform::Outlets& outlets) {
  ZMPBasePanelView::connectOutlets(outlets);
  outlets.outlet("boldButton", boldButton);
  outlets.outlet("italicsButton", italicsButton);
  outlets.outlet("fontSizeSlider", fontSizeSlider);
  outlets.action("boldButtonPressed:", [this](const ActionEvent&) { boldButtonPressed(); });
  outlets.action("italicsButtonPressed:", [this](const ActionEvent&) { italicsButtonPressed(); });
  // Run after the outlets are bound, so the buttons are known; each title stays only while the
  // button has no picture.
  titleUntilPicture(boldButton.get(), "B");
  titleUntilPicture(italicsButton.get(), "I");
  titleUntilPicture(closeButton.get(), "\u2715");
}

void ZMPFontSizePanelBase::boldButtonPressed() {
  if (boldButton) {
    // section() decides which part of the text the toggle applies to.
    flipToggle(*boldButton, delegate.get(), CSSProperty::fontWeight, "bold", section());
  }
}

void ZMPFontSizePanelBase::italicsButtonPressed() {
  if (italicsButton) {
    flipToggle(*italicsButton, delegate.get(), CSSProperty::fontStyle, "italic", section());
  }
}

// 0 when the layout file has no size slider.
float ZMPFontSizePanelBase::getFontSize() { return fontSizeSlider ? fontSizeSlider->value() : 0; }

void ZMPFontSizePanelBase::setFontSizeMaximum(float maximum) {
  // An unusable maximum keeps the previous one; a usable one is stored even without a slider, so
  // resetFontSizeSlider applies it later.
  if (!usableSize(maximum)) return;
  fontSliderMaximum = maximum;
  if (fontSizeSlider) fontSizeSlider->setMaximumValue(maximum);
}

void ZMPFontSizePanelBase::setFontSize(float newSize) {
  if (!usableSize(newSize)) return;
  // The size is sent even when there is no slider to show it.
  if (fontSizeSlider) fontSizeSlider->setValue(newSize);
  changeFontSize(newSize);
}

void ZMPFontSizePanelBase::resetFontSizeSlider(float size) {
  // Without a slider nothing is styled or stored.
  if (!fontSizeSlider) return;
  applySliderStyling(*fontSizeSlider);
  fontSizeSlider->setValue(size);
  fontSizeSlider->setMinimumValue(fontSliderMinimum);
  fontSizeSlider->setMaximumValue(fontSliderMaximum);
}

// --- font attributes panel ------------------------------------------------------------------

void ZMPFontAttributesPanelView::connectOutlets(platform::Outlets& outlets) {
  ZMPFontSizePanelBase::connectOutlets(outlets);
  outlets.outlet("letterSpacingSlider", letterSpacingSlider);
  outlets.action("fontSizeValueChanged:",
                 withSlider([this](Slider& s) { fontSizeValueChanged(s); }));
  outlets.action("letterSpacingValueChanged:",
                 withSlider([this](Slider& s) { letterSpacingValueChanged(s); }));
}

void ZMPFontAttributesPanelView::fontSizeValueChanged(Slider& sender) {
  // The slider's value goes through the same path as setFontSize, without moving the slider again.
  changeFontSize(sender.value());
}

void ZMPFontAttributesPanelView::letterSpacingValueChanged(Slider& sender) {
  if (auto* d = delegate.get()) {
    // Letter spacing goes to both sections as whole-number text with a px unit.
    d->setStyle(CSSProperty::letterSpacing, wholeNumberText(sender.value()) + "px",
                TextSection::both);
  }
}

void ZMPFontAttributesPanelView::changeFontSize(float size) {
  if (auto* d = delegate.get()) {
    // Only the text section is resized; the reference has its own panel.
    d->setStyle(CSSProperty::fontSize, wholeNumberText(size) + "pt", TextSection::text);
  }
  // A new size makes the old line height wrong: the geometry keeper derives a new one.
  if (auto* f = fontDelegate.get()) f->setLineHeightFromFontSize(truncatedInt64(size));
}

void ZMPFontAttributesPanelView::layoutSubviews() {
  platform::systemLog("SETTING");
  if (boldButton) applyToggleStyling(*boldButton, true);
  // Each layout pass puts the slider back at 20 within the stored limits, without sending a size.
  resetFontSizeSlider(20);
  if (letterSpacingSlider) applySliderStyling(*letterSpacingSlider);
  ZMPBasePanelView::layoutSubviews();
}

// --- reference font panel -------------------------------------------------------------------

void ZMPReferenceFontPanelView::connectOutlets(platform::Outlets& outlets) {
  ZMPFontSizePanelBase::connectOutlets(outlets);
  // The event is ignored; the handler reads the slider itself.
  outlets.action("textSizeChanged:", [this](const ActionEvent&) { textSizeChanged(); });
}

void ZMPReferenceFontPanelView::textSizeChanged() {
  // A missing slider sends nothing.
  if (fontSizeSlider) changeFontSize(fontSizeSlider->value());
}

void ZMPReferenceFontPanelView::changeFontSize(float size) {
  if (auto* d = delegate.get()) {
    // Unlike the attributes panel, no line height is derived here.
    d->setStyle(CSSProperty::fontSize, wholeNumberText(size) + "pt", TextSection::reference);
  }
}

void ZMPReferenceFontPanelView::layoutSubviews() {
  // The reference panel's slider restarts at 15 at each layout pass.
  resetFontSizeSlider(15);
  ZMPBasePanelView::layoutSubviews();
}

}  // namespace zampora
