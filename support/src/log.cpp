#include "brennix/log.h"

#include <glib.h>

#include <mutex>
#include <string>

namespace brennix {
namespace {
std::mutex gCaptureMutex;
int gCaptures = 0;
std::vector<std::string> gCaptured;
}  // namespace

void logLine(std::string_view domain, std::string_view message) {
  std::string d(domain);
  std::string m(message);
  {
    std::lock_guard lock(gCaptureMutex);
    if (gCaptures > 0) gCaptured.push_back(d + ": " + m);
  }
  const GLogField fields[] = {
      {"GLIB_DOMAIN", d.c_str(), -1},
      {"MESSAGE", m.c_str(), -1},
      {"PRIORITY", "5", -1},  // notice: shown by default, like a plain console line
  };
  // GLib's default writer reads the local time zone for each line, which is not
  // safe against another thread doing the same; one line at a time.
  static std::mutex writeMutex;
  std::lock_guard lock(writeMutex);
  g_log_structured_array(G_LOG_LEVEL_MESSAGE, fields, G_N_ELEMENTS(fields));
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
