// Small synchronous rtnetlink queries and the event socket behind the targets.
#pragma once

#include <sys/socket.h>

#include <string>

#include "reachability/systemconfiguration/network_reachability.h"

namespace brennix::sc::detail {

// The kernel's answer for one destination.
struct Route {
  bool found = false;  // the kernel has a usable route
  int type = 0;        // RTN_UNICAST, RTN_LOCAL, ...
  int outInterface = 0;
  bool hasGateway = false;
};

struct Link {
  bool found = false;
  unsigned flags = 0;  // IFF_*
  std::string name;
  std::string kind;  // IFLA_INFO_KIND, e.g. "veth" or "wwan"
};

// Each returns 0 or an errno value for a failure of the socket itself; a
// destination the kernel cannot route is an answer (found == false), not a
// failure.
int routeTo(const sockaddr* destination, Route* out);
// The device's default route, IPv4 and IPv6 alike: the lowest metric among the
// main table's default routes of both families whose link is up and running;
// on equal metrics the one of `preferredFamily`.
int defaultRoute(int preferredFamily, Route* out);
int linkByIndex(int index, Link* out);

// Whether a link is a cellular modem: a WWAN device type, or a name the
// modem drivers give (wwan*, rmnet*, ccmni*).
bool isWwan(const Link& link);

// The flags for one destination address; 0 when it cannot be reached.
int flagsForAddress(const sockaddr* destination, ReachabilityFlags* flags);

// A socket subscribed to link, address and route changes (IPv4 and IPv6),
// non-blocking. Returns the descriptor or -errno.
int openEventSocket();
// Reads everything waiting on the event socket; returns whether anything came.
bool drainEventSocket(int fd);

}  // namespace brennix::sc::detail
