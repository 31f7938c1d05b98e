// A serial work queue: tasks run one at a time, in the order they were queued, on
// a thread of the queue's own (or on the queue it targets).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace brennix {

// How urgent a queue's work is. Lower levels run their thread at a lower
// scheduling priority; the higher ones keep the process's own priority, since an
// unprivileged process cannot raise it.
enum class QualityOfService {
  userInteractive,
  userInitiated,
  defaultLevel,
  utility,
  background,
  unspecified
};

class SerialQueue : public std::enable_shared_from_this<SerialQueue> {
 public:
  using Task = std::function<void()>;

  // A queue with `target` runs its tasks on the target queue, in order with the
  // target's own tasks, and has no thread of its own.
  static std::shared_ptr<SerialQueue> create(std::string label,
                                             QualityOfService qos = QualityOfService::defaultLevel,
                                             std::shared_ptr<SerialQueue> target = nullptr);

  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;
  // Runs the tasks already queued, then ends the queue's thread. A queue with work
  // waiting in `after` stays alive until that work has run.
  ~SerialQueue();

  const std::string& label() const { return label_; }
  QualityOfService qualityOfService() const { return qos_; }
  const std::shared_ptr<SerialQueue>& target() const { return target_; }

  void async(Task task);
  // Runs the task on the queue and waits for its end; an exception it throws is
  // thrown again here. Called from a task already running on this queue, it runs
  // the task at once instead of waiting for itself forever.
  void sync(const Task& task);
  // Queues the task once `delay` has passed.
  void after(std::chrono::nanoseconds delay, Task task);

  // Whether the calling code runs on this queue (or on a queue that targets it).
  bool isCurrent() const;

 private:
  struct Worker;
  SerialQueue(std::string label, QualityOfService qos, std::shared_ptr<SerialQueue> target);
  Task wrapForTarget(Task task);

  std::string label_;
  QualityOfService qos_;
  std::shared_ptr<SerialQueue> target_;
  std::shared_ptr<Worker> worker_;  // only for queues without a target
};

}  // namespace brennix
