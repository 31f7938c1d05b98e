/*
 * Implements reachability targets for either a host name or a socket address. Each target computes
 * its flags from the kernel's routing state through the detail functions, keeps the last flags it
 * reported, and calls the user callback on its dispatch queue when they change. Scheduling a
 * target registers it with the process-wide RouteWatcher. Its single thread turns kernel link,
 * address and route events into reevaluate tasks posted to each registered target's queue. Name
 * targets resolve on a private serial resolver queue and reevaluate when an answer arrives.
 * Failures return false or null and leave a per-thread code for lastErrorCode.
 */
#include "reachability/systemconfiguration/network_reachability.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "rtnetlink.h"
#include "testing.h"

namespace brennix::sc {
namespace {

// Status of the last failing call on this thread. Only fail() writes it and successful calls never
// reset it, so lastErrorCode means something only right after a false or null return.
thread_local std::int32_t tLastError = kStatusOK;

// Records code for lastErrorCode and returns false, so callers can write `return fail(code);`.
bool fail(std::int32_t code) {
  tLastError = code;
  return false;
}

// One pending failure code per testing::Operation, indexed by its value, where 0 means none armed.
// The values are atomic so failNext on one thread and an API call on another need no lock.
std::array<std::atomic<std::int32_t>, 5> gInjected{};

// An injected failure for `op`, consumed by this call.
std::int32_t injected(testing::Operation op) {
  // exchange(0) makes an armed failure fire once: the call that reads it also clears it.
  return gInjected[static_cast<std::size_t>(op)].exchange(0);
}

// Numeric text of an IPv4 or IPv6 address for describe(); any other family yields "?".
std::string addressText(const sockaddr_storage& a) {
  char text[INET6_ADDRSTRLEN] = "?";
  if (a.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&a)->sin_addr, text, sizeof text);
  } else if (a.ss_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&a)->sin6_addr, text, sizeof text);
  }
  return text;
}

}  // namespace

// The one thread that listens to the kernel's link, address and route events
// for every scheduled target. It sleeps in poll() until an event comes, then
// asks each scheduled target, on the target's own queue, to look again. It runs
// only while some target is scheduled.
class RouteWatcher {
 public:
  // Registers a target; returns 0 and sets *err when the kernel socket or the
  // thread cannot be had.
  static std::uint64_t add(std::weak_ptr<NetworkReachability> target,
                           std::shared_ptr<SerialQueue> queue, std::int32_t* err);
  // Unregisters id. When it was the last registration, this stops the thread and joins it outside
  // gMutex. Unknown or already removed ids are ignored.
  static void remove(std::uint64_t id);

 private:
  // One watched target. The weak pointer does not keep an otherwise unreferenced target alive,
  // while the queue is held strongly so posted tasks have somewhere to run.
  struct Registration {
    std::uint64_t id;
    std::weak_ptr<NetworkReachability> target;
    std::shared_ptr<SerialQueue> queue;
  };
  // The watcher thread and its two descriptors. events is the netlink event socket, and stop is an
  // eventfd whose write makes run() return. Both are closed by the destructor, and remove() joins
  // the thread before the Instance is freed.
  struct Instance {
    int events = -1;
    int stop = -1;
    std::thread thread;
    std::vector<Registration> registrations;  // guarded by gMutex
    ~Instance() {
      if (events >= 0) ::close(events);
      if (stop >= 0) ::close(stop);
    }
  };
  static void run(Instance* self);

  // gMutex guards gInstance, the registrations of the Instance and gNextId. Under the lock,
  // gInstance exists exactly while at least one registration does.
  static std::mutex gMutex;
  static std::unique_ptr<Instance> gInstance;
  // Ids start at 1 so that 0 can mean "not registered", both in add's result and in watcherId_.
  static std::uint64_t gNextId;
};

std::mutex RouteWatcher::gMutex;
std::unique_ptr<RouteWatcher::Instance> RouteWatcher::gInstance;
std::uint64_t RouteWatcher::gNextId = 1;

