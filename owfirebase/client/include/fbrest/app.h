// The Firebase app: its options (from "GoogleService-Info.plist") and the services
// bound to it.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace fbrest {

class Auth;
class Database;
class Installations;
class Analytics;
class Crashlytics;

struct FirebaseOptions {
  std::string apiKey;       // API_KEY
  std::string projectID;    // PROJECT_ID
  std::string databaseURL;  // DATABASE_URL
  std::string googleAppID;  // GOOGLE_APP_ID
  std::string gcmSenderID;  // GCM_SENDER_ID
  std::string bundleID;     // BUNDLE_ID
  std::string storageBucket;

  // Service addresses. Defaults are Firebase's public endpoints; the Firebase
  // emulator variables and the BRENNIX_FIREBASE_* variables override them (see
  // applyEnvironment).
  std::string identityToolkitURL = "https://identitytoolkit.googleapis.com/v1";
  std::string secureTokenURL = "https://securetoken.googleapis.com/v1";
  std::string installationsURL = "https://firebaseinstallations.googleapis.com/v1";
  std::string analyticsURL = "https://www.google-analytics.com/mp/collect";
  std::string analyticsApiSecret;  // the measurement protocol's API secret
  // Where the signed-in session and the installation identifier are kept.
  std::filesystem::path stateDirectory;

  // Reads Firebase's configuration file (XML or binary property list). Nothing, with
  // the reason in `problem`, when it cannot be read or lacks API_KEY or GOOGLE_APP_ID.
  static std::optional<FirebaseOptions> fromFile(const std::filesystem::path& plist,
                                                 std::string* problem = nullptr);

  // FIREBASE_AUTH_EMULATOR_HOST ("host:port") sends authentication to the emulator;
  // FIREBASE_DATABASE_EMULATOR_HOST sends database requests there.
  // BRENNIX_FIREBASE_INSTALLATIONS_URL, BRENNIX_FIREBASE_ANALYTICS_URL,
  // BRENNIX_FIREBASE_ANALYTICS_API_SECRET and BRENNIX_FIREBASE_STATE_DIR replace the
  // matching settings. The state folder defaults to $XDG_STATE_HOME (or
  // ~/.local/state) /owfirebase/<project>.
  void applyEnvironment();

  // The database address requests go to (the emulator's when one is set) and the
  // namespace to name in them (empty when the address already names it).
  std::string databaseRequestBase() const;
  std::string databaseNamespace() const;
  std::string databaseEmulatorHost;  // set by applyEnvironment

  // For logs: every field but the API key, which is shown shortened.
  std::string description() const;
};

class App : public std::enable_shared_from_this<App> {
 public:
  // Configures the default app once. False (and nothing changes) when it already is.
  static bool configure(const FirebaseOptions& options);
  // The default app, or null before configure.
  static std::shared_ptr<App> defaultApp();

  explicit App(FirebaseOptions options);
  ~App();
  const FirebaseOptions& options() const { return options_; }
  bool isConfigured() const { return configured_; }

  Auth& auth();
  Database& database();
  Installations& installations();
  Analytics& analytics();
  Crashlytics& crashlytics();

  // An app standing for "not configured": its services fail with clear errors.
  static std::shared_ptr<App> unconfigured();

 private:
  FirebaseOptions options_;
  bool configured_ = true;
  std::once_flag authOnce_, databaseOnce_, installationsOnce_, analyticsOnce_, crashOnce_;
  std::unique_ptr<Auth> auth_;
  std::unique_ptr<Database> database_;
  std::unique_ptr<Installations> installations_;
  std::unique_ptr<Analytics> analytics_;
  std::unique_ptr<Crashlytics> crashlytics_;
};

}  // namespace fbrest
