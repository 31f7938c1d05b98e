// The composer's lines to the system log (GLib structured logging, domain "Zampora").
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include <brennix/log.h>

namespace zampora::platform {

inline constexpr std::string_view kLogDomain = "Zampora";

// The composer's routine lines ("Double tap", "Rotate image", …): in the system log,
// not on the terminal unless G_MESSAGES_DEBUG=Zampora asks for them.
inline void systemLog(std::string_view message) {
  brennix::logLine(kLogDomain, message, brennix::LogLevel::info);
}

// Something the user or the host should know about (a picture that cannot be read, a
// page that does not answer): also on the terminal.
inline void systemWarning(std::string_view message) {
  brennix::logLine(kLogDomain, message, brennix::LogLevel::warning);
}

// A warning about `subject` (a picture's address, say) that several parts may find
// out about: the first goes to the terminal, the others only to the system log.
inline void systemWarningOnce(std::string_view subject, std::string_view message) {
  static std::mutex mutex;
  static std::set<std::string, std::less<>> warned;
  bool first = false;
  {
    std::lock_guard lock(mutex);
    first = warned.emplace(subject).second;
  }
  if (first) {
    systemWarning(message);
  } else {
    systemLog(message);
  }
}

}  // namespace zampora::platform
