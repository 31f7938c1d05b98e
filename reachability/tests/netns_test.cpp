// The monitor against the real kernel: links, addresses and routes changed in a
// network namespace that each test makes and removes. No traffic is sent.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "reachability/Reachability.h"
#include "tests/netns.h"

namespace brennix {
namespace {

using namespace std::chrono_literals;

// The connections a monitor reported, in order.
struct Reports {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<Connection> seen;

  void attach(Reachability& m) {
    auto record = [this](Reachability& r) {
      std::lock_guard lock(mutex);
      seen.push_back(r.connection());
      cv.notify_all();
    };
    m.whenReachable = record;
    m.whenUnreachable = record;
  }
  // Waits for the report number `n` (counting from 1) and returns it.
  Connection waitFor(std::size_t n) {
    std::unique_lock lock(mutex);
    if (!cv.wait_for(lock, 20s, [&] { return seen.size() >= n; })) {
      ADD_FAILURE() << "report " << n << " never came (" << seen.size() << " so far)";
      return Connection::none;
    }
    return seen[n - 1];
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return seen.size();
  }
};

class Namespace : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = testing::NetNamespace::unavailableReason(); !why.empty()) {
      GTEST_SKIP() << why;
    }
  }

  // A namespace with a veth pair: `link` carries 10.200.0.2/24 and a default
  // route through 10.200.0.1 (an address nobody owns: nothing is ever sent),
  // its peer "peer0" has no address.
  void build(const std::string& link = "veth0") {
    ns = std::make_unique<testing::NetNamespace>();
    ns->ip({"link", "add", link, "type", "veth", "peer", "name", "peer0"});
    ns->ip({"addr", "add", "10.200.0.2/24", "dev", link});
    ns->ip({"link", "set", link, "up"});
    ns->ip({"link", "set", "peer0", "up"});
    ns->ip({"route", "add", "default", "via", "10.200.0.1", "dev", link});
  }

  // Reports that come after all of `reports` so far would show a repeat; give
  // the kernel's later events (if any) time to arrive first.
  static void expectNoMoreThan(Reports& reports, std::size_t n) {
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(reports.count(), n);
  }

  std::unique_ptr<testing::NetNamespace> ns;
};

TEST_F(Namespace, DefaultRouteFollowsLinkAndRouteChanges) {
  build();
  ns->enter();
  auto monitor = Reachability::create();
  Reports reports;
  reports.attach(*monitor);
  monitor->startNotifier();
  EXPECT_EQ(reports.waitFor(1), Connection::wifi);
  EXPECT_EQ(monitor->description(), "-R -------");  // through a gateway: not direct

  ns->ip({"link", "set", "peer0", "down"});  // the link loses its carrier
  EXPECT_EQ(reports.waitFor(2), Connection::unavailable);
  EXPECT_EQ(monitor->description(), "-- -------");
  expectNoMoreThan(reports, 2);

  ns->ip({"link", "set", "peer0", "up"});
  EXPECT_EQ(reports.waitFor(3), Connection::wifi);

  ns->ip({"route", "del", "default"});
  EXPECT_EQ(reports.waitFor(4), Connection::unavailable);
  expectNoMoreThan(reports, 4);

  ns->ip({"route", "add", "default", "via", "10.200.0.1", "dev", "veth0"});
  EXPECT_EQ(reports.waitFor(5), Connection::wifi);

  ns->ip({"link", "set", "veth0", "down"});  // the kernel drops the route with it
  EXPECT_EQ(reports.waitFor(6), Connection::unavailable);

  monitor->stopNotifier();
  ns->ip({"link", "set", "veth0", "up"});
  ns->ip({"route", "add", "default", "via", "10.200.0.1", "dev", "veth0"});
  expectNoMoreThan(reports, 6);  // stopped: no more callbacks
}

TEST_F(Namespace, WwanLinkIsCellular) {
  build("wwan0");
  ns->enter();
  auto monitor = Reachability::create();
  Reports reports;
  reports.attach(*monitor);
  monitor->startNotifier();
  EXPECT_EQ(reports.waitFor(1), Connection::cellular);
  EXPECT_EQ(monitor->description(), "WR -------");
  EXPECT_TRUE(monitor->isReachableViaWWAN());

  monitor->allowsCellularConnection = false;
  EXPECT_EQ(monitor->connection(), Connection::unavailable);
  EXPECT_FALSE(monitor->isReachable());

  ns->ip({"link", "set", "peer0", "down"});
  EXPECT_EQ(reports.waitFor(2), Connection::unavailable);
  EXPECT_EQ(monitor->description(), "-- -------");
}

