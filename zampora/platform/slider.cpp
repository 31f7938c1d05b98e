/*
 * Wraps a GTK scale as a slider whose value stays within its adjustment's bounds, whose user moves
 * run `action`, and whose colours live in a style sheet of its own. Both constructors end in
 * build, which adds a display-wide CSS provider scoped to a class named after this object's
 * address; the destructor removes it again. Changes from code run inside fromCode, whose counter
 * the value-changed handler checks, so only the user's changes reach `action`. Each colour setter
 * stores its colour and rewrites the whole sheet.
 */
#include "platform/slider.h"

#include <gdkmm/display.h>
#include <gtk/gtk.h>
#include <gtkmm/adjustment.h>

#include <algorithm>
#include <string>

#include "platform/button.h"

namespace zampora::platform {

Slider::Slider() : Glib::ObjectBase("ZMPSlider"), Gtk::Scale(Gtk::Orientation::HORIZONTAL) {
  // Range 0 to 1 starting at 0.5, stepping 0.01 per arrow key and 0.1 per page; page size 0 lets
  // the value reach the upper bound.
  get_adjustment()->configure(0.5, 0, 1, 0.01, 0.1, 0);
  build();
}

Slider::Slider(GtkScale* cobject) : Glib::ObjectBase("ZMPSlider"), Gtk::Scale(cobject) { build(); }

void Slider::build() {
  set_draw_value(false);
  set_hexpand(true);
  css_ = Gtk::CssProvider::create();
  add_css_class("zmp-slider");
  // The trough, highlight and thumb are nodes inside the scale that a provider of the
  // scale's own context does not reach; a display-wide sheet scoped by a class of
  // this slider's own does.
  add_css_class(cssClass());
  // Kept so the destructor removes the provider from the display it was added to.
  display_ = get_display();
  gtk_style_context_add_provider_for_display(display_->gobj(), GTK_STYLE_PROVIDER(css_->gobj()),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  signal_value_changed().connect([this] {
    // This also drops the clamping done in setMinimumValue and setMaximumValue, since it runs
    // inside fromCode.
    if (!isSettingFromCode() && action) action(*this);
  });
}

template <class F>
void Slider::fromCode(F&& change) {
  // A counter rather than a flag, so nested fromCode calls stay silent until the outermost one
  // ends.
  ++settingFromCode_;
  change();
  --settingFromCode_;
}

void Slider::setValue(float v) {
  // On a 0 to 1 range, setValue(1.4) stores 1 and setValue(-3) stores 0.
  fromCode([&] { set_value(std::clamp<double>(v, minimumValue(), maximumValue())); });
}

float Slider::minimumValue() const {
  return static_cast<float>(const_cast<Slider*>(this)->get_adjustment()->get_lower());
}

float Slider::maximumValue() const {
  return static_cast<float>(const_cast<Slider*>(this)->get_adjustment()->get_upper());
}

void Slider::setMinimumValue(float minimum) {
  fromCode([&] {
    auto adjustment = get_adjustment();
    adjustment->set_lower(minimum);
    // Raising the lower bound drags the upper bound and the value along: on 0..1 at 0.5,
    // setMinimumValue(2) leaves range 2..2 and value 2.
    if (adjustment->get_upper() < minimum) adjustment->set_upper(minimum);
    if (adjustment->get_value() < minimum) adjustment->set_value(minimum);
  });
}

void Slider::setMaximumValue(float maximum) {
  fromCode([&] {
    auto adjustment = get_adjustment();
    adjustment->set_upper(maximum);
    if (adjustment->get_lower() > maximum) adjustment->set_lower(maximum);
    if (adjustment->get_value() > maximum) adjustment->set_value(maximum);
  });
}

void Slider::setTintColor(std::optional<RGBA> colour) {
  tint_ = colour;
  restyle();
}
void Slider::setThumbTintColor(std::optional<RGBA> colour) {
  thumb_ = colour;
  restyle();
}
void Slider::setMinimumTrackTintColor(std::optional<RGBA> colour) {
  minimumTrack_ = colour;
  restyle();
}
void Slider::setMaximumTrackTintColor(std::optional<RGBA> colour) {
  maximumTrack_ = colour;
  restyle();
}

Slider::~Slider() {
  gtk_style_context_remove_provider_for_display(display_->gobj(), GTK_STYLE_PROVIDER(css_->gobj()));
}

std::string Slider::cssClass() const {
  return "zmp-slider-" + std::to_string(reinterpret_cast<std::uintptr_t>(this));
}

void Slider::restyle() {
  const std::string self = "scale." + cssClass();
  std::string css;
  // The left track and the thumb fall back to the general tint; the right track does not.
  const auto minimumTrack = minimumTrack_ ? minimumTrack_ : tint_;
  const auto thumb = thumb_ ? thumb_ : tint_;
  if (maximumTrack_) {
    css += self + " trough { background-color: " + cssColor(*maximumTrack_) +
           "; background-image: none; }\n";
  }
  if (minimumTrack) {
    css += self + " trough highlight { background-color: " + cssColor(*minimumTrack) +
           "; background-image: none; border-color: " + cssColor(*minimumTrack) + "; }\n";
  }
  if (thumb) {
    css += self + " trough slider { background-color: " + cssColor(*thumb) +
           "; background-image: none; border-color: " + cssColor(*thumb) + "; }\n";
  }
  // With no colours the sheet is empty, which also clears the rules of any earlier call.
  css_->load_from_data(css);
}

}  // namespace zampora::platform
