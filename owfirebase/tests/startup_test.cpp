// Start-up (configuration, crash-collection switch, installation identifier) and the
// analytics bridge, against small HTTP servers of the tests' own on loopback.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <brennix/log.h>
#include <brennix/main_bundle.h>
#include <brennix/notification_center.h>
#include <fbrest/analytics.h>
#include <fbrest/app.h>
#include <fbrest/installations.h>
#include <owfirebase/OWFirebase.h>
#include <algorithm>
#include <tuple>

#include "test_support.h"

using owfirebase::Value;
using namespace owtest;

namespace {

// A main bundle with the configuration file, a private state folder, and the
// services' addresses; each test runs in a process of its own.
class StartUp : public ::testing::Test {
 protected:
  // The services' addresses are set in each test, via installationsAt or setenv, before start-up
  // runs.
  void SetUp() override {
    writeFile(bundle_.path() / "assets" / "GoogleService-Info.plist", googleServicePlist());
    ::setenv(brennix::kMainBundleEnvironmentVariable, bundle_.path().c_str(), 1);
    ::setenv("BRENNIX_FIREBASE_STATE_DIR", (bundle_.path() / "state").c_str(), 1);
  }
  static void installationsAt(const std::string& url) {
    ::setenv("BRENNIX_FIREBASE_INSTALLATIONS_URL", url.c_str(), 1);
  }
  // The wrapper's lines once the installation identifier has been logged.
  static std::vector<std::string> linesUntilInstallationId(const brennix::LogCapture& log) {
    // Waits for the installation identifier line, the last start-up line, and then keeps only
    // lines that start with "OWFirebase: ". rfind(prefix, 0) == 0 is a starts-with test.
    eventually([&] {
      for (const auto& l : log.lines())
        if (l.find("installationId=") != std::string::npos) return true;
      return false;
    });
    std::vector<std::string> out;
    for (const auto& l : log.lines())
      if (l.rfind("OWFirebase: ", 0) == 0) out.push_back(l);
    return out;
  }

  // Starts the library and waits for its last start-up line.
  static void startQuietly() {
    // The capture must exist before start-up so that its lines are caught. The ASSERT ends only
    // this helper.
    brennix::LogCapture log;
    owfirebase::OWFirebaseInit().initializeLibrary(Value::object(), "b");
    ASSERT_EQ(linesUntilInstallationId(log).size(), 4u);
  }

  TempDir bundle_;
};

TEST_F(StartUp, ConfiguresFirebaseSwitchesCrashCollectionAndLogsTheInstallationId) {
  // The server answers with a fid of its own. The logged identifier must be that fid, not the one
  // the client sent.
  LocalHttpServer installations([](const HttpExchange&) {
    return std::pair{
        200, std::string(R"({"name":"projects/123456789012/installations/eServerFid00000000000",
      "fid":"eServerFid00000000000a","refreshToken":"2_secret-refresh",
      "authToken":{"token":"auth-token","expiresIn":"604800s"}})")};
  });
  installationsAt(installations.url() + "/v1");
  brennix::LogCapture log;
  // "NO" turns crash collection off (checked below). The bundle argument is logged exactly as
  // given.
  owfirebase::OWFirebaseInit().initializeLibrary(Value{{"CrashlyticsEnabled", "NO"}},
                                                 "/apps/Host.app");
  auto lines = linesUntilInstallationId(log);
  ASSERT_EQ(lines.size(), 4u);
  auto plist = bundle_.path() / "assets" / "GoogleService-Info.plist";
  EXPECT_EQ(lines[0], "OWFirebase: [OWFirebaseInit] bundle=/apps/Host.app");
  EXPECT_EQ(lines[1], "OWFirebase: [OWFirebaseInit] filePath=file://" + plist.string());
  EXPECT_EQ(lines[2].rfind("OWFirebase: [OWFirebaseInit] options={", 0), 0u);
  EXPECT_NE(lines[2].find("projectID: demo-owfirebase"), std::string::npos);
  // The options line must not contain the full API key, yet the request header below carries it in
  // full.
  EXPECT_EQ(lines[2].find("AIzaTestKeyForOWFirebase0000000000000"), std::string::npos)
      << "the API key is shortened";
  EXPECT_EQ(lines[3], "OWFirebase: [OWFirebaseInit] installationId=eServerFid00000000000a");

  auto app = fbrest::App::defaultApp();
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->options().googleAppID, "1:123456789012:ios:0123456789abcdef");
  EXPECT_EQ(app->options().databaseURL, "https://demo-owfirebase-default-rtdb.firebaseio.com");
  EXPECT_FALSE(fbrest::Crashlytics::crashlytics().isCrashlyticsCollectionEnabled());

