// Asynchronous HTTP on one client thread: a libcurl multi handle that keeps
// connections open for reuse. Completion callbacks run on that thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fbrest {

struct HttpRequest {
  std::string method = "GET";  // GET, POST, PUT, PATCH, DELETE
  std::string url;             // may carry a token: never log it
  std::vector<std::string> headers;
  std::string body;
  std::chrono::milliseconds timeout{30000};
};

struct HttpResponse {
  long status = 0;  // 0 when no answer came
  std::string body;
  std::string transportError;  // empty when an answer came
  bool tooLarge = false;       // the answer passed the client's size limit (see transportError)
  bool ok() const { return transportError.empty() && status >= 200 && status < 300; }
};

class HttpClient {
 public:
  using Callback = std::function<void(HttpResponse)>;

  // The process-wide client; its thread starts on first use.
  static HttpClient& shared();

  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends the request; `done` runs once, on the client thread.
  void send(HttpRequest request, Callback done);
  // Runs `task` on the client thread, after what it is doing now; results that are
  // known at once still reach their callbacks there.
  void dispatch(std::function<void()> task);
  // Whether the calling code runs on the client thread.
  bool isClientThread() const;

  // The largest answer body kept (after decompression), in bytes; a larger answer
  // ends its request with a transport error and `tooLarge`. The default is
  // kDefaultMaxResponseBytes, or $BRENNIX_FIREBASE_MAX_RESPONSE_BYTES when that is a
  // positive whole number. Applies to requests sent afterwards.
  static constexpr std::size_t kDefaultMaxResponseBytes = std::size_t{256} << 20;
  void setMaxResponseBytes(std::size_t bytes);
  std::size_t maxResponseBytes() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace fbrest
