// The analytics listener against threads that post while it is destroyed; also run
// in the ThreadSanitizer build.
#include <glib.h>
#include <gtest/gtest.h>

#include <brennix/notification_center.h>
#include <owfirebase/OWFirebase.h>

#include "test_support.h"

using owfirebase::Value;
using namespace owtest;

namespace {

// GLib's writer for the process: lines are dropped, and the listener's event line
// can be held until the test lets it go, which keeps its handler running.
struct HeldLog {
  std::mutex mutex;
  std::condition_variable cv;
  bool hold = false;
  bool inHandler = false;
  bool released = false;

  static GLogWriterOutput write(GLogLevelFlags, const GLogField* fields, gsize n, gpointer data) {
    auto* self = static_cast<HeldLog*>(data);
    for (gsize i = 0; i < n; ++i) {
      if (std::string_view(fields[i].key) != "MESSAGE") continue;
      std::string_view message(static_cast<const char*>(fields[i].value));
      if (message.find("onAnalyticsEvent: name=") == std::string_view::npos) continue;
      std::unique_lock lock(self->mutex);
      if (!self->hold) continue;
      self->inHandler = true;
      self->cv.notify_all();
      self->cv.wait_for(lock, 10s, [&] { return self->released; });
    }
    return G_LOG_WRITER_HANDLED;
  }
};

HeldLog gLog;

TEST(ListenerRace, DestructionWaitsForAHandlerRunningOnAnotherThread) {
  g_log_set_writer_func(&HeldLog::write, &gLog, nullptr);
  gLog.hold = true;
  auto* listener = new owfirebase::OWFirebaseListener;
  listener->initializeAnalytics();
  std::thread poster([] {
    brennix::NotificationCenter::defaultCenter().post("OWAnalyticsEvent",
                                                      Value{{"EventName", "held"}});
  });
  {
    std::unique_lock lock(gLog.mutex);
    ASSERT_TRUE(gLog.cv.wait_for(lock, 10s, [] { return gLog.inHandler; }));
  }
  std::atomic<bool> destroyed{false};
  std::thread destroyer([&] {
    delete listener;
    destroyed = true;
  });
  // The handler is still inside the listener: its destruction may not finish.
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(destroyed) << "the listener was destroyed while its handler was running";
  {
    std::lock_guard lock(gLog.mutex);
    gLog.released = true;
    gLog.cv.notify_all();
  }
  poster.join();
  destroyer.join();
  EXPECT_TRUE(destroyed);
}

TEST(ListenerRace, ListenersComeAndGoWhileThreadsPost) {
  g_log_set_writer_func(&HeldLog::write, &gLog, nullptr);
  std::atomic<bool> stop{false};
  std::vector<std::thread> posters;
  for (int i = 0; i < 4; ++i) {
    posters.emplace_back([&] {
      while (!stop) {
        brennix::NotificationCenter::defaultCenter().post(
            "OWAnalyticsEvent", Value{{"EventName", "e"}, {"EventProperties", {{"n", 1}}}});
      }
    });
  }
  for (int round = 0; round < 200; ++round) {
    auto listener = std::make_unique<owfirebase::OWFirebaseListener>();
    listener->initializeAnalytics();
    std::this_thread::yield();
  }
  stop = true;
  for (auto& t : posters) t.join();
}

}  // namespace
