/*
 * Runs every HTTP request of the library on one background thread that drives a libcurl multi
 * handle. send and dispatch only queue a Transfer or a task under the mutex and wake the thread.
 * Each pass of loop takes both queues, runs the tasks, starts the new transfers and performs the
 * I/O. It then completes the finished transfers by calling their callbacks on that thread, and
 * waits up to a second. Answers are capped at maxResponseBytes, which is read from the environment
 * at construction and can be changed later; each transfer keeps the cap in force when it started.
 */
#include "fbrest/http.h"

#include <curl/curl.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace fbrest {

struct HttpClient::Impl {
  // Owns everything curl reads in place for one request (body, header list, error buffer), so it
  // must outlive its easy handle.
  struct Transfer {
    HttpRequest request;
    Callback done;
    HttpResponse response;
    curl_slist* headers = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    // The byte cap copied at start, so a later setMaxResponseBytes does not change a running
    // transfer.
    std::size_t limit = 0;
  };

  std::mutex mutex;
  std::deque<std::unique_ptr<Transfer>> incoming;
  std::deque<std::function<void()>> tasks;
  bool stopping = false;
  CURLM* multi = nullptr;
  // Keyed by easy handle, so a completion message finds its Transfer.
  std::map<CURL*, std::unique_ptr<Transfer>> running;
  std::thread thread;
  // Set by loop and compared by isClientThread.
  std::atomic<std::thread::id> threadId;
  std::atomic<std::size_t> maxResponseBytes{kDefaultMaxResponseBytes};

  // Appends a chunk unless it would pass the limit; returning 0 makes curl fail the transfer. For
  // example, limit 100, body 90 and a chunk of 20: since 20 > 10, tooLarge is set and the body
  // stays at 90. The body never exceeds the limit, so the subtraction cannot wrap.
  static std::size_t onData(char* data, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    if (size * n > t->limit - t->response.body.size()) {
      t->response.tooLarge = true;
      return 0;  // ends the transfer with a write error
    }
    t->response.body.append(data, size * n);
    return size * n;
  }

  static std::string tooLargeMessage(std::size_t limit) {
    return "the answer is larger than " + std::to_string(limit) +
           " bytes, the most accepted (BRENNIX_FIREBASE_MAX_RESPONSE_BYTES)";
  }

  void start(std::unique_ptr<Transfer> t) {
    CURL* easy = curl_easy_init();
    // Completes at once, on the loop thread, with only a transportError.
    if (!easy) {
      t->response.transportError = "could not create a transfer";
      finish(std::move(t));
      return;
    }
    const HttpRequest& r = t->request;
    curl_easy_setopt(easy, CURLOPT_URL, r.url.c_str());
    // Keeps curl from using signals, which it needs when running off the main thread.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::onData);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t->errorBuffer);
    t->limit = maxResponseBytes.load();
    // Refuses at once an answer that announces a larger length.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t->limit));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(r.timeout.count()));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // An empty string accepts every encoding curl supports; onData receives the decoded bytes, so
    // the cap applies to those.
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    if (r.method == "GET") {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else {
      // curl sends POST by default for a body, so every other method overrides the verb. A DELETE
      // with no body sends none, while any other non-GET method sends its body, even an empty one.
      if (r.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, r.method.c_str());
      if (!(r.method == "DELETE" && r.body.empty())) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, r.body.data());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
      }
    }
    for (const auto& h : r.headers) t->headers = curl_slist_append(t->headers, h.c_str());
    // An empty "Expect:" stops curl from waiting for a 100-continue answer before sending a body.
    t->headers = curl_slist_append(t->headers, "Expect:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t->headers);
    curl_multi_add_handle(multi, easy);
    running.emplace(easy, std::move(t));
  }

  // Frees the headers and the Transfer before calling done, so nothing of the transfer is alive
  // while the callback runs, and the callback may send new requests.
  static void finish(std::unique_ptr<Transfer> t) {
    if (t->headers) curl_slist_free_all(t->headers);
    t->headers = nullptr;
    Callback done = std::move(t->done);
    HttpResponse response = std::move(t->response);
    t.reset();
    if (done) done(std::move(response));
  }

