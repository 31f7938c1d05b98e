// ReachabilityPellora: tells an app whether the network can be reached, and over
// which kind of link, and reports every change.
//
//   auto monitor = brennix::Reachability::create();        // the default route
//   monitor->whenReachable = [](brennix::Reachability& r) { use(r.connection()); };
//   monitor->whenUnreachable = [](brennix::Reachability&) { showOffline(); };
//   monitor->startNotifier();                               // reports once at once
//
// A monitor is always owned by a std::shared_ptr (the create functions return
// one); the system side only ever holds a weak reference to it.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "brennix/notification_center.h"
#include "brennix/serial_queue.h"
#include "reachability/systemconfiguration/network_reachability.h"

extern "C" {
// 1.0
extern const double ReachabilityPelloraVersionNumber;
// "@(#)PROGRAM:ReachabilityPellora  PROJECT:ReachabilityPellora-1\n"
extern const unsigned char ReachabilityPelloraVersionString[];
}

namespace brennix {

// The kind of link the network is reached over. Behaves like an enumeration
// (`Connection::wifi`), and adds `none`, a second name for `unavailable`.
class Connection {
 public:
  enum Value : int { unavailable = 0, wifi = 1, cellular = 2 };
  static constexpr Value none = unavailable;

  constexpr Connection(Value v = unavailable) : value_(v) {}  // NOLINT: implicit by design
  constexpr operator Value() const { return value_; }         // NOLINT
  constexpr int rawValue() const { return value_; }
  // "No Connection", "WiFi" or "Cellular".
  std::string_view description() const;

 private:
  Value value_;
};

// A second status kind kept for apps that use its names; nothing in the library
// produces it.
enum class NetworkStatus : int { notReachable = 0, reachableViaWiFi = 1, reachableViaWWAN = 2 };
std::string_view description(NetworkStatus status);
std::string_view description(Connection connection);

// Names under which change notifications could be posted. Changes are posted
// under "reachabilityChanged" only, with the std::shared_ptr<Reachability> as the
// notification's object.
struct ReachabilityNotification {
  static constexpr std::string_view reachabilityChanged = "reachabilityChanged";
};
inline constexpr std::string_view ReachabilityChangedNotification =
    "ReachabilityChangedNotification";

// What the create functions and startNotifier throw. Each carries the system's
// error code read at the moment of failure.
class ReachabilityError : public std::runtime_error {
 public:
  enum class Kind {
    failedToCreateWithAddress,
    failedToCreateWithHostname,
    unableToSetCallback,
    unableToSetDispatchQueue,
    unableToGetFlags
  };

  static ReachabilityError failedToCreateWithAddress(const sockaddr_in& address, std::int32_t code);
  static ReachabilityError failedToCreateWithHostname(const std::string& hostname,
                                                      std::int32_t code);
  static ReachabilityError unableToSetCallback(std::int32_t code);
  static ReachabilityError unableToSetDispatchQueue(std::int32_t code);
  static ReachabilityError unableToGetFlags(std::int32_t code);

  Kind kind() const { return kind_; }
  std::int32_t errorCode() const { return code_; }
  // Set for failedToCreateWithAddress only.
  const std::optional<sockaddr_in>& address() const { return address_; }
  // Set for failedToCreateWithHostname only.
  const std::optional<std::string>& hostname() const { return hostname_; }

 private:
  ReachabilityError(Kind kind, std::int32_t code, const std::string& message);
  Kind kind_;
  std::int32_t code_;
  std::optional<sockaddr_in> address_;
  std::optional<std::string> hostname_;
};

class Reachability;

// The system's callback receives this as its context, so that the system never
// keeps a monitor alive.
struct ReachabilityWeakifier {
  explicit ReachabilityWeakifier(std::weak_ptr<Reachability> r) : reachability(std::move(r)) {}
  std::weak_ptr<Reachability> reachability;
};

class Reachability : public std::enable_shared_from_this<Reachability> {
  struct PrivateTag {};

 public:
  using NetworkReachable = std::function<void(Reachability&)>;
  using NetworkUnreachable = std::function<void(Reachability&)>;

