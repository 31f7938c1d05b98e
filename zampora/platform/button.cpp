/*
 * Implements ZMPButton: one box holding a drawing area for the picture and a label for the title,
 * styled through a CSS provider of its own. Setters store their value, then call restyle for
 * colours and borders, relayoutContent for sizes and visibility, or queue a redraw. The draw
 * function scales the picture to fit and paints it either as a tint-filled mask or as itself. Both
 * constructors run build first, because restyle and relayoutContent use the provider and child
 * widgets it creates.
 */
#include "platform/button.h"

#include <cairo.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "platform/bundle.h"

namespace zampora::platform {
namespace {
constexpr double kImageSide = 24;  // points; larger pictures are scaled down to it
}  // namespace

// Each component is clamped to 0..1. Colour components are scaled to 0..255 and rounded, and alpha
// is printed with %g, so {0.5, 1, 0, 0.25} gives "rgba(128,255,0,0.25)".
std::string cssColor(const RGBA& c) {
  char buf[96];
  auto byte = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  std::snprintf(buf, sizeof buf, "rgba(%d,%d,%d,%g)", byte(c[0]), byte(c[1]), byte(c[2]),
                std::clamp(c[3], 0.0, 1.0));
  return buf;
}

Button::Button()
    : Glib::ObjectBase("ZMPButton"),
      tagProperty_(*this, "tag", 0),
      titleProperty_(*this, "title", ""),
      imageProperty_(*this, "image", ""),
      collectionsProperty_(*this, "collections", "") {
  build();
}

Button::Button(const std::string& title) : Button() { setTitle(title); }

Button::Button(GtkButton* cobject)
    : Glib::ObjectBase("ZMPButton"),
      Gtk::Button(cobject),
      tagProperty_(*this, "tag", 0),
      titleProperty_(*this, "title", ""),
      imageProperty_(*this, "image", ""),
      collectionsProperty_(*this, "collections", "") {
  build();
  // What the layout file set.
  title_ = titleProperty_.get_value();
  // The picture is looked up only while a layout build is under way. Outside a build, or when the
  // bundle lacks the name, no picture is shown. template_ keeps its default, so layout pictures
  // are drawn as templates.
  if (const auto name = imageProperty_.get_value(); !name.empty()) {
    if (const auto* bundle = layoutBundle()) image_ = bundleImage(*bundle, name.raw());
  }
  // Needed again because build laid out the content before title_ and image_ were known.
  relayoutContent();
}

void Button::build() {
  // The provider is attached to this widget's style context only, so each button's sheet styles no
  // other button.
  css_ = Gtk::CssProvider::create();
  get_style_context()->add_provider(css_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  add_css_class("zmp-button");
  signal_clicked().connect([this] {
    if (action) action(*this);
  });
  // One content for the button's life: changing the tint or the picture redraws it
  // instead of replacing it, so no new layout pass is asked for.
  box_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
  box_->set_halign(Gtk::Align::CENTER);
  box_->set_valign(Gtk::Align::CENTER);
  picture_ = Gtk::make_managed<Gtk::DrawingArea>();
  label_ = Gtk::make_managed<Gtk::Label>();
  box_->append(*picture_);
  box_->append(*label_);
  picture_->set_draw_func(
      [this](const Cairo::RefPtr<Cairo::Context>& context, int width, int height) {
        if (!image_) return;
        cairo_t* cr = context->cobj();
        const double sw = image_->pixelWidth();
        const double sh = image_->pixelHeight();
        if (sw <= 0 || sh <= 0) return;
        // The smaller ratio makes the whole picture fit, and the translation centres it. A 48x24
        // pixel picture in a 24x24 area gives s = 0.5, drawn 24x12 and moved 6 down.
        const double s = std::min(width / sw, height / sh);
        cairo_translate(cr, (width - sw * s) / 2, (height - sh * s) / 2);
        cairo_scale(cr, s, s);
        // Only the picture's alpha is used, filled with the tint or with opaque black when none is
        // set.
        if (template_) {
          const RGBA t = tint_.value_or(RGBA{0, 0, 0, 1});
          cairo_set_source_rgba(cr, t[0], t[1], t[2], t[3]);
          cairo_mask_surface(cr, image_->surface(), 0, 0);
        } else {
          cairo_set_source_surface(cr, image_->surface(), 0, 0);
          cairo_paint(cr);
        }
      });
  set_child(*box_);
  // A screen reader names the button by its title, or by its tooltip when it shows
  // only a picture.
  property_tooltip_text().signal_changed().connect([this] { updateAccessibleName(); });
  restyle();
  relayoutContent();
  updateAccessibleName();
}

void Button::updateAccessibleName() {
  std::string name = title_;
  // The tooltip is read at each call, which is why changes to it are connected to this method.
  if (name.empty()) name = get_tooltip_text();
  if (name.empty()) {
    gtk_accessible_reset_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL);
  } else {
    gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   name.c_str(), -1);
  }
}

