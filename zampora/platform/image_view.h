// A view that shows one picture, scaled to its bounds by a content mode.
#pragma once

#include <gtkmm/widget.h>

#include <optional>

#include <zampora/image.h>

namespace zampora::platform {

enum class ContentMode { scaleToFill, scaleAspectFit, scaleAspectFill };

class ImageView : public Gtk::Widget {
 public:
  ImageView();
  explicit ImageView(std::optional<Image> image);
  ImageView(std::optional<Image> image, std::optional<Image> highlightedImage);
  // Adopts a view made by a layout file ("ZMPImageView").
  explicit ImageView(GtkWidget* cobject);

  const std::optional<Image>& image() const { return image_; }
  virtual void setImage(std::optional<Image> image);
  const std::optional<Image>& highlightedImage() const { return highlightedImage_; }
  void setHighlightedImage(std::optional<Image> image);
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool highlighted);

  ContentMode contentMode() const { return contentMode_; }
  void setContentMode(ContentMode mode);

  // The picture as it is drawn now (the highlighted one while highlighted).
  const std::optional<Image>& shownImage() const;

 protected:
  void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural,
                     int& minimum_baseline, int& natural_baseline) const override;
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
  // What to draw; subclasses may draw a processed version of the picture.
  virtual cairo_surface_t* surfaceToDraw() const;

 private:
  std::optional<Image> image_;
  std::optional<Image> highlightedImage_;
  bool highlighted_ = false;
  ContentMode contentMode_ = ContentMode::scaleToFill;
};

}  // namespace zampora::platform
