// Network-reachability targets: the small system layer the monitor watches.
//
// A target names what the app wants to reach (a host name or a socket address).
// Its flags say whether, and how, traffic to it would leave the machine right
// now; they come from the kernel's own routing decision. Once a target has a
// callback and a dispatch queue, changes of links, addresses and routes are
// reported on that queue as they happen (no timers, no polling).
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <string>

#include "brennix/serial_queue.h"

namespace brennix::sc {

using ReachabilityFlags = std::uint32_t;

// The flag bits. Linux sets reachable, direct, local address, cellular and
// transient connection; it has no dial-on-demand links, so the
// connection-required family of bits is never set (see docs/reachability.md).
enum : ReachabilityFlags {
  kReachabilityFlagsTransientConnection = 1u << 0,
  kReachabilityFlagsReachable = 1u << 1,
  kReachabilityFlagsConnectionRequired = 1u << 2,
  kReachabilityFlagsConnectionOnTraffic = 1u << 3,
  kReachabilityFlagsInterventionRequired = 1u << 4,
  kReachabilityFlagsConnectionOnDemand = 1u << 5,
  kReachabilityFlagsIsLocalAddress = 1u << 16,
  kReachabilityFlagsIsDirect = 1u << 17,
  kReachabilityFlagsIsWWAN = 1u << 18,
};

// Error codes returned by lastErrorCode().
enum : std::int32_t {
  kStatusOK = 0,
  kStatusFailed = 1001,           // the system could not do it (sockets, threads)
  kStatusInvalidArgument = 1002,  // a bad name, address, context or target
  kStatusAccessError = 1003,      // the kernel refused the request
};

class NetworkReachability;
using NetworkReachabilityRef = std::shared_ptr<NetworkReachability>;

// What the callback receives as its last argument. `retain` is called on
// `info` when the target stores the context and its result is what the target
// keeps and passes on; `release` is called on that when the target lets go of
// it. `copyDescription` describes the information for
// networkReachabilityCopyDescription. Only version 0 exists.
struct NetworkReachabilityContext {
  long version = 0;
  void* info = nullptr;
  const void* (*retain)(const void* info) = nullptr;
  void (*release)(const void* info) = nullptr;
  std::string (*copyDescription)(const void* info) = nullptr;
};

using NetworkReachabilityCallBack = void (*)(const NetworkReachabilityRef& target,
                                             ReachabilityFlags flags, void* info);

// Creates a target for a host name (resolved with getaddrinfo on a thread of
// the target's own, again after every network change). Until the first answer
// the flags are empty. Returns nothing for an empty or over-long name.
NetworkReachabilityRef networkReachabilityCreateWithName(const char* nodename);

// Creates a target for an IPv4 or IPv6 socket address. The unspecified
// address (0.0.0.0 or ::) stands for the default route of its family.
NetworkReachabilityRef networkReachabilityCreateWithAddress(const sockaddr* address);

// Sets the change callback, or clears it when `callback` is null. The context
// is copied; a previous context is released.
bool networkReachabilitySetCallback(const NetworkReachabilityRef& target,
                                    NetworkReachabilityCallBack callback,
                                    const NetworkReachabilityContext* context);

// Starts change reporting on `queue`, or stops it when `queue` is null. Once
// this returns, a change is reported on the queue after it happens.
bool networkReachabilitySetDispatchQueue(const NetworkReachabilityRef& target,
                                         std::shared_ptr<SerialQueue> queue);

// Reads the flags the target has right now.
bool networkReachabilityGetFlags(const NetworkReachabilityRef& target, ReachabilityFlags* flags);

// One line naming the target, its last flags and its context's description.
std::string networkReachabilityCopyDescription(const NetworkReachabilityRef& target);

// The code of the last failure of a call above on this thread. Successful calls
// leave it as it is.
std::int32_t lastErrorCode();
// A short English text for an error code.
std::string errorText(std::int32_t code);

}  // namespace brennix::sc
