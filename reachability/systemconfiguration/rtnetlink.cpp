/*
 * Answers routing questions by sending RTM_GETROUTE and RTM_GETLINK requests, each over a fresh
 * NETLINK_ROUTE socket, and parsing the kernel's replies. It finds the route toward an address,
 * the best default route, and an interface's flags, name and kind. flagsForAddress combines these
 * into reachability flags: a usable route, an outgoing link that is up and running, then the
 * local, direct, point-to-point and WWAN bits. openEventSocket and drainEventSocket serve the
 * watcher that waits for change notifications. Functions return 0 or an errno value, and a missing
 * route or link is reported as found false rather than as an error.
 */
#include "rtnetlink.h"

#include <linux/if.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <vector>

namespace brennix::sc::detail {
namespace {

// Sequence numbers shared by every request, so each reply can be matched to its request.
std::atomic<std::uint32_t> gSequence{1};

// Owns one netlink route socket. fd_ is negative, with errno set, when socket() failed.
class Socket {
 public:
  Socket() : fd_(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

using Handler = std::function<void(const nlmsghdr*)>;

// Sends one request and hands every answer message to `handler`. Returns 0, or
// the errno of the socket or of the kernel's error answer.
int transact(nlmsghdr* request, const Handler& handler) {
  Socket sock;
  if (sock.fd() < 0) return errno;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  // Replies carrying another sequence number are skipped below.
  request->nlmsg_seq = gSequence.fetch_add(1);
  // A dump ends with NLMSG_DONE, while a plain request ends after its first reply message or an
  // error reply.
  bool dump = (request->nlmsg_flags & NLM_F_DUMP) == NLM_F_DUMP;
  if (::sendto(sock.fd(), request, request->nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) < 0) {
    return errno;
  }
  // A dump may need several recv calls into this buffer, which is aligned for nlmsghdr.
  alignas(nlmsghdr) std::array<char, 32768> buffer{};
  for (;;) {
    ssize_t n = ::recv(sock.fd(), buffer.data(), buffer.size(), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    auto len = static_cast<unsigned>(n);
    for (auto* h = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(h, len);
         h = NLMSG_NEXT(h, len)) {
      if (h->nlmsg_seq != request->nlmsg_seq) continue;
      if (h->nlmsg_type == NLMSG_DONE) return 0;
      if (h->nlmsg_type == NLMSG_ERROR) {
        auto* e = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
        // The kernel's error field is a negated errno, so for example -(-ENETUNREACH) returns
        // ENETUNREACH.
        return -e->error;  // 0 for an acknowledgement
      }
      handler(h);
      if (!dump) return 0;
    }
  }
}

// A request laid out as the kernel reads it: header, fixed body, then room for 64 bytes of
// attributes. nlmsg_len counts the bytes in use.
template <typename Body>
struct Request {
  nlmsghdr header;
  Body body;
  alignas(NLMSG_ALIGNTO) std::array<char, 64> attributes;
};

// Appends one attribute at the aligned end of the message and grows nlmsg_len. Example: header 16
// plus rtmsg 12 gives 28, and an IPv4 RTA_DST takes RTA_LENGTH(4) = 8 bytes, making 36.
template <typename Body>
void addAttribute(Request<Body>& r, unsigned short type, const void* data, std::size_t size) {
  auto* a =
      reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&r) + NLMSG_ALIGN(r.header.nlmsg_len));
  a->rta_type = type;
  a->rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
  std::memcpy(RTA_DATA(a), data, size);
  r.header.nlmsg_len = NLMSG_ALIGN(r.header.nlmsg_len) + RTA_ALIGN(a->rta_len);
}

// The fields of one route reply that reachability needs. table starts from the 8-bit rtm_table and
// is replaced by a full RTA_TABLE attribute when present.
struct ParsedRoute {
  rtmsg header{};
  int outInterface = 0;
  bool hasGateway = false;
  std::uint32_t priority = 0;
  std::uint32_t table = 0;
};

ParsedRoute parseRoute(const nlmsghdr* h) {
  ParsedRoute r;
  auto* rt = static_cast<const rtmsg*>(NLMSG_DATA(h));
  r.header = *rt;
  r.table = rt->rtm_table;
  int len = static_cast<int>(RTM_PAYLOAD(h));
  for (auto* a = RTM_RTA(rt); RTA_OK(a, len); a = RTA_NEXT(a, len)) {
    switch (a->rta_type) {
      case RTA_OIF:
        r.outInterface = *static_cast<const int*>(RTA_DATA(a));
        break;
      case RTA_GATEWAY:
      case RTA_VIA:
        r.hasGateway = true;
        break;
      case RTA_PRIORITY:
        r.priority = *static_cast<const std::uint32_t*>(RTA_DATA(a));
        break;
      case RTA_TABLE:
        r.table = *static_cast<const std::uint32_t*>(RTA_DATA(a));
        break;
      case RTA_MULTIPATH: {
        // Several next hops: the first one stands for the route.
        auto* nh = static_cast<const rtnexthop*>(RTA_DATA(a));
        // Consulted only while no outgoing interface has been seen, though a later RTA_OIF still
        // overwrites it.
        if (RTA_PAYLOAD(a) >= sizeof(rtnexthop) && r.outInterface == 0) {
          r.outInterface = nh->rtnh_ifindex;
          // The next hop's own attribute space is its length minus the rtnexthop header.
          int nlen = static_cast<int>(nh->rtnh_len) - static_cast<int>(sizeof(rtnexthop));
          for (auto* na = reinterpret_cast<const rtattr*>(RTNH_DATA(nh)); RTA_OK(na, nlen);
               na = RTA_NEXT(na, nlen)) {
            if (na->rta_type == RTA_GATEWAY || na->rta_type == RTA_VIA) r.hasGateway = true;
          }
        }
        break;
      }
      default:
        break;
    }
  }
  return r;
}

// True only for an existing link that is both up and running; any lookup error counts as unusable.
bool linkUsable(int index) {
  Link link;
  if (linkByIndex(index, &link) != 0 || !link.found) return false;
  return (link.flags & IFF_UP) && (link.flags & IFF_RUNNING);
}

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

// Asks the kernel which route it would take to destination, as a single lookup rather than a dump.
// A nonzero IPv6 scope id is sent as RTA_OIF, so link-local addresses are looked up on their
// interface.
int routeTo(const sockaddr* destination, Route* out) {
  *out = Route{};
  Request<rtmsg> r{};
  r.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
  r.header.nlmsg_type = RTM_GETROUTE;
  r.header.nlmsg_flags = NLM_F_REQUEST;
  r.body.rtm_family = static_cast<unsigned char>(destination->sa_family);
  if (destination->sa_family == AF_INET) {
    const auto& a = reinterpret_cast<const sockaddr_in*>(destination)->sin_addr;
    r.body.rtm_dst_len = 32;
    addAttribute(r, RTA_DST, &a, sizeof a);
  } else if (destination->sa_family == AF_INET6) {
    const auto* a6 = reinterpret_cast<const sockaddr_in6*>(destination);
    r.body.rtm_dst_len = 128;
    addAttribute(r, RTA_DST, &a6->sin6_addr, sizeof a6->sin6_addr);
    if (a6->sin6_scope_id != 0) {
      int oif = static_cast<int>(a6->sin6_scope_id);
      addAttribute(r, RTA_OIF, &oif, sizeof oif);
    }
  } else {
    return EAFNOSUPPORT;
  }
  ParsedRoute found;
  bool any = false;
  int err = transact(&r.header, [&](const nlmsghdr* h) {
    if (h->nlmsg_type != RTM_NEWROUTE) return;
    found = parseRoute(h);
    any = true;
  });
  // The kernel answers "no route" with an error; that is an answer here.
  if (err == ENETUNREACH || err == EHOSTUNREACH || err == ENODEV || err == EINVAL ||
      err == EACCES || err == EPERM || err == ENETDOWN) {
    // These errors leave *out empty, so the caller sees found false with success.
    return 0;
  }
  if (err != 0) return err;
  if (!any) return 0;
  out->type = found.header.rtm_type;
  out->outInterface = found.outInterface;
  out->hasGateway = found.hasGateway;
  // Only unicast or local routes with a known outgoing interface count, so an unreachable or
  // blackhole route gives found false.
  out->found = (out->type == RTN_UNICAST || out->type == RTN_LOCAL) && out->outInterface > 0;
  return 0;
}

// Dumps the IPv4 and IPv6 tables and keeps main-table unicast default routes with prefix length 0.
// It picks the one with the lowest priority whose link is usable, and on equal priority prefers
// preferredFamily, then the first seen. Example: IPv4 at priority 100 and IPv6 at priority 600
// picks IPv4 whatever the preferred family.
int defaultRoute(int preferredFamily, Route* out) {
  *out = Route{};
  std::vector<ParsedRoute> candidates;
  for (int family : {AF_INET, AF_INET6}) {
    Request<rtmsg> r{};
    r.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    r.header.nlmsg_type = RTM_GETROUTE;
    r.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    r.body.rtm_family = static_cast<unsigned char>(family);
    int err = transact(&r.header, [&](const nlmsghdr* h) {
      if (h->nlmsg_type != RTM_NEWROUTE) return;
      ParsedRoute p = parseRoute(h);
      // A kernel without IPv6 answers the IPv6 dump with every family's routes.
      if (p.header.rtm_family == family && p.header.rtm_dst_len == 0 &&
          p.header.rtm_type == RTN_UNICAST && p.table == RT_TABLE_MAIN && p.outInterface > 0) {
        candidates.push_back(p);
      }
    });
    if (err == EAFNOSUPPORT) continue;  // IPv6 switched off in the kernel
    if (err != 0) return err;
  }
  const ParsedRoute* best = nullptr;
  auto better = [&](const ParsedRoute& c) {
    if (!best) return true;
    if (c.priority != best->priority) return c.priority < best->priority;
    return c.header.rtm_family == preferredFamily && best->header.rtm_family != preferredFamily;
  };
  for (const auto& c : candidates) {
    // linkUsable is only asked about candidates that would win, which saves link requests.
    if (better(c) && linkUsable(c.outInterface)) best = &c;
  }
  if (!best) return 0;
  out->found = true;
  out->type = RTN_UNICAST;
  out->outInterface = best->outInterface;
  out->hasGateway = best->hasGateway;
  return 0;
}

// Reads the flags, name and link kind (IFLA_INFO_KIND inside IFLA_LINKINFO) of one interface
// index. strnlen keeps each string within its attribute even without a terminating NUL.
int linkByIndex(int index, Link* out) {
  *out = Link{};
  Request<ifinfomsg> r{};
  r.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifinfomsg));
  r.header.nlmsg_type = RTM_GETLINK;
  r.header.nlmsg_flags = NLM_F_REQUEST;
  r.body.ifi_family = AF_UNSPEC;
  r.body.ifi_index = index;
  int err = transact(&r.header, [&](const nlmsghdr* h) {
    if (h->nlmsg_type != RTM_NEWLINK) return;
    auto* ifi = static_cast<const ifinfomsg*>(NLMSG_DATA(h));
    out->found = true;
    out->flags = ifi->ifi_flags;
    int len = static_cast<int>(IFLA_PAYLOAD(h));
    for (auto* a = IFLA_RTA(ifi); RTA_OK(a, len); a = RTA_NEXT(a, len)) {
      if (a->rta_type == IFLA_IFNAME) {
        out->name.assign(static_cast<const char*>(RTA_DATA(a)),
                         strnlen(static_cast<const char*>(RTA_DATA(a)), RTA_PAYLOAD(a)));
      } else if (a->rta_type == IFLA_LINKINFO) {
        int ilen = static_cast<int>(RTA_PAYLOAD(a));
        for (auto* i = static_cast<const rtattr*>(RTA_DATA(a)); RTA_OK(i, ilen);
             i = RTA_NEXT(i, ilen)) {
          if (i->rta_type == IFLA_INFO_KIND) {
            out->kind.assign(static_cast<const char*>(RTA_DATA(i)),
                             strnlen(static_cast<const char*>(RTA_DATA(i)), RTA_PAYLOAD(i)));
          }
        }
      }
    }
  });
  if (err == ENODEV) return 0;  // gone meanwhile
  return err;
}

// A link counts as WWAN by its kind, by a name prefix, or by a DEVTYPE=wwan line in its sysfs
// uevent file; a missing file reads as no lines.
bool isWwan(const Link& link) {
  if (link.kind == "wwan") return true;
  if (startsWith(link.name, "wwan") || startsWith(link.name, "rmnet") ||
      startsWith(link.name, "ccmni")) {
    return true;
  }
  // A name containing a slash is refused, so the path names one entry directly below
  // /sys/class/net.
  if (link.name.empty() || link.name.find('/') != std::string::npos) return false;
  std::ifstream uevent("/sys/class/net/" + link.name + "/uevent");
  std::string line;
  while (std::getline(uevent, line)) {
    if (line == "DEVTYPE=wwan") return true;
  }
  return false;
}

// Gives flags 0, not an error, when there is no route or the outgoing link is not up and running.
int flagsForAddress(const sockaddr* destination, ReachabilityFlags* flags) {
  *flags = 0;
  Route route;
  int err = 0;
  bool unspecified = false;
  if (destination->sa_family == AF_INET) {
    unspecified = reinterpret_cast<const sockaddr_in*>(destination)->sin_addr.s_addr == INADDR_ANY;
  } else if (destination->sa_family == AF_INET6) {
    unspecified =
        IN6_IS_ADDR_UNSPECIFIED(&reinterpret_cast<const sockaddr_in6*>(destination)->sin6_addr);
  }
  // The unspecified address stands for the device's own routing status, which
  // an IPv6-only network (many mobile networks) reaches as well as an IPv4 one.
  err = unspecified ? defaultRoute(destination->sa_family, &route) : routeTo(destination, &route);
  if (err != 0) return err;
  if (!route.found) return 0;
  Link link;
  err = linkByIndex(route.outInterface, &link);
  if (err != 0) return err;
  if (!link.found || !(link.flags & IFF_UP) || !(link.flags & IFF_RUNNING)) return 0;
  ReachabilityFlags f = kReachabilityFlagsReachable;
  // A local route means the address belongs to this device: local and direct, with no WWAN or
  // transient checks.
  if (route.type == RTN_LOCAL) {
    f |= kReachabilityFlagsIsLocalAddress | kReachabilityFlagsIsDirect;
  } else {
    // Without a gateway, the destination is on the outgoing link itself.
    if (!route.hasGateway) f |= kReachabilityFlagsIsDirect;
    if (link.flags & IFF_POINTOPOINT) f |= kReachabilityFlagsTransientConnection;
    if (isWwan(link)) f |= kReachabilityFlagsIsWWAN;
  }
  *flags = f;
  return 0;
}

// Returns a nonblocking socket subscribed to link, address and route change groups, or a negated
// errno. The 1 MiB receive buffer makes overflows rarer, and a failure to set it is ignored.
int openEventSocket() {
  int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (fd < 0) return -errno;
  int size = 1 << 20;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  local.nl_groups =
      RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) < 0) {
    int err = errno;
    ::close(fd);
    return -err;
  }
  return fd;
}

// Reads and discards messages until the socket is empty. The content is not parsed, since only
// whether something arrived matters.
bool drainEventSocket(int fd) {
  bool any = false;
  alignas(nlmsghdr) std::array<char, 32768> buffer{};
  for (;;) {
    ssize_t n = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (n > 0) {
      any = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // ENOBUFS: the kernel dropped events; everything must be looked at again.
    if (n < 0 && errno == ENOBUFS) {
      any = true;
      continue;
    }
    // EAGAIN, any other error or a zero-length read ends the drain.
    return any;
  }
}

}  // namespace brennix::sc::detail
