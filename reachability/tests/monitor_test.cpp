// The monitor's reporting rules and failures, driven through the target's test
// seams (pinned flags, reports as the system makes them, injected failures).
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "reachability/Reachability.h"
#include "systemconfiguration/testing.h"

namespace brennix {
namespace {

using namespace sc;
using sc::testing::Operation;

// kWifi is the reachable bit alone. kCell adds the WWAN bit, which the monitor reduces to a
// cellular connection.
constexpr ReachabilityFlags kWifi = kReachabilityFlagsReachable;
constexpr ReachabilityFlags kCell = kReachabilityFlagsReachable | kReachabilityFlagsIsWWAN;

// What a monitor told: callbacks (with the connection each saw) and
// notifications, in order.
struct Log {
  // Guards events, because callbacks and notifications may arrive on the serial queue or a
  // notification queue while the test thread takes snapshots.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> events;

  void add(std::string e) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(e));
    changed.notify_all();
  }
  // Returns a copy made under the lock, so a comparison never races with a later add.
  std::vector<std::string> snapshot() {
    std::lock_guard lock(mutex);
    return events;
  }
};

class MonitorTest : public ::testing::Test {
 protected:
  // Every test starts with a loopback target pinned to kWifi, so a monitor's first read gives WiFi
  // unless the test repins the flags.
  void SetUp() override {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    target = networkReachabilityCreateWithAddress(reinterpret_cast<const sockaddr*>(&a));
    ASSERT_TRUE(target);
    testing::setFlags(target, kWifi);
  }
  // Injected failures are process-wide, so each test clears them. The observer captures this and
  // is removed before the fixture's members are destroyed.
  void TearDown() override {
    testing::clearFailures();
    if (token) center.removeObserver(*token);
  }

  // A monitor whose callbacks and notifications go to `log`.
  std::shared_ptr<Reachability> makeMonitor(
      std::shared_ptr<SerialQueue> notificationQueue = nullptr) {
    // A null target queue leaves the monitor's serial queue without a target.
    auto m = Reachability::create(target, QualityOfService::defaultLevel, nullptr,
                                  std::move(notificationQueue));
    // A private center per fixture keeps each test's notifications apart from the default center
    // and from other tests.
    m->notificationCenter = &center;
    // Logs the connection as the handler sees it at the moment of the callback, so the log records
    // what the monitor held when it reported.
    m->whenReachable = [this](Reachability& r) {
      log.add(std::string("reachable ") + std::string(r.connection().description()));
    };
    m->whenUnreachable = [this](Reachability& r) {
      log.add(std::string("unreachable ") + std::string(r.connection().description()));
    };
    // The notification's object must hold a shared_ptr<Reachability>, otherwise any_cast throws.
    // Comparing it with the raw pointer tells this monitor's posts from any other's.
    token = center.addObserver(std::string(ReachabilityNotification::reachabilityChanged),
                               [this, raw = m.get()](const Notification& n) {
                                 auto sender =
                                     std::any_cast<std::shared_ptr<Reachability>>(n.object);
                                 log.add(sender.get() == raw ? "posted" : "posted by a stranger");
                               });
    return m;
  }

  // Waits until every report queued on `monitor`'s serial queue (and on `extra`)
  // has been handled.
  static void flush(const std::shared_ptr<Reachability>& monitor,
                    const std::shared_ptr<SerialQueue>& extra = nullptr) {
    // An empty sync on a serial queue returns only after every block queued before it has run. The
    // extra queue is synced second, since reports move from the serial queue to it.
    monitor->reachabilitySerialQueue()->sync([] {});
    if (extra) extra->sync([] {});
  }

  NetworkReachabilityRef target;
  NotificationCenter center;
  // Empty until makeMonitor registers the observer, so TearDown removes only a registration that
  // exists.
  std::optional<NotificationCenter::ObserverToken> token;
  Log log;
};

using Events = std::vector<std::string>;

