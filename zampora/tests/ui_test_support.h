// Helpers shared by the composer UI tests: a recording script runner, a loopback
// HTTP server, scratch folders and small pictures.
#pragma once

#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <zampora/image.h>

#include "platform/main_queue.h"
#include "platform/script_runner.h"

namespace zmptest {

// Records every script and load; answers queries through `answer` (nothing: the
// page never answers). Answers arrive on the main loop, like a web view's.
class RecordingRunner : public zampora::platform::ScriptRunner {
 public:
  using Answer = std::function<std::optional<zampora::platform::ScriptResult>(const std::string&)>;
  std::vector<std::string> scripts;
  std::vector<std::pair<std::string, std::string>> htmlLoads;  // text, base URL
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> fileLoads;
  Answer answer;

  void evaluateScript(const std::string& script, Completion completion) override {
    scripts.push_back(script);
    if (!completion) return;
    std::optional<zampora::platform::ScriptResult> result;
    if (answer) result = answer(script);
    if (!result) return;  // never answers
    zampora::platform::MainQueue::async([completion, r = *result] { completion(r); });
  }
  void loadHTMLString(const std::string& html, const std::string& baseURL) override {
    htmlLoads.emplace_back(html, baseURL);
  }
  void loadFileURL(const std::filesystem::path& file,
                   const std::filesystem::path& readAccess) override {
    fileLoads.emplace_back(file, readAccess);
  }
};

inline zampora::platform::ScriptResult number(double v) {
  zampora::platform::ScriptResult r;
  r.ok = true;
  r.value = v;
  return r;
}

// Runs the main loop for a while, or until `done`.
// Short waits: some conditions change on other threads without waking the loop.
inline bool spin(const std::function<bool()>& done, double seconds) {
  using clock = std::chrono::steady_clock;
  const auto until = clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
  while (!done()) {
    if (clock::now() >= until) return done();
    zampora::platform::runMainLoopOnce(
        std::min(until, clock::now() + std::chrono::milliseconds(10)));
  }
  return true;
}
inline void spinFor(double seconds) {
  spin([] { return false; }, seconds);
}

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A picture of one colour (premultiplied ARGB32 pixel value).
zampora::Image solidImage(int width, int height, std::uint32_t argb);
std::vector<std::uint8_t> pngBytes(const zampora::Image& image);
std::uint32_t pixelAt(cairo_surface_t* surface, int x, int y);

// A small HTTP/1.0 server on 127.0.0.1 with a free port; serves the bodies it is
// given, 404 for anything else, and counts requests per path.
class LocalHttpServer {
 public:
  LocalHttpServer();
  ~LocalHttpServer();
  std::string url(const std::string& path) const;
  void serve(const std::string& path, std::vector<std::uint8_t> body,
             std::string contentType = "image/png");
  void remove(const std::string& path);
  // Holds answers back until release() (for the order of late results).
  void holdRequests(bool hold);
  int requests(const std::string& path) const;
  int totalRequests() const;
  // The most requests that were being answered at one time.
  int mostAtOnce() const;

 private:
  void run();
  void handle(int client);
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  bool hold_ = false;
  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::map<std::string, std::pair<std::vector<std::uint8_t>, std::string>> bodies_;
  std::map<std::string, int> counts_;
  int total_ = 0;
  int atOnce_ = 0;
  int mostAtOnce_ = 0;
  std::thread thread_;
  std::vector<std::thread> workers_;
};

}  // namespace zmptest