void Button::setSelected(bool selected) {
  selected_ = selected;
  if (selected) {
    // Passing false adds SELECTED while keeping the widget's other state flags.
    set_state_flags(Gtk::StateFlags::SELECTED, false);
  } else {
    unset_state_flags(Gtk::StateFlags::SELECTED);
  }
}

void Button::setTitle(const std::string& title) {
  title_ = title;
  relayoutContent();
  updateAccessibleName();
}

void Button::setTintColor(std::optional<RGBA> tint) {
  tint_ = tint;
  restyle();
  picture_->queue_draw();
}

void Button::setImage(std::optional<Image> image, bool asTemplate) {
  image_ = std::move(image);
  template_ = asTemplate;
  relayoutContent();
  picture_->queue_draw();
}

void Button::setBackgroundColor(std::optional<RGBA> colour) {
  background_ = colour;
  restyle();
}

void Button::setBorder(double width, std::optional<RGBA> colour) {
  // A negative width becomes 0, which restyle treats as no border.
  borderWidth_ = std::max(0.0, width);
  borderColour_ = colour;
  restyle();
}

void Button::setCornerRadius(double radius) {
  cornerRadius_ = radius;
  restyle();
}

std::vector<std::string> Button::collections() const {
  std::vector<std::string> out;
  std::istringstream in(collectionsProperty_.get_value().raw());
  // The property is split on whitespace, so "a  b c" gives three names and an empty property gives
  // none.
  for (std::string name; in >> name;) out.push_back(name);
  return out;
}

void Button::relayoutContent() {
  if (image_) {
    const int w = static_cast<int>(std::ceil(image_->width()));
    const int h = static_cast<int>(std::ceil(image_->height()));
    // fit is at most 1, so pictures only shrink. A 48x32 picture gets fit 0.5 and content 24x16,
    // while 16x16 stays as it is.
    const double fit = std::min(1.0, kImageSide / std::max(1, std::max(w, h)));
    picture_->set_content_width(std::max(1, static_cast<int>(w * fit)));
    picture_->set_content_height(std::max(1, static_cast<int>(h * fit)));
  }
  picture_->set_visible(image_.has_value());
  label_->set_text(title_);
  label_->set_visible(!title_.empty() || !image_);
}

void Button::restyle() {
  // Only the style sheet changes: GTK redraws without a new allocation.
  std::string css = ".zmp-button { color: " + cssColor(tint_.value_or(RGBA{0, 0, 0, 1})) + ";";
  if (background_) css += " background: " + cssColor(*background_) + ";";
  // A border is written only with both a positive width and a colour. A negative radius, the
  // default, leaves the theme's radius.
  if (borderWidth_ > 0 && borderColour_) {
    char width[32];
    std::snprintf(width, sizeof width, "%gpx", borderWidth_);
    css += std::string(" border: ") + width + " solid " + cssColor(*borderColour_) + ";";
  }
  if (cornerRadius_ >= 0) {
    char radius[32];
    std::snprintf(radius, sizeof radius, "%gpx", cornerRadius_);
    css += std::string(" border-radius: ") + radius + ";";
  }
  css += " }";
  css_->load_from_data(css);
}

}  // namespace zampora::platform
