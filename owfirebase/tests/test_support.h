// Helpers shared by the OWFirebase tests: waiting for callbacks, scratch folders,
// a configuration file, and a tiny loopback HTTP server that records what it gets.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace owtest {

using namespace std::chrono_literals;

// Collects the values callbacks deliver, from any thread.
template <typename T>
class Inbox {
 public:
  // Appends under the lock and wakes every waiter, so a value put before anyone calls take is
  // still there when take runs.
  void put(T value) {
    std::lock_guard lock(mutex_);
    values_.push_back(std::move(value));
    cv_.notify_all();
  }
  // The lambda captures this, so the Inbox has to outlive every callback that may still fire.
  auto callback() {
    return [this](T v) { put(std::move(v)); };
  }
  // The first value, waiting up to `timeout` for it.
  std::optional<T> take(std::chrono::milliseconds timeout = 15s) {
    std::unique_lock lock(mutex_);
    // The predicate is checked under the lock, so spurious wakeups are ignored and a value that is
    // already waiting counts at once; if the timeout passes with nothing there, the result is
    // nullopt instead of blocking.
    if (!cv_.wait_for(lock, timeout, [&] { return !values_.empty(); })) return std::nullopt;
    T v = std::move(values_.front());
    // Values come out in the order they were put, oldest first.
    values_.erase(values_.begin());
    return v;
  }
  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return values_.size();
  }

 private:
  // Mutable so that count(), a const method, can still lock it.
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<T> values_;
};

// Creates a fresh, uniquely named folder under the system temp folder on construction and removes
// it, with everything inside, on destruction.
class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "owfirebase-test-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX in place, which is why it gets the mutable data() of a
    // string; if it fails, the test program aborts.
    if (!::mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
  }
  ~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void writeFile(const std::filesystem::path& file, const std::string& text) {
  // Parent folders are made first, so callers can name a nested path such as dir/assets/file
  // directly.
  std::filesystem::create_directories(file.parent_path());
  // The temporary stream is flushed and closed at the end of the statement; binary mode keeps the
  // text byte for byte.
  std::ofstream(file, std::ios::binary) << text;
}

inline std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // The extra parentheses stop the line from parsing as a function declaration; a missing file
  // gives an empty string.
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A Firebase configuration file in Firebase's published format.
inline std::string googleServicePlist(const std::string& project = "demo-owfirebase") {
  // The project name is spliced into three values; with the default, the storage bucket becomes
  // demo-owfirebase.appspot.com.
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>API_KEY</key><string>AIzaTestKeyForOWFirebase0000000000000</string>
  <key>GCM_SENDER_ID</key><string>123456789012</string>
  <key>BUNDLE_ID</key><string>com.brennix.owfirebase.tests</string>
  <key>PROJECT_ID</key><string>)" +
         project + R"(</string>
  <key>STORAGE_BUCKET</key><string>)" +
         project + R"(.appspot.com</string>
  <key>GOOGLE_APP_ID</key><string>1:123456789012:ios:0123456789abcdef</string>
  <key>DATABASE_URL</key><string>https://)" +
         project + R"(-default-rtdb.firebaseio.com</string>
</dict>
</plist>
)";
}

// Filled in two steps: parseHead sets method, target and headers, then serve adds the body.
struct HttpExchange {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

// Answers every request on 127.0.0.1 with what `respond` returns (status, body) and
// keeps each request. `respond` may be called on several threads at once. Without
// `announceLength` the answer carries no Content-Length and ends when the
// connection closes, as a peer may send it.
class LocalHttpServer {
 public:
  using Responder = std::function<std::pair<int, std::string>(const HttpExchange&)>;

