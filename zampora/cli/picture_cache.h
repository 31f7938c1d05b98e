#pragma once

// The decoded background pictures zampora-render --batch shares between its lines.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include <zampora/image.h>

namespace zampora::cli {

// Keeps decoded pictures for the lines that share them, up to a budget of pixel bytes
// (least recently used dropped first), and hands out copies of them (compositions draw
// onto their picture). A picture is kept from its second load on, so pictures loaded once
// cost nothing extra. A file changed on disk since it was decoded (other size, time or
// inode) is decoded again. Safe to use from several threads.
class PictureCache {
 public:
  explicit PictureCache(std::size_t budgetBytes);
  ~PictureCache();
  PictureCache(const PictureCache&) = delete;
  PictureCache& operator=(const PictureCache&) = delete;

  // A copy of the picture in `file`, decoded now or earlier; none, with the reason in `why`,
  // as Image::load gives none.
  std::optional<Image> load(const std::filesystem::path& file, std::error_code& why);
  // How many loads were answered from the cache and how many decoded the file.
  std::size_t hits() const;
  std::size_t decodes() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zampora::cli
