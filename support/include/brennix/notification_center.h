// A thread-safe notification centre: code posts named notifications carrying an
// object; observers registered for that name hear of them.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "brennix/serial_queue.h"

namespace brennix {

struct Notification {
  std::string name;
  std::any object;                           // the sender's payload, often the sender itself
  std::map<std::string, std::any> userInfo;  // further details, by key
};

class NotificationCenter {
 public:
  using Handler = std::function<void(const Notification&)>;

  // The handle an observer removes itself with. Dropping it does not remove the
  // observer: registrations last until removeObserver.
  class ObserverToken {
   public:
    std::uint64_t id() const { return id_; }

   private:
    friend class NotificationCenter;
    explicit ObserverToken(std::uint64_t id) : id_(id) {}
    std::uint64_t id_;
  };

  // The process-wide centre; created on first use and never destroyed.
  static NotificationCenter& defaultCenter();

  NotificationCenter() = default;
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  // Calls `handler` for each notification named `name` (every notification when
  // the name is empty). Without a queue the handler runs on the posting thread,
  // before post returns; with one, it is queued there.
  ObserverToken addObserver(std::string name, Handler handler,
                            std::shared_ptr<SerialQueue> queue = nullptr);
  // After this returns the observer is not called again for any later post.
  void removeObserver(const ObserverToken& token);

  void post(const Notification& notification);
  void post(std::string name, std::any object = {});

  std::size_t observerCount() const;

 private:
  struct Observer {
    std::uint64_t id;
    std::string name;
    Handler handler;
    std::shared_ptr<SerialQueue> queue;
    std::shared_ptr<bool> removed;  // guarded by mutex_
  };
  bool stillRegistered(const Observer& o) const;

  mutable std::mutex mutex_;
  std::vector<Observer> observers_;
  std::uint64_t nextId_ = 1;
};

}  // namespace brennix
