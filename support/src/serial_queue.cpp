#include "brennix/serial_queue.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace brennix {
namespace {

using Clock = std::chrono::steady_clock;

// The queues whose tasks are running on this thread, innermost last.
thread_local std::vector<const SerialQueue*> tCurrentQueues;

class CurrentQueueScope {
 public:
  explicit CurrentQueueScope(const SerialQueue* q) { tCurrentQueues.push_back(q); }
  ~CurrentQueueScope() { tCurrentQueues.pop_back(); }
  CurrentQueueScope(const CurrentQueueScope&) = delete;
  CurrentQueueScope& operator=(const CurrentQueueScope&) = delete;
};

int niceFor(QualityOfService qos) {
  switch (qos) {
    case QualityOfService::utility:
      return 5;
    case QualityOfService::background:
      return 10;
    default:
      return 0;
  }
}

}  // namespace

// The thread and its task lists live apart from the queue object so that the
// last reference to a queue may be dropped by one of its own tasks: the loop
// then finishes on state that is still alive.
struct SerialQueue::Worker {
  struct Delayed {
    Clock::time_point when;
    std::uint64_t seq;
    Task task;
    std::shared_ptr<SerialQueue> keepAlive;
    bool operator>(const Delayed& o) const { return when != o.when ? when > o.when : seq > o.seq; }
  };

  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Task> tasks;
  std::priority_queue<Delayed, std::vector<Delayed>, std::greater<>> delayed;
  std::uint64_t nextSeq = 0;
  bool stopping = false;
  std::thread thread;
  std::thread::id threadId;

  void run(const SerialQueue* owner, int nice) {
    if (nice != 0) setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), nice);
    std::unique_lock lock(mutex);
    for (;;) {
      // Move every delayed task whose time has come to the end of the line.
      auto now = Clock::now();
      std::vector<std::shared_ptr<SerialQueue>> released;
      while (!delayed.empty() && delayed.top().when <= now) {
        auto& top = const_cast<Delayed&>(delayed.top());
        tasks.push_back(std::move(top.task));
        released.push_back(std::move(top.keepAlive));
        delayed.pop();
      }
      if (!tasks.empty()) {
        Task task = std::move(tasks.front());
        tasks.pop_front();
        lock.unlock();
        {
          CurrentQueueScope scope(owner);
          task();
        }
        task = nullptr;
        released.clear();  // may destroy the owner: nothing below touches it
        lock.lock();
        continue;
      }
      lock.unlock();
      released.clear();
      lock.lock();
      if (!tasks.empty()) continue;
      if (stopping && delayed.empty()) return;
      if (delayed.empty()) {
        wake.wait(lock);
      } else {
        // A copy: the wait reads the time again after waking, and a task added in the
        // meantime may have moved the queue's storage.
        const auto until = delayed.top().when;
        wake.wait_until(lock, until);
      }
    }
  }
};

std::shared_ptr<SerialQueue> SerialQueue::create(std::string label, QualityOfService qos,
                                                 std::shared_ptr<SerialQueue> target) {
  return std::shared_ptr<SerialQueue>(new SerialQueue(std::move(label), qos, std::move(target)));
}

SerialQueue::SerialQueue(std::string label, QualityOfService qos,
                         std::shared_ptr<SerialQueue> target)
    : label_(std::move(label)), qos_(qos), target_(std::move(target)) {
  if (target_) return;
  worker_ = std::make_shared<Worker>();
  auto worker = worker_;
  const SerialQueue* self = this;
  int nice = niceFor(qos_);
  worker_->thread = std::thread([worker, self, nice] { worker->run(self, nice); });
  worker_->threadId = worker_->thread.get_id();
}

SerialQueue::~SerialQueue() {
  if (!worker_) return;
  {
    std::lock_guard lock(worker_->mutex);
    worker_->stopping = true;
  }
  worker_->wake.notify_all();
  if (std::this_thread::get_id() == worker_->threadId) {
    worker_->thread.detach();
  } else {
    worker_->thread.join();
  }
}

SerialQueue::Task SerialQueue::wrapForTarget(Task task) {
  // The wrapper keeps this queue alive until its task has run, as queued work does.
  return [self = shared_from_this(), task = std::move(task)] {
    CurrentQueueScope scope(self.get());
    task();
  };
}

void SerialQueue::async(Task task) {
  if (target_) {
    target_->async(wrapForTarget(std::move(task)));
    return;
  }
  {
    std::lock_guard lock(worker_->mutex);
    worker_->tasks.push_back(std::move(task));
  }
  worker_->wake.notify_one();
}

void SerialQueue::sync(const Task& task) {
  if (isCurrent()) {
    task();
    return;
  }
  std::promise<void> done;
  auto finished = done.get_future();
  async([&task, &done] {
    try {
      task();
      done.set_value();
    } catch (...) {
      done.set_exception(std::current_exception());
    }
  });
  finished.get();
}

void SerialQueue::after(std::chrono::nanoseconds delay, Task task) {
  if (target_) {
    target_->after(delay, wrapForTarget(std::move(task)));
    return;
  }
  auto when = Clock::now() + std::max(delay, std::chrono::nanoseconds(0));
  {
    std::lock_guard lock(worker_->mutex);
    worker_->delayed.push(
        Worker::Delayed{when, worker_->nextSeq++, std::move(task), shared_from_this()});
  }
  worker_->wake.notify_one();
}

bool SerialQueue::isCurrent() const {
  return std::find(tCurrentQueues.begin(), tCurrentQueues.end(), this) != tCurrentQueues.end();
}

}  // namespace brennix
