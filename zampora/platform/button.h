// A button with a selected state, a tint colour and an optional template picture
// (only the picture's shape is drawn, in the tint colour), like the tool buttons of
// the composer's tool bar.
#pragma once

#include <gtkmm/button.h>
#include <gtkmm/cssprovider.h>

#include <array>
#include <functional>
#include <optional>
#include <string>

#include <zampora/image.h>

namespace zampora::platform {

using RGBA = std::array<double, 4>;

class Button : public Gtk::Button {
 public:
  Button();
  explicit Button(const std::string& title);

  bool isSelected() const { return selected_; }
  void setSelected(bool selected);

  void setTitle(const std::string& title);
  std::string title() const { return title_; }

  // The colour of the title and of a template picture. Black when unset.
  void setTintColor(std::optional<RGBA> tint);
  const std::optional<RGBA>& tintColor() const { return tint_; }

  // A picture shown beside the title. As a template only its alpha counts, filled
  // with the tint colour.
  void setImage(std::optional<Image> image, bool asTemplate = true);
  const std::optional<Image>& image() const { return image_; }

  void setBackgroundColor(std::optional<RGBA> colour);

  // The action, run on a click.
  std::function<void(Button&)> action;
  int tag = 0;

 private:
  void restyle();
  bool selected_ = false;
  std::string title_;
  std::optional<RGBA> tint_;
  std::optional<RGBA> background_;
  std::optional<Image> image_;
  bool template_ = true;
  Glib::RefPtr<Gtk::CssProvider> css_;
};

// CSS text of a colour, e.g. "rgba(124,181,93,1)".
std::string cssColor(const RGBA& rgba);

}  // namespace zampora::platform