  // Watches an existing target, which the monitor keeps. Never throws.
  static std::shared_ptr<Reachability> create(
      sc::NetworkReachabilityRef reachabilityRef,
      QualityOfService queueQoS = QualityOfService::defaultLevel,
      std::shared_ptr<SerialQueue> targetQueue = nullptr,
      std::shared_ptr<SerialQueue> notificationQueue = nullptr);
  // Watches a host name; throws failedToCreateWithHostname.
  static std::shared_ptr<Reachability> create(
      const std::string& hostname, QualityOfService queueQoS = QualityOfService::defaultLevel,
      std::shared_ptr<SerialQueue> targetQueue = nullptr,
      std::shared_ptr<SerialQueue> notificationQueue = nullptr);
  // Watches the default route (the IPv4 address 0.0.0.0); throws
  // failedToCreateWithAddress.
  static std::shared_ptr<Reachability> create(
      QualityOfService queueQoS = QualityOfService::defaultLevel,
      std::shared_ptr<SerialQueue> targetQueue = nullptr,
      std::shared_ptr<SerialQueue> notificationQueue = nullptr);

  Reachability(PrivateTag, sc::NetworkReachabilityRef reachabilityRef, QualityOfService queueQoS,
               std::shared_ptr<SerialQueue> targetQueue,
               std::shared_ptr<SerialQueue> notificationQueue);
  Reachability(const Reachability&) = delete;
  Reachability& operator=(const Reachability&) = delete;
  // Stops change reporting first, so the system calls back no more.
  ~Reachability();

  // Called after a change, with the monitor, on the notification queue (or the
  // serial queue when there is none). Set them before startNotifier: they are
  // plain fields read from those queues.
  NetworkReachable whenReachable;
  NetworkUnreachable whenUnreachable;
  // Always true.
  const bool reachableOnWWAN = true;
  // When false, a cellular link counts as unavailable.
  std::atomic<bool> allowsCellularConnection{true};
  // Where "reachabilityChanged" is posted; must outlive the monitor. Null posts
  // nothing.
  NotificationCenter* notificationCenter = &NotificationCenter::defaultCenter();

  bool notifierRunning() const { return notifierRunning_.load(); }
  const sc::NetworkReachabilityRef& reachabilityRef() const { return reachabilityRef_; }
  const std::shared_ptr<SerialQueue>& reachabilitySerialQueue() const { return serialQueue_; }
  const std::shared_ptr<SerialQueue>& notificationQueue() const { return notificationQueue_; }
  // The last flags read or reported; empty until the first reading.
  std::optional<sc::ReachabilityFlags> flags() const;

  // Starts change reporting and reports the current state once; does nothing
  // when already running. Throws unableToSetCallback, unableToSetDispatchQueue
  // or unableToGetFlags, leaving the monitor stopped.
  void startNotifier();
  void stopNotifier();

  // Reads the flags first (and reports them) while they are still unknown.
  Connection connection();
  Connection currentReachabilityStatus() { return connection(); }
  std::string currentReachabilityString() { return std::string(connection().description()); }
  bool isReachable() { return connection() != Connection::unavailable; }
  bool isReachableViaWiFi() { return connection() == Connection::wifi; }
  bool isReachableViaWWAN() { return connection() == Connection::cellular; }

  // Ten characters, one per flag ("WR ctiCDld", a dash where clear), or
  // "unavailable flags" while the flags are unknown.
  std::string description() const;

 private:
  static void systemCallback(const sc::NetworkReachabilityRef& target, sc::ReachabilityFlags flags,
                             void* info);
  // On the serial queue; stops the notifier and returns the error code when
  // the flags cannot be read.
  std::optional<std::int32_t> setReachabilityFlags();
  void storeFlags(sc::ReachabilityFlags flags);
  void reachabilityChanged();

  std::atomic<bool> notifierRunning_{false};
  sc::NetworkReachabilityRef reachabilityRef_;
  std::shared_ptr<SerialQueue> serialQueue_;
  std::shared_ptr<SerialQueue> notificationQueue_;
  mutable std::mutex flagsMutex_;
  std::optional<sc::ReachabilityFlags> flags_;
};

// "WR ctiCDld" form of a flag set, as in Reachability::description.
std::string describeFlags(sc::ReachabilityFlags flags);

}  // namespace brennix

template <>
struct std::hash<brennix::Connection> {
  std::size_t operator()(brennix::Connection c) const noexcept {
    return std::hash<int>()(c.rawValue());
  }
};
