// Seams and helpers of the project service for its tests and the benchmark. Not part
// of the service's public header.
#pragma once

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

namespace tallyfer {

// Joins a relative path to the working directory and resolves ".", ".." and
// repeated separators lexically; no trailing separator except for "/".
std::string AbsoluteCleanPath(const std::string& path);
std::string CleanPath(std::string_view path);

namespace testing {

// How the size walk shares out its work; the defaults are what the service uses.
struct WalkSeams {
  // Threads in all, the calling one included; 0 lets the machine decide (at most 4).
  unsigned threads = 0;
  // Starts one helper thread running `work`; may throw as std::thread's constructor
  // does. Empty: std::thread.
  std::function<std::thread(std::function<void()> work)> startThread;
  // Runs on the walking thread before each folder is read; may throw anything.
  std::function<void(const std::string& path)> beforeFolder;
};

}  // namespace testing

// Total size of the regular files below `folder`, never following links below it.
// Throws ProjectError naming the operation and path on the first failure, or when
// `stop` is requested before the walk is done.
std::int64_t FolderSize(const std::string& folder, std::stop_token stop = {},
                        const testing::WalkSeams& seams = {});

}  // namespace tallyfer