// A reachability target with a fixed address or a host name whose resolved address list is
// replaced as lookups finish. mutex_ guards every mutable field, and it is not held while the
// callback, RouteWatcher, the context's release or copyDescription run.
class NetworkReachability : public std::enable_shared_from_this<NetworkReachability> {
 public:
  enum class Kind { address, name };

  // Name targets are given a zeroed address and address targets an empty name.
  NetworkReachability(Kind kind, std::string name, const sockaddr_storage& address)
      : kind_(kind), name_(std::move(name)), address_(address) {}
  ~NetworkReachability();

  bool setCallback(NetworkReachabilityCallBack callback, const NetworkReachabilityContext* context);
  bool setDispatchQueue(std::shared_ptr<SerialQueue> queue);
  bool getFlags(ReachabilityFlags* flags);
  std::string describe();

  // On the dispatch queue, after a network change (or a resolver answer).
  void reevaluate(bool networkChanged);
  // Calls the callback with `flags` when they differ from the last ones known
  // (or always, with `force`); runs on the dispatch queue.
  void deliver(ReachabilityFlags flags, bool force);
  // Starts a lookup of name_ on resolverQueue_. If one is already running, it asks that lookup to
  // run once more before finishing.
  void startResolving();

  void setTestFlags(std::optional<ReachabilityFlags> flags) {
    std::lock_guard lock(mutex_);
    testFlags_ = flags;
  }
  // Everything below is shared with the test seams of this file.
  // Reads the flags now; 0 or an errno value for a failure.
  int currentFlags(ReachabilityFlags* flags);
  // Calls the context's release on info when both are set, then clears the context.
  void releaseContext(NetworkReachabilityContext& context);

  const Kind kind_;
  const std::string name_;
  const sockaddr_storage address_;

  std::mutex mutex_;
  NetworkReachabilityCallBack callback_ = nullptr;
  NetworkReachabilityContext context_{};  // info as returned by retain
  // The dispatch queue while scheduled, null otherwise. deliver() drops reports that are not
  // running on it.
  std::shared_ptr<SerialQueue> queue_;
  // RouteWatcher registration id, or 0 when not registered.
  std::uint64_t watcherId_ = 0;
  // Flags last delivered or read by getFlags. It stays empty until then, so the first reevaluate
  // always reports.
  std::optional<ReachabilityFlags> lastFlags_;
  // When set, currentFlags returns this value without asking the kernel.
  std::optional<ReachabilityFlags> testFlags_;
  // Host names only.
  std::optional<std::vector<sockaddr_storage>> resolved_;
  // resolving_ is true from the moment a lookup task is queued until it finishes; resolveAgain_
  // asks that task for one more pass.
  bool resolving_ = false;
  bool resolveAgain_ = false;
  // Created by the first lookup, then reused and shared with running lookup tasks.
  std::shared_ptr<SerialQueue> resolverQueue_;
};

// Builds the watcher on the first registration: event socket, then stop eventfd, then thread. If a
// step fails, the partly built Instance is destroyed, closing what was opened, and nothing is
// registered.
std::uint64_t RouteWatcher::add(std::weak_ptr<NetworkReachability> target,
                                std::shared_ptr<SerialQueue> queue, std::int32_t* err) {
  std::lock_guard lock(gMutex);
  if (!gInstance) {
    auto instance = std::make_unique<Instance>();
    instance->events = detail::openEventSocket();
    // openEventSocket returns a negated errno, so -EPERM or -EACCES maps to kStatusAccessError and
    // anything else to kStatusFailed.
    if (instance->events < 0) {
      *err = (instance->events == -EPERM || instance->events == -EACCES) ? kStatusAccessError
                                                                         : kStatusFailed;
      return 0;
    }
    instance->stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (instance->stop < 0) {
      *err = kStatusFailed;
      return 0;
    }
    try {
      // The thread gets the raw Instance pointer, which stays valid because remove() joins the
      // thread before freeing the Instance.
      instance->thread = std::thread(&RouteWatcher::run, instance.get());
    } catch (const std::system_error&) {
      *err = kStatusFailed;
      return 0;
    }
    // Published only once fully started, so remove() never sees a half-built watcher.
    gInstance = std::move(instance);
  }
  std::uint64_t id = gNextId++;
  gInstance->registrations.push_back(Registration{id, std::move(target), std::move(queue)});
  return id;
}