  void loop() {
    threadId = std::this_thread::get_id();
    for (;;) {
      std::deque<std::unique_ptr<Transfer>> fresh;
      std::deque<std::function<void()>> due;
      {
        std::lock_guard lock(mutex);
        // Stopping is only seen at the top of a pass, after curl_multi_wakeup or the poll timeout.
        if (stopping) break;
        fresh.swap(incoming);
        due.swap(tasks);
      }
      // Tasks queued before a transfer run before that transfer starts in the same pass.
      for (auto& task : due) task();
      for (auto& t : fresh) start(std::move(t));
      int stillRunning = 0;
      curl_multi_perform(multi, &stillRunning);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        CURL* easy = msg->easy_handle;
        auto it = running.find(easy);
        // Every added handle was put in running by start, so the lookup always succeeds.
        std::unique_ptr<Transfer> t = std::move(it->second);
        running.erase(it);
        if (msg->data.result == CURLE_OK) {
          curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &t->response.status);
        } else if (t->response.tooLarge || msg->data.result == CURLE_FILESIZE_EXCEEDED) {
          t->response.tooLarge = true;
          t->response.body.clear();
          t->response.transportError = tooLargeMessage(t->limit);
        } else {
          t->response.transportError =
              t->errorBuffer[0] ? t->errorBuffer : curl_easy_strerror(msg->data.result);
        }
        curl_multi_remove_handle(multi, easy);
        curl_easy_cleanup(easy);
        finish(std::move(t));
      }
      // Sleeps up to 1000 ms, or until send, dispatch or the destructor calls curl_multi_wakeup.
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    // Transfers still running at stop are dropped without calling their done.
    for (auto& [easy, t] : running) {
      curl_multi_remove_handle(multi, easy);
      curl_easy_cleanup(easy);
      if (t->headers) curl_slist_free_all(t->headers);
    }
    running.clear();
  }
};

HttpClient& HttpClient::shared() {
  // Never destroyed: callbacks may still be running while the program exits.
  static HttpClient* client = new HttpClient();
  return *client;
}

HttpClient::HttpClient() : impl_(std::make_unique<Impl>()) {
  static std::once_flag global;
  // libcurl's global setup runs once per process, before the first multi handle.
  std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (const char* v = std::getenv("BRENNIX_FIREBASE_MAX_RESPONSE_BYTES"); v && *v) {
    char* end = nullptr;
    // Only a whole positive decimal number is taken; for example "5000000" is used, while "5MB"
    // and "0" leave the default.
    unsigned long long n = std::strtoull(v, &end, 10);
    if (end && *end == '\0' && n > 0) impl_->maxResponseBytes = static_cast<std::size_t>(n);
  }
  impl_->multi = curl_multi_init();
  // At most 6 connections are open to one host at a time; other transfers wait inside curl.
  curl_multi_setopt(impl_->multi, CURLMOPT_MAX_HOST_CONNECTIONS, 6L);
  impl_->thread = std::thread([this] { impl_->loop(); });
}

HttpClient::~HttpClient() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  // Wakes the poll so loop sees stopping without waiting out its timeout.
  curl_multi_wakeup(impl_->multi);
  if (impl_->thread.joinable()) impl_->thread.join();
  curl_multi_cleanup(impl_->multi);
}

void HttpClient::send(HttpRequest request, Callback done) {
  auto t = std::make_unique<Impl::Transfer>();
  t->request = std::move(request);
  t->done = std::move(done);
  {
    std::lock_guard lock(impl_->mutex);
    impl_->incoming.push_back(std::move(t));
  }
  curl_multi_wakeup(impl_->multi);
}

void HttpClient::dispatch(std::function<void()> task) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->tasks.push_back(std::move(task));
  }
  curl_multi_wakeup(impl_->multi);
}

// Takes effect for transfers started afterwards.
void HttpClient::setMaxResponseBytes(std::size_t bytes) { impl_->maxResponseBytes = bytes; }

std::size_t HttpClient::maxResponseBytes() const { return impl_->maxResponseBytes.load(); }

bool HttpClient::isClientThread() const {
  return std::this_thread::get_id() == impl_->threadId.load();
}

}  // namespace fbrest
