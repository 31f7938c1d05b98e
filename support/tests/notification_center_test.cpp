/*
 * Tests NotificationCenter delivery: by name and to catch-all observers, synchronously on the
 * posting thread, and once per registration. Further tests cover handlers that remove themselves
 * and post again, delivery on an observer's queue, and concurrent posting and registration on the
 * shared default center.
 */
#include "brennix/notification_center.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using brennix::Notification;
using brennix::NotificationCenter;
using brennix::SerialQueue;

namespace {

TEST(NotificationCenter, DeliversByNameOnThePostingThreadBeforePostReturns) {
  NotificationCenter center;
  std::vector<std::string> got;
  std::thread::id where;
  center.addObserver("ping", [&](const Notification& n) {
    got.push_back(n.name + ":" + std::any_cast<std::string>(n.object));
    where = std::this_thread::get_id();
  });
  center.addObserver("", [&](const Notification& n) { got.push_back("any:" + n.name); });

  center.post("ping", std::string("x"));
  center.post("pong");
  // Observers are tried in registration order, so the named ping handler runs before the
  // catch-all, and pong matches only the catch-all.
  EXPECT_EQ(got, (std::vector<std::string>{"ping:x", "any:ping", "any:pong"}));
  EXPECT_EQ(where, std::this_thread::get_id());
}

TEST(NotificationCenter, RegisteringTwiceDeliversTwiceAndRemovalStopsOne) {
  NotificationCenter center;
  int calls = 0;
  auto first = center.addObserver("e", [&](const Notification&) { ++calls; });
  center.addObserver("e", [&](const Notification&) { ++calls; });
  center.post("e");
  EXPECT_EQ(calls, 2);
  center.removeObserver(first);
  // The second call finds no observer with that id and returns without effect.
  center.removeObserver(first);  // a second removal is harmless
  center.post("e");
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(center.observerCount(), 1u);
}

TEST(NotificationCenter, HandlersMayPostAndRemoveDuringDelivery) {
  NotificationCenter center;
  std::vector<std::string> got;
  NotificationCenter::ObserverToken* selfToken = nullptr;
  auto token = center.addObserver("outer", [&](const Notification&) {
    got.push_back("outer");
    // Removing itself does not stop this delivery, because post works from its own copy and the
    // removed flag is checked before the call. The second post("outer") then finds no observer.
    center.removeObserver(*selfToken);
    center.post("inner");
  });
  selfToken = &token;
  center.addObserver("inner", [&](const Notification&) { got.push_back("inner"); });
  center.post("outer");
  center.post("outer");
  // inner arrives once, from the nested post during the first delivery.
  EXPECT_EQ(got, (std::vector<std::string>{"outer", "inner"}));
}

TEST(NotificationCenter, QueuedObserverRunsOnItsQueue) {
  NotificationCenter center;
  auto q = SerialQueue::create("com.brennix.test.observer");
  bool onQueue = false;
  std::string payload;
  center.addObserver(
      "q",
      [&](const Notification& n) {
        onQueue = q->isCurrent();
        payload = std::any_cast<std::string>(n.userInfo.at("k"));
      },
      q);
  center.post(Notification{"q", {}, {{"k", std::string("v")}}});
  // This empty sync runs after the delivery task that post queued, so the handler has finished by
  // now.
  q->sync([] {});
  EXPECT_TRUE(onQueue);
  EXPECT_EQ(payload, "v");
}

TEST(NotificationCenter, ConcurrentPostsAndRegistrations) {
  NotificationCenter& center = NotificationCenter::defaultCenter();
  std::atomic<int> calls{0};
  auto token = center.addObserver("com.brennix.test.concurrent",
                                  [&](const Notification&) { calls.fetch_add(1); });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 250; ++i) {
        if (t == 3) {
          auto extra = center.addObserver("other", [](const Notification&) {});
          center.removeObserver(extra);
        } else {
          center.post("com.brennix.test.concurrent");
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  center.removeObserver(token);
  // Three posting threads make 250 posts each, which is 750 calls. The fourth thread only
  // registers and removes observers under another name.
  EXPECT_EQ(calls.load(), 750);
  EXPECT_EQ(&center, &NotificationCenter::defaultCenter());
}

}  // namespace