void RouteWatcher::remove(std::uint64_t id) {
  // finished and dropped are destroyed after the lock is released, so joining the thread and
  // releasing the queue never happen under gMutex.
  std::unique_ptr<Instance> finished;
  std::shared_ptr<SerialQueue> dropped;  // let go of outside the lock
  {
    std::lock_guard lock(gMutex);
    if (!gInstance) return;
    auto& regs = gInstance->registrations;
    auto it = std::find_if(regs.begin(), regs.end(), [&](const auto& r) { return r.id == id; });
    if (it == regs.end()) return;
    dropped = std::move(it->queue);
    regs.erase(it);
    // Taking the Instance out of gInstance under the lock means a later add() builds a new watcher
    // rather than registering with the stopping one.
    if (regs.empty()) finished = std::move(gInstance);
  }
  if (finished) {
    std::uint64_t one = 1;
    // Writing to the eventfd makes it readable, which wakes poll() in run() so that it returns and
    // join() can finish.
    [[maybe_unused]] auto n = ::write(finished->stop, &one, sizeof one);
    finished->thread.join();
  }
}

// Waits without timeout on both descriptors. EINTR retries and any other poll error ends the
// thread.
void RouteWatcher::run(Instance* self) {
  std::array<pollfd, 2> fds{pollfd{self->events, POLLIN, 0}, pollfd{self->stop, POLLIN, 0}};
  for (;;) {
    int n = ::poll(fds.data(), fds.size(), -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The stop signal takes precedence over pending events, so the thread returns without
    // draining.
    if (fds[1].revents != 0) return;
    if (fds[0].revents == 0) continue;
    // drainEventSocket reports whether any message or an overflow was seen; if nothing was read,
    // nothing is posted.
    if (!detail::drainEventSocket(self->events)) continue;
    std::vector<Registration> targets;
    {
      std::lock_guard lock(gMutex);
      // Copies the registrations so tasks are posted without holding gMutex.
      targets = self->registrations;
    }
    for (auto& r : targets) {
      // Each task holds only a weak target, so a target freed meanwhile is skipped.
      // reevaluate(true) also restarts a name lookup.
      r.queue->async([weak = r.target] {
        if (auto target = weak.lock()) target->reevaluate(true);
      });
    }
  }
}

// Unregisters from the watcher and releases the stored context. No lock is taken, since weak
// references can no longer be locked once the target is being destroyed.
NetworkReachability::~NetworkReachability() {
  if (watcherId_ != 0) RouteWatcher::remove(watcherId_);
  releaseContext(context_);
}

void NetworkReachability::releaseContext(NetworkReachabilityContext& context) {
  if (context.info && context.release) context.release(context.info);
  context = NetworkReachabilityContext{};
}

// Only context version 0 is accepted. A null callback or a null context stores an empty context.
// The new info is retained before the lock and the replaced one released after it, so retain and
// release never run under mutex_.
bool NetworkReachability::setCallback(NetworkReachabilityCallBack callback,
                                      const NetworkReachabilityContext* context) {
  if (callback && context && context->version != 0) return fail(kStatusInvalidArgument);
  NetworkReachabilityContext stored{};
  if (callback && context) {
    stored = *context;
    if (stored.info && stored.retain) stored.info = const_cast<void*>(stored.retain(stored.info));
  }
  NetworkReachabilityContext old;
  {
    std::lock_guard lock(mutex_);
    old = context_;
    callback_ = callback;
    context_ = stored;
  }
  releaseContext(old);
  return true;
}

// Always unregisters first, even when given the same queue again; a null queue only unschedules.
// If registration fails, the target stays unscheduled and lastErrorCode holds the watcher's code.
bool NetworkReachability::setDispatchQueue(std::shared_ptr<SerialQueue> queue) {
  std::uint64_t oldId = 0;
  {
    std::lock_guard lock(mutex_);
    oldId = watcherId_;
    watcherId_ = 0;
    queue_ = nullptr;
  }
  if (oldId != 0) RouteWatcher::remove(oldId);
  if (!queue) return true;
  std::int32_t err = kStatusOK;
  // weak_from_this needs the target to be owned by a shared_ptr, which both create functions
  // ensure.
  std::uint64_t id = RouteWatcher::add(weak_from_this(), queue, &err);
  if (id == 0) return fail(err);
  std::lock_guard lock(mutex_);
  watcherId_ = id;
  queue_ = std::move(queue);
  return true;
}

// Copies the addresses under the lock and queries the kernel outside it. A name without a lookup
// answer yet gives flags 0 and success.
int NetworkReachability::currentFlags(ReachabilityFlags* flags) {
  std::vector<sockaddr_storage> addresses;
  {
    std::lock_guard lock(mutex_);
    if (testFlags_) {
      *flags = *testFlags_;
      return 0;
    }
    if (kind_ == Kind::address) {
      addresses.push_back(address_);
    } else if (resolved_) {
      addresses = *resolved_;
    }
  }
  *flags = 0;
  // For addresses [A, B] where A has no route and B is reachable, B's flags are returned. If none
  // is reachable the flags stay 0, and the first kernel error ends the loop and is returned.
  for (const auto& a : addresses) {
    ReachabilityFlags f = 0;
    int err = detail::flagsForAddress(reinterpret_cast<const sockaddr*>(&a), &f);
    if (err != 0) return err;
    // The first address that can be reached is the one a connection would use.
    if (f & kReachabilityFlagsReachable) {
      *flags = f;
      break;
    }
  }
  return 0;
}

// A name target with no answer and no lookup running starts a lookup here but does not wait for
// it, so this call reports flags for the addresses resolved now.
bool NetworkReachability::getFlags(ReachabilityFlags* flags) {
  if (kind_ == Kind::name) {
    bool unresolved;
    {
      std::lock_guard lock(mutex_);
      unresolved = !resolved_ && !resolving_;
    }
    if (unresolved) startResolving();
  }
  int err = currentFlags(flags);
  if (err != 0) return fail(err == EPERM || err == EACCES ? kStatusAccessError : kStatusFailed);
  std::lock_guard lock(mutex_);
  // A successful read also becomes lastFlags_, so a later reevaluate that finds the same flags
  // does not call the callback.
  lastFlags_ = *flags;
  return true;
}

// Runs on the dispatch queue. After a network change it restarts a name lookup, then reports flags
// from the current, possibly old, addresses. The lookup's own answer later calls
// reevaluate(false).
void NetworkReachability::reevaluate(bool networkChanged) {
  if (networkChanged && kind_ == Kind::name) startResolving();
  ReachabilityFlags flags = 0;
  if (currentFlags(&flags) != 0) return;  // tried again at the next change
  deliver(flags, false);
}

// The callback and a retained copy of the context are taken under the lock. The callback then runs
// outside it, so it may call back into this target, and the copy is released afterwards.
void NetworkReachability::deliver(ReachabilityFlags flags, bool force) {
  NetworkReachabilityCallBack callback;
  NetworkReachabilityContext context;
  {
    std::lock_guard lock(mutex_);
    // Reports queued before the target was unscheduled or moved are dropped.
    if (!callback_ || !queue_ || !queue_->isCurrent()) return;
    // With lastFlags_ 0x2 and flags 0x2 nothing is called unless forced; an empty lastFlags_ never
    // compares equal.
    if (!force && lastFlags_ == flags) return;
    lastFlags_ = flags;
    callback = callback_;
    context = context_;
    if (context.info && context.retain)
      context.info = const_cast<void*>(context.retain(context.info));
  }
  callback(shared_from_this(), flags, context.info);
  releaseContext(context);
}

// At most one lookup task exists per target at a time; a request made while one runs sets
// resolveAgain_, and the task loops.
void NetworkReachability::startResolving() {
  std::shared_ptr<SerialQueue> resolver;
  {
    std::lock_guard lock(mutex_);
    if (resolving_) {
      resolveAgain_ = true;  // the answer in flight may be stale already
      return;
    }
    resolving_ = true;
    if (!resolverQueue_) {
      resolverQueue_ =
          SerialQueue::create("com.brennix.reachability.resolver", QualityOfService::utility);
    }
    resolver = resolverQueue_;
  }
  // The task keeps its queue alive, so that a target dropped during a slow
  // lookup never waits for it: the queue then ends on its own thread.
  resolver->async([weak = weak_from_this(), name = name_, resolver] {
    // Each pass resolves name for stream sockets of any family and keeps only IPv4 and IPv6
    // results. A failed lookup stores an empty list.
    for (;;) {
      addrinfo hints{};
      hints.ai_family = AF_UNSPEC;
      hints.ai_socktype = SOCK_STREAM;
      addrinfo* list = nullptr;
      std::vector<sockaddr_storage> addresses;
      if (::getaddrinfo(name.c_str(), nullptr, &hints, &list) == 0) {
        for (auto* ai = list; ai; ai = ai->ai_next) {
          if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6) continue;
          sockaddr_storage s{};
          // Copies no more than sizeof(sockaddr_storage) bytes of the returned address.
          std::memcpy(&s, ai->ai_addr, std::min<std::size_t>(ai->ai_addrlen, sizeof s));
          addresses.push_back(s);
        }
        ::freeaddrinfo(list);
      }
      auto target = weak.lock();
      // The target is gone, so the answer is discarded and the task ends.
      if (!target) return;
      std::shared_ptr<SerialQueue> queue;
      {
        std::lock_guard lock(target->mutex_);
        target->resolved_ = std::move(addresses);
        // A newer request came during this lookup. The answer is stored, but another lookup runs
        // before resolving_ is cleared.
        if (target->resolveAgain_) {
          target->resolveAgain_ = false;
          continue;
        }
        target->resolving_ = false;
        queue = target->queue_;
      }
      // When unscheduled, the answer is only stored and used by the next getFlags.
      if (queue) {
        queue->async([weak] {
          if (auto t = weak.lock()) t->reevaluate(false);
        });
      }
      return;
    }
  });
}

