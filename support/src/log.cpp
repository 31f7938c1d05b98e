#include "brennix/log.h"

#include <glib.h>

#include <cstdio>
#include <mutex>
#include <string>

namespace brennix {
namespace {
std::mutex gCaptureMutex;
int gCaptures = 0;
std::vector<std::string> gCaptured;
}  // namespace

void logLine(std::string_view domain, std::string_view message, LogLevel level) {
  std::string d(domain);
  std::string m(message);
  {
    std::lock_guard lock(gCaptureMutex);
    if (gCaptures > 0) gCaptured.push_back(d + ": " + m);
  }
  GLogLevelFlags flags = G_LOG_LEVEL_MESSAGE;
  const char* priority = "5";  // notice: shown by default, like a plain console line
  if (level == LogLevel::info) {
    flags = G_LOG_LEVEL_INFO;
    priority = "6";
  } else if (level == LogLevel::warning) {
    flags = G_LOG_LEVEL_WARNING;
    priority = "4";
  }
  const GLogField fields[] = {
      {"GLIB_DOMAIN", d.c_str(), -1},
      {"MESSAGE", m.c_str(), -1},
      {"PRIORITY", priority, -1},
  };
  // GLib's default writer reads the local time zone for each line, which is not
  // safe against another thread doing the same; one line at a time.
  static std::mutex writeMutex;
  std::lock_guard lock(writeMutex);
  // GLib's default writer drops info lines unless G_MESSAGES_DEBUG asks for them, on
  // the journal too; they still belong in the system log. (Where there is no journal,
  // this does nothing; where the default writer sends them there itself, it is left
  // to it.)
  if (level == LogLevel::info && !(g_log_writer_is_journald(fileno(stderr)) &&
                                   !g_log_writer_default_would_drop(flags, d.c_str()))) {
    g_log_writer_journald(flags, fields, G_N_ELEMENTS(fields), nullptr);
  }
  g_log_structured_array(flags, fields, G_N_ELEMENTS(fields));
}

LogCapture::LogCapture() {
  std::lock_guard lock(gCaptureMutex);
  if (gCaptures++ == 0) gCaptured.clear();
  first_ = gCaptured.size();
}

LogCapture::~LogCapture() {
  std::lock_guard lock(gCaptureMutex);
  --gCaptures;
}

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard lock(gCaptureMutex);
  return {gCaptured.begin() + static_cast<std::ptrdiff_t>(first_), gCaptured.end()};
}

}  // namespace brennix
