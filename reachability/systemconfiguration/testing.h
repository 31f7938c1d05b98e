// Seams for tests of code built on the reachability targets: make the next call
// of an operation fail with a chosen code, pin a target's flags, report flags as
// the system does, and keep a target's context the way the system does while a
// report is in flight.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "reachability/systemconfiguration/network_reachability.h"

namespace brennix::sc::testing {

enum class Operation { createWithName, createWithAddress, setCallback, setDispatchQueue, getFlags };

// The next call of `op` (on any thread) fails and sets the error code `code`.
void failNext(Operation op, std::int32_t code);
void clearFailures();

// From now on the target's flags are `flags` instead of the kernel's answer
// (empty: the kernel's answer again).
void setFlags(const NetworkReachabilityRef& target, std::optional<ReachabilityFlags> flags);

// Reports `flags` through the target's callback on its dispatch queue, as after
// a change, even when they equal the last ones. False when the target has no
// callback or no queue.
bool report(const NetworkReachabilityRef& target, ReachabilityFlags flags);

// A retained copy of the target's current context, as the system keeps one
// while a report is on its way.
class HeldContext {
 public:
  ~HeldContext();
  HeldContext(const HeldContext&) = delete;
  HeldContext& operator=(const HeldContext&) = delete;
  std::string describe() const;
  // Calls the callback with the held context on the calling thread.
  void invoke(ReachabilityFlags flags) const;

 private:
  friend std::unique_ptr<HeldContext> holdContext(const NetworkReachabilityRef& target);
  HeldContext() = default;
  NetworkReachabilityRef target_;
  NetworkReachabilityCallBack callback_ = nullptr;
  NetworkReachabilityContext context_{};
};
// Null when the target has no callback.
std::unique_ptr<HeldContext> holdContext(const NetworkReachabilityRef& target);

}  // namespace brennix::sc::testing
