// A button with a selected state, a tint colour, an optional template picture (only
// the picture's shape is drawn, in the tint colour) and a tag, like the tool buttons
// of the composer's tool bar and the buttons of its panels.
//
// Layout files name it "ZMPButton" and may set, besides GtkButton's own properties:
//   tag          an integer the code reads back (alignment and shadow buttons)
//   title        the text beside the picture
//   image        a picture of the library's bundle, shown as a template
//   collections  the outlet collections it belongs to, separated by spaces
#pragma once

#include <glibmm/property.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <zampora/image.h>

namespace zampora::platform {

using RGBA = std::array<double, 4>;

class Button final : public Gtk::Button {
 public:
  Button();
  explicit Button(const std::string& title);
  // Adopts a button made by a layout file.
  explicit Button(GtkButton* cobject);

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
  bool isTemplateImage() const { return template_; }

  void setBackgroundColor(std::optional<RGBA> colour);
  const std::optional<RGBA>& backgroundColor() const { return background_; }
  // A border of `width` points (0: none) in `colour`.
  void setBorder(double width, std::optional<RGBA> colour);
  void setCornerRadius(double radius);

  int tag() const { return tagProperty_.get_value(); }
  void setTag(int tag) { tagProperty_.set_value(tag); }
  // The outlet collections the layout file put this button in.
  std::vector<std::string> collections() const;

  // The action, run on a click (besides any action a layout file connected).
  std::function<void(Button&)> action;

 private:
  void build();
  void restyle();
  void relayoutContent();
  void updateAccessibleName();
  bool selected_ = false;
  std::string title_;
  std::optional<RGBA> tint_;
  std::optional<RGBA> background_;
  double borderWidth_ = 0;
  std::optional<RGBA> borderColour_;
  double cornerRadius_ = -1;
  std::optional<Image> image_;
  bool template_ = true;
  Glib::RefPtr<Gtk::CssProvider> css_;
  Gtk::Box* box_ = nullptr;
  Gtk::DrawingArea* picture_ = nullptr;
  Gtk::Label* label_ = nullptr;
  Glib::Property<int> tagProperty_;
  Glib::Property<Glib::ustring> titleProperty_;
  Glib::Property<Glib::ustring> imageProperty_;
  Glib::Property<Glib::ustring> collectionsProperty_;
};

// CSS text of a colour, e.g. "rgba(124,181,93,1)".
std::string cssColor(const RGBA& rgba);

}  // namespace zampora::platform
