#include "owfirebase/OWFirebaseListener.h"

#include <brennix/log.h>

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

OWFirebaseListener::~OWFirebaseListener() {
  for (const auto& token : tokens_)
    brennix::NotificationCenter::defaultCenter().removeObserver(token);
}

bool OWFirebaseListener::initializeAnalytics(const std::any&, const std::any&, const std::any&) {
  registerNotificationListeners();
  return true;
}

void OWFirebaseListener::registerNotificationListeners() {
  tokens_.push_back(brennix::NotificationCenter::defaultCenter().addObserver(
      kAnalyticsEventNotification,
      [this](const brennix::Notification& n) { onAnalyticsEvent(n); }));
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