TEST_F(Namespace, PointToPointLinkIsTransientAndItsRemovalIsReported) {
  ns = std::make_unique<testing::NetNamespace>();
  ns->enter();
  // A tun device lives while its descriptor is open (it then has a carrier)
  // and is removed with its routes when the descriptor closes.
  int tun = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
  if (tun < 0) GTEST_SKIP() << "no /dev/net/tun: " << std::strerror(errno);
  ifreq request{};
  request.ifr_flags = IFF_TUN | IFF_NO_PI;
  std::strncpy(request.ifr_name, "tun0", IFNAMSIZ - 1);
  ASSERT_EQ(::ioctl(tun, TUNSETIFF, &request), 0) << std::strerror(errno);
  ns->ip({"addr", "add", "10.210.0.2/24", "dev", "tun0"});
  ns->ip({"link", "set", "tun0", "up"});
  ns->ip({"route", "add", "default", "dev", "tun0"});

  auto monitor = Reachability::create();
  Reports reports;
  reports.attach(*monitor);
  monitor->startNotifier();
  EXPECT_EQ(reports.waitFor(1), Connection::wifi);
  EXPECT_EQ(monitor->description(), "-R -t----d");  // no gateway: direct

  ::close(tun);
  EXPECT_EQ(reports.waitFor(2), Connection::unavailable);
  EXPECT_EQ(monitor->description(), "-- -------");
}

TEST_F(Namespace, AddressTargetsSeeTheirOwnRoute) {
  build();
  ns->ip({"route", "del", "default"});
  ns->enter();
  struct Case {
    const char* address;
    const char* flags;
  };
  for (const Case& c : {Case{"10.200.0.2", "-R -----ld"},    // our own address
                        Case{"10.200.0.77", "-R ------d"},   // on the link
                        Case{"192.0.2.1", "-- -------"}}) {  // no route
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ASSERT_EQ(inet_pton(AF_INET, c.address, &a.sin_addr), 1);
    auto monitor = Reachability::create(
        sc::networkReachabilityCreateWithAddress(reinterpret_cast<const sockaddr*>(&a)));
    monitor->connection();
    EXPECT_EQ(monitor->description(), c.flags) << c.address;
  }
}

// The default-route monitor (0.0.0.0) and a target on the IPv6 unspecified
// address (::) both stand for the device's general routing status, whichever
// family carries it.
class DefaultRouteFamilies : public Namespace {
 protected:
  // veth0 (peer peer0) with an IPv4 and an IPv6 address, both without a
  // default route yet. The IPv6 address skips duplicate-address detection so
  // that it can be used at once.
  void buildDualStack() {
    ns = std::make_unique<testing::NetNamespace>();
    ns->ip({"link", "add", "veth0", "type", "veth", "peer", "name", "peer0"});
    ns->ip({"link", "set", "veth0", "up"});
    ns->ip({"link", "set", "peer0", "up"});
    ns->ip({"addr", "add", "10.200.0.2/24", "dev", "veth0"});
    ns->ip({"-6", "addr", "add", "2001:db8:200::2/64", "dev", "veth0", "nodad"});
  }
  static const std::vector<std::string>& v4Default() {
    static const std::vector<std::string> a{"route", "add", "default", "via", "10.200.0.1"};
    return a;
  }
  static const std::vector<std::string>& v6Default() {
    static const std::vector<std::string> a{"-6",      "route", "add",
                                            "default", "via",   "2001:db8:200::1"};
    return a;
  }

  // Monitors of both spellings of the unspecified address.
  static std::vector<std::pair<std::string, std::shared_ptr<Reachability>>> monitors() {
    sockaddr_in6 any6{};
    any6.sin6_family = AF_INET6;
    return {{"0.0.0.0", Reachability::create()},
            {"::", Reachability::create(sc::networkReachabilityCreateWithAddress(
                       reinterpret_cast<const sockaddr*>(&any6)))}};
  }
};

