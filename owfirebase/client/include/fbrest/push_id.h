// Child keys generated on the client: 20 characters, the first 8 the creation time in
// milliseconds and the last 12 random, written with an alphabet whose order is the
// byte order, so keys sort by creation time and keys made in the same millisecond
// by the same generator still sort in creation order.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

namespace fbrest {

class PushIdGenerator {
 public:
  PushIdGenerator();
  // A key for the time `nowMs` (milliseconds since 1970).
  std::string next(std::int64_t nowMs);
  // A key for now, from the process-wide generator.
  static std::string generate();

 private:
  std::mutex mutex_;
  std::int64_t lastTime_ = -1;
  std::array<int, 12> lastRandom_{};
};

}  // namespace fbrest
