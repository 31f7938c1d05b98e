// Analytics events sent to the measurement protocol endpoint in batches, off the
// thread that logs them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fbrest/value.h"

namespace brennix {
class SerialQueue;
}

namespace fbrest {

class App;

class Analytics {
 public:
  static Analytics& analytics();
  explicit Analytics(std::shared_ptr<App> app);
  ~Analytics();

  // Queues the event; it leaves with the next batch (at most 25 events, sent once
  // `batchDelay` has passed after the first event of the batch).
  void logEvent(std::string name, Value parameters);
  // Sends what is queued and waits until the requests have been answered (or
  // `timeout` has passed). True when nothing is left in flight.
  bool flush(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // The identifier of this app instance sent with every batch (32 hexadecimal digits).
  const std::string& appInstanceId() const { return appInstanceId_; }

  static constexpr std::chrono::milliseconds batchDelay{200};
  static constexpr std::size_t kMaxBatch = 25;

 private:
  void sendQueued();

  std::shared_ptr<App> app_;
  std::shared_ptr<brennix::SerialQueue> queue_;
  std::string appInstanceId_;
  std::mutex mutex_;
  std::condition_variable idle_;
  std::vector<Value> pending_;
  bool scheduled_ = false;
  int inFlight_ = 0;
  bool warnedNoSecret_ = false;
};

// Crash reporting is not provided on Linux: this keeps the collection switch so the
// app can set it and read it back.
class Crashlytics {
 public:
  static Crashlytics& crashlytics();
  void setCrashlyticsCollectionEnabled(bool enabled);
  bool isCrashlyticsCollectionEnabled() const;

 private:
  mutable std::mutex mutex_;
  bool enabled_ = true;
};

}  // namespace fbrest