// Produces text such as <NetworkReachability name "host", flags 0x00000002, scheduled>, with flags
// shown only once known. The context is retained under the lock and copyDescription runs outside
// it.
std::string NetworkReachability::describe() {
  std::string text = "<NetworkReachability ";
  text += kind_ == Kind::name ? "name \"" + name_ + "\"" : "address " + addressText(address_);
  NetworkReachabilityContext context;
  {
    std::lock_guard lock(mutex_);
    char flags[32];
    if (lastFlags_) {
      std::snprintf(flags, sizeof flags, ", flags 0x%08x", *lastFlags_);
      text += flags;
    }
    text += queue_ ? ", scheduled" : "";
    context = context_;
    if (context.info && context.retain)
      context.info = const_cast<void*>(context.retain(context.info));
  }
  if (context.info && context.copyDescription) {
    text += ", context " + context.copyDescription(context.info);
  }
  releaseContext(context);
  return text + ">";
}

// Creates a name target and starts its lookup at once. The name must be non-empty and at most 1024
// bytes long.
NetworkReachabilityRef networkReachabilityCreateWithName(const char* nodename) {
  if (std::int32_t code = injected(testing::Operation::createWithName)) {
    fail(code);
    return nullptr;
  }
  if (!nodename || !*nodename || std::strlen(nodename) > 1024) {
    fail(kStatusInvalidArgument);
    return nullptr;
  }
  auto target = std::make_shared<NetworkReachability>(NetworkReachability::Kind::name, nodename,
                                                      sockaddr_storage{});
  try {
    // A system_error from starting the lookup becomes kStatusFailed, and no target is returned.
    target->startResolving();  // so that the first answer comes early
  } catch (const std::system_error&) {
    fail(kStatusFailed);
    return nullptr;
  }
  return target;
}

