#include "platform/button.h"

#include <cairo.h>
#include <gtk/gtk.h>
#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zampora::platform {
namespace {
constexpr double kImageSide = 24;  // points; larger pictures are scaled down to it
}  // namespace

std::string cssColor(const RGBA& c) {
  char buf[96];
  auto byte = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  std::snprintf(buf, sizeof buf, "rgba(%d,%d,%d,%g)", byte(c[0]), byte(c[1]), byte(c[2]),
                std::clamp(c[3], 0.0, 1.0));
  return buf;
}

Button::Button() : css_(Gtk::CssProvider::create()) {
  get_style_context()->add_provider(css_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  add_css_class("zmp-button");
  signal_clicked().connect([this] {
    if (action) action(*this);
  });
  restyle();
}

Button::Button(const std::string& title) : Button() { setTitle(title); }

void Button::setSelected(bool selected) {
  selected_ = selected;
  if (selected) {
    set_state_flags(Gtk::StateFlags::SELECTED, false);
  } else {
    unset_state_flags(Gtk::StateFlags::SELECTED);
  }
}

void Button::setTitle(const std::string& title) {
  title_ = title;
  restyle();
}

void Button::setTintColor(std::optional<RGBA> tint) {
  tint_ = tint;
  restyle();
}

void Button::setImage(std::optional<Image> image, bool asTemplate) {
  image_ = std::move(image);
  template_ = asTemplate;
  restyle();
}

void Button::setBackgroundColor(std::optional<RGBA> colour) {
  background_ = colour;
  restyle();
}

void Button::restyle() {
  std::string css = ".zmp-button { color: " + cssColor(tint_.value_or(RGBA{0, 0, 0, 1})) + ";";
  if (background_) css += " background: " + cssColor(*background_) + ";";
  css += " }";
  css_->load_from_data(css);

  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
  if (image_) {
    auto* picture = Gtk::make_managed<Gtk::DrawingArea>();
    const int w = static_cast<int>(std::ceil(image_->width()));
    const int h = static_cast<int>(std::ceil(image_->height()));
    const double fit = std::min(1.0, kImageSide / std::max(1, std::max(w, h)));
    picture->set_content_width(static_cast<int>(w * fit));
    picture->set_content_height(static_cast<int>(h * fit));
    picture->set_draw_func(
        [this](const Cairo::RefPtr<Cairo::Context>& context, int width, int height) {
          if (!image_) return;
          cairo_t* cr = context->cobj();
          const double sw = image_->pixelWidth();
          const double sh = image_->pixelHeight();
          const double s = std::min(width / sw, height / sh);
          cairo_translate(cr, (width - sw * s) / 2, (height - sh * s) / 2);
          cairo_scale(cr, s, s);
          if (template_) {
            const RGBA t = tint_.value_or(RGBA{0, 0, 0, 1});
            cairo_set_source_rgba(cr, t[0], t[1], t[2], t[3]);
            cairo_mask_surface(cr, image_->surface(), 0, 0);
          } else {
            cairo_set_source_surface(cr, image_->surface(), 0, 0);
            cairo_paint(cr);
          }
        });
    box->append(*picture);
  }
  if (!title_.empty() || !image_) box->append(*Gtk::make_managed<Gtk::Label>(title_));
  set_child(*box);
}

}  // namespace zampora::platform