  // addr is zero-initialised, so the port is 0 and the kernel picks a free one, which getsockname
  // reads back; the accept thread starts only after port_ is set.
  explicit LocalHttpServer(Responder respond, bool announceLength = true)
      : respond_(std::move(respond)), announceLength_(announceLength) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // A backlog of 16 pending connections; any failure to bind or listen aborts the test program.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0)
      std::abort();
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~LocalHttpServer() {
    // stop_ is set first so run leaves its poll loop within about 50 ms; run is joined before the
    // connection threads because it is the only other code that adds to connections_.
    stop_ = true;
    thread_.join();
    // Each connection thread ends once serve returns, at the latest after its 5 second deadline.
    for (auto& t : connections_) t.join();
    ::close(fd_);
  }
  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Returns a copy made under the lock, so callers can look at it while connection threads keep
  // appending.
  std::vector<HttpExchange> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void run() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // Polling with a 50 ms timeout, instead of blocking in accept, lets the loop notice stop_.
      if (::poll(&p, 1, 50) <= 0) continue;
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      // Each connection on a thread of its own: a slow answer holds up no other.
      connections_.emplace_back([this, c] {
        serve(c);
        ::close(c);
      });
    }
  }
  // One request per connection (the answer says "Connection: close").
  void serve(int c) {
    // Reads until the head and Content-Length bytes of body have arrived; if 5 seconds pass first,
    // the connection is closed without an answer and nothing is recorded.
    std::string data;
    char buf[4096];
    std::size_t headerEnd = std::string::npos;
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{c, POLLIN, 0};
      // Short polls make sure the deadline is checked at least every 100 ms.
      if (::poll(&p, 1, 100) <= 0) continue;
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      // The peer closed the connection or recv failed: nothing is recorded.
      if (n <= 0) return;
      data.append(buf, static_cast<std::size_t>(n));
      // Once the blank line is found, its position is kept, so later reads only test whether the
      // body is complete.
      if (headerEnd == std::string::npos) headerEnd = data.find("\r\n\r\n");
      if (headerEnd != std::string::npos) {
        HttpExchange x = parseHead(data.substr(0, headerEnd));
        // A request without Content-Length is treated as having an empty body.
        std::size_t length = 0;
        if (auto it = x.headers.find("content-length"); it != x.headers.end())
          length = std::stoul(it->second);
        // The +4 skips the blank line; for example, a head ending at 120 with Content-Length 10
        // needs at least 134 bytes.
        if (data.size() >= headerEnd + 4 + length) {
          x.body = data.substr(headerEnd + 4, length);
          {
            // The request is recorded before respond_ runs, so a test sees it even while the
            // responder is still working.
            std::lock_guard lock(mutex_);
            requests_.push_back(x);
          }
          // respond_ runs outside the lock and may run on several connection threads at once.
          auto [status, body] = respond_(x);
          // The status line carries a fixed reason phrase, and the body is always labelled as
          // JSON.
          std::string answer =
              "HTTP/1.1 " + std::to_string(status) +
              " X\r\nContent-Type: application/json\r\nConnection: close\r\n" +
              (announceLength_ ? "Content-Length: " + std::to_string(body.size()) + "\r\n"
                               : std::string()) +
              "\r\n" + body;
          ::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
          // Returning ends the connection thread, which closes the socket.
          return;
        }
      }
    }
  }
  // The request line is split at its first and last space: "GET /a b HTTP/1.1" gives method GET
  // and target "/a b".
  static HttpExchange parseHead(const std::string& head) {
    HttpExchange x;
    std::size_t lineEnd = head.find("\r\n");
    std::string first = head.substr(0, lineEnd);
    std::size_t s1 = first.find(' '), s2 = first.rfind(' ');
    x.method = first.substr(0, s1);
    x.target = first.substr(s1 + 1, s2 - s1 - 1);
    // With no CRLF the head holds only the request line, and the header loop is skipped.
    std::size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
      std::size_t end = head.find("\r\n", pos);
      if (end == std::string::npos) end = head.size();
      std::string line = head.substr(pos, end - pos);
      // Lines without a colon are skipped; a repeated header name keeps its last value.
      if (auto colon = line.find(':'); colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        x.headers[name] = value;
      }
      // Stepping past the final line moves pos beyond head.size(), which ends the loop.
      pos = end + 2;
    }
    return x;
  }

  Responder respond_;
  bool announceLength_ = true;
  int fd_ = -1;
  int port_ = 0;
  // Atomic because the destructor writes it on the test thread while run reads it on thread_.
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::vector<std::thread> connections_;  // only touched by thread_ and the destructor
  mutable std::mutex mutex_;
  std::vector<HttpExchange> requests_;
};

// A loopback port with nothing listening on it.
inline int closedPort() {
  // Binds to port 0 to get a free port from the kernel, then closes the socket, so nothing listens
  // there afterwards and connecting to it is expected to be refused.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Waits until `done` holds or `timeout` passes.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = 15s) {
  // Checks every 20 ms and once more after the deadline, so a condition that became true during
  // the last sleep still counts.
  auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

}  // namespace owtest