// Copies only the sockaddr_in or sockaddr_in6 part of the address and rejects every other family.
NetworkReachabilityRef networkReachabilityCreateWithAddress(const sockaddr* address) {
  if (std::int32_t code = injected(testing::Operation::createWithAddress)) {
    fail(code);
    return nullptr;
  }
  if (!address) {
    fail(kStatusInvalidArgument);
    return nullptr;
  }
  sockaddr_storage copy{};
  if (address->sa_family == AF_INET) {
    std::memcpy(&copy, address, sizeof(sockaddr_in));
  } else if (address->sa_family == AF_INET6) {
    std::memcpy(&copy, address, sizeof(sockaddr_in6));
  } else {
    fail(kStatusInvalidArgument);
    return nullptr;
  }
  return std::make_shared<NetworkReachability>(NetworkReachability::Kind::address, "", copy);
}

bool networkReachabilitySetCallback(const NetworkReachabilityRef& target,
                                    NetworkReachabilityCallBack callback,
                                    const NetworkReachabilityContext* context) {
  // An armed injected failure is consumed before the arguments are checked.
  if (std::int32_t code = injected(testing::Operation::setCallback)) return fail(code);
  if (!target) return fail(kStatusInvalidArgument);
  return target->setCallback(callback, context);
}

bool networkReachabilitySetDispatchQueue(const NetworkReachabilityRef& target,
                                         std::shared_ptr<SerialQueue> queue) {
  if (std::int32_t code = injected(testing::Operation::setDispatchQueue)) return fail(code);
  if (!target) return fail(kStatusInvalidArgument);
  return target->setDispatchQueue(std::move(queue));
}

