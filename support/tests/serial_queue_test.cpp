/*
 * Tests SerialQueue. Tasks run one at a time in submission order, sync waits, rethrows and runs
 * inline when called on its own queue, and delayed tasks fire in due order after plain ones.
 * Queues with a target run on the target's thread, destruction drains pending work, delayed work
 * keeps the queue alive, and concurrent submitters lose no tasks.
 */
#include "brennix/serial_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using brennix::QualityOfService;
using brennix::SerialQueue;

namespace {

TEST(SerialQueue, RunsTasksOneAtATimeInOrder) {
  auto q = SerialQueue::create("com.brennix.test.order");
  std::vector<int> seen;
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  for (int i = 0; i < 200; ++i) {
    q->async([&, i] {
      // fetch_add returns the earlier count, so a non-zero value means another task was still
      // inside.
      if (running.fetch_add(1) != 0) overlapped = true;
      seen.push_back(i);
      running.fetch_sub(1);
    });
  }
  // An empty sync returns only after every earlier task has run, so seen is complete and can be
  // read without a lock.
  q->sync([] {});
  ASSERT_EQ(seen.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(seen[static_cast<size_t>(i)], i);
  EXPECT_FALSE(overlapped);
}

TEST(SerialQueue, SyncWaitsRethrowsAndRunsInlineOnItself) {
  auto q = SerialQueue::create("com.brennix.test.sync");
  int value = 0;
  q->sync([&] { value = 7; });
  EXPECT_EQ(value, 7);

  EXPECT_THROW(q->sync([] { throw std::runtime_error("boom"); }), std::runtime_error);

  // A task that waits on its own queue must not wait for itself.
  bool inner = false;
  // The outer task runs on q's thread, so the inner sync sees isCurrent and calls its task
  // directly instead of queueing behind itself.
  q->sync([&] { q->sync([&] { inner = q->isCurrent(); }); });
  EXPECT_TRUE(inner);
  EXPECT_FALSE(q->isCurrent());
}

TEST(SerialQueue, AfterRunsOnceTheDelayHasPassedInDueOrder) {
  auto q = SerialQueue::create("com.brennix.test.after");
  std::mutex m;
  std::vector<int> order;
  std::promise<void> done;
  auto start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration firedAfter{};
  q->after(60ms, [&] {
    std::lock_guard l(m);
    order.push_back(2);
    firedAfter = std::chrono::steady_clock::now() - start;
    done.set_value();
  });
  q->after(20ms, [&] {
    std::lock_guard l(m);
    order.push_back(1);
  });
  // This plain task is queued after both delayed ones yet runs first, because delayed tasks join
  // the line only when they are due. The 20ms task then runs before the 60ms one.
  q->async([&] {
    std::lock_guard l(m);
    order.push_back(0);
  });
  ASSERT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
  std::lock_guard l(m);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_GE(firedAfter, 60ms);
}

TEST(SerialQueue, AfterFromAnotherThreadWhileTheQueueWaitsForEarlierDelayedWork) {
  auto q = SerialQueue::create("com.brennix.test.after-while-waiting");
  std::atomic<int> ran{0};
  q->after(30ms, [&] { ++ran; });
  // The 200 later after calls push onto the delayed heap while the worker waits for the first
  // entry's time.
  std::this_thread::sleep_for(5ms);  // the queue now waits for the first delayed task
  for (int i = 0; i < 200; ++i) q->after(40ms, [&] { ++ran; });
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (ran < 201 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(ran, 201);
}

TEST(SerialQueue, QueueWithTargetRunsOnTheTargetInOrder) {
  auto target = SerialQueue::create("com.brennix.test.target");
  auto a = SerialQueue::create("com.brennix.test.a", QualityOfService::utility, target);
  auto b = SerialQueue::create("com.brennix.test.b", QualityOfService::background, target);
  std::vector<std::string> seen;  // no lock: the target serialises a's and b's tasks
  std::thread::id targetThread;
  target->sync([&] { targetThread = std::this_thread::get_id(); });
  bool onTarget = true;
  for (int i = 0; i < 50; ++i) {
    a->async([&, i] {
      onTarget = onTarget && std::this_thread::get_id() == targetThread && a->isCurrent() &&
                 target->isCurrent() && !b->isCurrent();
      seen.push_back("a" + std::to_string(i));
    });
    b->async([&, i] { seen.push_back("b" + std::to_string(i)); });
  }
  a->sync([] {});
  b->sync([] {});
  EXPECT_TRUE(onTarget);
  ASSERT_EQ(seen.size(), 100u);
  // a's first task was queued before any of b's, and b's last task after all of a's, so the
  // target's single line puts them at the two ends.
  EXPECT_EQ(seen.front(), "a0");
  EXPECT_EQ(seen.back(), "b49");
}

TEST(SerialQueue, DestructionRunsQueuedTasksFirst) {
  std::atomic<int> ran{0};
  {
    auto q = SerialQueue::create("com.brennix.test.drain");
    for (int i = 0; i < 100; ++i) q->async([&] { ran.fetch_add(1); });
  }
  // The destructor joins the worker only after the worker has run everything queued, so all 100
  // tasks have run once the block ends.
  EXPECT_EQ(ran.load(), 100);
}

TEST(SerialQueue, DelayedWorkKeepsTheQueueAliveAndMayDropTheLastReference) {
  std::promise<std::string> label;
  auto fut = label.get_future();
  {
    auto q = SerialQueue::create("com.brennix.test.alive");
    std::weak_ptr<SerialQueue> weak = q;
    // The task holds only a weak reference; the delayed entry's keepAlive keeps the queue alive.
    // That reference is released on the worker thread after the task has run, which destroys the
    // queue there.
    q->after(20ms, [weak, &label] {
      auto self = weak.lock();
      label.set_value(self ? self->label() : "gone");
    });
  }  // the caller's reference is gone; the delayed task still holds the queue
  ASSERT_EQ(fut.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(fut.get(), "com.brennix.test.alive");
}

TEST(SerialQueue, ManyThreadsQueueingConcurrently) {
  auto q = SerialQueue::create("com.brennix.test.concurrent");
  int counter = 0;  // touched only on the queue
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) q->async([&] { ++counter; });
    });
  }
  for (auto& t : threads) t.join();
  int seen = 0;
  q->sync([&] { seen = counter; });
  EXPECT_EQ(seen, 2000);
}

}  // namespace
