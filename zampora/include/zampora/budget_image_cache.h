// The shared picture cache with a byte budget: string keys, pictures counted by
// their pixel bytes; when a store goes over the budget the least recently used
// pictures are dropped. Thread-safe.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include <zampora/image_cache.h>

namespace zampora {

class BudgetImageCache : public ImageCache {
 public:
  static constexpr std::size_t kDefaultBudget = 128u * 1024u * 1024u;
  explicit BudgetImageCache(std::size_t budgetBytes = kDefaultBudget);
  ~BudgetImageCache() override;

  std::optional<Image> object(const std::string& key) const override;
  // A picture bigger than the whole budget is not kept.
  void setObject(const Image& image, const std::string& key) override;
  void removeObject(const std::string& key) override;
  void removeAllObjects() override;
  std::size_t count() const override;

  std::size_t totalBytes() const;
  std::size_t budget() const { return budget_; }
  // Drops pictures, oldest use first, until at most `bytes` remain (memory pressure).
  void trimTo(std::size_t bytes);

  // The bytes of a picture's decoded pixels (its rows as they are held, padding included).
  static std::size_t cost(const Image& image);

 private:
  struct Kept;
  const std::size_t budget_;
  mutable std::mutex mutex_;
  // Lookups reorder the uses, so the cache changes under the const object().
  std::unique_ptr<Kept> kept_;
};

std::shared_ptr<ImageCache> makeBudgetImageCache(
    std::size_t budgetBytes = BudgetImageCache::kDefaultBudget);

}  // namespace zampora
