/*
 * Keeps a list of observers, each with a name filter, a handler and an optional queue, and
 * delivers posted notifications to them. post copies the matching observers under the mutex and
 * calls each handler outside it, either directly on the posting thread or as a task on the
 * observer's queue. removeObserver sets a shared removed flag, so a delivery that was already
 * copied or queued is skipped once its observer is gone.
 */
#include "brennix/notification_center.h"

#include <algorithm>

namespace brennix {

NotificationCenter& NotificationCenter::defaultCenter() {
  // The object is never deleted, so references to it stay valid through static destruction.
  static auto* center = new NotificationCenter();
  return *center;
}

NotificationCenter::ObserverToken NotificationCenter::addObserver(
    std::string name, Handler handler, std::shared_ptr<SerialQueue> queue) {
  std::lock_guard lock(mutex_);
  std::uint64_t id = nextId_++;
  observers_.push_back(Observer{id, std::move(name), std::move(handler), std::move(queue),
                                std::make_shared<bool>(false)});
  return ObserverToken(id);
}

void NotificationCenter::removeObserver(const ObserverToken& token) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(observers_.begin(), observers_.end(),
                         [&](const Observer& o) { return o.id == token.id(); });
  if (it == observers_.end()) return;
  *it->removed = true;
  observers_.erase(it);
}

bool NotificationCenter::stillRegistered(const Observer& o) const {
  std::lock_guard lock(mutex_);
  return !*o.removed;
}

void NotificationCenter::post(const Notification& notification) {
  // Handlers run outside the lock so that they may post, add or remove observers.
  std::vector<Observer> matching;
  {
    std::lock_guard lock(mutex_);
    for (const auto& o : observers_) {
      // An observer with an empty name matches every notification.
      if (o.name.empty() || o.name == notification.name) matching.push_back(o);
    }
  }
  for (auto& o : matching) {
    if (o.queue) {
      o.queue->async([this, o, notification] {
        if (stillRegistered(o)) o.handler(notification);
      });
    } else if (stillRegistered(o)) {
      o.handler(notification);
    }
  }
}

void NotificationCenter::post(std::string name, std::any object) {
  post(Notification{std::move(name), std::move(object), {}});
}

std::size_t NotificationCenter::observerCount() const {
  std::lock_guard lock(mutex_);
  return observers_.size();
}

}  // namespace brennix
