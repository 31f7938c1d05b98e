#include "owfirebase/OWFirebaseListener.h"

#include <brennix/log.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fbrest/analytics.h>
#include <fbrest/value.h>

namespace owfirebase {
namespace {

std::string describe(const fbrest::Value* v) {
  if (!v || v->is_null()) return "(null)";
  if (v->is_string()) return v->get<std::string>();
  return v->dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

}  // namespace

// The centre may already have picked a registration to call when it is removed, so
// its handler holds this rather than the listener: the destructor marks the
// listener gone and waits for the calls in progress on other threads.
struct OWFirebaseListener::Presence {
  std::mutex mutex;
  std::condition_variable idle;
  bool gone = false;
  std::vector<std::thread::id> running;  // one entry per call in progress

  bool enter() {
    std::lock_guard lock(mutex);
    if (gone) return false;
    running.push_back(std::this_thread::get_id());
    return true;
  }
  void leave() {
    std::lock_guard lock(mutex);
    running.erase(std::find(running.begin(), running.end(), std::this_thread::get_id()));
    idle.notify_all();
  }
  // A listener destroyed by its own handler does not wait for itself.
  void close() {
    std::unique_lock lock(mutex);
    gone = true;
    auto self = std::this_thread::get_id();
    idle.wait(lock, [&] {
      return std::all_of(running.begin(), running.end(), [&](auto id) { return id == self; });
    });
  }
};

OWFirebaseListener::~OWFirebaseListener() {
  for (const auto& token : tokens_)
    brennix::NotificationCenter::defaultCenter().removeObserver(token);
  if (presence_) presence_->close();
}

bool OWFirebaseListener::initializeAnalytics(const std::any&, const std::any&, const std::any&) {
  registerNotificationListeners();
  return true;
}

void OWFirebaseListener::registerNotificationListeners() {
  if (!presence_) presence_ = std::make_shared<Presence>();
  tokens_.push_back(brennix::NotificationCenter::defaultCenter().addObserver(
      kAnalyticsEventNotification, [this, presence = presence_](const brennix::Notification& n) {
        if (!presence->enter()) return;
        struct Leave {
          Presence& p;
          ~Leave() { p.leave(); }
        } leave{*presence};
        onAnalyticsEvent(n);
      }));
}

void OWFirebaseListener::onAnalyticsEvent(const brennix::Notification& notification) {
  const auto* event = std::any_cast<fbrest::Value>(&notification.object);
  if (!event || !event->is_object()) {
    brennix::logLine("OWFirebase",
                     "OWFirebase: onAnalyticsEvent: ignored: the notification's object is not a "
                     "dictionary");
    return;
  }
  const fbrest::Value* name = nullptr;
  const fbrest::Value* properties = nullptr;
  if (auto it = event->find("EventName"); it != event->end()) name = &*it;
  if (auto it = event->find("EventProperties"); it != event->end()) properties = &*it;
  brennix::logLine("OWFirebase", "OWFirebase: onAnalyticsEvent: name=" + describe(name) +
                                     ", properties=" + describe(properties));
  fbrest::Analytics::analytics().logEvent(
      name && name->is_string() ? name->get<std::string>() : std::string(),
      properties ? *properties : fbrest::Value());
}

}  // namespace owfirebase