// The first report is made synchronously by startNotifier on the serial queue, and the
// notification is posted after the handler.
TEST_F(MonitorTest, StartReportsOnceOnTheSerialQueueBeforeReturning) {
  auto monitor = makeMonitor();
  bool onSerialQueue = false;
  monitor->whenReachable = [&](Reachability& r) {
    onSerialQueue = r.reachabilitySerialQueue()->isCurrent();
    log.add("reachable");
  };
  monitor->startNotifier();
  EXPECT_EQ(log.snapshot(), (Events{"reachable", "posted"}));  // no waiting needed
  EXPECT_TRUE(onSerialQueue);
  EXPECT_TRUE(monitor->notifierRunning());
  EXPECT_EQ(monitor->flags(), kWifi);

  // A second start while running must add nothing; the flush makes sure no queued report is still
  // pending when the log is counted.
  monitor->startNotifier();  // already running: nothing
  flush(monitor);
  EXPECT_EQ(log.snapshot().size(), 2u);
}

// Starting already reports kWifi, so two more kWifi reports add nothing. Two 0 reports give one
// unreachable, and kCell gives one cellular report. The final text "WR -------" is the text of
// kCell.
TEST_F(MonitorTest, EqualFlagsReportNothingAndChangesReportOnce) {
  auto monitor = makeMonitor();
  monitor->startNotifier();
  ASSERT_TRUE(testing::report(target, kWifi));
  ASSERT_TRUE(testing::report(target, kWifi));
  flush(monitor);
  EXPECT_EQ(log.snapshot(), (Events{"reachable WiFi", "posted"}));

  ASSERT_TRUE(testing::report(target, 0));
  ASSERT_TRUE(testing::report(target, 0));
  ASSERT_TRUE(testing::report(target, kCell));
  flush(monitor);
  EXPECT_EQ(log.snapshot(), (Events{"reachable WiFi", "posted", "unreachable No Connection",
                                    "posted", "reachable Cellular", "posted"}));
  EXPECT_EQ(monitor->description(), "WR -------");
}

// With a notification queue, handlers run there and not on the serial queue, so the test flushes
// both queues before reading the log.
TEST_F(MonitorTest, NotificationQueueGetsCallbacksAndNotifications) {
  auto notifications = SerialQueue::create("test.notifications");
  auto monitor = makeMonitor(notifications);
  std::atomic<bool> onNotificationQueue{false};
  std::atomic<bool> onSerialQueue{true};
  monitor->whenUnreachable = [&](Reachability& r) {
    onNotificationQueue = notifications->isCurrent();
    onSerialQueue = r.reachabilitySerialQueue()->isCurrent();
    log.add("unreachable");
  };
  testing::setFlags(target, 0);
  monitor->startNotifier();
  flush(monitor, notifications);
  EXPECT_EQ(log.snapshot(), (Events{"unreachable", "posted"}));
  EXPECT_TRUE(onNotificationQueue);
  EXPECT_FALSE(onSerialQueue);
}

// With no flags known yet, connection() on a stopped monitor reads them and reports the change.
// The second read finds equal flags and reports nothing.
TEST_F(MonitorTest, ReadingConnectionOnAStoppedMonitorReports) {
  auto monitor = makeMonitor();
  EXPECT_EQ(monitor->connection(), Connection::wifi);
  EXPECT_FALSE(monitor->notifierRunning());
  EXPECT_EQ(log.snapshot(), (Events{"reachable WiFi", "posted"}));
  EXPECT_EQ(monitor->connection(), Connection::wifi);  // known now: no second report
  EXPECT_EQ(log.snapshot().size(), 2u);
}

// Stopping clears the target's callback, so report() returns false. Restarting with unchanged
// flags reports nothing because the last flags are kept. Only after repinning to 0 does a restart
// report unreachable.
TEST_F(MonitorTest, RestartReportsOnlyChangedFlags) {
  auto monitor = makeMonitor();
  monitor->startNotifier();
  monitor->stopNotifier();
  EXPECT_FALSE(monitor->notifierRunning());
  EXPECT_FALSE(testing::report(target, 0)) << "a stopped monitor's target has no callback";
  monitor->startNotifier();
  EXPECT_EQ(log.snapshot().size(), 2u);
  monitor->stopNotifier();
  testing::setFlags(target, 0);
  monitor->startNotifier();
  EXPECT_EQ(log.snapshot(),
            (Events{"reachable WiFi", "posted", "unreachable No Connection", "posted"}));
}

