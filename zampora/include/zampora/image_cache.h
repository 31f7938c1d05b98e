#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include <zampora/image.h>

namespace zampora {

// Shared cache of downloaded pictures, keyed by the absolute string of the picture's URL.
// Implementations are thread-safe and may drop entries at any time.
class ImageCache {
 public:
  virtual ~ImageCache() = default;
  virtual std::optional<Image> object(const std::string& key) const = 0;
  virtual void setObject(const Image& image, const std::string& key) = 0;
  virtual void removeObject(const std::string& key) = 0;
  virtual void removeAllObjects() = 0;
  virtual std::size_t count() const = 0;
};

}  // namespace zampora
