// The main queue and the main run loop, on the GLib main context: work queued
// from any thread runs on the thread that iterates the default main context.
#pragma once

#include <chrono>
#include <functional>

namespace zampora::platform {

class MainQueue {
 public:
  using Task = std::function<void()>;
  // Runs `task` on the main loop at its next iteration. Safe from any thread.
  static void async(Task task);
  // Runs `task` on the main loop once `seconds` have passed. Safe from any thread.
  static void after(double seconds, Task task);
};

// Runs one iteration of the main loop, blocking until some source is ready or
// `until` has passed, whichever comes first. Returns whether anything was dispatched.
bool runMainLoopOnce(std::chrono::steady_clock::time_point until);

// Runs the main loop until `condition` holds or `until` passes; true when it held.
bool runMainLoopUntil(const std::function<bool()>& condition,
                      std::chrono::steady_clock::time_point until);

}  // namespace zampora::platform
