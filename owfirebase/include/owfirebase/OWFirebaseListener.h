// Forwards the app's analytics events, posted as "OWAnalyticsEvent" notifications
// on the default notification centre, to Firebase Analytics.
#pragma once

#include <brennix/notification_center.h>
#include <any>
#include <memory>
#include <vector>

namespace owfirebase {

inline constexpr const char* kAnalyticsEventNotification = "OWAnalyticsEvent";

class OWFirebaseListener {
 public:
  OWFirebaseListener() = default;
  // Stops listening: a listener that is gone is never called. A handler already
  // running on another thread is waited for, so the listener never outlives this.
  ~OWFirebaseListener();
  OWFirebaseListener(const OWFirebaseListener&) = delete;
  OWFirebaseListener& operator=(const OWFirebaseListener&) = delete;

  // Registers the listener (again, when called again) and returns true; the three
  // arguments are not used.
  bool initializeAnalytics(const std::any& analytics = {}, const std::any& parameters = {},
                           const std::any& bundle = {});
  void registerNotificationListeners();
  // The notification's object is a dictionary (fbrest::Value) with "EventName" and
  // optionally "EventProperties". Any other object is logged and ignored.
  void onAnalyticsEvent(const brennix::Notification& notification);

 private:
  struct Presence;
  std::vector<brennix::NotificationCenter::ObserverToken> tokens_;
  std::shared_ptr<Presence> presence_;
};

}  // namespace owfirebase
