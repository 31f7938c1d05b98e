// One-shot downloads off the main loop (libcurl on a worker thread), for http,
// https and file URLs. The completion runs on that worker thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zampora {

struct DownloadResult {
  std::vector<std::uint8_t> data;
  long status = 0;                   // HTTP status; 0 for file URLs
  std::optional<std::string> error;  // a description of what failed, if anything did
};

class URLLoader {
 public:
  using Completion = std::function<void(DownloadResult)>;
  // Larger bodies fail rather than fill memory.
  static constexpr std::size_t kMaxBytes = 64u * 1024u * 1024u;
  // Starts the download at once on a worker thread of its own.
  static void download(const std::string& url, Completion completion);
  // The same, waiting on the calling thread (used by the worker).
  static DownloadResult fetch(const std::string& url);
};

}  // namespace zampora
