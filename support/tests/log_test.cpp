#include "brennix/log.h"

#include <gtest/gtest.h>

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
