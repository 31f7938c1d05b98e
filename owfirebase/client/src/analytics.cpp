/*
 * Collects analytics events in memory and posts them in batches over HTTP, each batch tagged with
 * an instance id kept in the state directory. logEvent appends to pending_ under mutex_ and
 * schedules at most one delayed sendQueued on the serial queue. sendQueued takes every pending
 * event, splits them into batches of at most kMaxBatch, and counts them in inFlight_ until each
 * HTTP callback lowers the count. flush starts a send at once and waits on idle_ until nothing is
 * pending, scheduled or in flight; the destructor flushes with a two-second limit.
 */
#include "fbrest/analytics.h"

#include <brennix/log.h>
#include <brennix/serial_queue.h>

#include <random>

#include "fbrest/app.h"
#include "fbrest/http.h"
#include "fbrest/path.h"
#include "private_file.h"

namespace fbrest {
namespace {

// A stored id is reused only if the file holds exactly 32 characters. Otherwise 32 lowercase hex
// digits are drawn, each from the low four bits of one random_device result, and written back
// unless the path is empty.
std::string loadOrMakeInstanceId(const std::filesystem::path& file) {
  if (auto text = detail::readFile(file); text && text->size() == 32) return *text;
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device rd;
  std::string id;
  for (int i = 0; i < 32; ++i) id += kHex[rd() & 15];
  if (!file.empty()) detail::writePrivateFileAtomically(file, id);
  return id;
}

}  // namespace

Analytics::Analytics(std::shared_ptr<App> app)
    : app_(std::move(app)),
      queue_(brennix::SerialQueue::create("fbrest.analytics", brennix::QualityOfService::utility)) {
  if (app_->isConfigured()) {
    // Unconfigured apps get no id and read no file; logEvent drops their events before
    // appInstanceId_ would be used.
    appInstanceId_ = loadOrMakeInstanceId(app_->options().stateDirectory / "analytics-instance");
  }
}

Analytics::~Analytics() { flush(std::chrono::seconds(2)); }

void Analytics::logEvent(std::string name, Value parameters) {
  if (name.empty()) {
    brennix::logLine("fbrest", "Analytics: an event without a name was dropped");
    return;
  }
  if (!app_->isConfigured()) {
    brennix::logLine("fbrest",
                     "Analytics: event \"" + name + "\" dropped: Firebase is not configured");
    return;
  }
  // A parameters value that is not an object is replaced by an empty object, so every event sends
  // an object under "params".
  Value event{{"name", std::move(name)},
              {"params", parameters.is_object() ? std::move(parameters) : Value::object()}};
  std::lock_guard lock(mutex_);
  pending_.push_back(std::move(event));
  // scheduled_ lets only the first event in a batchDelay window queue a send; later events join
  // the same pending_ list.
  if (!scheduled_) {
    scheduled_ = true;
    queue_->after(batchDelay, [this] { sendQueued(); });
  }
}

void Analytics::sendQueued() {
  std::vector<Value> events;
  const std::size_t batches = [&] {
    std::lock_guard lock(mutex_);
    events.swap(pending_);
    scheduled_ = false;
    // Counted before the lock is let go, so that flush never sees the events
    // neither queued nor in flight.
    std::size_t n = (events.size() + kMaxBatch - 1) / kMaxBatch;
    inFlight_ += static_cast<int>(n);
    // Nothing to send still wakes flush waiters so they can re-check their condition.
    if (n == 0) idle_.notify_all();
    return n;
  }();
  if (batches == 0) return;
  const auto& o = app_->options();
  // Without a secret the counted batches are uncounted again and the taken events are discarded;
  // the warning appears once per Analytics object.
  if (o.analyticsApiSecret.empty()) {
    std::lock_guard lock(mutex_);
    inFlight_ -= static_cast<int>(batches);
    if (!warnedNoSecret_) {
      warnedNoSecret_ = true;
      brennix::logLine("fbrest",
                       "Analytics: no measurement protocol API secret is set "
                       "(BRENNIX_FIREBASE_ANALYTICS_API_SECRET); events are not sent");
    }
    idle_.notify_all();
    return;
  }
  // The app id and secret are sent as query parameters, joined with "?" or "&" depending on
  // whether the configured URL already has a query.
  std::string url = o.analyticsURL + (o.analyticsURL.find('?') == std::string::npos ? "?" : "&") +
                    "firebase_app_id=" + percentEncode(o.googleAppID) +
                    "&api_secret=" + percentEncode(o.analyticsApiSecret);
  for (std::size_t first = 0; first < events.size(); first += kMaxBatch) {
    Value batch = Value::array();
    for (std::size_t i = first; i < events.size() && i < first + kMaxBatch; ++i) {
      batch.push_back(std::move(events[i]));
    }
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = {"Content-Type: application/json"};
    request.body = Value{{"app_instance_id", appInstanceId_}, {"events", std::move(batch)}}.dump();
    // Each callback lowers inFlight_ exactly once, whether or not the batch was accepted, so flush
    // can finish; a rejected batch is only logged.
    HttpClient::shared().send(std::move(request), [this](HttpResponse r) {
      if (!r.ok()) {
        brennix::logLine(
            "fbrest",
            "Analytics: a batch of events was not accepted (" +
                (r.transportError.empty() ? "HTTP " + std::to_string(r.status) : r.transportError) +
                ")");
      }
      std::lock_guard lock(mutex_);
      --inFlight_;
      idle_.notify_all();
    });
  }
}

bool Analytics::flush(std::chrono::milliseconds timeout) {
  // The send runs on the serial queue, not here; the result is false when the timeout passes
  // before everything has gone out.
  queue_->async([this] { sendQueued(); });
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, timeout,
                        [this] { return pending_.empty() && !scheduled_ && inFlight_ == 0; });
}

void Crashlytics::setCrashlyticsCollectionEnabled(bool enabled) {
  std::lock_guard lock(mutex_);
  enabled_ = enabled;
}

bool Crashlytics::isCrashlyticsCollectionEnabled() const {
  std::lock_guard lock(mutex_);
  return enabled_;
}

}  // namespace fbrest
