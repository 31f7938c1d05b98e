#include <zampora/budget_image_cache.h>

namespace zampora {

BudgetImageCache::BudgetImageCache(std::size_t budgetBytes) : budget_(budgetBytes) {}

std::size_t BudgetImageCache::cost(const Image& image) {
  return static_cast<std::size_t>(image.pixelWidth()) *
         static_cast<std::size_t>(image.pixelHeight()) * 4u;
}

std::optional<Image> BudgetImageCache::object(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  uses_.splice(uses_.begin(), uses_, it->second.use);
  return it->second.image;
}

void BudgetImageCache::setObject(const Image& image, const std::string& key) {
  const std::size_t bytes = cost(image);
  std::lock_guard lock(mutex_);
  if (auto it = entries_.find(key); it != entries_.end()) {
    total_ -= it->second.bytes;
    uses_.erase(it->second.use);
    entries_.erase(it);
  }
  if (bytes > budget_) return;
  trimLocked(budget_ - bytes);
  uses_.push_front(key);
  entries_.emplace(key, Entry{image, bytes, uses_.begin()});
  total_ += bytes;
}

void BudgetImageCache::removeObject(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return;
  total_ -= it->second.bytes;
  uses_.erase(it->second.use);
  entries_.erase(it);
}

void BudgetImageCache::removeAllObjects() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  uses_.clear();
  total_ = 0;
}

std::size_t BudgetImageCache::count() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::size_t BudgetImageCache::totalBytes() const {
  std::lock_guard lock(mutex_);
  return total_;
}

void BudgetImageCache::trimTo(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  trimLocked(bytes);
}

void BudgetImageCache::trimLocked(std::size_t bytes) {
  while (total_ > bytes && !uses_.empty()) {
    auto it = entries_.find(uses_.back());
    total_ -= it->second.bytes;
    entries_.erase(it);
    uses_.pop_back();
  }
}

std::shared_ptr<ImageCache> makeBudgetImageCache(std::size_t budgetBytes) {
  return std::make_shared<BudgetImageCache>(budgetBytes);
}

}  // namespace zampora
