// One line to the system log, through GLib's structured logging so that it
// reaches the journal or standard error like any other program's messages.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brennix {

void logLine(std::string_view domain, std::string_view message);

// While an instance lives, every line given to logLine is also kept here, so
// tests can read what was logged. Instances nest; each sees the lines logged
// during its own life.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // "domain: message" for each line, oldest first.
  std::vector<std::string> lines() const;

 private:
  std::size_t first_;
};

}  // namespace brennix