  auto requests = installations.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/projects/demo-owfirebase/installations");
  EXPECT_EQ(requests[0].headers["x-goog-api-key"], "AIzaTestKeyForOWFirebase0000000000000");
  Value body = Value::parse(requests[0].body);
  std::string fid = body["fid"];
  // The client-made fid has 22 characters, and its first one is one of c, d, e or f.
  EXPECT_EQ(fid.size(), 22u);
  EXPECT_NE(std::string("cdef").find(fid[0]), std::string::npos) << fid;
  EXPECT_EQ(body["appId"], "1:123456789012:ios:0123456789abcdef");

  // The registered identifier (and its secret refresh token) stays for later runs.
  auto saved = bundle_.path() / "state" / "installation.json";
  // The saved file holds the refresh token and must be readable and writable by the owner only
  // (0600).
  struct stat st {};
  ASSERT_EQ(::stat(saved.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Asking again returns the saved identifier; the request count staying at one shows no second
  // registration.
  Inbox<std::optional<std::string>> again;
  fbrest::Installations::installations().installationID(
      [&](std::optional<std::string> id, fbrest::OptionalError) { again.put(id); });
  EXPECT_EQ(again.take().value(), "eServerFid00000000000a");
  EXPECT_EQ(installations.requests().size(), 1u);
}

// With the service unreachable, start-up still configures the app, logs "(null)", and leaves crash
// collection on when the option is absent.
TEST_F(StartUp, UnreachableInstallationsServiceLogsANullIdentifier) {
  installationsAt("http://127.0.0.1:" + std::to_string(closedPort()) + "/v1");
  brennix::LogCapture log;
  owfirebase::OWFirebaseInit().initializeLibrary(Value::object(), "b");
  auto lines = linesUntilInstallationId(log);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[3], "OWFirebase: [OWFirebaseInit] installationId=(null)");
  EXPECT_NE(fbrest::App::defaultApp(), nullptr);
  EXPECT_TRUE(fbrest::Crashlytics::crashlytics().isCrashlyticsCollectionEnabled());
}

// A 403 refusal is logged the same way as an unreachable service.
TEST_F(StartUp, RefusedRegistrationLogsANullIdentifier) {
  LocalHttpServer installations([](const HttpExchange&) {
    return std::pair{403, std::string(R"({"error":{"code":403,"message":"denied"}})")};
  });
  installationsAt(installations.url() + "/v1");
  brennix::LogCapture log;
  owfirebase::OWFirebaseInit().initializeLibrary(Value::object(), "b");
  auto lines = linesUntilInstallationId(log);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[3], "OWFirebase: [OWFirebaseInit] installationId=(null)");
}

// Events the collector received, from the measurement protocol bodies.
std::vector<Value> collectedEvents(const LocalHttpServer& collector) {
  std::vector<Value> events;
  for (const auto& r : collector.requests()) {
    Value body = Value::parse(r.body);
    for (const auto& e : body["events"]) events.push_back(e);
  }
  return events;
}

TEST_F(StartUp, AnalyticsEventsReachTheCollectorOncePerRegistration) {
  installationsAt("http://127.0.0.1:" + std::to_string(closedPort()) + "/v1");
  // The collector accepts each batch with 204 and an empty body.
  LocalHttpServer collector([](const HttpExchange&) { return std::pair{204, std::string()}; });
  std::string collect = collector.url() + "/mp/collect";
  ::setenv("BRENNIX_FIREBASE_ANALYTICS_URL", collect.c_str(), 1);
  ::setenv("BRENNIX_FIREBASE_ANALYTICS_API_SECRET", "test-secret", 1);
  startQuietly();

  owfirebase::OWFirebaseListener listener;
  EXPECT_TRUE(listener.initializeAnalytics(1, std::string("ignored"), nullptr));
  Value event = Value::parse(R"({"EventName":"composition_saved",
                                 "EventProperties":{"format":"png","count":2}})");
  {
    brennix::LogCapture log;
    // The handler logs one line while post runs, so the capture sees it before the scope ends.
    brennix::NotificationCenter::defaultCenter().post("OWAnalyticsEvent", event);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "OWFirebase: OWFirebase: onAnalyticsEvent: name=composition_saved, "
                               "properties={\"format\":\"png\",\"count\":2}"}));
  }
  // flush returns true once the queued events have been sent.
  ASSERT_TRUE(fbrest::Analytics::analytics().flush());
  auto events = collectedEvents(collector);
  ASSERT_EQ(events.size(), 1u);
  // EventName becomes "name" and EventProperties becomes "params", with values unchanged.
  EXPECT_EQ(events[0], Value::parse(R"({"name":"composition_saved",
                                        "params":{"format":"png","count":2}})"));
  auto requests = collector.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  // The app id is URL-encoded in the query, its colons written as %3A.
  EXPECT_EQ(requests[0].target.rfind("/mp/collect?firebase_app_id=1%3A123456789012%3Aios%3A", 0),
            0u);
  EXPECT_NE(requests[0].target.find("&api_secret=test-secret"), std::string::npos);
  EXPECT_EQ(Value::parse(requests[0].body)["app_instance_id"].get<std::string>().size(), 32u);

  // Registered twice, the listener forwards each event twice.
  listener.initializeAnalytics();
  brennix::NotificationCenter::defaultCenter().post("OWAnalyticsEvent", event);
  ASSERT_TRUE(fbrest::Analytics::analytics().flush());
  events = collectedEvents(collector);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1], events[0]);
  EXPECT_EQ(events[2], events[0]);
}

