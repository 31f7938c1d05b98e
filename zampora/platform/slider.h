// A horizontal slider in the manner of the platform slider the composer was designed
// with: a value between a minimum and a maximum, an action for the user's moves, and
// colours for the thumb, the track left of it and the track right of it.
//
// A value set by code moves the thumb and sends nothing; only the user's drags,
// clicks and keys send the action (and the "value-changed" actions a layout file
// connects). Layout files name it "ZMPSlider"; its range comes from its adjustment.
#pragma once

#include <gdkmm/display.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/scale.h>

#include <array>
#include <functional>
#include <optional>
#include <string>

namespace zampora::platform {

using RGBA = std::array<double, 4>;

class Slider final : public Gtk::Scale {
 public:
  Slider();
  explicit Slider(GtkScale* cobject);
  ~Slider() override;

  float value() const { return static_cast<float>(get_value()); }
  // Sets the value from code: clamped to the range, nothing is sent.
  void setValue(float value);
  float minimumValue() const;
  float maximumValue() const;
  // A new range; the value is clamped into it, nothing is sent.
  void setMinimumValue(float minimum);
  void setMaximumValue(float maximum);

  void setTintColor(std::optional<RGBA> colour);
  void setThumbTintColor(std::optional<RGBA> colour);
  void setMinimumTrackTintColor(std::optional<RGBA> colour);
  void setMaximumTrackTintColor(std::optional<RGBA> colour);
  const std::optional<RGBA>& tintColor() const { return tint_; }
  const std::optional<RGBA>& thumbTintColor() const { return thumb_; }
  const std::optional<RGBA>& minimumTrackTintColor() const { return minimumTrack_; }
  const std::optional<RGBA>& maximumTrackTintColor() const { return maximumTrack_; }

  // True while code is setting the value: the change is not the user's.
  bool isSettingFromCode() const { return settingFromCode_ > 0; }

  // Run for each value the user gives.
  std::function<void(Slider&)> action;

 private:
  void build();
  void restyle();
  std::string cssClass() const;
  template <class F>
  void fromCode(F&& change);
  int settingFromCode_ = 0;
  std::optional<RGBA> tint_, thumb_, minimumTrack_, maximumTrack_;
  Glib::RefPtr<Gtk::CssProvider> css_;
  Glib::RefPtr<Gdk::Display> display_;
};

}  // namespace zampora::platform
