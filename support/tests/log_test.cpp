/*
 * Tests logLine and LogCapture: a capture sees only the lines logged while it lives, nested
 * captures share one list, and lines from several threads are all kept. Info lines reach a
 * terminal only when G_MESSAGES_DEBUG names their domain or is "all". Each terminal case logs from
 * a forked child that writes to a pipe, so GLib's default writer decides what appears, not the
 * journal.
 */
#include "brennix/log.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

TEST(Log, CaptureSeesOnlyLinesLoggedDuringItsLife) {
  // This line is logged before any capture exists, so neither capture below may contain it.
  brennix::logLine("Test", "before");
  std::vector<std::string> inner;
  brennix::LogCapture outer;
  brennix::logLine("Test", "one");
  {
    brennix::LogCapture nested;
    brennix::logLine("Other", "two \"quoted\"");
    // The lines are read while nested is alive. outer still sees them afterwards because the
    // shared list is cleared only when the first capture starts.
    inner = nested.lines();
  }
  EXPECT_EQ(inner, (std::vector<std::string>{"Other: two \"quoted\""}));
  EXPECT_EQ(outer.lines(), (std::vector<std::string>{"Test: one", "Other: two \"quoted\""}));
}

TEST(Log, LinesFromSeveralThreadsAreAllKept) {
  brennix::LogCapture capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 25; ++i) brennix::logLine("Test", std::to_string(t * 100 + i));
    });
  }
  for (auto& t : threads) t.join();
  // Four threads log 25 lines each, which makes 100.
  EXPECT_EQ(capture.lines().size(), 100u);
}

namespace {

// What a terminal shows of each level: the line is written by a child process whose
// standard output and error are a pipe (not the journal), so GLib's own writer decides.
std::string terminalOf(const char* messagesDebug, brennix::LogLevel level) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  const pid_t child = fork();
  // In the child, both output streams go to the pipe, and G_MESSAGES_DEBUG is set or removed
  // before logging. _exit skips the atexit handlers and static destructors inherited from the
  // parent.
  if (child == 0) {
    dup2(fds[1], STDOUT_FILENO);
    dup2(fds[1], STDERR_FILENO);
    close(fds[0]);
    if (messagesDebug) {
      setenv("G_MESSAGES_DEBUG", messagesDebug, 1);
    } else {
      unsetenv("G_MESSAGES_DEBUG");
    }
    brennix::logLine("Test", "the line", level);
    _exit(0);
  }
  // The parent closes its write end so that read reports end of file once the child exits.
  close(fds[1]);
  std::string out;
  char buf[512];
  ssize_t n = 0;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return out;
}

}  // namespace

TEST(Log, InfoLinesReachTheTerminalOnlyWhenAskedFor) {
  using brennix::LogLevel;
  struct Case {
    const char* messagesDebug;
    LogLevel level;
    bool shown;
  };
  const Case cases[] = {
      {nullptr, LogLevel::info, false},  {"Test", LogLevel::info, true},
      {"all", LogLevel::info, true},     {"Other", LogLevel::info, false},
      {nullptr, LogLevel::notice, true}, {nullptr, LogLevel::warning, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.messagesDebug ? c.messagesDebug : "(unset)") + " level " +
                 std::to_string(static_cast<int>(c.level)));
    const std::string err = terminalOf(c.messagesDebug, c.level);
    EXPECT_EQ(err.find("the line") != std::string::npos, c.shown) << err;
  }
}

TEST(Log, CaptureKeepsLinesOfEveryLevel) {
  brennix::LogCapture capture;
  brennix::logLine("Test", "quiet", brennix::LogLevel::info);
  brennix::logLine("Test", "loud", brennix::LogLevel::warning);
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{"Test: quiet", "Test: loud"}));
}