// The held context stands in for one the system keeps during a report. It must not keep the
// monitor alive. After release it describes as "nil" and invoking it calls no handler. The ended
// monitor must also have cleared the target's callback.
TEST_F(MonitorTest, ReleasedMonitorGetsNoCallbacksAndDescribesAsNil) {
  auto monitor = makeMonitor();
  monitor->startNotifier();
  auto held = testing::holdContext(target);
  ASSERT_TRUE(held);
  EXPECT_EQ(held->describe(), "-R -------");
  std::weak_ptr<Reachability> weak = monitor;
  monitor.reset();
  EXPECT_TRUE(weak.expired()) << "the system side must not keep the monitor alive";
  EXPECT_EQ(held->describe(), "nil");
  held->invoke(0);
  EXPECT_EQ(log.snapshot().size(), 2u);
  EXPECT_FALSE(testing::holdContext(target)) << "the ended monitor left its callback set";
}

// The target's description carries both its address and the text of the monitor's flags, reached
// through the context.
TEST_F(MonitorTest, TargetDescriptionNamesTheMonitor) {
  auto monitor = makeMonitor();
  monitor->startNotifier();
  auto text = networkReachabilityCopyDescription(target);
  EXPECT_NE(text.find("127.0.0.1"), std::string::npos) << text;
  EXPECT_NE(text.find("context -R -------"), std::string::npos) << text;
}

// The handler drops the last strong reference from inside its own callback on the notification
// queue. Syncing the serial queue and then the notification queue lets the report finish before
// expiry is checked.
TEST_F(MonitorTest, MonitorDroppedInsideItsOwnCallbackEndsCleanly) {
  auto notifications = SerialQueue::create("test.notifications");
  auto holder = makeMonitor(notifications);
  std::weak_ptr<Reachability> weak = holder;
  holder->whenUnreachable = [&](Reachability&) { holder.reset(); };
  auto serial = holder->reachabilitySerialQueue();
  holder->startNotifier();
  ASSERT_TRUE(testing::report(target, 0));
  serial->sync([] {});
  notifications->sync([] {});
  EXPECT_TRUE(weak.expired());
}

