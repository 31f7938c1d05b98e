/*
 * Implements the monitor declared in Reachability.h. The create functions build a system target
 * for a host name, an existing target or the IPv4 default route, and wrap it in a shared-owned
 * monitor with its own serial queue. startNotifier gives the system a callback whose context holds
 * only a weak reference, registers the serial queue, then reads the flags once, synchronously, on
 * that queue. Both the system callback and explicit readings pass flags through storeFlags, which
 * reports only when they differ from the stored value. stopNotifier clears the callback and queue,
 * and the destructor runs it.
 */
#include "reachability/Reachability.h"

#include <arpa/inet.h>

#include <cstring>

extern "C" {
const double ReachabilityPelloraVersionNumber = 1.0;
const unsigned char ReachabilityPelloraVersionString[] =
    "@(#)PROGRAM:ReachabilityPellora  PROJECT:ReachabilityPellora-1\n";
}

namespace brennix {
namespace {

constexpr const char* kQueueLabel = "com.brennix.reachability";

std::string codeText(std::int32_t code) {
  // Builds the parenthesised part of each error message, e.g. code 1002 gives "error 1002: "
  // followed by the system layer's text for it.
  return "error " + std::to_string(code) + ": " + sc::errorText(code);
}

// The context the system keeps is a heap copy of a shared pointer to the weak
// box: retain makes another copy, release deletes one, so the box lives exactly
// as long as the system holds it.
using WeakBox = std::shared_ptr<ReachabilityWeakifier>;

// Copying the shared pointer raises its use count, and the system keeps the new heap copy until
// releaseBox deletes it. The local box in startNotifier can therefore go out of scope once
// registration returns.
const void* retainBox(const void* info) { return new WeakBox(*static_cast<const WeakBox*>(info)); }

void releaseBox(const void* info) { delete static_cast<const WeakBox*>(info); }

// Gives the monitor's flag string while the box is non-empty and the monitor still exists,
// otherwise "nil".
std::string describeBox(const void* info) {
  const auto& box = *static_cast<const WeakBox*>(info);
  if (auto monitor = box ? box->reachability.lock() : nullptr) return monitor->description();
  return "nil";
}

}  // namespace

// Any value other than wifi or cellular, unavailable included, reaches the final "No Connection".
std::string_view Connection::description() const {
  switch (value_) {
    case wifi:
      return "WiFi";
    case cellular:
      return "Cellular";
    case unavailable:
      break;
  }
  return "No Connection";
}

std::string_view description(Connection connection) { return connection.description(); }

std::string_view description(NetworkStatus status) {
  switch (status) {
    case NetworkStatus::reachableViaWiFi:
      return "WiFi";
    case NetworkStatus::reachableViaWWAN:
      return "Cellular";
    case NetworkStatus::notReachable:
      break;
  }
  return "No Connection";
}

ReachabilityError::ReachabilityError(Kind kind, std::int32_t code, const std::string& message)
    : std::runtime_error(message), kind_(kind), code_(code) {}

ReachabilityError ReachabilityError::failedToCreateWithAddress(const sockaddr_in& address,
                                                               std::int32_t code) {
  char text[INET_ADDRSTRLEN] = "?";
  inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  ReachabilityError e(Kind::failedToCreateWithAddress, code,
                      std::string("Could not create a reachability target for the address ") +
                          text + " (" + codeText(code) + ").");
  // Set after construction, so only this kind of error carries an address.
  e.address_ = address;
  return e;
}

ReachabilityError ReachabilityError::failedToCreateWithHostname(const std::string& hostname,
                                                                std::int32_t code) {
  ReachabilityError e(Kind::failedToCreateWithHostname, code,
                      "Could not create a reachability target for the host name \"" + hostname +
                          "\" (" + codeText(code) + "); check that the name is not empty.");
  e.hostname_ = hostname;
  return e;
}

ReachabilityError ReachabilityError::unableToSetCallback(std::int32_t code) {
  return ReachabilityError(
      Kind::unableToSetCallback, code,
      "Could not set the reachability change callback (" + codeText(code) + ").");
}

ReachabilityError ReachabilityError::unableToSetDispatchQueue(std::int32_t code) {
  return ReachabilityError(Kind::unableToSetDispatchQueue, code,
                           "Could not start watching network changes (" + codeText(code) +
                               "); rtnetlink may be unavailable here.");
}

ReachabilityError ReachabilityError::unableToGetFlags(std::int32_t code) {
  return ReachabilityError(Kind::unableToGetFlags, code,
                           "Could not read the reachability flags (" + codeText(code) + ").");
}

std::shared_ptr<Reachability> Reachability::create(sc::NetworkReachabilityRef reachabilityRef,
                                                   QualityOfService queueQoS,
                                                   std::shared_ptr<SerialQueue> targetQueue,
                                                   std::shared_ptr<SerialQueue> notificationQueue) {
  return std::make_shared<Reachability>(PrivateTag{}, std::move(reachabilityRef), queueQoS,
                                        std::move(targetQueue), std::move(notificationQueue));
}

std::shared_ptr<Reachability> Reachability::create(const std::string& hostname,
                                                   QualityOfService queueQoS,
                                                   std::shared_ptr<SerialQueue> targetQueue,
                                                   std::shared_ptr<SerialQueue> notificationQueue) {
  auto ref = sc::networkReachabilityCreateWithName(hostname.c_str());
  // Read straight after the failing call: the code is per thread and is left unchanged by
  // successful calls.
  if (!ref) throw ReachabilityError::failedToCreateWithHostname(hostname, sc::lastErrorCode());
  return create(std::move(ref), queueQoS, std::move(targetQueue), std::move(notificationQueue));
}

std::shared_ptr<Reachability> Reachability::create(QualityOfService queueQoS,
                                                   std::shared_ptr<SerialQueue> targetQueue,
                                                   std::shared_ptr<SerialQueue> notificationQueue) {
  sockaddr_in zero{};
  zero.sin_family = AF_INET;
  auto ref = sc::networkReachabilityCreateWithAddress(reinterpret_cast<const sockaddr*>(&zero));
  if (!ref) throw ReachabilityError::failedToCreateWithAddress(zero, sc::lastErrorCode());
  return create(std::move(ref), queueQoS, std::move(targetQueue), std::move(notificationQueue));
}

// Each monitor gets its own labelled serial queue, optionally targeting the given queue; a null
// notification queue means reports run inline.
Reachability::Reachability(PrivateTag, sc::NetworkReachabilityRef reachabilityRef,
                           QualityOfService queueQoS, std::shared_ptr<SerialQueue> targetQueue,
                           std::shared_ptr<SerialQueue> notificationQueue)
    : reachabilityRef_(std::move(reachabilityRef)),
      serialQueue_(SerialQueue::create(kQueueLabel, queueQoS, std::move(targetQueue))),
      notificationQueue_(std::move(notificationQueue)) {}

// Clearing the callback makes the system release its context, so no report can arrive for a dead
// monitor.
Reachability::~Reachability() { stopNotifier(); }

std::optional<sc::ReachabilityFlags> Reachability::flags() const {
  std::lock_guard lock(flagsMutex_);
  return flags_;
}

void Reachability::startNotifier() {
  // An already running monitor returns at once, without reading or reporting the flags again.
  if (notifierRunning_.load()) return;

  WeakBox box = std::make_shared<ReachabilityWeakifier>(weak_from_this());
  sc::NetworkReachabilityContext context;
  context.version = 0;
  context.info = &box;
  context.retain = retainBox;
  context.release = releaseBox;
  context.copyDescription = describeBox;

  if (!sc::networkReachabilitySetCallback(reachabilityRef_, &Reachability::systemCallback,
                                          &context)) {
    // Stopping undoes any partial registration, leaving the monitor stopped as the header
    // promises.
    stopNotifier();
    throw ReachabilityError::unableToSetCallback(sc::lastErrorCode());
  }
  if (!sc::networkReachabilitySetDispatchQueue(reachabilityRef_, serialQueue_)) {
    stopNotifier();
    throw ReachabilityError::unableToSetDispatchQueue(sc::lastErrorCode());
  }
  // The error crosses back as a code and is thrown here, on the caller's thread.
  std::optional<std::int32_t> failure;
  // Runs on the same queue as the system callbacks, so this first reading and later change reports
  // are serialised. flags_ is empty before it, so storeFlags treats the reading as a change and
  // the current state is reported once.
  serialQueue_->sync([&] { failure = setReachabilityFlags(); });
  // On failure setReachabilityFlags has already stopped the notifier; notifierRunning_ stays false
  // because it is set only on the next line.
  if (failure) throw ReachabilityError::unableToGetFlags(*failure);
  notifierRunning_.store(true);
}

void Reachability::stopNotifier() {
  // Called on failure paths and from the destructor whether or not the notifier ran; the results
  // are ignored.
  sc::networkReachabilitySetCallback(reachabilityRef_, nullptr, nullptr);
  sc::networkReachabilitySetDispatchQueue(reachabilityRef_, nullptr);
  notifierRunning_.store(false);
}

void Reachability::systemCallback(const sc::NetworkReachabilityRef&, sc::ReachabilityFlags flags,
                                  void* info) {
  // info is the pointer retainBox returned for this target.
  const auto* box = static_cast<const WeakBox*>(info);
  // An empty box or an expired monitor ends the call, so a report that races the monitor's
  // destruction does nothing.
  if (!box || !*box) return;
  auto monitor = (*box)->reachability.lock();
  if (!monitor) return;
  monitor->storeFlags(flags);
}

std::optional<std::int32_t> Reachability::setReachabilityFlags() {
  sc::ReachabilityFlags flags = 0;
  if (!sc::networkReachabilityGetFlags(reachabilityRef_, &flags)) {
    stopNotifier();
    return sc::lastErrorCode();  // read after the stop, on the thread that failed
  }
  storeFlags(flags);
  return std::nullopt;
}

void Reachability::storeFlags(sc::ReachabilityFlags flags) {
  bool changed;
  {
    std::lock_guard lock(flagsMutex_);
    // True on the first reading or a different value. Two readings of the same flags in a row give
    // one report, not two.
    changed = !flags_ || *flags_ != flags;
    flags_ = flags;
  }
  // Called after the lock is released: an inline report calls connection(), which locks
  // flagsMutex_ again and would block on a held, non-recursive mutex.
  if (changed) reachabilityChanged();
}

void Reachability::reachabilityChanged() {
  // The weak capture keeps a queued report from holding the monitor alive; if the monitor is gone
  // when the report runs, nothing is called or posted.
  auto report = [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    // Derived from the flags current when the report runs, which may be newer than the flags that
    // queued it.
    Connection c = self->connection();
    if (c != Connection::unavailable) {
      if (self->whenReachable) self->whenReachable(*self);
    } else if (self->whenUnreachable) {
      self->whenUnreachable(*self);
    }
    if (self->notificationCenter) {
      self->notificationCenter->post(std::string(ReachabilityNotification::reachabilityChanged),
                                     std::any(self));
    }
  };
  // Without a notification queue the report runs on the serial queue, because storeFlags is only
  // reached from there.
  if (notificationQueue_) {
    notificationQueue_->async(std::move(report));
  } else {
    report();
  }
}

Connection Reachability::connection() {
  // A failed reading leaves the flags unknown, which means no connection.
  if (!flags()) serialQueue_->sync([this] { setReachabilityFlags(); });
  auto f = flags();
  // For example, IsWWAN without Reachable gives unavailable.
  if (!f || !(*f & sc::kReachabilityFlagsReachable)) return Connection::unavailable;
  if (*f & sc::kReachabilityFlagsIsWWAN) {
    // Reachable together with IsWWAN gives cellular, or unavailable when allowsCellularConnection
    // is false.
    return allowsCellularConnection.load() ? Connection::cellular : Connection::unavailable;
  }
  bool required = *f & sc::kReachabilityFlagsConnectionRequired;
  bool automatic =
      *f & (sc::kReachabilityFlagsConnectionOnTraffic | sc::kReachabilityFlagsConnectionOnDemand);
  bool intervention = *f & sc::kReachabilityFlagsInterventionRequired;
  // Reachable alone gives wifi. Reachable, ConnectionRequired and ConnectionOnTraffic also give
  // wifi, but adding InterventionRequired makes it unavailable.
  if (!required || (automatic && !intervention)) return Connection::wifi;
  return Connection::unavailable;
}

// Reachable with IsDirect gives "-R ------d": WWAN and reachable first, a space, then seven more
// flags.
std::string describeFlags(sc::ReachabilityFlags f) {
  auto bit = [f](sc::ReachabilityFlags b, char c) { return (f & b) ? c : '-'; };
  std::string s;
  s += bit(sc::kReachabilityFlagsIsWWAN, 'W');
  s += bit(sc::kReachabilityFlagsReachable, 'R');
  s += ' ';
  s += bit(sc::kReachabilityFlagsConnectionRequired, 'c');
  s += bit(sc::kReachabilityFlagsTransientConnection, 't');
  s += bit(sc::kReachabilityFlagsInterventionRequired, 'i');
  s += bit(sc::kReachabilityFlagsConnectionOnTraffic, 'C');
  s += bit(sc::kReachabilityFlagsConnectionOnDemand, 'D');
  s += bit(sc::kReachabilityFlagsIsLocalAddress, 'l');
  s += bit(sc::kReachabilityFlagsIsDirect, 'd');
  return s;
}

std::string Reachability::description() const {
  auto f = flags();
  // Before the first successful reading there are no flags, hence the fixed text.
  return f ? describeFlags(*f) : "unavailable flags";
}

}  // namespace brennix
