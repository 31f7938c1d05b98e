#pragma once

#include <functional>
#include <optional>
#include <string>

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

  // (file URL of the video, or none and why not, in words for the user).
  using ReportingCompletionHandler =
      std::function<void(std::optional<URL> videoURL, const std::string& failure)>;
  // createVideo that also says why no video came: in `whyNot` when it answers false, in
  // the handler's `failure` otherwise. Either may be empty when the host cannot tell.
  // By default createVideo, telling no reasons.
  virtual bool createVideoReporting(ZMPConfig& config, const Image& image,
                                    ReportingCompletionHandler completionHandler,
                                    std::string& whyNot) {
    whyNot.clear();
    return createVideo(config, image,
                       [handler = std::move(completionHandler)](bool, std::optional<URL> url) {
                         handler(std::move(url), std::string());
                       });
  }
};

}  // namespace zampora
