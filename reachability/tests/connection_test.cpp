// The pure parts of the monitor: flags to connection kind, the flag text, the
// description texts, the exported names and version.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <unordered_set>

#include "reachability/Reachability.h"
#include "systemconfiguration/testing.h"

namespace brennix {
namespace {

using namespace sc;

NetworkReachabilityRef loopbackTarget() {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return networkReachabilityCreateWithAddress(reinterpret_cast<const sockaddr*>(&a));
}

// One table row: the pinned flags, the monitor's allowsCellularConnection setting, and the one
// connection kind that every accessor must agree on.
struct ConnectionCase {
  ReachabilityFlags flags;
  bool allowsCellular;
  Connection::Value expected;
};

class ConnectionFromFlags : public ::testing::TestWithParam<ConnectionCase> {};

// Every accessor (connection, currentReachabilityStatus, the three isReachable predicates and the
// string) is checked against the same expected kind. A change to how flags reduce to a kind must
// therefore keep them all consistent.
TEST_P(ConnectionFromFlags, ReducesFlagsToTheConnectionKind) {
  const auto& c = GetParam();
  auto target = loopbackTarget();
  testing::setFlags(target, c.flags);
  auto monitor = Reachability::create(target);
  monitor->allowsCellularConnection = c.allowsCellular;
  EXPECT_EQ(monitor->connection(), c.expected) << "flags 0x" << std::hex << c.flags;
  EXPECT_EQ(monitor->currentReachabilityStatus(), c.expected);
  EXPECT_EQ(monitor->isReachable(), c.expected != Connection::unavailable);
  EXPECT_EQ(monitor->isReachableViaWiFi(), c.expected == Connection::wifi);
  EXPECT_EQ(monitor->isReachableViaWWAN(), c.expected == Connection::cellular);
  EXPECT_EQ(monitor->currentReachabilityString(), Connection(c.expected).description());
}

// Short aliases so that rows read as flag combinations. The hex notes on the rows are the summed
// bits, e.g. R | REQ | TRAFFIC is 0x2 | 0x4 | 0x8 = 0xE.
constexpr ReachabilityFlags R = kReachabilityFlagsReachable;
constexpr ReachabilityFlags W = kReachabilityFlagsIsWWAN;
constexpr ReachabilityFlags REQ = kReachabilityFlagsConnectionRequired;
constexpr ReachabilityFlags TRAFFIC = kReachabilityFlagsConnectionOnTraffic;
constexpr ReachabilityFlags DEMAND = kReachabilityFlagsConnectionOnDemand;
constexpr ReachabilityFlags INTERV = kReachabilityFlagsInterventionRequired;

// The rows encode this reduction. Without R the result is unavailable. With W it is cellular only
// when cellular is allowed. Otherwise, connection-required makes it unavailable unless on-traffic
// or on-demand is set without intervention. Example: 0x1E holds R, REQ, TRAFFIC and INTERV, so it
// is unavailable.
INSTANTIATE_TEST_SUITE_P(
    Table, ConnectionFromFlags,
    ::testing::Values(
        ConnectionCase{0, true, Connection::unavailable},
        ConnectionCase{R, true, Connection::wifi},                                  // 0x2
        ConnectionCase{R | REQ, true, Connection::unavailable},                     // 0x6
        ConnectionCase{R | REQ | TRAFFIC, true, Connection::wifi},                  // 0xE
        ConnectionCase{R | REQ | TRAFFIC | INTERV, true, Connection::unavailable},  // 0x1E
        ConnectionCase{R | REQ | DEMAND, true, Connection::wifi},
        ConnectionCase{R | REQ | DEMAND | INTERV, true, Connection::unavailable},
        ConnectionCase{R | INTERV, true, Connection::wifi},  // not required: intervention moot
        ConnectionCase{R | W, true, Connection::cellular},
        ConnectionCase{R | W, false, Connection::unavailable},
        // With the cellular bit the other bits are not looked at.
        ConnectionCase{R | W | REQ, true, Connection::cellular},
        ConnectionCase{W, true, Connection::unavailable},
        ConnectionCase{R | kReachabilityFlagsIsLocalAddress | kReachabilityFlagsIsDirect, true,
                       Connection::wifi},
        ConnectionCase{kReachabilityFlagsIsDirect, true, Connection::unavailable}));

// Pairs pinned flags with the fixed-width text expected from both the monitor and describeFlags.
struct DescriptionCase {
  ReachabilityFlags flags;
  const char* text;
};

class FlagDescription : public ::testing::TestWithParam<DescriptionCase> {};

// A fresh monitor has read no flags yet, so it first describes itself as "unavailable flags". Only
// the connection() call fills the flags in, after which the monitor's text must match
// describeFlags exactly.
TEST_P(FlagDescription, WritesOneCharacterPerFlag) {
  auto target = loopbackTarget();
  testing::setFlags(target, GetParam().flags);
  auto monitor = Reachability::create(target);
  EXPECT_EQ(monitor->description(), "unavailable flags");
  monitor->connection();  // reads the flags
  EXPECT_EQ(monitor->description(), GetParam().text);
  EXPECT_EQ(describeFlags(GetParam().flags), GetParam().text);
}

// Layout: W and R, a space, then c t i C D l d. Each position shows its letter when its bit is set
// and '-' otherwise. 0x7003F fills all nine lettered positions, while 0x100 has no letter, so R |
// 0x100 prints as R alone.
INSTANTIATE_TEST_SUITE_P(
    Table, FlagDescription,
    ::testing::Values(DescriptionCase{0, "-- -------"}, DescriptionCase{R, "-R -------"},
                      DescriptionCase{W | R | kReachabilityFlagsTransientConnection, "WR -t-----"},
                      DescriptionCase{REQ, "-- c------"}, DescriptionCase{INTERV, "-- --i----"},
                      DescriptionCase{TRAFFIC, "-- ---C---"}, DescriptionCase{DEMAND, "-- ----D--"},
                      DescriptionCase{kReachabilityFlagsIsLocalAddress, "-- -----l-"},
                      DescriptionCase{kReachabilityFlagsIsDirect, "-- ------d"},
                      DescriptionCase{0x7003F, "WR ctiCDld"},
                      // Bits without a letter leave the text alone.
                      DescriptionCase{R | 0x100, "-R -------"}));

// The raw values 0, 1 and 2 of Connection line up with NetworkStatus's integer values and share
// the same texts. none compares and hashes as unavailable, so a set built from three names holds
// two kinds.
TEST(ConnectionKinds, ValuesDescriptionsAndSynonym) {
  struct Row {
    Connection c;
    int value;
    const char* text;
    NetworkStatus status;
  };
  for (const Row& row :
       {Row{Connection::unavailable, 0, "No Connection", NetworkStatus::notReachable},
        Row{Connection::wifi, 1, "WiFi", NetworkStatus::reachableViaWiFi},
        Row{Connection::cellular, 2, "Cellular", NetworkStatus::reachableViaWWAN}}) {
    EXPECT_EQ(row.c.rawValue(), row.value);
    EXPECT_EQ(row.c.description(), row.text);
    EXPECT_EQ(description(row.c), row.text);
    EXPECT_EQ(static_cast<int>(row.status), row.value);
    EXPECT_EQ(description(row.status), row.text);
  }
  EXPECT_EQ(Connection(Connection::none), Connection::unavailable);
  EXPECT_NE(Connection(Connection::wifi), Connection::cellular);
  std::unordered_set<Connection> kinds{Connection::none, Connection::unavailable, Connection::wifi};
  EXPECT_EQ(kinds.size(), 2u);
}

// Pins the exported version number, the exact what-string form of the version text, and both
// spellings of the change notification's name.
TEST(ReachabilityExports, VersionAndNotificationNames) {
  EXPECT_EQ(ReachabilityPelloraVersionNumber, 1.0);
  EXPECT_STREQ(reinterpret_cast<const char*>(ReachabilityPelloraVersionString),
               "@(#)PROGRAM:ReachabilityPellora  PROJECT:ReachabilityPellora-1\n");
  EXPECT_EQ(ReachabilityNotification::reachabilityChanged, "reachabilityChanged");
  EXPECT_EQ(ReachabilityChangedNotification, "ReachabilityChangedNotification");
}

// A new monitor starts with no handlers, WWAN and cellular allowed, the default notification
// center, a stopped notifier and no flags read. Its own serial queue takes the given quality of
// service and a label beginning with "com.brennix.".
TEST(ReachabilityFields, InitialValues) {
  auto target = loopbackTarget();
  auto notifications = SerialQueue::create("test.notifications");
  auto monitor = Reachability::create(target, QualityOfService::utility, nullptr, notifications);
  EXPECT_FALSE(monitor->whenReachable);
  EXPECT_FALSE(monitor->whenUnreachable);
  EXPECT_TRUE(monitor->reachableOnWWAN);
  EXPECT_TRUE(monitor->allowsCellularConnection);
  EXPECT_EQ(monitor->notificationCenter, &NotificationCenter::defaultCenter());
  EXPECT_FALSE(monitor->notifierRunning());
  EXPECT_EQ(monitor->reachabilityRef(), target);
  EXPECT_EQ(monitor->notificationQueue(), notifications);
  EXPECT_FALSE(monitor->flags().has_value());
  ASSERT_TRUE(monitor->reachabilitySerialQueue());
  EXPECT_EQ(monitor->reachabilitySerialQueue()->qualityOfService(), QualityOfService::utility);
  EXPECT_EQ(monitor->reachabilitySerialQueue()->label().rfind("com.brennix.", 0), 0u);
}

// A passed target queue becomes the target of the monitor's serial queue. Because startNotifier
// reports before returning, onTarget can be checked straight after the call.
TEST(ReachabilityFields, SerialQueueTargetsTheGivenQueue) {
  auto target = SerialQueue::create("test.target");
  auto monitor = Reachability::create(loopbackTarget(), QualityOfService::background, target);
  EXPECT_EQ(monitor->reachabilitySerialQueue()->target(), target);
  bool onTarget = false;
  monitor->whenReachable = [&](Reachability&) { onTarget = target->isCurrent(); };
  monitor->startNotifier();
  EXPECT_TRUE(onTarget);
}

}  // namespace
}  // namespace brennix