TEST_F(DefaultRouteFamilies, EitherFamilysDefaultRouteMakesTheDeviceReachable) {
  if (::access("/proc/net/if_inet6", F_OK) != 0) GTEST_SKIP() << "this kernel has no IPv6";
  struct Case {
    const char* name;
    bool v4;
    bool v6;
    const char* flags;  // the same for both monitors
  } cases[] = {
      {"IPv4 only", true, false, "-R -------"},
      {"IPv6 only", false, true, "-R -------"},
      {"both", true, true, "-R -------"},
      {"neither", false, false, "-- -------"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    buildDualStack();
    if (c.v4) ns->ip(v4Default());
    if (c.v6) ns->ip(v6Default());
    ns->enter();
    for (auto& [address, monitor] : monitors()) {
      EXPECT_EQ(monitor->connection() != Connection::unavailable, c.v4 || c.v6) << address;
      EXPECT_EQ(monitor->description(), c.flags) << address;
    }
    ns.reset();
  }
}

TEST_F(DefaultRouteFamilies, TheLowerMetricWinsAcrossFamilies) {
  if (::access("/proc/net/if_inet6", F_OK) != 0) GTEST_SKIP() << "this kernel has no IPv6";
  // IPv4 over a modem with a high metric, IPv6 over the veth link with a low
  // one: the device's traffic leaves over the veth link, and then the other
  // way round.
  struct Case {
    const char* v4Metric;
    const char* v6Metric;
    Connection expected;
    const char* flags;
  } cases[] = {
      {"700", "100", Connection::wifi, "-R -------"},
      {"100", "700", Connection::cellular, "WR -------"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("IPv4 metric ") + c.v4Metric + ", IPv6 metric " + c.v6Metric);
    buildDualStack();
    ns->ip({"link", "add", "wwan0", "type", "veth", "peer", "name", "peer1"});
    ns->ip({"link", "set", "wwan0", "up"});
    ns->ip({"link", "set", "peer1", "up"});
    ns->ip({"addr", "add", "10.201.0.2/24", "dev", "wwan0"});
    ns->ip({"route", "add", "default", "via", "10.201.0.1", "dev", "wwan0", "metric", c.v4Metric});
    ns->ip({"-6", "route", "add", "default", "via", "2001:db8:200::1", "dev", "veth0", "metric",
            c.v6Metric});
    ns->enter();
    for (auto& [address, monitor] : monitors()) {
      EXPECT_EQ(monitor->connection(), c.expected) << address;
      EXPECT_EQ(monitor->description(), c.flags) << address;
    }
    ns.reset();
  }
}

TEST_F(DefaultRouteFamilies, RouteChangesOfEitherFamilyAreFollowed) {
  if (::access("/proc/net/if_inet6", F_OK) != 0) GTEST_SKIP() << "this kernel has no IPv6";
  buildDualStack();
  ns->ip(v4Default());
  ns->ip(v6Default());
  ns->enter();
  auto all = monitors();
  std::vector<std::unique_ptr<Reports>> reports;
  for (auto& [address, monitor] : all) {
    reports.push_back(std::make_unique<Reports>());
    reports.back()->attach(*monitor);
    monitor->startNotifier();
    EXPECT_EQ(reports.back()->waitFor(1), Connection::wifi) << address;
  }

  // The IPv6 route goes while the IPv4 one stays: still reachable, no report.
  ns->ip({"-6", "route", "del", "default"});
  for (std::size_t i = 0; i < all.size(); ++i) {
    expectNoMoreThan(*reports[i], 1);
    EXPECT_EQ(all[i].second->connection(), Connection::wifi) << all[i].first;
  }

  // IPv6 only: the IPv4 route goes after the IPv6 one came back.
  ns->ip(v6Default());
  ns->ip({"route", "del", "default"});
  for (std::size_t i = 0; i < all.size(); ++i) {
    expectNoMoreThan(*reports[i], 1);
    EXPECT_EQ(all[i].second->connection(), Connection::wifi) << all[i].first;
  }

  // The last route goes: unreachable; it comes back: reachable.
  ns->ip({"-6", "route", "del", "default"});
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(reports[i]->waitFor(2), Connection::unavailable) << all[i].first;
  }
  ns->ip(v6Default());
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(reports[i]->waitFor(3), Connection::wifi) << all[i].first;
  }
  for (auto& [address, monitor] : all) monitor->stopNotifier();
}

TEST_F(Namespace, HostNameResolvesThroughTheNamespacesHostsFile) {
  build();
  ns->ip({"route", "del", "default"});
  // Only possible while this process has one thread, as under ctest, which runs
  // each case in a process of its own.
  if (!ns->useOwnHostsFile("10.200.0.1 gateway.reachability.test\n")) {
    GTEST_SKIP() << "run this case in a process of its own (as ctest does)";
  }
  ns->enter();
  auto monitor = Reachability::create(std::string("gateway.reachability.test"));
  Reports reports;
  reports.attach(*monitor);
  monitor->startNotifier();
  // Until the resolver answers the flags are empty; then the on-link address is
  // reached directly.
  Connection first = reports.waitFor(1);
  if (first == Connection::unavailable) {
    EXPECT_EQ(reports.waitFor(2), Connection::wifi);
  } else {
    EXPECT_EQ(first, Connection::wifi);
  }
  std::size_t n = reports.count();
  EXPECT_EQ(monitor->description(), "-R ------d");

  // The name moves to an address without a route; a network change makes the
  // target resolve it again.
  ns->writeHostsFile("192.0.2.1 gateway.reachability.test\n");
  ns->ip({"addr", "add", "10.201.0.2/24", "dev", "veth0"});
  EXPECT_EQ(reports.waitFor(n + 1), Connection::unavailable);
  EXPECT_EQ(monitor->description(), "-- -------");
}

}  // namespace
}  // namespace brennix