bool networkReachabilityGetFlags(const NetworkReachabilityRef& target, ReachabilityFlags* flags) {
  if (std::int32_t code = injected(testing::Operation::getFlags)) return fail(code);
  if (!target || !flags) return fail(kStatusInvalidArgument);
  return target->getFlags(flags);
}

std::string networkReachabilityCopyDescription(const NetworkReachabilityRef& target) {
  return target ? target->describe() : "<no target>";
}

std::int32_t lastErrorCode() { return tLastError; }

std::string errorText(std::int32_t code) {
  switch (code) {
    case kStatusOK:
      return "no error";
    case kStatusFailed:
      return "the system could not do it (out of sockets, memory or threads)";
    case kStatusInvalidArgument:
      return "invalid argument";
    case kStatusAccessError:
      return "the kernel refused access";
    default:
      return "unknown error";
  }
}

namespace testing {

// Arms a failure for the next call of op; a code of 0 disarms it.
void failNext(Operation op, std::int32_t code) {
  gInjected[static_cast<std::size_t>(op)].store(code);
}

void clearFailures() {
  for (auto& f : gInjected) f.store(0);
}

// std::nullopt returns the target to real kernel queries.
void setFlags(const NetworkReachabilityRef& target, std::optional<ReachabilityFlags> flags) {
  target->setTestFlags(flags);
}

// Posts a forced deliver of flags to the target's queue, so the callback runs even when flags
// equal the last ones. Returns false without a callback or a queue; the held context is released
// on return.
bool report(const NetworkReachabilityRef& target, ReachabilityFlags flags) {
  auto holder = holdContext(target);
  std::shared_ptr<SerialQueue> queue;
  {
    std::lock_guard lock(target->mutex_);
    queue = target->queue_;
  }
  if (!holder || !queue) return false;
  queue->async([weak = std::weak_ptr<NetworkReachability>(target), flags] {
    if (auto t = weak.lock()) t->deliver(flags, true);
  });
  return true;
}

// Returns null when no callback is set. Otherwise it keeps the target, the callback and a retained
// context, which the destructor releases.
std::unique_ptr<HeldContext> holdContext(const NetworkReachabilityRef& target) {
  std::unique_ptr<HeldContext> held(new HeldContext());
  std::lock_guard lock(target->mutex_);
  if (!target->callback_) return nullptr;
  held->target_ = target;
  held->callback_ = target->callback_;
  held->context_ = target->context_;
  auto& c = held->context_;
  if (c.info && c.retain) c.info = const_cast<void*>(c.retain(c.info));
  return held;
}

HeldContext::~HeldContext() {
  if (context_.info && context_.release) context_.release(context_.info);
}

std::string HeldContext::describe() const {
  return context_.copyDescription ? context_.copyDescription(context_.info) : "";
}

void HeldContext::invoke(ReachabilityFlags flags) const {
  callback_(target_, flags, context_.info);
}

}  // namespace testing
}  // namespace brennix::sc