// A reporter thread alternates 0 and kWifi every 50 µs while the monitor starts and stops 50 times
// and is then released. The first start alone reports once, so seen is at least 1. A later report
// plus a 20 ms wait must not raise the count.
TEST_F(MonitorTest, StoppingWhileReportsArriveNeverCallsAfterTheEnd) {
  auto monitor = makeMonitor();
  std::atomic<int> calls{0};
  monitor->whenReachable = [&](Reachability&) { ++calls; };
  monitor->whenUnreachable = [&](Reachability&) { ++calls; };
  std::atomic<bool> done{false};
  std::thread reporter([&] {
    // Paced, so that the queue is not flooded faster than it can drain.
    for (int i = 0; !done; ++i) {
      testing::report(target, (i % 2) ? kWifi : 0);
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  for (int i = 0; i < 50; ++i) {
    monitor->startNotifier();
    monitor->stopNotifier();
  }
  std::weak_ptr<Reachability> weak = monitor;
  monitor.reset();
  done = true;
  reporter.join();
  EXPECT_TRUE(weak.expired());
  int seen = calls.load();
  EXPECT_GT(seen, 0);
  testing::report(target, kWifi);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(calls.load(), seen);
}

// --- failures ------------------------------------------------------------------

struct StartFailure {
  // The operation made to fail once, and the error kind startNotifier must throw for it.
  Operation op;
  ReachabilityError::Kind kind;
};

class StartFailures : public MonitorTest, public ::testing::WithParamInterface<StartFailure> {};

// Code 4321 is injected into one operation. startNotifier must throw that kind with that code, and
// leave no callback, no dispatch queue, no report and no flags. The injected failure is used up,
// so the next start succeeds normally.
TEST_P(StartFailures, LeaveTheMonitorStoppedWithTheSystemsCode) {
  auto monitor = makeMonitor();
  testing::failNext(GetParam().op, 4321);
  try {
    monitor->startNotifier();
    FAIL() << "startNotifier did not throw";
  } catch (const ReachabilityError& e) {
    EXPECT_EQ(e.kind(), GetParam().kind);
    EXPECT_EQ(e.errorCode(), 4321) << "the code must survive the stop that runs before it is read";
    EXPECT_NE(std::string(e.what()).find("4321"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(monitor->notifierRunning());
  EXPECT_FALSE(testing::holdContext(target)) << "callback left set after a failed start";
  EXPECT_FALSE(testing::report(target, 0)) << "dispatch queue left set after a failed start";
  EXPECT_TRUE(log.snapshot().empty());
  EXPECT_FALSE(monitor->flags().has_value());

  monitor->startNotifier();  // the failure was a one-off: a second start works
  EXPECT_TRUE(monitor->notifierRunning());
  EXPECT_EQ(log.snapshot(), (Events{"reachable WiFi", "posted"}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, StartFailures,
    ::testing::Values(
        StartFailure{Operation::setCallback, ReachabilityError::Kind::unableToSetCallback},
        StartFailure{Operation::setDispatchQueue,
                     ReachabilityError::Kind::unableToSetDispatchQueue},
        StartFailure{Operation::getFlags, ReachabilityError::Kind::unableToGetFlags}));

// Inside connection() a failed flag read is not thrown: the result is unavailable, the flags stay
// empty and nothing is reported.
TEST_F(MonitorTest, FailedReadingInsideConnectionIsSwallowed) {
  auto monitor = makeMonitor();
  testing::failNext(Operation::getFlags, 77);
  EXPECT_EQ(monitor->connection(), Connection::unavailable);
  EXPECT_FALSE(monitor->flags().has_value());
  EXPECT_EQ(monitor->description(), "unavailable flags");
  EXPECT_TRUE(log.snapshot().empty());
}

// A failed host-name create carries the name and the injected code, but no address. An empty name
// is refused with kStatusInvalidArgument, and the message quotes the empty name.
TEST(ReachabilityCreate, HostnameFailuresCarryTheNameAndCode) {
  testing::failNext(Operation::createWithName, 99);
  try {
    Reachability::create("example.test");  // a plain C string picks the host name
    FAIL() << "no error";
  } catch (const ReachabilityError& e) {
    EXPECT_EQ(e.kind(), ReachabilityError::Kind::failedToCreateWithHostname);
    EXPECT_EQ(e.hostname(), "example.test");
    EXPECT_EQ(e.errorCode(), 99);
    EXPECT_FALSE(e.address());
  }
  try {
    Reachability::create(std::string());
    FAIL() << "an empty host name was accepted";
  } catch (const ReachabilityError& e) {
    EXPECT_EQ(e.kind(), ReachabilityError::Kind::failedToCreateWithHostname);
    EXPECT_EQ(e.errorCode(), kStatusInvalidArgument);
    EXPECT_NE(std::string(e.what()).find("host name \"\""), std::string::npos) << e.what();
  }
}

TEST(ReachabilityCreate, DefaultRouteFailureCarriesTheZeroAddress) {
  testing::failNext(Operation::createWithAddress, 1234);
  try {
    Reachability::create();
    FAIL() << "no error";
  } catch (const ReachabilityError& e) {
    EXPECT_EQ(e.kind(), ReachabilityError::Kind::failedToCreateWithAddress);
    EXPECT_EQ(e.errorCode(), 1234);
    ASSERT_TRUE(e.address());
    EXPECT_EQ(e.address()->sin_family, AF_INET);
    EXPECT_EQ(e.address()->sin_addr.s_addr, INADDR_ANY);
    EXPECT_EQ(e.address()->sin_port, 0);
    EXPECT_FALSE(e.hostname());
  }
  EXPECT_NO_THROW(Reachability::create());
}

}  // namespace
}  // namespace brennix
