#include "fbrest/push_id.h"

#include <chrono>
#include <random>

namespace fbrest {
namespace {
// Ordered like the bytes that encode them, so keys compare as their times do.
constexpr char kAlphabet[] = "-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
}  // namespace

PushIdGenerator::PushIdGenerator() = default;

std::string PushIdGenerator::next(std::int64_t nowMs) {
  std::lock_guard lock(mutex_);
  if (nowMs < lastTime_) nowMs = lastTime_;  // a clock stepping back must not reorder keys
  if (nowMs == lastTime_) {
    // Same millisecond: count up the random part so the new key sorts after the last.
    int i = 11;
    while (i >= 0 && lastRandom_[static_cast<std::size_t>(i)] == 63) {
      lastRandom_[static_cast<std::size_t>(i)] = 0;
      --i;
    }
    if (i < 0) {
      ++nowMs;  // all 64^12 used up in one millisecond: borrow the next one
      lastTime_ = nowMs;
    } else {
      ++lastRandom_[static_cast<std::size_t>(i)];
    }
  } else {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    std::uniform_int_distribution<int> digit(0, 63);
    for (auto& r : lastRandom_) r = digit(rng);
    lastTime_ = nowMs;
  }
  std::string key(20, '-');
  std::int64_t t = nowMs;
  for (int i = 7; i >= 0; --i) {
    key[static_cast<std::size_t>(i)] = kAlphabet[t % 64];
    t /= 64;
  }
  for (std::size_t i = 0; i < 12; ++i) key[8 + i] = kAlphabet[lastRandom_[i]];
  return key;
}

std::string PushIdGenerator::generate() {
  static PushIdGenerator generator;
  auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
  return generator.next(now);
}

}  // namespace fbrest
