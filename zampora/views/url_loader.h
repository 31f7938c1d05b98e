// Downloads off the main loop through libcurl, for http, https and file URLs, on a small
// pool of worker threads. A completion runs on the worker that did the download.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zampora {

struct DownloadResult {
  std::vector<std::uint8_t> data;
  long status = 0;                   // HTTP status; 0 for file URLs
  std::optional<std::string> error;  // a description of what failed, if anything did
};

using DownloadCompletion = std::function<void(DownloadResult)>;

// At most `workers` downloads at a time; further ones wait in a queue, in the order they
// came. Workers are started when there is work for them. Shutting the pool down (also
// by destroying it) aborts the running transfers, drops the queued downloads and waits
// for the workers to end; the completions of what was dropped or aborted are not called.
class DownloadPool {
 public:
  explicit DownloadPool(int workers);
  ~DownloadPool();
  DownloadPool(const DownloadPool&) = delete;
  DownloadPool& operator=(const DownloadPool&) = delete;

  void download(std::string url, DownloadCompletion completion);
  // Cancels everything queued or running and joins the workers. Downloads asked for
  // afterwards start new workers.
  void shutdown();

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

class URLLoader {
 public:
  using Completion = DownloadCompletion;
  // Larger bodies fail rather than fill memory.
  static constexpr std::size_t kMaxBytes = 64u * 1024u * 1024u;
  // Downloads running at once in the shared pool.
  static constexpr int kWorkers = 4;
  // Queues the download on the shared pool. The pool is shut down at process exit, so
  // the process does not wait for downloads still going then.
  static void download(const std::string& url, Completion completion);
  // Shuts the shared pool down now (see DownloadPool::shutdown).
  static void shutdown();
  // A download on the calling thread.
  static DownloadResult fetch(const std::string& url);
};

}  // namespace zampora
