#include "brennix/log.h"

#include <gtest/gtest.h>

#include <thread>

TEST(Log, CaptureSeesOnlyLinesLoggedDuringItsLife) {
  brennix::logLine("Test", "before");
  std::vector<std::string> inner;
  brennix::LogCapture outer;
  brennix::logLine("Test", "one");
  {
    brennix::LogCapture nested;
    brennix::logLine("Other", "two \"quoted\"");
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
  EXPECT_EQ(capture.lines().size(), 100u);
}
