// The composer's lines to the system log (GLib structured logging, domain "Zampora").
#pragma once

#include <string_view>

#include <brennix/log.h>

namespace zampora::platform {

inline constexpr std::string_view kLogDomain = "Zampora";

inline void systemLog(std::string_view message) { brennix::logLine(kLogDomain, message); }

}  // namespace zampora::platform
