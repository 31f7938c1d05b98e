// One line to the system log, through GLib's structured logging so that it
// reaches the journal or standard error like any other program's messages.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brennix {

// How loud a line is. `notice` and above reach standard error (or the journal, when
// standard error is the journal); `info` lines go to the journal only, and to standard
// error when G_MESSAGES_DEBUG names their domain (or "all"), so a terminal does not
// show a program's routine lines unless asked.
enum class LogLevel { info, notice, warning };

void logLine(std::string_view domain, std::string_view message, LogLevel level = LogLevel::notice);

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
