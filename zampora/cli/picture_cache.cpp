#include "picture_cache.h"

#include <cairo.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include <zampora/budget_image_cache.h>

#include "config/lru_cache.h"

namespace zampora::cli {

namespace fs = std::filesystem;

// --- decoded pictures shared by the lines -------------------------------------------------

namespace {

// Identifies one version of a file: a picture replaced on disk is decoded again.
struct Stamp {
  dev_t device;
  ino_t inode;
  off_t size;
  std::int64_t mtimeNs;
  bool operator==(const Stamp&) const = default;
};

std::optional<Stamp> stampOf(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  return Stamp{st.st_dev, st.st_ino, st.st_size,
               static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

const cairo_user_data_key_t kOwnPixels{};

// A picture with pixels of its own. Reads the shared picture without flushing or otherwise
// touching it, so several threads can copy it at once. The copy's memory is not cleared
// first (every byte is copied over), which a new Cairo surface would do.
std::optional<Image> copyOf(const Image& image) {
  cairo_surface_t* source = image.surface();
  const cairo_format_t format = cairo_image_surface_get_format(source);
  const int w = cairo_image_surface_get_width(source);
  const int h = cairo_image_surface_get_height(source);
  const int stride = cairo_image_surface_get_stride(source);
  const std::size_t bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(h);
  auto* pixels = static_cast<unsigned char*>(std::malloc(bytes ? bytes : 1));
  if (!pixels) return std::nullopt;
  std::memcpy(pixels, cairo_image_surface_get_data(source), bytes);
  cairo_surface_t* copy = cairo_image_surface_create_for_data(pixels, format, w, h, stride);
  if (cairo_surface_status(copy) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_set_user_data(copy, &kOwnPixels, pixels, std::free) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(copy);
    std::free(pixels);
    return std::nullopt;
  }
  std::optional<Image> result = Image::fromSurface(copy, image.scale());
  cairo_surface_destroy(copy);
  return result;
}

}  // namespace

struct PictureCache::State {
  explicit State(std::size_t budget) : kept(budget) {}
  struct Entry {
    Image picture;
    Stamp stamp;
  };
  LruCache<std::string, Entry> kept;
  std::size_t hits = 0;
  std::size_t decodes = 0;
  // Files decoded once and not kept, remembered up to kSeenLimit names.
  static constexpr std::size_t kSeenLimit = 4096;
  std::unordered_map<std::string, Stamp> seen;
  mutable std::mutex mutex;
};

PictureCache::PictureCache(std::size_t budgetBytes)
    : state_(std::make_unique<State>(budgetBytes)) {}

PictureCache::~PictureCache() = default;

std::optional<Image> PictureCache::load(const fs::path& file, std::error_code& why) {
  State& s = *state_;
  const std::optional<Stamp> stamp = stampOf(file);
  const std::string key = file.string();
  if (stamp) {
    std::optional<Image> shared;
    {
      std::lock_guard lock(s.mutex);
      if (const State::Entry* kept = s.kept.find(key); kept && kept->stamp == *stamp) {
        ++s.hits;
        shared = kept->picture;
      } else if (kept) {
        s.kept.erase(key);
      }
    }
    // Copied outside the lock: the cached pixels are never written, and the entry's
    // picture stays alive through `shared` even if it is evicted meanwhile.
    if (shared) {
      if (std::optional<Image> copy = copyOf(*shared)) {
        why.clear();
        return copy;
      }
    }
  }
  std::optional<Image> decoded = Image::load(file, why);
  bool again = false;
  {
    std::lock_guard lock(s.mutex);
    ++s.decodes;
    // A picture is kept from its second use on: one that a single line uses (a list with a
    // background per line) then costs neither a copy nor room in the cache.
    if (stamp && decoded) {
      auto [it, fresh] = s.seen.try_emplace(key, *stamp);
      again = !fresh && it->second == *stamp;
      it->second = *stamp;
      if (s.seen.size() > State::kSeenLimit) s.seen.clear();
    }
  }
  if (!again) return decoded;
  const std::size_t bytes = BudgetImageCache::cost(*decoded);
  if (bytes > s.kept.budget()) return decoded;
  // The decoded picture goes to the cache; the caller draws on a copy.
  std::optional<Image> mine = copyOf(*decoded);
  if (!mine) return decoded;
  cairo_surface_flush(decoded->surface());  // before any other thread can see it
  std::lock_guard lock(s.mutex);
  s.kept.put(key, State::Entry{*decoded, *stamp}, bytes);
  return mine;
}

std::size_t PictureCache::hits() const {
  std::lock_guard lock(state_->mutex);
  return state_->hits;
}

std::size_t PictureCache::decodes() const {
  std::lock_guard lock(state_->mutex);
  return state_->decodes;
}

}  // namespace zampora::cli
