// Picture views that show the picture at a URL, downloading it once and keeping it
// in the picture cache their owner gives them (the configuration's shared one).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <zampora/image_cache.h>
#include <zampora/url.h>

#include "picture/image_filters.h"
#include "platform/image_view.h"

namespace zampora {

class CachedImageView : public platform::ImageView {
 public:
  CachedImageView();
  explicit CachedImageView(std::optional<Image> image);
  CachedImageView(std::optional<Image> image, std::optional<Image> highlightedImage);
  // Adopts a view made by a layout file ("CachedImageView").
  explicit CachedImageView(GtkWidget* cobject);
  ~CachedImageView() override;

  // The cache setImageURL looks in first and keeps downloaded pictures in; none: every
  // picture is downloaded. A download keeps the cache it started with.
  void setImageCache(std::shared_ptr<ImageCache> cache) { cache_ = std::move(cache); }
  const std::shared_ptr<ImageCache>& imageCache() const { return cache_; }

  const std::optional<URL>& imageURL() const { return imageURL_; }
  // Shows the picture for `url`: from the cache at once, or after a download. Each
  // setting starts over, also for the same URL. None clears the view.
  void setImageURL(std::optional<URL> url);

  // Kept for the host; the library neither reads nor writes it.
  std::optional<std::string> imageURLString;

 private:
  std::optional<URL> imageURL_;
  std::shared_ptr<ImageCache> cache_;
};

// Something that can blur what it shows.
class Bluring {
 public:
  virtual ~Bluring() = default;
  virtual void addBlur(double amount) = 0;
};

// The effect a BlurredImageView applies: a Gaussian blur of `radius` points.
struct BlurEffect {
  double radius = 0;
};

class BlurredImageView : public CachedImageView, public Bluring {
 public:
  BlurredImageView();
  explicit BlurredImageView(std::optional<Image> image);
  BlurredImageView(std::optional<Image> image, std::optional<Image> highlightedImage);
  // Adopts a view made by a layout file ("BlurredImageView").
  explicit BlurredImageView(GtkWidget* cobject);

  // Blurs the shown picture with a Gaussian of `amount` points (sigma), cropped to the
  // picture; 0 or less removes the blur. The picture itself stays as it is.
  void addBlur(double amount) override;

  const std::optional<BlurEffect>& effect() const { return effect_; }
  // The blur is drawn by this view itself, so there is no separate effect view.
  Gtk::Widget* effectView() const { return nullptr; }

 protected:
  cairo_surface_t* surfaceToDraw() const override;

 private:
  std::optional<BlurEffect> effect_;
  mutable platform::SurfacePtr blurred_;
  mutable std::optional<Image> blurredFrom_;
  mutable double blurredRadius_ = 0;
};

}  // namespace zampora
