/*
 * Keeps pictures under string keys in an LRU cache set up with a byte budget, with every call
 * holding one mutex, so the cache can be shared across threads. Each picture is charged the bytes
 * its pixel rows take, and the budget given to the constructor is passed on to the cache itself.
 */
#include <zampora/budget_image_cache.h>

#include <cairo.h>

#include "config/lru_cache.h"

namespace zampora {

// Holds the cache behind a pointer, so the header needs no template from the cache's own header.
struct BudgetImageCache::Kept {
  explicit Kept(std::size_t budget) : pictures(budget) {}
  LruCache<std::string, Image> pictures;
};

BudgetImageCache::BudgetImageCache(std::size_t budgetBytes)
    : budget_(budgetBytes), kept_(std::make_unique<Kept>(budgetBytes)) {}

BudgetImageCache::~BudgetImageCache() = default;

// Charges a picture its cairo row stride times its height: a stride of 400 bytes and 50 rows cost
// 20000 bytes, including any row padding.
std::size_t BudgetImageCache::cost(const Image& image) {
  return static_cast<std::size_t>(cairo_image_surface_get_stride(image.surface())) *
         static_cast<std::size_t>(image.pixelHeight());
}

std::optional<Image> BudgetImageCache::object(const std::string& key) const {
  std::lock_guard lock(mutex_);
  // The picture is returned by value while the lock is held, so the pointer into the cache is
  // never used after unlocking.
  if (const Image* image = kept_->pictures.find(key)) return *image;
  return std::nullopt;
}

void BudgetImageCache::setObject(const Image& image, const std::string& key) {
  // The cost is worked out before locking, so the lock is held only for the insert.
  const std::size_t bytes = cost(image);
  std::lock_guard lock(mutex_);
  kept_->pictures.put(key, image, bytes);
}

void BudgetImageCache::removeObject(const std::string& key) {
  std::lock_guard lock(mutex_);
  kept_->pictures.erase(key);
}

void BudgetImageCache::removeAllObjects() {
  std::lock_guard lock(mutex_);
  kept_->pictures.clear();
}

std::size_t BudgetImageCache::count() const {
  std::lock_guard lock(mutex_);
  return kept_->pictures.size();
}

std::size_t BudgetImageCache::totalBytes() const {
  std::lock_guard lock(mutex_);
  return kept_->pictures.bytes();
}

void BudgetImageCache::trimTo(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  kept_->pictures.trimTo(bytes);
}

std::shared_ptr<ImageCache> makeBudgetImageCache(std::size_t budgetBytes) {
  return std::make_shared<BudgetImageCache>(budgetBytes);
}

}  // namespace zampora