TEST_F(StartUp, AnalyticsEventsAreSentInBatchesOffThePostingThread) {
  installationsAt("http://127.0.0.1:" + std::to_string(closedPort()) + "/v1");
  // The collector holds every answer until the test has finished posting: were the
  // events sent on the posting thread, posting would hang until the hold gives up.
  std::mutex mutex;
  std::condition_variable cv;
  bool released = false;
  std::atomic<int> heldTooLong{0};
  LocalHttpServer collector([&](const HttpExchange&) {
    std::unique_lock lock(mutex);
    // Waits up to 10 seconds for the release; an answer given without it is counted as held too
    // long.
    if (!cv.wait_for(lock, 10s, [&] { return released; })) ++heldTooLong;
    return std::pair{204, std::string()};
  });
  std::string collect = collector.url() + "/mp/collect";
  ::setenv("BRENNIX_FIREBASE_ANALYTICS_URL", collect.c_str(), 1);
  ::setenv("BRENNIX_FIREBASE_ANALYTICS_API_SECRET", "test-secret", 1);
  startQuietly();
  owfirebase::OWFirebaseListener listener;
  listener.initializeAnalytics();
  // Thirty posts. If sending happened on this thread, the first post would block on the held
  // collector.
  for (int i = 0; i < 30; ++i) {
    brennix::NotificationCenter::defaultCenter().post(
        "OWAnalyticsEvent", Value{{"EventName", "e" + std::to_string(i)}});
  }
  {
    std::lock_guard lock(mutex);
    released = true;
  }
  cv.notify_all();
  ASSERT_TRUE(fbrest::Analytics::analytics().flush(std::chrono::seconds(30)));
  EXPECT_EQ(heldTooLong, 0);
  auto events = collectedEvents(collector);
  ASSERT_EQ(events.size(), 30u);
  // How the events fall into batches depends on timing, and batches may arrive in any
  // order; no batch holds more than 25, each keeps the posting order, none is lost.
  EXPECT_GE(collector.requests().size(), 2u);
  std::vector<int> seen;
  for (const auto& r : collector.requests()) {
    Value batch = Value::parse(r.body)["events"];
    EXPECT_LE(batch.size(), 25u);
    int previous = -1;
    for (const auto& e : batch) {
      // Names are "e" followed by the post index; substr(1) drops the "e".
      int n = std::stoi(e["name"].get<std::string>().substr(1));
      EXPECT_GT(n, previous);
      previous = n;
      seen.push_back(n);
    }
  }
  // After sorting, the 30 indices must be exactly 0 to 29, each once: none lost or doubled.
  std::sort(seen.begin(), seen.end());
  for (int i = 0; i < 30; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
}

// With the authentication address on a closed port, sign-in must fail with the auth-domain network
// error, the code OWFirebaseErrorOther, and nobody signed in.
TEST_F(StartUp, UnreachableAuthenticationServiceGivesTheNetworkError) {
  installationsAt("http://127.0.0.1:" + std::to_string(closedPort()) + "/v1");
  std::string nowhere = "127.0.0.1:" + std::to_string(closedPort());
  ::setenv("FIREBASE_AUTH_EMULATOR_HOST", nowhere.c_str(), 1);
  startQuietly();
  owfirebase::OWFirebaseDatabase db;
  using UidCode = std::tuple<std::optional<std::string>, fbrest::OptionalError, long>;
  Inbox<UidCode> inbox;
  db.signinUserWithEmail("a@example.com", "secret-1", [&](auto uid, auto e, long code) {
    inbox.put({uid, e, code});
  });
  auto [uid, e, code] = inbox.take().value();
  EXPECT_FALSE(uid);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->domain, fbrest::kAuthErrorDomain);
  EXPECT_EQ(e->code, fbrest::auth_code::kNetworkError);
  EXPECT_EQ(code, owfirebase::OWFirebaseErrorOther);
  EXPECT_FALSE(db.isSignedin());
}

}  // namespace
