#pragma once

#include <functional>
#include <optional>

#include <zampora/image.h>
#include <zampora/url.h>

namespace zampora {

class ZMPConfig;

// Implemented by the host: turns a composed picture into a video.
class SharingDelegate {
 public:
  // (success flag, file URL of the video if one was made). The library acts on the URL alone.
  using CompletionHandler = std::function<void(bool success, std::optional<URL> videoURL)>;

  virtual ~SharingDelegate() = default;
  // Returns false when no video will come; otherwise calls `completionHandler` later.
  virtual bool createVideo(ZMPConfig& config, const Image& image,
                           CompletionHandler completionHandler) = 0;
};

}  // namespace zampora
