// Where the composer's start spends its time: with ZAMPORA_TRACE_START set, each step
// writes "zampora-start: +N ms STEP" to standard error, N counted from the process's
// launch (as the kernel recorded it, to 10 ms), so the loading of libraries before
// main shows too. Without the variable a step costs one test of a flag.
#pragma once

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace zampora::platform {

namespace start_trace_detail {

// Milliseconds from boot (the clock the kernel counts a process's start on) to now.
inline double bootMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The process's start in the same milliseconds; 0 when it cannot be read.
inline double processStartMilliseconds() {
  std::ifstream stat("/proc/self/stat");
  std::string line;
  if (!std::getline(stat, line)) return 0;
  // The command name may hold spaces and parentheses; the fields after it do not.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  // Field 22 of the whole line is the 20th after the name.
  for (int i = 0; i < 20 && fields >> field; ++i) {
  }
  const double ticks = std::strtod(field.c_str(), nullptr);
  const long hertz = sysconf(_SC_CLK_TCK);
  return hertz > 0 ? ticks * 1000.0 / static_cast<double>(hertz) : 0;
}

struct Trace {
  bool on = std::getenv("ZAMPORA_TRACE_START") != nullptr;
  double start = on ? processStartMilliseconds() : 0;
};

inline Trace& trace() {
  static Trace t;
  return t;
}

}  // namespace start_trace_detail

inline bool startTraceOn() { return start_trace_detail::trace().on; }

inline void traceStart(const char* step) {
  auto& t = start_trace_detail::trace();
  if (!t.on) return;
  std::fprintf(stderr, "zampora-start: +%.0f ms %s\n",
               start_trace_detail::bootMilliseconds() - t.start, step);
}

}  // namespace zampora::platform
