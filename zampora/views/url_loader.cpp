#include "views/url_loader.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/system_log.h"

namespace zampora {
namespace {

void initCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(user);
  const std::size_t bytes = size * count;
  if (out->size() + bytes > URLLoader::kMaxBytes) return 0;  // aborts the transfer
  out->insert(out->end(), data, data + bytes);
  return bytes;
}

// Says whether the pool a transfer belongs to has been shut down since it started.
struct CancelCheck {
  const std::atomic<unsigned>* generation = nullptr;
  unsigned started = 0;
  bool cancelled() const { return generation && generation->load() != started; }
};

// libcurl calls this often while a transfer runs (also inside the long read loop of a
// file URL); a non-zero answer aborts the transfer.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const CancelCheck*>(user)->cancelled() ? 1 : 0;
}

// One transfer through `multi` (which belongs to the calling thread). The multi
// interface lets a shutdown wake the wait for the network at once
// (curl_multi_wakeup) instead of after libcurl's one-second poll.
DownloadResult transfer(const std::string& url, CURLM* multi, const CancelCheck& cancel) {
  DownloadResult result;
  CURL* curl = curl_easy_init();
  if (!curl) {
    result.error = "Could not start a download of " + url;
    return result;
  }
  char message[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https,file");
  // A server must not be able to send us to a local file.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(URLLoader::kMaxBytes));
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, message);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.data);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &cancel);

  CURLcode code = CURLE_FAILED_INIT;
  if (curl_multi_add_handle(multi, curl) == CURLM_OK) {
    int running = 1;
    bool failed = false;
    while (!cancel.cancelled()) {
      failed = curl_multi_perform(multi, &running) != CURLM_OK;
      if (failed || running == 0) break;
      failed = curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK;
      if (failed) break;
    }
    if (cancel.cancelled() && running != 0) {
      code = CURLE_ABORTED_BY_CALLBACK;
    } else if (!failed) {
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == curl) code = msg->data.result;
      }
    }
    curl_multi_remove_handle(multi, curl);
  }
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
  if (code != CURLE_OK) {
    result.error = std::string("Download of ") + url +
                   " failed: " + (message[0] ? message : curl_easy_strerror(code));
    result.data.clear();
  }
  curl_easy_cleanup(curl);
  return result;
}

}  // namespace

struct DownloadPool::Impl {
  struct Job {
    std::string url;
    DownloadCompletion completion;
  };

  explicit Impl(int workers) : limit(static_cast<std::size_t>(std::max(workers, 1))) {}

  void work(unsigned started) {
    CURLM* multi = curl_multi_init();
    {
      std::lock_guard lock(mutex);
      multis.push_back(multi);
    }
    const CancelCheck cancel{&generation, started};
    while (true) {
      Job job;
      {
        std::unique_lock lock(mutex);
        ++idle;
        wake.wait(lock, [&] { return cancel.cancelled() || !queue.empty(); });
        --idle;
        if (cancel.cancelled()) break;
        job = std::move(queue.front());
        queue.pop_front();
      }
      DownloadResult result = multi ? transfer(job.url, multi, cancel) : DownloadResult{};
      if (!multi) result.error = "Could not start a download of " + job.url;
      if (cancel.cancelled()) break;  // aborted, or finished just as the pool went down
      try {
        job.completion(std::move(result));
      } catch (const std::exception& e) {
        platform::systemWarning("The completion of the download of " + job.url +
                                " failed: " + e.what());
      }
    }
    std::lock_guard lock(mutex);
    multis.erase(std::find(multis.begin(), multis.end(), multi));
    curl_multi_cleanup(multi);
  }

  const std::size_t limit;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Job> queue;
  std::vector<std::thread> threads;
  std::vector<CURLM*> multis;  // of the running workers, to wake them for a shutdown
  std::size_t idle = 0;
  // Raised by each shutdown: workers and transfers of an older generation stop.
  std::atomic<unsigned> generation{0};
  bool closed = false;
  std::mutex shutdownMutex;
};

DownloadPool::DownloadPool(int workers) : impl_(std::make_shared<Impl>(workers)) {}

DownloadPool::~DownloadPool() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->closed = true;
  }
  shutdown();
}

void DownloadPool::download(std::string url, DownloadCompletion completion) {
  initCurl();
  Impl& p = *impl_;
  std::lock_guard lock(p.mutex);
  if (p.closed) return;
  p.queue.push_back({std::move(url), std::move(completion)});
  if (p.queue.size() > p.idle && p.threads.size() < p.limit) {
    // A worker holds the pool's state too: one left running by a completion that shut
    // the pool down (see shutdown) may outlive the pool object.
    p.threads.emplace_back([impl = impl_, started = p.generation.load()] { impl->work(started); });
  } else {
    p.wake.notify_one();
  }
}

void DownloadPool::shutdown() {
  Impl& p = *impl_;
  std::lock_guard serial(p.shutdownMutex);
  std::vector<std::thread> ending;
  std::deque<Impl::Job> dropped;
  {
    std::lock_guard lock(p.mutex);
    ++p.generation;
    ending.swap(p.threads);
    dropped.swap(p.queue);
    for (CURLM* multi : p.multis) curl_multi_wakeup(multi);
  }
  p.wake.notify_all();
  for (auto& thread : ending) {
    // A completion that shuts its own pool down cannot wait for itself; its worker
    // leaves by itself after the completion, seeing its generation ended.
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();
    } else {
      thread.join();
    }
  }
}

namespace {

DownloadPool& sharedPool() {
  // Destroyed at exit, which cancels and joins whatever is still going.
  static DownloadPool pool(URLLoader::kWorkers);
  return pool;
}

}  // namespace

void URLLoader::download(const std::string& url, Completion completion) {
  sharedPool().download(url, std::move(completion));
}

void URLLoader::shutdown() { sharedPool().shutdown(); }

DownloadResult URLLoader::fetch(const std::string& url) {
  initCurl();
  CURLM* multi = curl_multi_init();
  if (!multi) {
    DownloadResult result;
    result.error = "Could not start a download of " + url;
    return result;
  }
  DownloadResult result = transfer(url, multi, CancelCheck{});
  curl_multi_cleanup(multi);
  return result;
}

}  // namespace zampora
