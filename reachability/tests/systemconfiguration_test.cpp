// The reachability targets on this machine's own (unchanged) network: the
// loopback addresses, argument checks, context bookkeeping, host names.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "reachability/systemconfiguration/network_reachability.h"
#include "systemconfiguration/testing.h"

namespace brennix::sc {
namespace {

// Flags that a loopback target must report: reachable, a local address of this machine, and direct
// (reached without a gateway). The host-name case below expects the same set for "localhost".
constexpr ReachabilityFlags kLocal =
    kReachabilityFlagsReachable | kReachabilityFlagsIsLocalAddress | kReachabilityFlagsIsDirect;

TEST(Targets, LoopbackIsReachableLocalAndDirect) {
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  auto target = networkReachabilityCreateWithAddress(reinterpret_cast<const sockaddr*>(&v4));
  ASSERT_TRUE(target);
  ReachabilityFlags flags = 0;
  ASSERT_TRUE(networkReachabilityGetFlags(target, &flags));
  EXPECT_EQ(flags, kLocal);

  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  v6.sin6_addr = in6addr_loopback;
  auto target6 = networkReachabilityCreateWithAddress(reinterpret_cast<const sockaddr*>(&v6));
  ASSERT_TRUE(target6);
  ASSERT_TRUE(networkReachabilityGetFlags(target6, &flags));
  // A successful call that still yields no flags for ::1 is taken to mean IPv6 is off, so the case
  // is skipped instead of failed.
  if (flags == 0) GTEST_SKIP() << "IPv6 is switched off on this machine";
  EXPECT_EQ(flags, kLocal);
}

TEST(Targets, BadArgumentsFailWithInvalidArgument) {
  sockaddr unix_address{};
  unix_address.sa_family = AF_UNIX;
  struct Case {
    const char* what;
    bool created;
  };
  // Each creation runs while the list is built, before the loop starts; `!!` turns the returned
  // handle into a bool, and every one must be empty.
  for (const Case& c :
       {Case{"null address", !!networkReachabilityCreateWithAddress(nullptr)},
        Case{"AF_UNIX address", !!networkReachabilityCreateWithAddress(&unix_address)},
        Case{"null name", !!networkReachabilityCreateWithName(nullptr)},
        Case{"empty name", !!networkReachabilityCreateWithName("")},
        Case{"over-long name",
             !!networkReachabilityCreateWithName(std::string(2000, 'a').c_str())}}) {
    EXPECT_FALSE(c.created) << c.what;
  }
  // The last of the five failed calls above was the over-long name, so this checks the error that
  // call left.
  EXPECT_EQ(lastErrorCode(), kStatusInvalidArgument);
  ReachabilityFlags flags;
  EXPECT_FALSE(networkReachabilityGetFlags(nullptr, &flags));
  EXPECT_FALSE(networkReachabilitySetCallback(nullptr, nullptr, nullptr));
  EXPECT_FALSE(networkReachabilitySetDispatchQueue(nullptr, nullptr));
  EXPECT_EQ(lastErrorCode(), kStatusInvalidArgument);
}

TEST(Targets, SuccessLeavesTheLastErrorAlone) {
  // Arms one failure with code 555 for the next getFlags call. The first getFlags fails with it;
  // the two later successful calls must leave 555 as the last error.
  testing::failNext(testing::Operation::getFlags, 555);
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  auto target = networkReachabilityCreateWithAddress(reinterpret_cast<const sockaddr*>(&v4));
  ReachabilityFlags flags = 0;
  EXPECT_FALSE(networkReachabilityGetFlags(target, &flags));
  EXPECT_TRUE(networkReachabilitySetCallback(target, nullptr, nullptr));
  EXPECT_TRUE(networkReachabilityGetFlags(target, &flags));
  EXPECT_EQ(lastErrorCode(), 555);
  EXPECT_FALSE(errorText(kStatusFailed).empty());
}

// Counts what the target does with its context.
struct Counted {
  int retains = 0;
  int releases = 0;
};

// Retain and release count on the `Counted` that the context's info points to; retain hands back
// the same pointer, as the target keeps what it returns.
const void* retainCounted(const void* info) {
  ++static_cast<Counted*>(const_cast<void*>(info))->retains;
  return info;
}
void releaseCounted(const void* info) {
  ++static_cast<Counted*>(const_cast<void*>(info))->releases;
}
std::string describeCounted(const void*) { return "counted"; }
// A callback that does nothing, so that setCallback has a function to hold along with the context.
void ignoreChange(const NetworkReachabilityRef&, ReachabilityFlags, void*) {}

TEST(Targets, ContextIsRetainedWhileHeldAndReleasedOnce) {
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  auto target = networkReachabilityCreateWithAddress(reinterpret_cast<const sockaddr*>(&v4));
  Counted a, b;
  NetworkReachabilityContext ca{0, &a, retainCounted, releaseCounted, describeCounted};
  NetworkReachabilityContext cb{0, &b, retainCounted, releaseCounted, describeCounted};
  ASSERT_TRUE(networkReachabilitySetCallback(target, ignoreChange, &ca));
  // Setting a callback with a context retains that context exactly once.
  EXPECT_EQ(a.retains, 1);
  // The copied description carries "context " followed by the text from the context's describe
  // function.
  EXPECT_NE(networkReachabilityCopyDescription(target).find("context counted"), std::string::npos);
  ASSERT_TRUE(networkReachabilitySetCallback(target, ignoreChange, &cb));
  // Replacing the context must release the old one as often as it was retained, while the new one
  // stays held once.
  EXPECT_EQ(a.retains, a.releases) << "replaced context not released";
  EXPECT_EQ(b.retains - b.releases, 1);

  NetworkReachabilityContext bad = cb;
  // Only version 0 is accepted; any other version is refused with an invalid-argument error.
  bad.version = 1;
  EXPECT_FALSE(networkReachabilitySetCallback(target, ignoreChange, &bad));
  EXPECT_EQ(lastErrorCode(), kStatusInvalidArgument);
  EXPECT_EQ(b.retains - b.releases, 1) << "a refused context must leave the old one";

  // Dropping the target's last reference must release the context it still holds.
  target.reset();  // the end of the target lets go of the context too
  EXPECT_EQ(b.retains, b.releases);
}

// Records the flags reported for a target.
struct Reports {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<ReachabilityFlags> flags;
  // `info` is the Reports given in the context. The flag set is appended under the mutex and
  // waiters are woken, because the call arrives on the dispatch queue's thread.
  static void callback(const NetworkReachabilityRef&, ReachabilityFlags f, void* info) {
    auto* self = static_cast<Reports*>(info);
    std::lock_guard lock(self->mutex);
    self->flags.push_back(f);
    self->cv.notify_all();
  }
};

TEST(Targets, HostNameFlagsStayEmptyUntilAnsweredThenReport) {
  auto target = networkReachabilityCreateWithName("localhost");
  ASSERT_TRUE(target);
  Reports reports;
  NetworkReachabilityContext context{0, &reports, nullptr, nullptr, nullptr};
  auto queue = SerialQueue::create("test.target");
  ASSERT_TRUE(networkReachabilitySetCallback(target, Reports::callback, &context));
  ASSERT_TRUE(networkReachabilitySetDispatchQueue(target, queue));
  ReachabilityFlags flags = 0;
  // For a name, getFlags can return 0 until the resolver answers. In that case the test waits up
  // to 20 s for the first report and takes the newest flags.
  ASSERT_TRUE(networkReachabilityGetFlags(target, &flags));
  if (flags == 0) {
    std::unique_lock lock(reports.mutex);
    ASSERT_TRUE(reports.cv.wait_for(lock, std::chrono::seconds(20), [&] {
      return !reports.flags.empty();
    })) << "no report after the name was resolved";
    flags = reports.flags.back();
  }
  EXPECT_EQ(flags, kLocal);
  // Detaches the queue, then the callback, so that no later report reaches `reports`, which is
  // destroyed before `target`.
  ASSERT_TRUE(networkReachabilitySetDispatchQueue(target, nullptr));
  ASSERT_TRUE(networkReachabilitySetCallback(target, nullptr, nullptr));
}

}  // namespace
}  // namespace brennix::sc
