/*
 * Shows the picture for a URL, either from a shared picture cache or after a background download.
 * setImageURL first clears the view or serves a cached picture. Otherwise it starts a URLLoader
 * download whose completion decodes the bytes on the worker thread, then hands the result to the
 * main queue. There the picture is cached and shown only if the view still lives and still wants
 * that URL. BlurredImageView adds an optional Gaussian blur, computed lazily when drawn and reused
 * until the picture or the sigma changes.
 */
#include "views/cached_image_view.h"

#include <cairo.h>

#include "picture/image_decode.h"
#include "platform/layout.h"
#include "platform/life.h"
#include "platform/main_queue.h"
#include "platform/system_log.h"
#include "views/url_loader.h"

namespace zampora {

namespace {
// Runs once at load so that layout files can create both classes by these names.
const platform::RegisterLayoutClass registration([] {
  platform::registerWidgetClass<CachedImageView, GtkWidget>("CachedImageView");
  platform::registerWidgetClass<BlurredImageView, GtkWidget>("BlurredImageView");
});
}  // namespace

CachedImageView::CachedImageView() : Glib::ObjectBase("CachedImageView") {}

CachedImageView::CachedImageView(std::optional<Image> image)
    : Glib::ObjectBase("CachedImageView"), platform::ImageView(std::move(image)) {}

CachedImageView::CachedImageView(std::optional<Image> image, std::optional<Image> highlightedImage)
    : Glib::ObjectBase("CachedImageView"),
      platform::ImageView(std::move(image), std::move(highlightedImage)) {}

CachedImageView::CachedImageView(GtkWidget* cobject)
    : Glib::ObjectBase("CachedImageView"), platform::ImageView(cobject) {}

CachedImageView::~CachedImageView() = default;

void CachedImageView::setImageURL(std::optional<URL> url) {
  imageURL_ = std::move(url);
  if (!imageURL_) {
    setImage(std::nullopt);
    return;
  }
  const std::string key = imageURL_->absoluteString();
  // A local copy of the pointer keeps the cache alive for the lookup even if the view's cache is
  // swapped meanwhile.
  if (auto shared = cache_) {
    if (auto cached = shared->object(key)) {
      setImage(std::move(cached));
      return;
    }
  }
  // Clears the old picture so it is not shown while the new one downloads.
  setImage(std::nullopt);

  // Answers arriving on the main loop after the view is gone see it expired.
  std::weak_ptr<void> life = platform::lifeOf(*this);
  // The captured cache is the one current now, so a later setImageCache does not redirect this
  // download's result.
  URLLoader::download(key, [this, life, key, cache = cache_](DownloadResult result) {
    // Decoding here keeps the main loop free; the picture is immutable once made.
    std::optional<Image> image;
    std::optional<std::string> error = std::move(result.error);
    if (!error) {
      std::string why;
      image = decodeImage(result.data, &why);
      if (!image) error = "Picture at " + key + " cannot be shown: " + why;
    }
    platform::MainQueue::async(
        [this, life, key, cache, error = std::move(error), image = std::move(image)] {
          // Warns even when the view is gone; the warning is keyed by URL, so a repeated failure
          // of one URL is reported once.
          if (error) platform::systemWarningOnce(key, *error);
          if (life.expired()) return;  // the view is gone: the result is dropped
          CachedImageView& view = *this;
          // A result for a URL the view no longer shows is cached under its own URL and not
          // shown; the view waits for the download of its current URL.
          const bool current = view.imageURL_ && view.imageURL_->absoluteString() == key;
          if (error || !image) {
            if (current) view.setImage(std::nullopt);
            return;
          }
          // Caching comes before the currency check so a superseded download still fills the cache
          // for later requests.
          if (cache) cache->setObject(*image, key);
          if (current) view.setImage(image);
        });
  });
}

BlurredImageView::BlurredImageView() : Glib::ObjectBase("BlurredImageView") {}
BlurredImageView::BlurredImageView(std::optional<Image> image)
    : Glib::ObjectBase("BlurredImageView"), CachedImageView(std::move(image)) {}
BlurredImageView::BlurredImageView(std::optional<Image> image,
                                   std::optional<Image> highlightedImage)
    : Glib::ObjectBase("BlurredImageView"),
      CachedImageView(std::move(image), std::move(highlightedImage)) {}
BlurredImageView::BlurredImageView(GtkWidget* cobject)
    : Glib::ObjectBase("BlurredImageView"), CachedImageView(cobject) {}

void BlurredImageView::addBlur(double amount) {
  if (amount > 0) {
    effect_ = BlurEffect{amount};
  } else {
    effect_.reset();
  }
  queue_draw();
}

cairo_surface_t* BlurredImageView::surfaceToDraw() const {
  const auto& shown = shownImage();
  if (!shown || !effect_) return platform::ImageView::surfaceToDraw();
  // The blur radius is in points and the surface in pixels: radius 4 on a picture of scale 2 gives
  // sigma 8.
  const double sigma = effect_->radius * shown->scale();
  // Recomputes only when nothing is cached or when the shown picture or sigma differs from the
  // ones the cached blur was made from.
  if (!blurred_ || !blurredFrom_ || !(*blurredFrom_ == *shown) || blurredRadius_ != sigma) {
    blurred_ = platform::gaussianBlur(shown->surface(), sigma);
    blurredFrom_ = shown;
    blurredRadius_ = sigma;
  }
  return blurred_.get();
}

}  // namespace zampora
